// Renders the folio of a booking with 200 extra charges to PDF and prints the median time
// of a render ("pdf.folio_200_ms: <value> ms"), fonts already loaded.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/record_database.h"
#include "platform/document_fonts.h"
#include "platform/pdf_renderer.h"
#include "hotel/hotel_definition.h"

int main(int argc, char** argv) {
  using namespace lodgera;
  // Chooses Qt's offscreen platform unless the caller set one, so the benchmark runs without a
  // display; this has to happen before the QApplication is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // A fixed clock makes the seeded data and every charge date the same on each run.
  FixedClock clock(Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{10}});
  RecordDatabase db(clock);
  const AppDefinition definition = buildHotelDefinition();
  definition.seeder(db);
  db.setSettings(Json{{"business", "Harbour View Guesthouse"}, {"address", "14 Marine Drive"},
                      {"phone", "+92 21 3555 0101"}, {"footer", "Thank you for staying with us."}},
                 false);
  // The seeder is expected to create booking BKG-0001; if it is absent, the program exits with
  // status 1.
  const Record* booking = nullptr;
  for (const auto& r : db.table("bookings"))
    if (readText(r, "number") == "BKG-0001") booking = &r;
  if (!booking) return 1;
  // Only the id is kept, and the booking is fetched again by id once the charges exist.
  const std::string bookingId = booking->id;
  const char* categories[] = {"Food", "Laundry", "Minibar", "Transport", "Spa"};
  // Each charge takes categories[i % 5], a date i % 5 days before today and an amount of 250 +
  // 15i; for example, i = 3 gives Transport, three days back, 295.
  for (int i = 0; i < 200; ++i) {
    Json charge{{"booking", bookingId},
                {"date", dateText(addDays(clock.today(), -(i % 5)))},
                {"description", "Item " + std::to_string(i + 1) + " for room service"},
                {"category", categories[i % 5]},
                {"amount", 250 + 15 * i}};
    db.insert("charges", charge);
  }
  // The folio is built after the inserts so that its first item table holds the 200 charges.
  const PrintDoc folio = definition.collection("bookings").documents.at(0).build(*db.recordById("bookings", bookingId), db);
  const BusinessHeader header = BusinessHeader::fromSettings(db.settings());
  DocumentFonts fonts(LODGERA_ASSETS_DIR "/fonts");
  const auto families = fonts.load();
  if (!families) {
    std::fprintf(stderr, "the document fonts could not be loaded\n");
    return 1;
  }

  renderPdf(folio, header, families);  // warms the glyph caches
  std::vector<double> runs;
  qsizetype size = 0;
  // Nine timed renders, so after sorting runs[4] is the exact median.
  for (int i = 0; i < 9; ++i) {
    auto start = std::chrono::steady_clock::now();
    size = renderPdf(folio, header, families).size();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  // Diagnostics go to stderr, so stdout carries only the metric line.
  std::fprintf(stderr, "%zu charges, %lld bytes\n", folio.itemTables.at(0).rows.size(), static_cast<long long>(size));
  std::printf("pdf.folio_200_ms: %.1f ms\n", runs[runs.size() / 2]);
  return 0;
}
