// Whole workbooks: the input is either read as archive bytes, or (first byte odd) used as
// the worksheet XML of an otherwise valid workbook so the XML paths get reached quickly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/import_error.h"
#include "exchange/xlsx_reader.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace {

// Appends v as two bytes, low byte first; any bits above the low 16 are dropped.
void putU16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Writes four bytes, low byte first, by writing the low half and then the high half.
void putU32(std::string& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// A stored-entries archive around the given parts.
std::string storedZip(const std::string (&names)[3], const std::string (&parts)[3]) {
  // body collects each entry's local header followed by its name and bytes; directory collects the
  // matching central-directory records, which are placed after body.
  std::string body, directory;
  for (int i = 0; i < 3; ++i) {
    // Taken before the header is written, so the directory record points at the start of this
    // entry's local header.
    const auto offset = static_cast<std::uint32_t>(body.size());
    putU32(body, 0x04034B50);
    for (int k = 0; k < 5; ++k) putU16(body, 0);
    // The checksum is written as zero, then the part's size twice, because stored data has the
    // same compressed and uncompressed size.
    putU32(body, 0), putU32(body, static_cast<std::uint32_t>(parts[i].size()));
    putU32(body, static_cast<std::uint32_t>(parts[i].size()));
    putU16(body, static_cast<unsigned>(names[i].size())), putU16(body, 0);
    body += names[i] + parts[i];
    putU32(directory, 0x02014B50);
    for (int k = 0; k < 6; ++k) putU16(directory, 0);
    putU32(directory, 0), putU32(directory, static_cast<std::uint32_t>(parts[i].size()));
    putU32(directory, static_cast<std::uint32_t>(parts[i].size()));
    putU16(directory, static_cast<unsigned>(names[i].size()));
    for (int k = 0; k < 4; ++k) putU16(directory, 0);
    putU32(directory, 0), putU32(directory, offset);
    directory += names[i];
  }
  std::string out = body + directory;
  putU32(out, 0x06054B50);
  putU16(out, 0), putU16(out, 0), putU16(out, 3), putU16(out, 3);
  // The directory begins right where body ends, so its offset is body.size().
  putU32(out, static_cast<std::uint32_t>(directory.size())), putU32(out, static_cast<std::uint32_t>(body.size()));
  putU16(out, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string file;
  // An odd first byte selects the built-in workbook and is then dropped; otherwise the whole
  // input, that byte included, is read as the archive.
  if (!input.empty() && (input[0] & 1)) {
    input.remove_prefix(1);
    // Split the rest into shared strings and worksheet at the first NUL.
    const std::size_t split = input.find('\0');
    // With no NUL, everything is the sheet. For example, "S\0W" gives shared "S" and sheet "W",
    // while "\0W" gives an empty shared part that is replaced by an empty sst element.
    const std::string shared(split == std::string_view::npos ? std::string_view() : input.substr(0, split));
    const std::string sheet(split == std::string_view::npos ? input : input.substr(split + 1));
    const std::string names[3] = {"xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};
    const std::string parts[3] = {"<workbook><sheets><sheet/></sheets></workbook>",
                                  shared.empty() ? "<sst/>" : shared, sheet};
    file = storedZip(names, parts);
  } else {
    file.assign(input);
  }
  try {
    // Only ImportError counts as a refusal; any other exception, or an abort below, is reported by
    // the fuzzer as a crash.
    const lodgera::ImportRows rows = lodgera::readXlsxRows(file);
    if (rows.size() > lodgera::kMaxXlsxRows) std::abort();
    for (const auto& row : rows) {
      if (row.size() > lodgera::kMaxXlsxColumns) std::abort();
      // A row with no cells keeps blank true, so it also aborts.
      bool blank = true;
      for (const auto& cell : row) {
        blank = blank && lodgera::isBlankText(cell);
        if (!lodgera::isValidUtf8(cell)) std::abort();
      }
      if (blank) std::abort();
    }
  } catch (const lodgera::ImportError&) {
  }
  return 0;
}
