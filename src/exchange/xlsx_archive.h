#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/inflater.h"

namespace lodgera {

// Bounds on what one workbook may expand to.
inline constexpr std::size_t kMaxArchiveEntries = 4096;
inline constexpr std::uint64_t kMaxEntryBytes = 32ull << 20;
inline constexpr std::uint64_t kMaxArchiveBytes = 64ull << 20;

// A classic ZIP archive (no ZIP64, one disk) read from memory. The archive refers to the
// caller's bytes, which must outlive it. Every size, count and offset is checked against
// the bytes and the limits above before it is used; every refusal is an ImportError.
class XlsxArchive {
 public:
  struct Entry {
    std::uint32_t compressedSize = 0;
    std::uint16_t flags = 0;
    std::uint32_t localHeaderOffset = 0;
    std::uint16_t method = 0;
    std::uint32_t declaredSize = 0;  // untrusted; only pre-sizes the output buffer
  };

  // Reads the central directory. Throws ImportError when there is no end record, too many
  // entries, a damaged or truncated directory, or declared sizes beyond the limits.
  static XlsxArchive open(std::string_view bytes);

  bool contains(const std::string& name) const { return entries_.count(name) != 0; }
  const std::map<std::string, Entry>& entries() const { return entries_; }

  // The entry's bytes, or nothing when no entry has that name. Throws ImportError for an
  // encrypted, damaged, truncated or oversized entry, an unknown compression method, a
  // damaged deflate table, or when all entries read so far exceed kMaxArchiveBytes.
  std::optional<std::string> read(const std::string& name);

  // As read(), but hands the entry's bytes to `sink` in pieces as they are inflated, so
  // that the entry is never held whole; false when no entry has that name. The faults of
  // the entry's header are thrown before any piece, those of its data and the size limits
  // after the last piece it could yield (what the sink throws goes through).
  bool readInPieces(const std::string& name, const InflateSink& sink);

  // As read(), but a missing entry fails with "The XLSX file is missing <name>.".
  std::string readRequired(const std::string& name);

  // Bytes produced by all reads so far.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  explicit XlsxArchive(std::string_view bytes) : bytes_(bytes) {}

  std::string_view bytes_;
  std::map<std::string, Entry> entries_;
  std::uint64_t bytesRead_ = 0;
};

// An entry name as the archive stores it: leading slashes removed, empty and "." parts
// dropped, ".." removing the part before it (never climbing above the root).
std::string normaliseEntryName(std::string_view name);

// A relationship target of the workbook as an entry name: absolute targets ("/x") from
// the archive root, others from the folder "xl/".
std::string resolveWorkbookTarget(std::string_view target);

}  // namespace lodgera
