#pragma once
#include <string>

namespace lodgera {

class RecordDatabase;

// Adds a small believable hotel (7 rooms, 5 guests, 5 bookings, 2 charges, 3 payments) dated
// around the database's today. Adds a second set when run twice; persists nothing.
void seedSampleData(RecordDatabase& database);

// "P" and seven digits derived from the phone text; the same phone always gives the same number.
std::string sampleIdNumber(const std::string& phone);

}  // namespace lodgera
