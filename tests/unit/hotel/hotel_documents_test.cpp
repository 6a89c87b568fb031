/*
 * Checks the three printed documents built from one booking: the guest folio, the booking
 * confirmation and the registration card. The fixture adds room 102 and guest Ana as members, and
 * stay() books them from 5 to 9 March at 9,000 a night. Each test therefore starts from the same
 * four-night stay and changes only the fields it needs. It then compares the PrintDoc field by
 * field: headings, detail pairs, item tables, totals, note and signatures. The folio and the
 * confirmation carry the fixture's today, 10 Mar 2025, while the card carries the arrival date.
 */
#include "core/formatting.h"
#include "hotel/hotel_documents.h"
#include "hotel_fixture.h"

namespace lodgera::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Cells = std::vector<std::string>;

class HotelDocuments : public HotelFixture {
 protected:
  // Room 102 at 9,000 a night, type Double; both show up in the folio's room line and in the
  // confirmation's Room detail.
  Record r102 = room("102", 9000, "Double");
  // Holds every guest field some document prints: the folio uses phone and company, and the card
  // uses idno, nationality and address.
  Record ana = db.insert("guests", Json{{"name", "Ana Costa"}, {"phone", "+351 912 345 678"}, {"company", "Azul Lda"},
                                        {"idno", "P1234567"}, {"nationality", "Portuguese"},
                                        {"address", "Rua das Flores 12, Porto"}});
  // Defaults to four nights, 5 to 9 March, for two adults at 9,000. The BKG- prefix numbers the
  // first booking of a test BKG-0001, which every subtitle expects.
  Record stay(Json extra = Json::object()) {
    Json fields{{"guest", ana.id}, {"room", r102.id}, {"in", "2025-03-05"}, {"out", "2025-03-09"},
                {"adults", 2},     {"rate", 9000},    {"status", "Checked in"}};
    // Keys in extra replace the defaults, and a null value is stored as null in place of the
    // default, which is how ConfirmationCountsGuests blanks out adults.
    for (auto it = extra.begin(); it != extra.end(); ++it) fields[it.key()] = it.value();
    return db.insert("bookings", fields, std::string("BKG-"));
  }
};

TEST_F(HotelDocuments, FolioListsRoomDiscountTaxAndExtrasByDate) {
  // Worked total: 4 × 9,000 = 36,000, less the 500 discount, plus 2,663 tax, plus 1,200 and 300 of
  // extras gives 39,663. Less the 10,000 paid, that leaves 29,663.
  Record b = stay(Json{{"discount", 500}, {"tax", 7.5}});
  charge(b, 300, "2025-03-02", "Shirts", "Laundry");
  // Inserted directly with no category, so its row reads ": Taxi". It is dated before the laundry
  // charge but added after it, so the rows show extras sorted by date rather than by insertion
  // order.
  db.insert("charges", Json{{"booking", b.id}, {"date", "2025-03-01"}, {"description", "Taxi"}, {"amount", 1200}});
  payment(b, 10000, "2025-03-05", "Card");

  PrintDoc doc = buildGuestFolio(b, db);
  EXPECT_EQ(doc.title, "Guest folio");
  EXPECT_EQ(doc.subtitle, "BKG-0001");
  EXPECT_EQ(doc.dateText, "10 Mar 2025");
  EXPECT_EQ(doc.details, (Pairs{{"Guest", "Ana Costa"},
                                {"Phone", "+351 912 345 678"},
                                {"Company", "Azul Lda"},
                                {"Stay", "05 Mar 2025 to 09 Mar 2025"}}));
  ASSERT_EQ(doc.itemTables.size(), 2u);
  const PrintTable& charges = doc.itemTables[0];
  EXPECT_EQ(charges.title, "Charges");
  EXPECT_EQ(charges.columns, (Cells{"Date", "Description", "Amount"}));
  // Only the amount column, index 2, is right-aligned.
  EXPECT_EQ(charges.rightAligned, (std::set<int>{2}));
  EXPECT_EQ(charges.rows, (std::vector<Cells>{
                              {"05 Mar 2025 \u2013 09 Mar 2025", "Room 102 (Double), 4 nights \u00D7 9,000", "36,000"},
                              {"", "Discount", "-500"},
                              {"", "Tax 7.5%", "2,663"},  // 7.5% of 35,500: the rate as entered, the amount rounded
                              {"01 Mar 2025", ": Taxi", "1,200"},
                              {"02 Mar 2025", "Laundry: Shirts", "300"},
                          }));
  const PrintTable& payments = doc.itemTables[1];
  EXPECT_EQ(payments.title, "Payments");
  EXPECT_EQ(payments.columns, (Cells{"Receipt", "Date", "Method", "Amount"}));
  EXPECT_EQ(payments.rightAligned, (std::set<int>{3}));
  // The receipt number comes from the RCT- prefix that the payment helper passes.
  EXPECT_EQ(payments.rows, (std::vector<Cells>{{"RCT-0001", "05 Mar 2025", "Card", "10,000"}}));
  EXPECT_EQ(doc.totals, (Pairs{{"Total", "Rs 39,663"}, {"Paid", "Rs 10,000"}, {"Balance due", "Rs 29,663"}}));
  // The folio has no closing note, unlike the confirmation and the card.
  EXPECT_EQ(doc.note, "");
  EXPECT_EQ(doc.signatures, (Cells{"Guest", "Front desk"}));
}

TEST_F(HotelDocuments, FolioKeepsWholeAmountsWhileScreensShowDecimals) {
  // With two decimals set, the screen format shows cents, yet the folio and the confirmation still
  // print whole amounts: 1,234.5 rounds to 1,235.
  db.setSettings(Json{{"decimals", 2}, {"currency", "Rs"}});
  // One night, 5 to 6 March, so the room line uses the singular "night".
  Record b = stay(Json{{"in", "2025-03-05"}, {"out", "2025-03-06"}, {"rate", 1234.5}});
  const ComputedColumn& total = computed("bookings", "Total");
  EXPECT_EQ(computedValueText(total.compute(b, db), total.money, screenMoneyFormat(db.settings())), "Rs 1,234.50");
  EXPECT_EQ(buildGuestFolio(b, db).totals[0], (std::pair<std::string, std::string>{"Total", "Rs 1,235"}));
  EXPECT_EQ(buildGuestFolio(b, db).itemTables[0].rows[0][1], "Room 102 (Double), 1 night \u00D7 1,235");

  // Changing the currency changes the prefix on the confirmation's rate line, and the amount is
  // still printed whole.
  db.setSettings(Json{{"currency", "EUR"}});
  EXPECT_EQ(buildBookingConfirmation(b, db).totals[1],
            (std::pair<std::string, std::string>{"Rate per night", "EUR 1,235"}));
}

TEST_F(HotelDocuments, FolioWithoutDiscountTaxOrRoomRecord) {
  Record b = stay();
  // With the room removed after booking, the folio's room line keeps the nights and rate from the
  // booking but has an empty number and type.
  db.remove(r102);
  PrintDoc folio = buildGuestFolio(b, db);
  EXPECT_EQ(folio.itemTables[0].rows,
            (std::vector<Cells>{{"05 Mar 2025 \u2013 09 Mar 2025", "Room  (), 4 nights \u00D7 9,000", "36,000"}}));
  // A booking with no payments still gets a Payments table, just with no rows, so itemTables[1]
  // exists.
  EXPECT_TRUE(folio.itemTables[1].rows.empty());
  // With no discount or tax, the total is the room line alone.
  EXPECT_EQ(folio.totals[0].second, "Rs 36,000");
  // The Room detail joins number and type with a middle dot even when both are empty.
  EXPECT_EQ(buildBookingConfirmation(b, db).details[1], (std::pair<std::string, std::string>{"Room", " \u00B7 "}));
}

TEST_F(HotelDocuments, ConfirmationSpellsOutTheStay) {
  // children adds a second part to the Guests line, and notes becomes Special requests.
  Record b = stay(Json{{"children", 1}, {"notes", "Quiet room"}});
  payment(b, 5000);
  PrintDoc doc = buildBookingConfirmation(b, db);
  EXPECT_EQ(doc.title, "Booking confirmation");
  EXPECT_EQ(doc.subtitle, "BKG-0001");
  EXPECT_EQ(doc.dateText, "10 Mar 2025");
  EXPECT_EQ(doc.details, (Pairs{{"Guest", "Ana Costa"},
                                {"Room", "102 \u00B7 Double"},
                                {"Check-in", "05 Mar 2025"},
                                {"Check-out", "09 Mar 2025"},
                                {"Guests", "2 adults, 1 child"},
                                {"Special requests", "Quiet room"}}));
  // A confirmation has no item tables and no signature lines, only totals and a closing note.
  EXPECT_TRUE(doc.itemTables.empty());
  EXPECT_EQ(doc.totals, (Pairs{{"Nights", "4"}, {"Rate per night", "Rs 9,000"}, {"Total", "Rs 36,000"},
                               {"Paid", "Rs 5,000"}}));
  EXPECT_EQ(doc.note, "Please show this confirmation and a photo ID at check-in.");
  EXPECT_TRUE(doc.signatures.empty());
}

TEST_F(HotelDocuments, ConfirmationCountsGuests) {
  struct Case {
    Json adults, children;
    std::string expected;
  } cases[] = {
      {1, nullptr, "1 adult"},          {2, 1, "2 adults, 1 child"}, {nullptr, nullptr, "0 adults"},
      {2, 0, "2 adults"},               {"3", 1.5, "3 adults, 2 children"}, {1.4, 0.6, "1 adult, 1 child"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Record b = stay(Json{{"adults", c.adults}, {"children", c.children}});
    // details[4] is the Guests line, after Guest, Room, Check-in and Check-out.
    EXPECT_EQ(buildBookingConfirmation(b, db).details[4], (std::pair<std::string, std::string>{"Guests", c.expected}));
  }
}

TEST_F(HotelDocuments, RegistrationCardIsDatedByArrival) {
  Record b = stay();
  PrintDoc doc = buildRegistrationCard(b, db);
  EXPECT_EQ(doc.title, "Guest registration card");
  EXPECT_EQ(doc.subtitle, "BKG-0001");
  // The card is dated by the arrival, 05 Mar 2025, not by today.
  EXPECT_EQ(doc.dateText, "05 Mar 2025");
  EXPECT_EQ(doc.details, (Pairs{{"Name", "Ana Costa"},
                                {"ID card / passport", "P1234567"},
                                {"Nationality", "Portuguese"},
                                {"Address", "Rua das Flores 12, Porto"},
                                {"Phone", "+351 912 345 678"},
                                {"Room", "102"},
                                {"Arrival", "05 Mar 2025"},
                                {"Departure", "09 Mar 2025"}}));
  EXPECT_TRUE(doc.itemTables.empty());
  EXPECT_TRUE(doc.totals.empty());
  EXPECT_EQ(doc.note, "I agree to pay all charges incurred during my stay and to follow the hotel rules.");
  EXPECT_EQ(doc.signatures, (Cells{"Guest signature", "Front desk"}));

  // With the guest gone and an arrival that is not a date, the card has no date and blank guest
  // fields.
  db.remove(ana);
  Record undated = stay(Json{{"in", "soon"}});
  PrintDoc bare = buildRegistrationCard(undated, db);
  EXPECT_EQ(bare.dateText, "");
  EXPECT_EQ(bare.details.size(), 8u);  // every line prints, even empty
  EXPECT_EQ(bare.details[0].second, "");
}

}  // namespace
}  // namespace lodgera::testing
