// Delimited text import: decoding, separator detection and parsing never crash, and every
// kept row has a non-blank cell. Also round-trips text cells through the CSV writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/csv_reader.h"
#include "exchange/csv_writer.h"
#include "exchange/import_error.h"
#include "exchange/import_reader.h"
#include "text/trim.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lodgera::ImportRows rows;
  try {
    rows = lodgera::readImportFile("fuzz.csv", bytes);
  } catch (const lodgera::ImportError&) {
    return 0;
  }
  for (const auto& row : rows) {
    bool blank = true;
    for (const auto& cell : row) blank = blank && lodgera::isBlankText(cell);
    if (blank) std::abort();
  }
  // A text cell written by the exporter reads back as one cell holding the same text
  // (after the guard's apostrophe). Semicolons and tabs are left out: the exporter does
  // not quote them, so enough of them make the reader pick another separator.
  const std::string text = lodgera::utf8Replacing(bytes.substr(0, 256));
  if (!lodgera::isBlankText(text) && text.find_first_of(";\t") == std::string::npos) {
    const std::string cell = lodgera::csvTextCell(text);
    lodgera::ImportRows back = lodgera::parseCsv(cell + ",x\n");
    if (back.size() != 1 || back[0].size() != 2) std::abort();
    const std::string& read = back[0][0];
    if (read != text && read != "'" + text) std::abort();
  }
  return 0;
}
