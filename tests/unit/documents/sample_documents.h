/*
 * Builds a fixed sample hotel for document tests. The clock is pinned to one date, the hotel
 * definition's seeder fills the record database, and the sample business settings are then
 * applied. Its lookups find a booking by number, build a booking document by its button title, or
 * fetch a report by title, and throw std::logic_error when nothing matches. committedFonts loads
 * the fonts under the source tree's assets directory once and shares the result for the whole run.
 */
#pragma once
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_database.h"
#include "core/print_doc.h"
#include "hotel/hotel_definition.h"

namespace lodgera::testing {

// A fixed date keeps every seeded record and rendered document the same from run to run.
inline Date sampleToday() { return Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{10}}; }

inline Json sampleSettings() {
  return Json{{"business", "Harbour View Guesthouse"},
              {"address", "14 Marine Drive, Karachi 75600"},
              {"phone", "+92 21 3555 0101"},
              {"footer", "Thank you for staying with us. Check-out is at 12:00."},
              {"currency", "Rs"}};
}

// The seeded hotel: the first booking (BKG-0001) is checked in with a charge and a payment.
struct SampleHotel {
  // Members are initialised in declaration order, so clock exists before db is built with a
  // reference to it.
  FixedClock clock{sampleToday()};
  RecordDatabase db{clock};
  AppDefinition definition = buildHotelDefinition();

  SampleHotel() {
    // Seeding comes first, so the settings below are applied to an already seeded database.
    definition.seeder(db);
    db.setSettings(sampleSettings(), false);
  }

  const Record& booking(const std::string& number) const {
    for (const auto& r : db.table("bookings"))
      if (readText(r, "number") == number) return r;
    throw std::logic_error("no booking " + number);
  }
  // Builds the document from the booking's collection whose title equals buttonTitle, against the
  // booking with that number. By default that is the checked-in first booking.
  PrintDoc document(const std::string& buttonTitle, const std::string& number = "BKG-0001") const {
    for (const auto& d : definition.collection("bookings").documents)
      if (d.title == buttonTitle) return d.build(booking(number), db);
    throw std::logic_error("no document " + buttonTitle);
  }
  const ReportDef& report(const std::string& title) const {
    for (const auto& r : definition.reports)
      if (r.title == title) return r;
    throw std::logic_error("no report " + title);
  }
};

}  // namespace lodgera::testing

#include "platform/document_fonts.h"
#include "platform/pdf_renderer.h"

namespace lodgera::testing {

// The committed fonts, loaded once for the test run.
inline const std::optional<FontFamilies>& committedFonts() {
  // A function-local static is constructed once, on first call, with thread-safe initialisation.
  // The directory is the build-time source-dir macro joined to the literal path.
  static DocumentFonts fonts(LODGERA_SOURCE_DIR "/assets/fonts");
  // The result of the single load() is kept and returned by reference to every caller.
  static const std::optional<FontFamilies> families = fonts.load();
  return families;
}

}  // namespace lodgera::testing
