/*
 * Each helper is a free function with no shared state, and they combine into one path. makeZip
 * writes every entry's local header and data into one buffer and its central record into another,
 * then joins them and adds the end record. It calls rawDeflate for each payload unless stored is
 * set, and putU16 and putU32 for each header field. sheetXml turns row markup into a whole
 * worksheet part, and errorOf turns an ImportError thrown by a read into its message so tests can
 * compare it as text.
 */
#pragma once
// Builds small, well-formed workbooks in memory for reader tests: a classic ZIP with
// deflated entries (zlib serves only as the test's compressor).
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/import_error.h"

namespace lodgera::test {

// ZIP fields are little-endian, so the low byte goes first; only the low 16 bits of v are kept,
// e.g. 0x1234 writes 0x34 then 0x12.
inline void putU16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
inline void putU32(std::string& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// A windowBits of -15 gives raw deflate with no zlib header or checksum, which is what ZIP method
// 8 holds; level 6 and memLevel 8 are zlib's usual settings.
inline std::string rawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst-case output size, so a single deflate call with Z_FINISH has room to
  // end the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Entries in order; `stored` keeps the data uncompressed.
inline std::string makeZip(const ZipEntries& entries, bool stored = false) {
  // body collects local headers and data, and directory collects central records. They stay apart
  // because the end record needs the directory's size and its offset, which is body.size().
  std::string body, directory;
  for (const auto& [name, data] : entries) {
    const std::string payload = stored ? data : rawDeflate(data);
    // The CRC is taken over the uncompressed data, not the payload, and the same value goes into
    // both headers.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                       static_cast<uInt>(data.size())));
    // Taken before this entry's local header is written, so the central record points at the
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(body.size());
    const unsigned method = stored ? 0 : 8;
    putU32(body, 0x04034B50);
    // Version needed 20, flags 0, the method, then a zero time and a zero date.
    putU16(body, 20), putU16(body, 0), putU16(body, method), putU16(body, 0), putU16(body, 0);
    // CRC, then the compressed size; the uncompressed size follows.
    putU32(body, crc), putU32(body, static_cast<std::uint32_t>(payload.size()));
    putU32(body, static_cast<std::uint32_t>(data.size()));
    putU16(body, static_cast<unsigned>(name.size())), putU16(body, 0);
    body += name + payload;
    putU32(directory, 0x02014B50);
    // Version made by, version needed, flags and method, mirroring the local header.
    putU16(directory, 20), putU16(directory, 20), putU16(directory, 0), putU16(directory, method);
    putU16(directory, 0), putU16(directory, 0);
    putU32(directory, crc), putU32(directory, static_cast<std::uint32_t>(payload.size()));
    putU32(directory, static_cast<std::uint32_t>(data.size()));
    putU16(directory, static_cast<unsigned>(name.size()));
    // Extra length, comment length, start disk and internal attributes are all zero.
    putU16(directory, 0), putU16(directory, 0), putU16(directory, 0), putU16(directory, 0);
    // Zero external attributes, then the offset captured before this entry's local header.
    putU32(directory, 0), putU32(directory, offset);
    directory += name;
  }
  std::string out = body + directory;
  // End of central directory record, written straight after the directory.
  putU32(out, 0x06054B50);
  putU16(out, 0), putU16(out, 0);
  // Entries on this disk, then in total; putU16 keeps only 16 bits of each count.
  putU16(out, static_cast<unsigned>(entries.size())), putU16(out, static_cast<unsigned>(entries.size()));
  // Directory size, then its offset, which equals the length of all local entries.
  putU32(out, static_cast<std::uint32_t>(directory.size())), putU32(out, static_cast<std::uint32_t>(body.size()));
  // A zero comment length makes this record the file's last 22 bytes.
  putU16(out, 0);
  return out;
}

// Names one sheet and carries no relationship id. With no rels entry in the archive, the reader
// falls back to xl/worksheets/sheet1.xml.
inline const char* kPlainWorkbook = "<workbook><sheets><sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>";

// rows is pasted in verbatim, so callers can pass malformed markup on purpose.
inline std::string sheetXml(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         rows + "</sheetData></worksheet>";
}

// The message a read refuses with, or "(no error)" when it reads.
inline std::string errorOf(const std::function<void()>& read) {
  // Only ImportError is caught; any other exception escapes and fails the test.
  try {
    read();
  } catch (const ImportError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace lodgera::test
