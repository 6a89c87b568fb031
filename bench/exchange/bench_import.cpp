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
//   import.inflate_mb_per_s, import.inflate_{zlib,libdeflate}_mb_per_s: <value> MB/s
//   import.inflate_vs_{zlib,libdeflate}_ratio: <value>  our inflate speed over theirs on the same
//                                                     stream (the CSV file at zlib's level 6)
//   import.peak_rss_mb: <value> MB
//   import.<name>_read_peak_mb: <value> MB            resident memory one read adds at its peak
//                                                     (the rows it returns included)
// Usage: bench_import [DATA_DIR]; by default the folder the build wrote the files to.
#include <malloc.h>
#include <zlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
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
double readPeakMb(const std::string& name, const std::string& bytes) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusMb("VmRSS");
  {
    const ImportRows rows = readImportFile(name, bytes);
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
      std::printf("import.%s_read_peak_mb: %.0f MB\n", input.figure, readPeakMb(input.file, bytes));
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_import: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
