#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "exchange/csv_reader.h"

namespace lodgera {

// Largest file an import or a restore accepts (15 MB).
inline constexpr std::uint64_t kMaxPickedFileBytes = 15'728'640;

// The size check of a picked file, made before its bytes are read. Throws ImportError
// "The file is larger than 15 MB." when the reported size exceeds the limit; a size the
// platform could not report passes.
void checkPickedFileSize(std::optional<std::uint64_t> reportedSize);

// Reads a picked file into rows of cell texts. XLSX when the name ends in .xlsx or .xlsm
// or the bytes start with "PK"; otherwise a name ending in .xls is refused, and anything
// else is delimited text (UTF-16LE with its mark, UTF-8, else Latin-1). Throws ImportError
// with the user's message: empty or oversized file, too many rows, a damaged workbook.
ImportRows readImportFile(std::string_view name, std::string_view bytes);

}  // namespace lodgera
