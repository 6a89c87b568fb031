// The ZIP directory and entry reader on arbitrary bytes: every failure is an ImportError,
// and what is read stays within the limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/import_error.h"
#include "exchange/xlsx_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    lodgera::XlsxArchive archive = lodgera::XlsxArchive::open(bytes);
    if (archive.entries().size() > lodgera::kMaxArchiveEntries) std::abort();
    for (const auto& [name, entry] : archive.entries()) {
      try {
        const auto content = archive.read(name);
        if (!content || content->size() > lodgera::kMaxEntryBytes) std::abort();
      } catch (const lodgera::ImportError&) {
      }
      if (archive.bytesRead() > lodgera::kMaxArchiveBytes) std::abort();
    }
  } catch (const lodgera::ImportError&) {
  }
  return 0;
}
