/*
 * Builds a demonstration hotel in a RecordDatabase from the constant tables below, with every date
 * taken as a day offset from the database's today. Rooms are inserted first, then guests, then
 * bookings holding their ids, then charges and payments holding booking ids, so each insert refers
 * only to records already returned. Two rooms are given a housekeeping state and stored again
 * after the change. A guest's id number comes from sampleIdNumber, so a given phone always yields
 * the same one.
 */
#include "hotel/sample_data.h"

#include <cstdint>

#include "core/record_database.h"
#include "hotel/housekeeping.h"

namespace lodgera {

namespace {

struct SampleRoom {
  const char* number;
  const char* type;
  int rate;
};

struct SampleGuest {
  const char* name;
  const char* phone;
  const char* nationality;
};

// guest and room are positions in guests and rooms; checkInOffset counts days from today, and
// check-out falls nights days later.
struct SampleBooking {
  int guest;
  int room;
  int checkInOffset;
  int nights;
  const char* status;
  const char* source;
};

constexpr SampleRoom rooms[] = {
    {"101", "Single", 6500}, {"102", "Double", 9000},  {"103", "Double", 9000}, {"104", "Twin", 9500},
    {"201", "Deluxe", 14000}, {"202", "Suite", 22000}, {"203", "Family", 16000},
};

constexpr SampleGuest guests[] = {
    {"Ayesha Siddiqui", "+92 300 1112233", "Pakistani"},
    {"Oliver Bennett", "+44 7700 900456", "British"},
    {"Mariam Al Mansoori", "+971 50 765 4321", "Emirati"},
    {"Li Wei", "+86 138 0013 8000", "Chinese"},
    {"Youssef El Amrani", "+212 6 12 34 56 78", "Moroccan"},
};

// Rooms by position in `rooms`: 102, 201, 202, 103, 104.
constexpr SampleBooking bookings[] = {
    {0, 1, -2, 4, "Checked in", "Walk-in"},   {1, 4, -1, 3, "Checked in", "Booking.com"},
    {2, 5, 0, 2, "Reserved", "Website"},      {3, 2, 2, 5, "Reserved", "Expedia"},
    {4, 3, -6, 3, "Checked out", "Airbnb"},
};

}  // namespace

std::string sampleIdNumber(const std::string& phone) {
  // FNV-1a over the bytes: stable across runs and platforms, unlike std::hash.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : phone) {
    hash ^= c;
    hash *= 16777619u;
  }
  // The remainder lies in 0..8999999, so the result runs 1000000..9999999 and always has seven
  // digits.
  return "P" + std::to_string(hash % 9000000u + 1000000u);
}

void seedSampleData(RecordDatabase& database) {
  const Date today = database.today();
  // Date text for a day offset: day(-2) is two days before today.
  auto day = [&](int offset) { return dateText(addDays(today, offset)); };

  std::vector<Record> roomRecords;
  for (const auto& r : rooms) {
    Json fields = Json::object();
    fields["number"] = r.number;
    fields["type"] = r.type;
    fields["rate"] = r.rate;
    // The floor is the number's first character: "201" gives "2".
    fields["floor"] = std::string(1, r.number[0]);
    roomRecords.push_back(database.insert("rooms", fields));
  }

  // Housekeeping has a room to clean and a room checked and ready.
  setRoomHousekeeping(roomRecords[3], HousekeepingState::dirty, "", database.clock());
  setRoomHousekeeping(roomRecords[6], HousekeepingState::inspected, "Rosa", database.clock());
  // setRoomHousekeeping changes only the in-memory record, so each changed room is upserted to
  // keep it; index 3 is room 104, the room of the booking checked out three days ago.
  database.upsert(roomRecords[3]);
  database.upsert(roomRecords[6]);

  std::vector<Record> guestRecords;
  for (const auto& g : guests) {
    Json fields = Json::object();
    fields["name"] = g.name;
    fields["phone"] = g.phone;
    fields["nationality"] = g.nationality;
    fields["idno"] = sampleIdNumber(g.phone);
    guestRecords.push_back(database.insert("guests", fields));
  }

  std::vector<Record> bookingRecords;
  for (const auto& b : bookings) {
    Json fields = Json::object();
    fields["guest"] = guestRecords[static_cast<std::size_t>(b.guest)].id;
    fields["room"] = roomRecords[static_cast<std::size_t>(b.room)].id;
    fields["in"] = day(b.checkInOffset);
    // Booking 0 comes in at -2 for 4 nights, so it leaves at +2, still in house today.
    fields["out"] = day(b.checkInOffset + b.nights);
    fields["adults"] = 2;
    // The booking copies its room's rate from the table, as a double.
    fields["rate"] = static_cast<double>(rooms[b.room].rate);
    fields["discount"] = 0;
    fields["tax"] = 0;
    fields["source"] = b.source;
    fields["status"] = b.status;
    bookingRecords.push_back(database.insert("bookings", fields, std::string("BKG-")));
  }

  auto charge = [&](int booking, int offset, const char* description, const char* category, int amount) {
    Json fields = Json::object();
    fields["booking"] = bookingRecords[static_cast<std::size_t>(booking)].id;
    fields["date"] = day(offset);
    fields["description"] = description;
    fields["category"] = category;
    fields["amount"] = amount;
    database.insert("charges", fields);
  };
  // Booking indices follow bookingRecords in table order: 0 is the first guest's stay in 102, 1
  // the second guest's in 104's neighbour 201.
  charge(0, -1, "Dinner for two", "Food", 4200);
  charge(1, 0, "Laundry", "Laundry", 1500);

  auto payment = [&](int booking, int offset, int amount, const char* method) {
    Json fields = Json::object();
    fields["booking"] = bookingRecords[static_cast<std::size_t>(booking)].id;
    fields["date"] = day(offset);
    fields["amount"] = amount;
    fields["method"] = method;
    database.insert("payments", fields, std::string("RCT-"));
  };
  payment(0, -2, 18000, "Cash");
  payment(1, -1, 42000, "Card");
  // Booking 4 is the stay already checked out; its payment falls on its last day.
  payment(4, -3, 28500, "Bank transfer");
}

}  // namespace lodgera
