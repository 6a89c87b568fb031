/*
 * Checks that SearchQuery matches typed text against the searchable string that SearchText builds
 * from a record's fields. bookingText passes a booking's number, guest, room and two dates through
 * add and addDate, and take returns the finished string. Each case then runs one query against
 * three such bookings. A second test covers names in scripts written without spaces.
 */
#include "core/text_search.h"

#include <gtest/gtest.h>

namespace lodgera {
namespace {

// A booking as its list shows it: number, guest, room, arrival and departure dates.
std::string bookingText(const char* number, const char* guest, const char* room, const char* in, const char* out) {
  // Dates go through addDate rather than add, and the cases rely on that: "jan", "2026" and "20"
  // are expected to find bookings by month name, by year and by day of the month.
  SearchText text;
  text.add(number);
  text.add(guest);
  text.add(room);
  text.addDate(in);
  text.addDate(out);
  return text.take();
}

TEST(SearchQuery, MatchesWordBeginningsOfEveryTypedWord) {
  const std::string zoe = bookingText("BKG-0007", "Zoë Müller-Smith", "12", "05 Jan 2026", "09 Jan 2026");
  const std::string room = bookingText("BKG-0202", "Ana Silva", "202", "14 Mar 2025", "16 Mar 2025");
  const std::string dated = bookingText("BKG-0031", "Bo Chen", "7", "07 Feb 2026", "20 Feb 2026");
  // Each case gives the typed text, the expected result for the three bookings in their order, and
  // the rule it checks. SCOPED_TRACE prints that rule when a case fails.
  struct Case {
    const char* typed;
    bool zoe, room, dated;
    const char* rule;
  } cases[] = {
      {"zoe", true, false, false, "accents are ignored"},
      {"ZOË", true, false, false, "case is ignored"},
      {"mul", true, false, false, "a word beginning"},
      {"smith", true, false, false, "each part of a joined name is a word"},
      {"oe", false, false, false, "not the middle of a word"},
      {"muller zoe", true, false, false, "several words, any order"},
      {"zoe silva", false, false, false, "every word must match"},
      {"202", false, true, false, "a number finds the room and the booking, not the dates of 2026"},
      {"0202", false, true, false, "the booking number typed with its zeros"},
      {"7", true, false, true, "leading zeros of a number word may be skipped (BKG-0007, room 7)"},
      {"2026", true, false, true, "a whole year finds the dates in it"},
      {"20", false, true, true, "the beginning of room 202, and a whole day of the month (20 Feb)"},
      {"05", true, false, false, "a day as shown"},
      {"0005", false, false, false, "zeros typed must be there: no booking number, and not the 5th"},
      {"bkg-0007", true, false, false, "a whole booking number, not every date on the 7th"},
      {"jan", true, false, false, "month names find dates"},
      {"mar 2025", false, true, false, "a month and a year"},
      {"bkg-0031", false, false, true, "punctuation typed separates words as it does in the record"},
      {" -- ", true, true, true, "no letters or digits: no words, everything matches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + ": " + c.rule);
    // Each query is tried against all three bookings, so a case also proves what it must not
    // match. For example, "202" finds room 202 but neither of the 2026 stays.
    const SearchQuery query(c.typed);
    EXPECT_EQ(query.matches(zoe), c.zoe);
    EXPECT_EQ(query.matches(room), c.room);
    EXPECT_EQ(query.matches(dated), c.dated);
  }
}

// The Korean and Japanese names are added whole, yet they still match from a letter inside them.
// The typed letters must all be there, though: "太郎次" asks for one more letter than the name holds.
TEST(SearchQuery, FindsNamesOfScriptsWrittenWithoutSpacesFromAnyLetter) {
  SearchText name;
  name.add("김민준");
  name.add("山田太郎");
  const std::string text = name.take();
  EXPECT_TRUE(SearchQuery("민준").matches(text));
  EXPECT_TRUE(SearchQuery("太郎").matches(text));
  EXPECT_FALSE(SearchQuery("太郎次").matches(text));
}

}  // namespace
}  // namespace lodgera
