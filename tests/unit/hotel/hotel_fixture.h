/*
 * A shared Google Test fixture for the hotel tests: a fixed clock, a database that reads today
 * from it, and the hotel app definition. Helpers insert rooms, guests, bookings, charges and
 * payments with defaults, so a test names only what it checks, and extra fields on a booking
 * override those defaults. The lookups find a computed column, dashboard tile or list by its
 * label. They throw logic_error when none matches, so a renamed label fails the test loudly.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/record_database.h"
#include "hotel/hotel_definition.h"

namespace lodgera::testing {

inline Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// A database whose today is fixed at 2025-03-10, with helpers that store records directly
// (no validator), as an import would.
class HotelFixture : public ::testing::Test {
 protected:
  // Declared before db because members are built in declaration order and db is built from the
  // clock.
  FixedClock clock{day(2025, 3, 10)};
  RecordDatabase db{clock};
  const AppDefinition definition = buildHotelDefinition();

  // The date text for today plus offset days; iso(-2) gives 8 March 2025.
  std::string iso(int offset) const { return dateText(addDays(clock.today(), offset)); }

  // Defaults to rate 100 and type Double.
  Record room(const std::string& number, double rate = 100, const std::string& type = "Double") {
    return db.insert("rooms", Json{{"number", number}, {"type", type}, {"rate", rate}});
  }
  Record guest(const std::string& name, const std::string& phone = "") {
    return db.insert("guests", Json{{"name", name}, {"phone", phone}});
  }
  // A booking from today+inOffset for `nights` nights (check-out = check-in + nights).
  Record booking(const Record& room, const std::string& status, int inOffset, int nights, double rate = 100,
                 Json extra = Json::object()) {
    // No guest unless extra names one. Check-out is derived from the nights, so an offset of 0 and
    // 3 nights give 10 to 13 March.
    Json fields{{"room", room.id}, {"in", iso(inOffset)}, {"out", iso(inOffset + nights)},
                {"rate", rate}, {"status", status}};
    // extra replaces any default, as the night audit test does when it sets out to "later".
    for (auto it = extra.begin(); it != extra.end(); ++it) fields[it.key()] = it.value();
    return db.insert("bookings", fields, std::string("BKG-"));
  }
  // amount is Json so a test can store text such as "1,000" as well as numbers.
  Record charge(const Record& booking, Json amount, const std::string& date = "2025-03-10",
                const std::string& description = "Dinner", const std::string& category = "Food") {
    return db.insert("charges", Json{{"booking", booking.id}, {"date", date}, {"description", description},
                                     {"category", category}, {"amount", amount}});
  }
  // Defaults to today and Cash, and the RCT- prefix numbers the receipts.
  Record payment(const Record& booking, Json amount, const std::string& date = "2025-03-10",
                 const std::string& method = "Cash") {
    return db.insert("payments", Json{{"booking", booking.id}, {"date", date}, {"amount", amount}, {"method", method}},
                     std::string("RCT-"));
  }
  // Re-reads the saved version of r. The record must still exist, because the lookup result is
  // dereferenced without a check.
  Record stored(const Record& r) const { return *db.recordById(r.collection, r.id); }

  const ComputedColumn& computed(const std::string& collection, const std::string& label) const {
    for (const auto& c : definition.collection(collection).computed)
      if (c.label == label) return c;
    throw std::logic_error("no column " + label);
  }
  const DashboardTile& tile(const std::string& label) const {
    for (const auto& t : definition.tiles)
      if (t.label == label) return t;
    throw std::logic_error("no tile " + label);
  }
  const DashboardList& list(const std::string& title) const {
    for (const auto& l : definition.lists)
      if (l.title == title) return l;
    throw std::logic_error("no list " + title);
  }
};

}  // namespace lodgera::testing
