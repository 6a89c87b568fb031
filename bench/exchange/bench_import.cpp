// Reads the generated import files to rows, then imports them into a collection, and prints
// one figure a line:
//   import.<name>_rows_per_s: <value> rows/s          reading the file into rows
//   import.<name>_import_rows_per_s: <value> rows/s   file to stored records, all steps
//   import.<name>_add_rows_per_s: <value> rows/s      the records step, which runs on the UI thread
//   import.<name>_longest_batch_ms: <value> ms        the longest call that adds kImportBatchRows
//                                                     rows: what the UI thread may be held beyond
//                                                     its slice
//   import.<name>_reference_rows_per_s: <value> rows/s  a plain memchr scanner on the same CSV
//   import.<name>_read_ratio: <value>                 our read time over the reference's
//                                                     (medians of alternating runs)
//   import.<name>_reference_rows_per_s, import.<name>_read_ratio    the same for the XLSX files
//                                                     against a zlib-streaming, memchr-scanning
//                                                     reader (ReferenceXlsx)
//   import.inflate_mb_per_s, import.inflate_{zlib,libdeflate}_mb_per_s: <value> MB/s
//   import.inflate_vs_{zlib,libdeflate}_ratio: <value>  our inflate speed over theirs on the same
//                                                     stream (the CSV file at zlib's level 6)
//   import.peak_rss_mb: <value> MB
//   import.<name>_read_peak_mb: <value> MB            resident memory one read adds at its peak
//                                                     (the rows it returns included)
//   import.<name>_reference_read_peak_mb: <value> MB  the same for the XLSX reference
// Usage: bench_import [DATA_DIR]; by default the folder the build wrote the files to.
#include <malloc.h>
#include <zlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_database.h"
#include "exchange/csv_reader.h"
#include "exchange/inflater.h"
#include "exchange/import_error.h"
#include "exchange/import_reader.h"
#include "hotel/hotel_definition.h"
#include "transfer/import_mapping.h"

#ifdef LODGERA_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using namespace lodgera;
using Seconds = std::chrono::duration<double>;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; 0 when it cannot be read.
double statusMb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Resident memory one read adds at its peak: the high-water mark is reset (clear_refs 5)
// after freed memory went back to the system, then read after the read.
template <class Read>
double readPeakMb(Read&& read) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusMb("VmRSS");
  {
    const ImportRows rows = read();
  }
  return statusMb("VmHWM") - before;
}

// The reference for the CSV figure: a plain quote-aware scanner over the same bytes, to the
// same rows of cell texts, finding line ends, separators and quotes with memchr. It knows
// the separator and skips the decoding and blank-row rules, so it is the floor.
ImportRows referenceCsvRows(std::string_view text, char separator) {
  ImportRows rows;
  std::size_t width = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    std::vector<std::string> row;
    row.reserve(width);
    if (!std::memchr(p, '"', static_cast<std::size_t>(lineEnd - p))) {
      for (;;) {
        const char* cut = static_cast<const char*>(std::memchr(p, separator, static_cast<std::size_t>(lineEnd - p)));
        if (!cut) break;
        row.emplace_back(p, cut);
        p = cut + 1;
      }
      row.emplace_back(p, lineEnd);
      p = lineEnd + 1;
    } else {
      // A quoted cell may hold separators and line ends: byte by byte to the row's end.
      std::string cell;
      bool quoted = false;
      for (; p < end; ++p) {
        const char c = *p;
        if (quoted) {
          if (c != '"') cell.push_back(c);
          else if (p + 1 < end && p[1] == '"') cell.push_back('"'), ++p;
          else quoted = false;
        } else if (c == '"') {
          quoted = true;
        } else if (c == separator) {
          row.push_back(std::move(cell));
          cell.clear();
        } else if (c == '\n') {
          break;
        } else {
          cell.push_back(c);
        }
      }
      row.push_back(std::move(cell));
      ++p;
    }
    if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
    width = std::max(width, row.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

// The reference for the XLSX figures: the worksheet and its shared strings inflated with
// zlib in 64 KiB pieces, each piece scanned for cells with memchr and plain compares, to
// rows of cell texts (the column from r, shared strings looked up, the v or inline t text
// as written). It trusts the file: no XML checks, no dates, no limits, so it is the floor.
class ReferenceXlsx {
 public:
  static ImportRows read(std::string_view zip) {
    ReferenceXlsx reader(zip);
    reader.inflateEntry("xl/sharedStrings.xml", [&](std::string_view piece) { reader.scanStrings(piece); });
    reader.inflateEntry("xl/worksheets/sheet1.xml", [&](std::string_view piece) { reader.scanSheet(piece); });
    reader.endRow();
    return std::move(reader.rows_);
  }

 private:
  explicit ReferenceXlsx(std::string_view zip) : zip_(zip) {}

  static std::uint32_t u16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
  }
  static std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

  template <class Sink>
  void inflateEntry(std::string_view name, Sink&& sink) {
    const std::size_t end = zip_.rfind("PK\x05\x06");
    std::size_t at = u32(zip_, end + 16);
    for (std::uint32_t i = 0, n = u16(zip_, end + 10); i < n; ++i) {
      const std::size_t nameLength = u16(zip_, at + 28);
      if (zip_.substr(at + 46, nameLength) == name) {
        const std::size_t local = u32(zip_, at + 42);
        const std::size_t data = local + 30 + u16(zip_, local + 26) + u16(zip_, local + 28);
        inflatePieces(zip_.substr(data, u32(zip_, at + 20)), sink);
        return;
      }
      at += 46 + nameLength + u16(zip_, at + 30) + u16(zip_, at + 32);
    }
  }

  template <class Sink>
  static void inflatePieces(std::string_view data, Sink&& sink) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::unique_ptr<char[]> out(new char[64u << 10]);
    int rc = Z_OK;
    while (rc == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(out.get());
      stream.avail_out = 64u << 10;
      rc = inflate(&stream, Z_NO_FLUSH);
      sink(std::string_view(out.get(), (64u << 10) - stream.avail_out));
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("the reference could not inflate a part");
  }

  // The text from `from` to the next '<', or nothing when the piece ends first.
  static std::optional<std::string_view> textUpTo(std::string_view s, std::size_t from) {
    const std::size_t lt = s.find('<', from);
    if (lt == std::string_view::npos) return std::nullopt;
    return s.substr(from, lt - from);
  }

  // Appends the piece to what was left unfinished and scans every whole element; keeps the rest.
  template <class Scan>
  void scanPieces(std::string_view piece, Scan&& scan) {
    carry_.append(piece);
    const std::size_t done = scan(std::string_view(carry_));
    carry_.erase(0, done);
  }

  void scanStrings(std::string_view piece) {
    scanPieces(piece, [&](std::string_view s) {
      std::size_t at = 0;
      for (;;) {
        const std::size_t si = s.find("<si>", at);
        if (si == std::string_view::npos) return s.size() > 4 ? s.size() - 4 : 0;
        const std::size_t close = s.find("</si>", si);
        if (close == std::string_view::npos) return si;
        std::string text;
        for (std::size_t t = s.find("<t", si); t < close; t = s.find("<t", t + 2)) {
          const std::size_t gt = s.find('>', t);
          text += textUpTo(s, gt + 1).value_or("");
        }
        strings_.push_back(std::move(text));
        at = close + 5;
      }
    });
  }

  void endRow() {
    if (!row_.empty()) rows_.push_back(std::move(row_));
    row_.clear();
  }

  void scanSheet(std::string_view piece) {
    scanPieces(piece, [&](std::string_view s) -> std::size_t {
      std::size_t at = 0;
      for (;;) {
        const char* lt = static_cast<const char*>(std::memchr(s.data() + at, '<', s.size() - at));
        if (!lt) return s.size();
        const std::size_t tag = static_cast<std::size_t>(lt - s.data());
        if (s.size() - tag < 8) return tag;
        if (s.compare(tag, 4, "<row") == 0) {
          endRow();
          at = tag + 4;
        } else if (s.compare(tag, 3, "<c ") == 0) {
          const std::size_t gt = s.find('>', tag);
          const std::size_t close = s.find("</c>", tag);
          if (gt == std::string_view::npos || close == std::string_view::npos) return tag;
          const std::string_view attributes = s.substr(tag + 3, gt - tag - 3);
          if (attributes.ends_with('/')) {
            at = gt + 1;
            continue;
          }
          std::size_t column = row_.size();
          if (const std::size_t r = attributes.find("r=\""); r != std::string_view::npos) {
            column = 0;
            for (std::size_t i = r + 3; attributes[i] >= 'A' && attributes[i] <= 'Z'; ++i)
              column = column * 26 + static_cast<std::size_t>(attributes[i] - 'A' + 1);
            --column;
          }
          const std::size_t t = attributes.find("t=\"");
          const char type = t == std::string_view::npos ? 'n' : attributes[t + 3];
          std::string text;
          if (type == 'i') {
            const std::size_t open = s.find("<t", gt);
            if (open < close) text = textUpTo(s, s.find('>', open) + 1).value_or("");
          } else if (const std::size_t v = s.find("<v>", gt); v < close) {
            const std::string_view value = textUpTo(s, v + 3).value_or("");
            if (type == 's') {
              std::size_t index = 0;
              for (const char c : value) index = index * 10 + static_cast<std::size_t>(c - '0');
              if (index < strings_.size()) text = strings_[index];
            } else {
              text = value;
            }
          }
          if (row_.size() <= column) row_.resize(column + 1);
          row_[column] = std::move(text);
          at = close + 4;
        } else {
          at = tag + 1;
        }
      }
    });
  }

  std::string_view zip_;
  std::string carry_;
  std::vector<std::string> strings_;
  std::vector<std::string> row_;
  ImportRows rows_;
};

// Medians of alternating runs of the reader and the reference, in seconds.
struct Paired {
  double ours = 0;
  double reference = 0;
};

template <class Ours, class Reference>
Paired pairedMedians(int runs, Ours&& ours, Reference&& reference) {
  std::vector<double> a, b;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    ours();
    a.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    reference();
    b.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

// The inflater against zlib and libdeflate on one raw stream (zlib's level 6 of `data`),
// each producing a fresh output buffer per call, run in turn; medians in MB/s of output.
void inflateFigures(const std::string& data) {
  z_stream deflater{};
  deflateInit2(&deflater, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string stream(deflateBound(&deflater, data.size()), '\0');
  deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  deflater.avail_in = static_cast<uInt>(data.size());
  deflater.next_out = reinterpret_cast<Bytef*>(stream.data());
  deflater.avail_out = static_cast<uInt>(stream.size());
  deflate(&deflater, Z_FINISH);
  stream.resize(deflater.total_out);
  deflateEnd(&deflater);

  auto check = [&](std::string_view out, const char* who) {
    if (out != data) throw std::runtime_error(std::string(who) + " inflated the stream wrongly");
  };
  auto ours = [&] { check(inflateRaw(stream, data.size(), data.size()).output.view(), "the inflater"); };
  auto zlib = [&] {
    std::unique_ptr<char[]> out(new char[data.size()]);
    z_stream inflater{};
    inflateInit2(&inflater, -15);
    inflater.next_in = reinterpret_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = reinterpret_cast<Bytef*>(out.get());
    inflater.avail_out = static_cast<uInt>(data.size());
    inflate(&inflater, Z_FINISH);
    inflateEnd(&inflater);
    check(std::string_view(out.get(), inflater.total_out), "zlib");
  };
  std::vector<double> timesOurs, timesZlib, timesLibdeflate;
  auto timed = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
  };
#ifdef LODGERA_BENCH_LIBDEFLATE
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  auto libdeflate = [&] {
    std::unique_ptr<char[]> out(new char[data.size()]);
    std::size_t produced = 0;
    libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.get(), data.size(), &produced);
    check(std::string_view(out.get(), produced), "libdeflate");
  };
#endif
  for (int run = 0; run < 9; ++run) {
    timesOurs.push_back(timed(ours));
    timesZlib.push_back(timed(zlib));
#ifdef LODGERA_BENCH_LIBDEFLATE
    timesLibdeflate.push_back(timed(libdeflate));
#endif
  }
  auto mbPerSecond = [&](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return static_cast<double>(data.size()) / 1e6 / times[times.size() / 2];
  };
  const double oursMb = mbPerSecond(timesOurs), zlibMb = mbPerSecond(timesZlib);
  std::printf("import.inflate_mb_per_s: %.0f MB/s\n", oursMb);
  std::printf("import.inflate_zlib_mb_per_s: %.0f MB/s\n", zlibMb);
  std::printf("import.inflate_vs_zlib_ratio: %.2f\n", oursMb / zlibMb);
#ifdef LODGERA_BENCH_LIBDEFLATE
  libdeflate_free_decompressor(decompressor);
  const double libdeflateMb = mbPerSecond(timesLibdeflate);
  std::printf("import.inflate_libdeflate_mb_per_s: %.0f MB/s\n", libdeflateMb);
  std::printf("import.inflate_vs_libdeflate_ratio: %.2f\n", oursMb / libdeflateMb);
#endif
}

// Best of a few runs, so that a busy machine disturbs the figure less.
double readRowsPerSecond(const std::string& name, const std::string& bytes) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const ImportRows rows = readImportFile(name, bytes);
    const Seconds took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(rows.size()) / took.count());
  }
  return best;
}

// The hotel, with the guests and rooms the generated bookings name, so that every row finds
// its references; and a two-column ledger for the file of guests and amounts.
AppDefinition benchDefinition() {
  AppDefinition def = buildHotelDefinition();
  CollectionDef ledger;
  ledger.key = "ledger";
  ledger.pluralLabel = "Ledger";
  FieldDef guest;
  guest.key = "guest";
  guest.label = "Guest";
  guest.required = true;
  FieldDef amount;
  amount.key = "amount";
  amount.label = "Amount";
  amount.type = FieldType::money;
  ledger.fields = {guest, amount};
  def.collections.push_back(ledger);
  return def;
}

void seed(RecordDatabase& db) {
  const char* first[] = {"Ana", "Bo", "Chen", "Dmitri", "Esra", "Farah", "Goran", "Hana", "Ivo", "Jun", "Kemal", "Lena"};
  const char* initials = "SNORHKTFS";
  for (const char* name : first)
    for (const char* c = initials; *c; ++c) db.insert("guests", Json{{"name", std::string(name) + " " + *c + "."}});
  for (int room = 100; room < 160; ++room) db.insert("rooms", Json{{"number", std::to_string(room)}, {"rate", 2000}});
}

// A record as the controller makes one: a fresh id and the field defaults.
Record newRecord(RecordDatabase& db, const CollectionDef& collection) {
  Record record;
  record.collection = collection.key;
  record.id = db.newId();
  for (const FieldDef& field : collection.fields) {
    if (field.defaultValue == "today") record.set(field.key, dateText(db.today()));
    else if (!field.defaultValue.is_null()) record.set(field.key, field.defaultValue);
    else if (field.type == FieldType::choice && !field.choices.empty()) record.set(field.key, field.choices.front());
  }
  return record;
}

struct ImportFigures {
  double rowsPerSecond = 0;
  double addRowsPerSecond = 0;
  double longestBatchMs = 0;
};

// Best of a few imports into a fresh database. Fails when rows were skipped: the generated
// files are meant to import whole.
ImportFigures importFigures(const AppDefinition& def, const std::string& collectionKey, const std::string& name,
                            const std::string& bytes) {
  const CollectionDef& collection = def.collection(collectionKey);
  ImportFigures best;
  for (int run = 0; run < 3; ++run) {
    FixedClock clock(Date{std::chrono::year(2025), std::chrono::month(3), std::chrono::day(10)});
    RecordDatabase db(clock);
    seed(db);
    const auto start = std::chrono::steady_clock::now();
    PreparedImport prepared = readImport(collection, name, bytes);
    const std::size_t rows = prepared.rowCount;
    const auto added = std::chrono::steady_clock::now();
    ImportRun import(def, db, MoneyFormat{}, collection, std::move(prepared),
                     [&db](const CollectionDef& c) { return newRecord(db, c); });
    double longest = 0;
    for (bool done = false; !done;) {
      const auto batchStart = std::chrono::steady_clock::now();
      done = import.addRows(kImportBatchRows);
      longest = std::max(longest, Seconds(std::chrono::steady_clock::now() - batchStart).count());
    }
    const auto end = std::chrono::steady_clock::now();
    if (import.added() != rows) throw std::runtime_error(name + ": " + import.notice());
    best.rowsPerSecond = std::max(best.rowsPerSecond, static_cast<double>(rows) / Seconds(end - start).count());
    best.addRowsPerSecond = std::max(best.addRowsPerSecond, static_cast<double>(rows) / Seconds(end - added).count());
    best.longestBatchMs = run == 0 ? longest * 1000 : std::min(best.longestBatchMs, longest * 1000);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: bench_import [DATA_DIR]\n";
    return 2;
  }
  const std::string dir = argc == 2 ? argv[1] : LODGERA_IMPORT_BENCH_DIR;
  const struct {
    const char* figure;
    const char* file;
    const char* collection;
  } inputs[] = {{"csv_bookings", "bookings.csv", "bookings"},
                {"xlsx_bookings", "bookings.xlsx", "bookings"},
                {"xlsx_two_columns", "two-columns.xlsx", "ledger"}};
  const AppDefinition def = benchDefinition();
  try {
    inflateFigures(readFile(dir + "/bookings.csv"));
    for (const auto& input : inputs) {
      const std::string bytes = readFile(dir + "/" + input.file);
      std::printf("import.%s_rows_per_s: %.0f rows/s\n", input.figure, readRowsPerSecond(input.file, bytes));
      if (std::string_view(input.file).ends_with(".csv")) {
        std::size_t ourRows = 0, referenceRows = 0;
        const Paired paired = pairedMedians(
            7, [&] { ourRows = readImportFile(input.file, bytes).size(); },
            [&] { referenceRows = referenceCsvRows(bytes, detectSeparator(bytes)).size(); });
        if (ourRows != referenceRows)
          throw std::runtime_error(std::string(input.file) + ": the reference read a different number of rows");
        std::printf("import.%s_reference_rows_per_s: %.0f rows/s\n", input.figure,
                    static_cast<double>(referenceRows) / paired.reference);
        std::printf("import.%s_read_ratio: %.2f\n", input.figure, paired.ours / paired.reference);
      } else {
        std::size_t ourRows = 0, referenceRows = 0;
        const Paired paired = pairedMedians(
            7, [&] { ourRows = readImportFile(input.file, bytes).size(); },
            [&] { referenceRows = ReferenceXlsx::read(bytes).size(); });
        if (ourRows != referenceRows)
          throw std::runtime_error(std::string(input.file) + ": the reference read a different number of rows");
        std::printf("import.%s_reference_rows_per_s: %.0f rows/s\n", input.figure,
                    static_cast<double>(referenceRows) / paired.reference);
        std::printf("import.%s_read_ratio: %.2f\n", input.figure, paired.ours / paired.reference);
      }
      const ImportFigures figures = importFigures(def, input.collection, input.file, bytes);
      std::printf("import.%s_import_rows_per_s: %.0f rows/s\n", input.figure, figures.rowsPerSecond);
      std::printf("import.%s_add_rows_per_s: %.0f rows/s\n", input.figure, figures.addRowsPerSecond);
      std::printf("import.%s_longest_batch_ms: %.1f ms\n", input.figure, figures.longestBatchMs);
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_import: " << error.what() << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("import.peak_rss_mb: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  // Last, as resetting the high-water mark also resets the peak above.
  try {
    for (const auto& input : inputs) {
      const std::string bytes = readFile(dir + "/" + input.file);
      std::printf("import.%s_read_peak_mb: %.0f MB\n", input.figure,
                  readPeakMb([&] { return readImportFile(input.file, bytes); }));
      if (std::string_view(input.file).ends_with(".xlsx")) {
        std::printf("import.%s_reference_read_peak_mb: %.0f MB\n", input.figure,
                    readPeakMb([&] { return ReferenceXlsx::read(bytes); }));
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_import: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
