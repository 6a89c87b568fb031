// Times the front-desk figures on a long history (about 30 rooms, 25,000 guests, 30,000
// bookings, 50,000 charges, 40,000 payments), generated deterministically, or on the data
// folder named by the first argument. Each figure is timed right after every collection has
// changed, so lookup caches are rebuilt inside the timing; the median of five runs is shown.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/database_io.h"
#include "core/file_store.h"
#include "core/formatting.h"
#include "core/record_database.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_definition.h"
#include "hotel/hotel_documents.h"
#include "hotel/sample_data.h"

namespace lodgera {
namespace {

// Deterministic 64-bit generator: each next() advances the state by a fixed step and mixes it with
// shifts and multiplies. The same seed always gives the same sequence, so the generated history is
// the same on every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a value from 0 to n-1; for example, below(3) gives 0, 1 or 2. n must be positive,
  // because zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // N is deduced from the array's type, so this only accepts a real array, not a pointer.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }

 private:
  std::uint64_t state_;
};

constexpr const char* firstNames[] = {"Ayesha", "Oliver", "Mariam", "Wei", "Youssef", "Sofia", "Ravi", "Elena",
                                      "Kenji", "Amara", "Lucas", "Fatima", "Noah", "Ines", "Omar", "Hana",
                                      "Mateo", "Leila", "Arjun", "Chloe", "Tariq", "Mei", "Jonas", "Zara"};
constexpr const char* lastNames[] = {"Siddiqui", "Bennett", "Al Mansoori", "Li", "El Amrani", "Rossi", "Sharma",
                                     "Petrova", "Tanaka", "Okafor", "Silva", "Haddad", "Müller", "Costa", "Farouk",
                                     "Kim", "García", "Nasser", "Iyer", "Martin", "Qureshi", "Chen", "Berg", "Ali"};
constexpr const char* nationalities[] = {"Pakistani", "British", "Emirati", "Chinese", "Moroccan", "Italian",
                                         "Indian", "German", "Japanese", "Nigerian", "Brazilian", "Lebanese"};
constexpr const char* sources[] = {"Walk-in", "Phone", "Website", "Booking.com", "Airbnb",
                                   "Expedia", "Agoda", "Travel agent", "Corporate"};
constexpr const char* chargeCategories[] = {"Food", "Minibar", "Laundry", "Transport", "Extra bed", "Late check-out",
                                            "Other"};
constexpr const char* chargeDescriptions[] = {"Dinner", "Breakfast", "Minibar", "Laundry", "Airport transfer",
                                              "Room service", "Extra bed", "Late check-out"};
constexpr const char* methods[] = {"Cash", "Card", "Bank transfer", "Mobile wallet", "OTA collected"};

struct RoomType {
  const char* name;
  int rate;
};
// generate picks a room's type with i % 7 and booking rates with room % 7, so this table must keep
// exactly seven entries.
constexpr RoomType roomTypes[] = {{"Single", 6500}, {"Double", 9000},  {"Twin", 9500},    {"Deluxe", 14000},
                                  {"Suite", 22000}, {"Family", 16000}, {"Dorm bed", 2500}};

// Stays run back-to-back per room for about six and a half years up to a few months ahead.
void generate(RecordDatabase& db) {
  // The seed is fixed so that timings compare the same data from run to run.
  Random random(20250615);
  const Date today = db.today();
  const int roomCount = 30, guestCount = 25000, bookingCount = 30000, chargeCount = 50000, paymentCount = 40000;

  std::vector<Record> rooms;
  for (int i = 0; i < roomCount; ++i) {
    const RoomType& type = roomTypes[i % 7];
    // Ten rooms per floor. For example, i=0 gives 101, i=9 gives 110, i=10 gives 201 and i=29
    // gives 310. The floor is the number's first digit.
    std::string number = std::to_string((i / 10 + 1) * 100 + i % 10 + 1);
    Json fields{{"number", number}, {"type", type.name}, {"floor", number.substr(0, 1)}, {"rate", type.rate}};
    if (i == 29) fields["closed"] = true;
    rooms.push_back(db.insert("rooms", fields));
  }

  std::vector<std::string> guestIds;
  for (int i = 0; i < guestCount; ++i) {
    std::string phone = "+" + std::to_string(10 + random.below(89)) + " " + std::to_string(300 + random.below(700)) +
                        " " + std::to_string(1000000 + random.below(9000000));
    Json fields{{"name", std::string(random.pick(firstNames)) + " " + random.pick(lastNames)},
                {"phone", phone},
                {"idno", sampleIdNumber(phone)},
                {"nationality", random.pick(nationalities)}};
    guestIds.push_back(db.insert("guests", fields).id);
  }

  struct Stay {
    int room;
    int start;  // days from today
    int nights;
  };
  std::vector<Stay> stays;
  // 30000 / 30 = 1000 stays per room. Later code indexes bookings with below(bookingCount), which
  // relies on this division being exact.
  const int perRoom = bookingCount / roomCount;
  for (int r = 0; r < roomCount; ++r) {
    // Each room starts about 2400 days back, jittered by 0 to 4 days.
    int day = -2400 + random.below(5);
    for (int k = 0; k < perRoom; ++k) {
      int nights = 1 + random.below(3);
      stays.push_back(Stay{r, day, nights});
      // Nights run 1..3 and the gap before the next stay is 0 or 1 day. A room's stays therefore
      // never overlap, and 1000 stays averaging about 2.5 days reach roughly 100 days past today.
      day += nights + random.below(2);
    }
  }
  // Bookings are taken in order of arrival across the rooms, as at a real desk.
  std::stable_sort(stays.begin(), stays.end(), [](const Stay& a, const Stay& b) { return a.start < b.start; });

  std::vector<Record> bookings;
  for (const auto& s : stays) {
    std::string status;
    int roll = random.below(100);
    // Stays already ended are 4% Cancelled, 2% No-show and otherwise Checked out. Stays spanning
    // today are Checked in. Future stays are 5% Cancelled and otherwise Reserved.
    if (s.start + s.nights <= 0) status = roll < 4 ? "Cancelled" : roll < 6 ? "No-show" : "Checked out";
    else if (s.start <= 0) status = "Checked in";
    else status = roll < 5 ? "Cancelled" : "Reserved";
    const RoomType& type = roomTypes[s.room % 7];
    Json fields{{"guest", guestIds[static_cast<std::size_t>(random.below(guestCount))]},
                {"room", rooms[static_cast<std::size_t>(s.room)].id},
                {"in", dateText(addDays(today, s.start))},
                {"out", dateText(addDays(today, s.start + s.nights))},
                {"adults", 1 + random.below(3)},
                {"rate", static_cast<double>(type.rate - 500 * random.below(3))},
                {"source", random.pick(sources)},
                {"status", status}};
    // One booking in ten gets a discount of 500 to 2000, one in four gets tax 10, and one in three
    // gets 0 to 2 children.
    if (random.below(10) == 0) fields["discount"] = 500 * (1 + random.below(4));
    if (random.below(4) == 0) fields["tax"] = 10;
    if (random.below(3) == 0) fields["children"] = random.below(3);
    bookings.push_back(db.insert("bookings", fields, std::string("BKG-")));
  }

  for (int i = 0; i < chargeCount; ++i) {
    // The charge falls on a night of the stay: in plus 0 to nights-1 days. "in" was always set
    // above, so the dereference holds.
    const Record& b = bookings[static_cast<std::size_t>(random.below(bookingCount))];
    auto in = *readDate(b, "in");
    Json fields{{"booking", b.id},
                {"date", dateText(addDays(in, random.below(bookingNights(b))))},
                {"description", random.pick(chargeDescriptions)},
                {"category", random.pick(chargeCategories)},
                {"amount", 200 * (1 + random.below(25))}};
    db.insert("charges", fields);
  }

  // Past stays are mostly settled in one payment; the rest are deposits on any booking.
  // Totals are taken before any payment is added, so the payment ledger is not rebuilt per insert.
  std::vector<std::pair<const Record*, double>> settled;
  // Up to 30000 (three quarters of 40000) checked-out bookings are settled in full on their
  // check-out day. The pointers stay valid because bookings is not resized after this point.
  for (const auto& b : bookings) {
    if (settled.size() >= static_cast<std::size_t>(paymentCount * 3 / 4)) break;
    if (readText(b, "status") == "Checked out") settled.emplace_back(&b, bookingFigures(b, db).total);
  }
  int payments = 0;
  for (const auto& [b, total] : settled) {
    Json fields{{"booking", b->id}, {"date", readText(*b, "out")}, {"amount", total}, {"method", random.pick(methods)}};
    db.insert("payments", fields, std::string("RCT-"));
    ++payments;
  }
  // The remaining payments, up to 40000 in all, are deposits of 1000 to 20000 dated on a random
  // booking's check-in.
  for (; payments < paymentCount; ++payments) {
    const Record& b = bookings[static_cast<std::size_t>(random.below(bookingCount))];
    Json fields{{"booking", b.id}, {"date", readText(b, "in")}, {"amount", 1000 * (1 + random.below(20))},
                {"method", random.pick(methods)}};
    db.insert("payments", fields, std::string("RCT-"));
  }
}

// Replaces one record of every collection with itself, so every cache is rebuilt on next use.
void touchAll(RecordDatabase& db, const AppDefinition& definition) {
  // A collection with no records is skipped. Otherwise a copy of its first record is upserted.
  for (const auto& c : definition.collections) {
    const Table& t = db.table(c.key);
    if (t.begin() != t.end()) db.upsert(Record(*t.begin()));
  }
}

// Lowercases letters and digits and turns each run of other characters into one underscore.
// Leading underscores are never added and trailing ones are trimmed: "Revenue by Source" becomes
// "revenue_by_source".
std::string slug(const std::string& title) {
  std::string out;
  for (char c : title) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Every figure's result is added here so the timed work has an observable effect and cannot be
// dropped as unused.
volatile std::size_t sink = 0;

// Set from the second argument: only the figure of that name is measured (for profiling).
std::string onlyFigure;

// Runs the figure five times, each after touchAll, and prints the middle of the sorted times
// (runs[2]) as hotel.<name>_ms.
void measure(const std::string& name, RecordDatabase& db, const AppDefinition& definition,
             const std::function<std::size_t()>& figure) {
  if (!onlyFigure.empty() && onlyFigure != name) return;
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    touchAll(db, definition);
    auto start = std::chrono::steady_clock::now();
    sink = sink + figure();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    runs.push_back(took.count());
  }
  std::sort(runs.begin(), runs.end());
  std::printf("hotel.%s_ms: %.1f ms\n", name.c_str(), runs[runs.size() / 2]);
}

int run(int argc, char** argv) {
  const AppDefinition definition = buildHotelDefinition();
  // Generated dates are laid out around this fixed today. A loaded data folder is read with the
  // system clock instead.
  FixedClock fixed(Date{std::chrono::year{2025}, std::chrono::month{6}, std::chrono::day{15}});
  RecordDatabase db(fixed);
  // A second argument limits measuring to the figure of that name; the figures that are not named
  // are skipped.
  if (argc > 2) onlyFigure = argv[2];
  if (argc > 1) {
    std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    // The store is named by the folder's last component and looks the folder up in its parent
    // directory.
    FileStore store(folder.filename().string(), [folder] { return folder.parent_path(); });
    db = loadDatabase(store, definition, systemClock());
  } else {
    generate(db);
  }
  std::fprintf(stderr, "bookings %zu, guests %zu, charges %zu, payments %zu, rooms %zu\n",
               db.table("bookings").size(), db.table("guests").size(), db.table("charges").size(),
               db.table("payments").size(), db.table("rooms").size());

  const MoneyFormat money = screenMoneyFormat(db.settings());
  const CollectionDef& bookings = definition.collection("bookings");

  // Sums the lengths of each booking's title, subtitle and badge label, so all three are fully
  // built.
  measure("booking_rows", db, definition, [&] {
    std::size_t n = 0;
    RowFormatter rows(definition, db, money, bookings);
    for (const auto& b : db.table("bookings")) {
      n += rows.title(b).size();
      n += rows.subtitle(b).size();
      if (auto badge = bookings.badge(b, db)) n += badge->label.size();
    }
    return n;
  });
  measure("tiles", db, definition, [&] {
    std::size_t n = 0;
    for (const auto& tile : definition.tiles) n += tile.compute(db, money).size();
    return n;
  });
  // The dashboard's charts with the figures beside them, as one rebuild of the page asks.
  measure("charts", db, definition, [&] {
    std::size_t n = 0;
    for (const auto& chart : definition.charts) {
      n += chart.compute(db).size();
      for (const auto& figure : chart.figures) n += figure.compute(db, money).size();
    }
    return n;
  });
  measure("lists", db, definition, [&] {
    std::size_t n = 0;
    for (const auto& list : definition.lists) n += list.query(db).size();
    return n;
  });
  // One figure per report, named report_ followed by the slug of the report's title.
  for (const auto& report : definition.reports)
    measure("report_" + slug(report.title), db, definition, [&] { return report.build(db).rows.size(); });

  // The folio of the booking with the most charges, found once outside the timing.
  const Record* busiest = nullptr;
  std::size_t most = 0;
  // The strict > keeps the earliest booking among those tied for the most charges. Counting
  // happens once here, outside any timing.
  for (const auto& b : db.table("bookings")) {
    std::size_t count = bookingCharges(b.id, db).size();
    if (!busiest || count > most) busiest = &b, most = count;
  }
  if (busiest) {
    // The folio works from a copy, not a pointer into the bookings table that touchAll changes
    // before each run. The figure reads the first item table, so the folio must have at least one.
    Record booking = *busiest;
    measure("folio", db, definition, [&] { return buildGuestFolio(booking, db).itemTables[0].rows.size(); });
  }
  return 0;
}

}  // namespace
}  // namespace lodgera

// Any exception from loading, generating or measuring is reported on stderr and ends the run with
// status 1.
int main(int argc, char** argv) {
  try {
    return lodgera::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "bench_hotel: " << e.what() << "\n";
    return 1;
  }
}
