/*
 * Reads a ZIP archive held in memory. open scans backward for the end record, then walks the
 * central directory into a map keyed by normalised name, and refuses too many entries or declared
 * sizes above the limits. readInPieces finds one entry's local header and streams its stored or
 * deflated bytes to a sink. It counts the real output against the per-entry limit, and adds it to
 * bytesRead_, which carries over from one read to the next. read and readRequired gather the
 * pieces into a string.
 */
#include "exchange/xlsx_archive.h"

#include <algorithm>
#include <vector>

#include "exchange/import_error.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kDirectorySignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSearch = 65'557;  // 22-byte record + 65,535-byte comment
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Bytes handed over at a time: enough that each hand-over costs nothing, little enough to
// stay in the cache between the inflater and the parser.
constexpr std::size_t kPieceBytes = 64u << 10;

// Little-endian reads with no bounds check: callers must already know that the bytes exist.
std::uint16_t u16At(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32At(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16At(b, at)) | (static_cast<std::uint32_t>(u16At(b, at + 2)) << 16);
}

// Checked reads for values whose position comes from the file.
std::uint16_t checkedU16(std::string_view b, std::uint64_t at) {
  // at is compared before the subtraction, so a huge offset from the file cannot wrap the size
  // check.
  if (at > b.size() || b.size() - at < 2) throw ImportError("The XLSX archive is truncated.");
  return u16At(b, static_cast<std::size_t>(at));
}

std::uint32_t checkedU32(std::string_view b, std::uint64_t at) {
  if (at > b.size() || b.size() - at < 4) throw ImportError("The XLSX archive is truncated.");
  return u32At(b, static_cast<std::size_t>(at));
}

}  // namespace

std::string normaliseEntryName(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Using <= lets the part after the last slash, or an empty name, be looked at. The loop ends
  // once start passes the end. For example, "xl/../xl/./worksheets//sheet1.xml" gives
  // "xl/worksheets/sheet1.xml".
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

std::string resolveWorkbookTarget(std::string_view target) {
  if (!target.empty() && target.front() == '/') return normaliseEntryName(target);
  // A relative target such as "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
  // "../media/a.png" becomes "media/a.png".
  return normaliseEntryName("xl/" + std::string(target));
}

XlsxArchive XlsxArchive::open(std::string_view bytes) {
  XlsxArchive archive(bytes);
  const std::size_t size = bytes.size();
  std::optional<std::size_t> endRecord;
  if (size >= kEndRecordSize) {
    const std::size_t lowest = size > kMaxCommentSearch ? size - kMaxCommentSearch : 0;
    // The search runs from the last place a record could start, down to the lowest place a maximal
    // comment allows. For a 100-byte file, at goes from 78 to 0, so the record nearest the end
    // wins.
    for (std::size_t at = size - kEndRecordSize + 1; at-- > lowest;) {
      if (u32At(bytes, at) == kEndSignature) {
        endRecord = at;
        break;
      }
    }
  }
  if (!endRecord) throw ImportError("This XLSX file is not a valid ZIP-based workbook.");
  // The end record holds the total entry count at byte 10 and the directory offset at byte 16.
  const std::uint16_t total = u16At(bytes, *endRecord + 10);
  const std::uint32_t directoryOffset = u32At(bytes, *endRecord + 16);
  if (total > kMaxArchiveEntries) throw ImportError("This XLSX workbook contains too many archive entries.");

  std::uint64_t declaredTotal = 0;
  std::uint64_t at = directoryOffset;
  std::size_t readEntries = 0;
  for (; readEntries < total; ++readEntries) {
    // A directory that runs out before total entries stops the loop, and is then refused below as
    // truncated.
    if (at > size || size - at < 4) break;
    if (u32At(bytes, static_cast<std::size_t>(at)) != kDirectorySignature) {
      throw ImportError("The XLSX archive directory is damaged.");
    }
    if (size - at < kDirectoryEntrySize) break;
    const auto p = static_cast<std::size_t>(at);
    Entry entry;
    entry.flags = u16At(bytes, p + 8);
    entry.method = u16At(bytes, p + 10);
    entry.compressedSize = u32At(bytes, p + 20);
    const std::uint32_t uncompressedSize = u32At(bytes, p + 24);
    entry.declaredSize = uncompressedSize;
    const std::uint16_t nameLength = u16At(bytes, p + 28);
    const std::uint16_t extraLength = u16At(bytes, p + 30);
    const std::uint16_t commentLength = u16At(bytes, p + 32);
    entry.localHeaderOffset = u32At(bytes, p + 42);
    // Declared sizes are limited before any data is read. The running total is 64 bits wide, so
    // 4096 sums of 32-bit sizes cannot overflow it.
    if (uncompressedSize > kMaxEntryBytes) throw ImportError("An XLSX archive entry expands beyond the safe limit.");
    declaredTotal += uncompressedSize;
    if (declaredTotal > kMaxArchiveBytes) throw ImportError("This XLSX workbook expands beyond the safe limit.");
    // next is computed in 64 bits from the three lengths that follow the fixed 46 bytes.
    const std::uint64_t next = at + kDirectoryEntrySize + nameLength + extraLength + commentLength;
    if (next > size) throw ImportError("The XLSX archive directory is truncated.");
    // Names are normalised, so "./xl/workbook.xml" is found as "xl/workbook.xml".
    const std::string name = normaliseEntryName(utf8Replacing(bytes.substr(p + kDirectoryEntrySize, nameLength)));
    // A later entry of the same name replaces the earlier one.
    archive.entries_[name] = entry;
    at = next;
  }
  if (readEntries < total) throw ImportError("The XLSX archive is truncated.");
  return archive;
}

bool XlsxArchive::readInPieces(const std::string& name, const InflateSink& sink) {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return false;
  const Entry& entry = found->second;
  // Bit 0 of the general-purpose flags marks an encrypted entry.
  if (entry.flags & 1) throw ImportError("Password-protected XLSX files are not supported.");
  const std::uint64_t local = entry.localHeaderOffset;
  if (checkedU32(bytes_, local) != kLocalSignature) {
    throw ImportError("The XLSX archive contains a damaged file entry.");
  }
  // The local header has its own name and extra lengths, at bytes 26 and 28, and the data starts
  // after them.
  const std::uint16_t localName = checkedU16(bytes_, local + 26);
  const std::uint16_t localExtra = checkedU16(bytes_, local + 28);
  const std::uint64_t dataStart = local + kLocalHeaderSize + localName + localExtra;
  if (dataStart > bytes_.size() || bytes_.size() - dataStart < entry.compressedSize) {
    throw ImportError("The XLSX archive entry is truncated.");
  }
  const std::string_view data = bytes_.substr(static_cast<std::size_t>(dataStart), entry.compressedSize);
  std::uint64_t produced = 0;
  if (entry.method == 0) {
    if (data.size() > kMaxEntryBytes) throw ImportError("An XLSX archive entry expands beyond the safe limit.");
    // Stored entries are handed over in slices of kPieceBytes; substr shortens the last one.
    for (std::size_t at = 0; at < data.size(); at += kPieceBytes) sink(data.substr(at, kPieceBytes));
    produced = data.size();
  } else if (entry.method == 8) {
    const InflateStatus status = inflateRawTo(data, kMaxEntryBytes, kPieceBytes, [&](std::string_view piece) {
      produced += piece.size();
      sink(piece);
    });
    if (status == InflateStatus::outputLimit) throw ImportError("An XLSX archive entry expands beyond the safe limit.");
    if (status == InflateStatus::damagedTable) throw ImportError("The XLSX file contains a damaged part.");
    // Any other malformed stream keeps what was decoded; the XML reading judges it.
  } else {
    throw ImportError("This XLSX file uses an unsupported ZIP compression method.");
  }
  // Output is added only after the entry is delivered, so the archive limit is checked after its
  // last piece.
  bytesRead_ += produced;
  if (bytesRead_ > kMaxArchiveBytes) throw ImportError("This XLSX file is too large to open safely.");
  return true;
}

std::optional<std::string> XlsxArchive::read(const std::string& name) {
  std::string content;
  if (!readInPieces(name, [&](std::string_view piece) { content.append(piece); })) return std::nullopt;
  return content;
}

std::string XlsxArchive::readRequired(const std::string& name) {
  std::optional<std::string> content = read(name);
  if (!content) throw ImportError("The XLSX file is missing " + name + ".");
  return std::move(*content);
}

}  // namespace lodgera
