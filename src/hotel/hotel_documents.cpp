/*
 * Builds the three printable documents of a booking: the guest folio with its charges and payments
 * tables, the booking confirmation and the registration card. Each builder first makes a
 * BookingView, which looks up the guest and room by the ids stored in the booking and works out
 * the booking's figures and money format once. It then starts a PrintDoc through header(), which
 * sets the title, the booking number as subtitle and a date, and fills in details, tables and
 * totals. A guest or room that cannot be found yields empty texts rather than stopping the
 * document.
 */
#include "hotel/hotel_documents.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/formatting.h"
#include "core/record_database.h"
#include "core/translator.h"
#include "hotel/booking_figures.h"

namespace lodgera {

namespace {

// What every document needs about one booking, looked up once.
struct BookingView {
  // Held by reference, so a view must not outlive the booking it was built from; builders keep it
  // local.
  const Record& booking;
  // Null when the stored id matches no record; guestText and roomText check this and give an empty
  // text instead.
  const Record* guest;
  const Record* room;
  BookingFigures figures;
  MoneyFormat money;

  // Members are initialised in declaration order, so guest and room are looked up before the
  // figures are computed.
  BookingView(const Record& b, const RecordDatabase& db)
      : booking(b),
        guest(db.recordById("guests", readText(b, "guest"))),
        room(db.recordById("rooms", readText(b, "room"))),
        figures(bookingFigures(b, db)),
        money(documentMoneyFormat(db.settings())) {}

  std::string guestText(const std::string& key) const { return guest ? readText(*guest, key) : std::string(); }
  std::string roomText(const std::string& key) const { return room ? readText(*room, key) : std::string(); }
  std::string date(const std::string& key) const { return formatDate(readDate(booking, key)); }
  // An amount alone: whole, grouped, "-" when negative.
  std::string amount(double value) const { return formatNumber(value, 0); }
  // Unlike amount, this goes through the money format taken from the database settings, so totals
  // carry the document's currency styling.
  std::string moneyText(double value) const { return formatMoney(money, value); }
};

// A count of people, rounded to whole, in its English singular or plural.
std::string countText(double value, std::string_view other, std::string_view one) {
  // llround is unusable for NaN, infinity or huge values, so the pattern's first three characters
  // are dropped and the number is formatted as is: "{n} adults" becomes " adults" after the
  // number.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return formatNumber(value, 0) + std::string(other.substr(3));
  // The count is rounded first, so 1.4 picks the singular pattern and 1.6 the plural.
  return englishPlural(other, one, std::llround(value));
}

// A rate as it was entered: the shortest text that reads back as the same number.
std::string rateText(double value) {
  // 32 bytes hold any double's shortest form, so to_chars does not run out of room here; with no
  // format given it writes the shortest text that reads back as the same value, as in 7.5 giving
  // "7.5".
  char buffer[32];
  auto res = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, res.ptr);
}

// Only title, booking number and date are set; each builder adds the rest.
PrintDoc header(const BookingView& v, std::string title, std::string dateText) {
  PrintDoc doc;
  doc.title = std::move(title);
  doc.subtitle = readText(v.booking, "number");
  doc.dateText = std::move(dateText);
  return doc;
}

}  // namespace

// The folio is dated today, while its charges run from arrival to departure.
PrintDoc buildGuestFolio(const Record& booking, const RecordDatabase& database) {
  BookingView v(booking, database);
  const BookingFigures& f = v.figures;
  PrintDoc doc = header(v, "Guest folio", formatDate(database.today()));
  doc.details = {
      {"Guest", v.guestText("name")},
      {"Phone", v.guestText("phone")},
      {"Company", v.guestText("company")},
      {"Stay", v.date("in") + " to " + v.date("out")},
  };

  PrintTable charges;
  charges.title = "Charges";
  charges.columns = {"Date", "Description", "Amount"};
  charges.rightAligned = {2};
  double rate = readNumber(booking, "rate");
  // One line for the room nights: with 3 nights at a rate of 80 the description ends "3 nights ×
  // 80" and the amount is 240.
  charges.rows.push_back({v.date("in") + " \u2013 " + v.date("out"),
                          "Room " + v.roomText("number") + " (" + v.roomText("type") + "), " +
                              englishPlural("{n} nights", "{n} night", f.nights) + " \u00D7 " + v.amount(rate),
                          v.amount(f.nights * rate)});
  double discount = readNumber(booking, "discount");
  // Only a positive discount gets a line, printed with a leading minus.
  if (discount > 0) charges.rows.push_back({"", "Discount", "-" + v.amount(discount)});
  double taxRate = readNumber(booking, "tax");
  // An invoice states the rate it applied: 7.5 stays 7.5, never rounded to 8.
  if (taxRate > 0) charges.rows.push_back({"", "Tax " + rateText(taxRate) + "%", v.amount(f.tax)});
  // Extras are ordered by their raw stored date text, not by parsed dates; charges with equal text
  // keep the order bookingCharges returned.
  std::vector<const Record*> extras = bookingCharges(booking.id, database);
  std::stable_sort(extras.begin(), extras.end(),
                   [](const Record* a, const Record* b) { return readText(*a, "date") < readText(*b, "date"); });
  for (const Record* c : extras)
    charges.rows.push_back({formatDate(readDate(*c, "date")),
                            readText(*c, "category") + ": " + readText(*c, "description"),
                            v.amount(readNumber(*c, "amount"))});
  doc.itemTables.push_back(std::move(charges));

  PrintTable payments;
  payments.title = "Payments";
  payments.columns = {"Receipt", "Date", "Method", "Amount"};
  payments.rightAligned = {3};
  // Payments are listed in the order bookingPayments returns them, unsorted.
  for (const Record* p : bookingPayments(booking.id, database))
    payments.rows.push_back({readText(*p, "number"), formatDate(readDate(*p, "date")), readText(*p, "method"),
                             v.amount(readNumber(*p, "amount"))});
  doc.itemTables.push_back(std::move(payments));

  // Total, paid and balance come straight from the booking figures, not from summing the table
  // rows above.
  doc.totals = {{"Total", v.moneyText(f.total)}, {"Paid", v.moneyText(f.paid)}, {"Balance due", v.moneyText(f.balanceDue)}};
  doc.signatures = {"Guest", "Front desk"};
  return doc;
}

PrintDoc buildBookingConfirmation(const Record& booking, const RecordDatabase& database) {
  BookingView v(booking, database);
  PrintDoc doc = header(v, "Booking confirmation", formatDate(database.today()));
  // Gives for example "2 adults, 1 child"; the children part appears only when children is above
  // zero.
  std::string guests = countText(readNumber(booking, "adults"), "{n} adults", "{n} adult");
  double children = readNumber(booking, "children");
  if (children > 0) guests += ", " + countText(children, "{n} children", "{n} child");
  doc.details = {
      {"Guest", v.guestText("name")},
      {"Room", v.roomText("number") + " \u00B7 " + v.roomText("type")},
      {"Check-in", v.date("in")},
      {"Check-out", v.date("out")},
      {"Guests", guests},
      {"Special requests", readText(booking, "notes")},
  };
  doc.totals = {
      {"Nights", std::to_string(v.figures.nights)},
      {"Rate per night", v.moneyText(readNumber(booking, "rate"))},
      {"Total", v.moneyText(v.figures.total)},
      {"Paid", v.moneyText(v.figures.paid)},
  };
  doc.note = "Please show this confirmation and a photo ID at check-in.";
  return doc;
}

// Dated with the arrival day rather than today, as the card is filled in at check-in.
PrintDoc buildRegistrationCard(const Record& booking, const RecordDatabase& database) {
  BookingView v(booking, database);
  PrintDoc doc = header(v, "Guest registration card", v.date("in"));
  doc.details = {
      {"Name", v.guestText("name")},
      {"ID card / passport", v.guestText("idno")},
      {"Nationality", v.guestText("nationality")},
      {"Address", v.guestText("address")},
      {"Phone", v.guestText("phone")},
      {"Room", v.roomText("number")},
      {"Arrival", v.date("in")},
      {"Departure", v.date("out")},
  };
  doc.note = "I agree to pay all charges incurred during my stay and to follow the hotel rules.";
  doc.signatures = {"Guest signature", "Front desk"};
  return doc;
}

// The order here is the order the document buttons appear in.
std::vector<DocumentDef> bookingDocuments() {
  return {
      DocumentDef{"Guest folio / invoice", buildGuestFolio},
      DocumentDef{"Booking confirmation", buildBookingConfirmation},
      DocumentDef{"Registration card", buildRegistrationCard},
  };
}

}  // namespace lodgera
