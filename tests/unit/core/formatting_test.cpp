/*
 * Tests the text forms shown to users: grouped and rounded numbers, money with a currency, dates,
 * lenient reading of typed numbers, the stored text of JSON values, and field values, titles and
 * list subtitles drawn from a small AppDefinition. Parameterised suites hold the number, parsing
 * and display tables. RowFormatter is checked against displayValue and recordTitle, which must
 * give the same texts, including after the linked owners change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/formatting.h"
#include "core/json.h"
#include "core/record_database.h"

using namespace lodgera;

struct NumberCase {
  double value;
  int decimals;
  const char* expected;
};

class FormatNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumberTest, RoundsHalfAwayFromZeroOnTheBinaryValueAndGroups) {
  EXPECT_EQ(formatNumber(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatNumberTest,
                         ::testing::Values(NumberCase{1234567.891, 2, "1,234,567.89"}, NumberCase{1234567.891, 0, "1,234,568"},
                                           NumberCase{2.5, 0, "3"}, NumberCase{-2.5, 0, "-3"}, NumberCase{0.125, 2, "0.13"},
                                           NumberCase{1.005, 2, "1.00"},  // the double is just below 1.005
                                           NumberCase{-0.4, 0, "-0"},     // sign follows the unrounded value
                                           NumberCase{0.0, 0, "0"}, NumberCase{-0.0, 2, "0.00"}, NumberCase{123, 0, "123"},
                                           NumberCase{999.995, 2, "1,000.00"},  // just above the tie; carries into a new group
                                           NumberCase{2.675, 2, "2.67"},        // just below the tie
                                           NumberCase{999.5, 0, "1,000"}, NumberCase{1000000, 0, "1,000,000"},
                                           NumberCase{0.5, 0, "1"}, NumberCase{1e21, 0, "1,000,000,000,000,000,000,000"},
                                           // whole amounts on both sides of the largest exact integer
                                           NumberCase{-1500, 2, "-1,500.00"},
                                           NumberCase{9007199254740991.0, 0, "9,007,199,254,740,991"},
                                           NumberCase{9007199254740992.0, 2, "9,007,199,254,740,992.00"}));

// The symbol is followed by one space and then the formatted number, minus included, so an empty
// symbol still leaves a leading space.
TEST(FormatMoney, CurrencySpaceAndMinusAfterTheSymbol) {
  EXPECT_EQ(formatMoney({"Rs", 0}, 1500), "Rs 1,500");
  EXPECT_EQ(formatMoney({"Rs", 0}, -250), "Rs -250");
  EXPECT_EQ(formatMoney({"Rs", 2}, 1500), "Rs 1,500.00");
  EXPECT_EQ(formatMoney({"", 0}, 7), " 7");
}

// Missing settings give Rs and no decimals, but an empty currency string is kept as it is.
// documentMoneyFormat takes the currency yet uses 0 decimals even when the settings ask for 2.
TEST(MoneyFormat, FromSettings) {
  EXPECT_EQ(screenMoneyFormat(Json::object()).currency, "Rs");
  EXPECT_EQ(screenMoneyFormat(Json::object()).decimals, 0);
  EXPECT_EQ(screenMoneyFormat(Json{{"decimals", 2}}).decimals, 2);
  EXPECT_EQ(screenMoneyFormat(Json{{"decimals", "2"}}).decimals, 0);  // only the number 2 counts
  EXPECT_EQ(screenMoneyFormat(Json{{"currency", ""}}).currency, "");
  EXPECT_EQ(documentMoneyFormat(Json{{"decimals", 2}, {"currency", "$"}}).decimals, 0);
  EXPECT_EQ(documentMoneyFormat(Json{{"decimals", 2}, {"currency", "$"}}).currency, "$");
}

// The year is not padded, so year 0099 shows as 99, and a missing date gives an empty string;
// dateText returns the ISO form that the parser accepts.
TEST(FormatDate, SameFormEverywhere) {
  EXPECT_EQ(formatDate(parseIsoDate("2024-03-05")), "05 Mar 2024");
  EXPECT_EQ(formatDate(parseIsoDate("0099-12-31")), "31 Dec 99");
  EXPECT_EQ(formatDate(std::nullopt), "");
  EXPECT_EQ(dateText(*parseIsoDate("2024-03-05")), "2024-03-05");
}

struct ParseCase {
  const char* text;
  double expected;  // NaN: not a number
};

class ParseNumberTextTest : public ::testing::TestWithParam<ParseCase> {};

// NaN never equals itself, so the cases that expect no number are checked with isnan instead of
// EXPECT_EQ.
TEST_P(ParseNumberTextTest, ReadsLeniently) {
  double got = parseNumberText(GetParam().text);
  if (std::isnan(GetParam().expected)) {
    EXPECT_TRUE(std::isnan(got)) << GetParam().text << " gave " << got;
  } else {
    EXPECT_EQ(got, GetParam().expected) << GetParam().text;
  }
}

const double kNaN = std::nan("");
// A single comma followed by exactly three digits groups (1,250); with fewer digits it is the
// decimal point (1,25). Several commas all group, so 1,2,3 gives 123, and after dots a comma is
// the decimal point. Currency text and % are dropped, parentheses negate, and 1e5 gives 15, so the
// letter is dropped rather than read as an exponent. Two dots with no comma, a dash inside the
// digits, a bare sign, or a comma after a decimal part give NaN.
INSTANTIATE_TEST_SUITE_P(Cases, ParseNumberTextTest,
                         ::testing::Values(ParseCase{"Rs 1,500.00", 1500}, ParseCase{"1.234,56", 1234.56},
                                           ParseCase{"(250)", -250}, ParseCase{"12%", 12}, ParseCase{"1e5", 15},
                                           ParseCase{"abc", kNaN}, ParseCase{"", kNaN}, ParseCase{"   ", kNaN},
                                           ParseCase{"1,250", 1250}, ParseCase{"1,25", 1.25}, ParseCase{"1,5", 1.5},
                                           ParseCase{"12,345,678", 12345678}, ParseCase{"1,2,3", 123},
                                           ParseCase{".5", 0.5}, ParseCase{"-7", -7}, ParseCase{"+7.", 7},
                                           ParseCase{"1.2.3", kNaN}, ParseCase{"1-2", kNaN}, ParseCase{"-", kNaN},
                                           ParseCase{"(-5)", -5}, ParseCase{"1.234.567,8", 1234567.8},
                                           ParseCase{"1,234.5,6", kNaN}));

// A value too small for a real reads as 0 with its sign; only one too large is no number.
TEST(ParseNumberText, TooSmallIsZeroAndTooLargeIsNoNumber) {
  // Four hundred zeros put the value below the smallest double, so it reads as zero with its sign
  // kept, while 1 followed by 400 zeros overflows and gives NaN, as does its negative with a
  // fraction.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parseNumberText(tiny), 0.0);
  EXPECT_FALSE(std::signbit(parseNumberText(tiny)));
  EXPECT_EQ(parseNumberText("-" + tiny), 0.0);
  EXPECT_TRUE(std::signbit(parseNumberText("-" + tiny)));
  EXPECT_TRUE(std::isnan(parseNumberText("1" + std::string(400, '0'))));
  EXPECT_TRUE(std::isnan(parseNumberText("-1" + std::string(400, '0') + ".5")));
}

TEST(ParseNumberText, AccountingZeroIsNegativeZero) {
  // -0.0 compares equal to 0.0, so only the signbit check shows that the parentheses negate even
  // zero.
  double v = parseNumberText("(0)");
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));
}

// An integer JSON value prints without a fraction and a float always keeps one. 1.2e20 stays plain
// while 1e21 switches to exponent form, and 1e-7 uses an exponent while 0.000001 does not.
TEST(ValueText, NumbersKeepTheirStoredForm) {
  EXPECT_EQ(valueText(Json(1500)), "1500");
  EXPECT_EQ(valueText(Json(1500.0)), "1500.0");
  EXPECT_EQ(valueText(Json(0.1)), "0.1");
  EXPECT_EQ(valueText(Json(1e21)), "1e+21");
  EXPECT_EQ(valueText(Json(1e-7)), "1e-7");
  EXPECT_EQ(valueText(Json(0.000001)), "0.000001");
  EXPECT_EQ(valueText(Json(-2.5e-8)), "-2.5e-8");
  EXPECT_EQ(valueText(Json(123456789012345680000.0)), "123456789012345680000.0");
  EXPECT_EQ(valueText(Json(nullptr)), "");
  EXPECT_EQ(valueText(Json(true)), "true");
}

// A small definition that exercises every display rule.
AppDefinition displayDefinition() {
  AppDefinition def;
  def.id = "test-app";
  CollectionDef things;
  things.key = "things";
  things.pluralLabel = "Things";
  things.singularLabel = "Thing";
  // Fields are given positionally as key, label and type, followed by further members. name and
  // day end with true, as the computed Double does; the ListSubtitle test joins name and Double,
  // while count, which lacks it, stays out.
  things.fields = {
      {"name", "Name", FieldType::text, false, {}, {}, true},
      {"built", "Year built", FieldType::number},
      {"count", "Count", FieldType::number},
      {"price", "Price", FieldType::money},
      {"rate", "Rate", FieldType::percent},
      {"day", "Day", FieldType::date, false, {}, {}, true},
      {"kind", "Kind", FieldType::choice, false, {"Big", "Small"}},
      {"owner", "Owner", FieldType::ref, false, {}, std::string("owners")},
      {"ok", "OK", FieldType::toggle},
  };
  // Double reads count as a number and doubles it, so a count of 4 shows as 8.
  things.computed = {{"Double", [](const Record& r, const RecordDatabase&) -> CellValue { return readNumber(r, "count") * 2; }, true}};
  // owners has no field ending in true and bare has no number, so their records are titled by the
  // stored number and by the first field respectively.
  CollectionDef owners;
  owners.key = "owners";
  owners.pluralLabel = "Owners";
  owners.singularLabel = "Owner";
  owners.numberPrefix = "OWN-";
  owners.fields = {{"note", "Note", FieldType::text}};
  CollectionDef bare;
  bare.key = "bare";
  bare.fields = {{"first", "First", FieldType::text}, {"second", "Second", FieldType::text}};
  def.collections = {things, owners, bare};
  return def;
}

struct DisplayCase {
  const char* key;
  Json stored;
  const char* expected;
};

class DisplayValueTest : public ::testing::TestWithParam<DisplayCase> {};

// The database holds only owner o1, so a ref to o1 shows its number and any other id shows empty.
TEST_P(DisplayValueTest, ShowsEachTypeAsTheUserSeesIt) {
  AppDefinition def = displayDefinition();
  RecordDatabase db;
  Record owner{"owners", "o1", Json{{"number", "OWN-0007"}}};
  db.upsert(owner);
  Record r{"things", "t1", Json::object()};
  r.set(GetParam().key, GetParam().stored);
  EXPECT_EQ(displayValue(def, db, MoneyFormat{"Rs", 0}, r, GetParam().key), GetParam().expected);
}

// built shows 1998 ungrouped and 1998.6 as 1999, but 2500 as 2,500, while count keeps two decimals
// for 1234.5. Text that is not a number shows 0, and padded text is trimmed first. A percent shows
// decimals only when it is fractional. A date not in full ISO form shows empty. A toggle is Yes
// only for the JSON true, not the string. An unknown key shows the value's own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayValueTest,
    ::testing::Values(DisplayCase{"built", 1998, "1998"}, DisplayCase{"built", 1998.6, "1999"},
                      DisplayCase{"built", 2500, "2,500"}, DisplayCase{"count", 1234.5, "1,234.50"},
                      DisplayCase{"count", "abc", "0"}, DisplayCase{"count", " 12 ", "12"},
                      DisplayCase{"price", 1500, "Rs 1,500"}, DisplayCase{"rate", 12.5, "12.50%"},
                      DisplayCase{"rate", 10, "10%"}, DisplayCase{"day", "2024-03-05", "05 Mar 2024"},
                      DisplayCase{"day", "2024-3-5", ""}, DisplayCase{"kind", "Small", "Small"},
                      DisplayCase{"owner", "o1", "OWN-0007"}, DisplayCase{"owner", "gone", ""},
                      DisplayCase{"ok", true, "Yes"}, DisplayCase{"ok", "true", "No"}, DisplayCase{"ok", false, "No"},
                      DisplayCase{"unknown", 5, "5"}, DisplayCase{"name", nullptr, ""}));

// An empty number counts as no title and gives (untitled), while a null record pointer gives an
// empty string.
TEST(RecordTitle, FallsBackThroughTitleFieldNumberAndFirstField) {
  AppDefinition def = displayDefinition();
  RecordDatabase db;
  MoneyFormat mf;
  Record owner{"owners", "o1", Json{{"number", "OWN-0001"}}};
  EXPECT_EQ(recordTitle(def, db, mf, &owner), "OWN-0001");
  Record untitled{"owners", "o2", Json{{"number", ""}}};
  EXPECT_EQ(recordTitle(def, db, mf, &untitled), "(untitled)");
  Record bare{"bare", "b1", Json{{"first", "Alpha"}, {"second", "Beta"}}};
  EXPECT_EQ(recordTitle(def, db, mf, &bare), "Alpha");
  EXPECT_EQ(recordTitle(def, db, mf, nullptr), "");
}

// day holds "bad", so it formats as empty and is dropped rather than leaving an empty part between
// separators.
TEST(ListSubtitle, JoinsShownFieldsAndComputedColumnsDroppingEmptyParts) {
  AppDefinition def = displayDefinition();
  RecordDatabase db;
  Record r{"things", "t1", Json{{"name", "Lamp"}, {"day", "bad"}, {"count", 4}}};
  EXPECT_EQ(listSubtitle(def, db, MoneyFormat{}, r), "Lamp \u00B7 Double: 8");
}

// A list formats through RowFormatter, whose linked titles take a shortcut; a record page
// through displayValue. Both must show the same texts.
TEST(RowFormatter, ShowsWhatDisplayValueAndRecordTitleShow) {
  AppDefinition def = displayDefinition();
  RecordDatabase db;
  db.upsert(Record{"owners", "o1", Json{{"number", "OWN-0007"}}});
  db.upsert(Record{"owners", "o2", Json{{"number", ""}}});
  const MoneyFormat mf{"Rs", 2};
  const CollectionDef& things = def.collection("things");
  RowFormatter rows(def, db, mf, things);
  for (const char* owner : {"o1", "o2", "gone"}) {
    Record r{"things", "t1",
             Json{{"name", "Lamp"}, {"built", 1998}, {"price", 12.5}, {"day", "2024-03-05"}, {"owner", owner}}};
    // Covers every field of things, including kind and ok, which are absent here, for a found
    // owner, an owner with an empty number, and an owner that does not exist.
    for (const auto& f : things.fields) EXPECT_EQ(rows.fieldText(r, f), displayValue(def, db, mf, r, f.key)) << f.key;
    EXPECT_EQ(rows.title(r), recordTitle(def, db, mf, &r));
  }
  Record t{"things", "t2", Json{{"owner", "o2"}}};
  EXPECT_EQ(rows.fieldText(t, *things.field("owner")), "(untitled)");
}

// Linked titles are kept from one list to the next; they must follow every change to the
// linked collection, for short and long ids and for ids stored as numbers.
TEST(RowFormatter, LinkedTitlesFollowInsertsEditsAndDeletes) {
  AppDefinition def = displayDefinition();
  RecordDatabase db;
  const MoneyFormat mf{"Rs", 2};
  const CollectionDef& things = def.collection("things");
  const FieldDef& owner = *things.field("owner");
  const std::string longId = "an-owner-id-longer-than-sixteen-characters";
  const std::vector<Json> stored{"o1", "o2", longId, 7, "", nullptr};
  // A new RowFormatter is built on each call, so a stale text can only come from titles kept
  // between formatters; each result is also compared with displayValue.
  auto shown = [&](const Json& id) {
    RowFormatter rows(def, db, mf, things);
    Record r{"things", "t", Json{{"owner", id}}};
    EXPECT_EQ(rows.fieldText(r, owner), displayValue(def, db, mf, r, "owner")) << id.dump();
    return rows.fieldText(r, owner);
  };
  auto shownAll = [&] {
    std::vector<std::string> out;
    for (const auto& id : stored) out.push_back(shown(id));
    return out;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(shownAll(), (Texts{"", "", "", "", "", ""}));
  db.upsert(Record{"owners", "o1", Json{{"number", "OWN-0001"}}});
  db.upsert(Record{"owners", longId, Json{{"number", "OWN-0002"}}});
  // The owner is stored under the text id "7" while the thing holds the number 7, and the two must
  // still match.
  db.upsert(Record{"owners", "7", Json{{"number", "OWN-0003"}}});
  EXPECT_EQ(shownAll(), (Texts{"OWN-0001", "", "OWN-0002", "OWN-0003", "", ""}));
  db.upsert(Record{"owners", "o1", Json{{"number", "OWN-0009"}}});
  db.upsert(Record{"owners", "o2", Json{{"number", ""}}});
  EXPECT_EQ(shownAll(), (Texts{"OWN-0009", "(untitled)", "OWN-0002", "OWN-0003", "", ""}));
  // After the removals, o1 and the long id show empty again while o2 and 7 keep their texts.
  db.remove(*db.recordById("owners", std::string("o1")));
  db.remove(*db.recordById("owners", longId));
  EXPECT_EQ(shownAll(), (Texts{"", "(untitled)", "", "OWN-0003", "", ""}));
}
