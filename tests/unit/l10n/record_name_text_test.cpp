// Titles that name a kind of record: a language's whole text wins over the template with a
// lower-cased label, and English reads as it always has.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/record_name_text.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "tools/l10n/definition_texts.h"

using namespace lodgera;

namespace {

// TearDown removes any installed translations, so a German map never leaks into later tests.
class RecordNameText : public ::testing::Test {
 protected:
  void TearDown() override { installTranslations(nullptr); }
  // Installs the given map, wrapped in a shared_ptr, as the current translations.
  void use(TranslationMap map) { installTranslations(std::make_shared<TranslationMap>(std::move(map))); }
};

// A German file that has whole texts for bookings only, and the templates for the rest.
const TranslationMap german = {
    {"Booking", "Buchung"},          {"Bookings", "Buchungen"},       {"Room", "Zimmer"},
    {"New {what}", "Neu: {what}"},   {"Search {what}", "In {what} suchen"},
    {"{count} {what}", "{count} {what}"},
    {"New booking", "Neue Buchung"}, {"Search bookings", "Buchungen suchen"},
    {"{count} bookings", "{count} Buchungen"},
    {"Guest", "Gast"},               {"Guests", "Gäste"},
    {"Imported {n} guest.", "{n} Gast importiert."}, {"Imported {n} guests.", "{n} Gäste importiert."},
    {"This record is used by 1 other record ({what} {name}). Delete or change it first.",
     "Dieser Eintrag wird noch von 1 anderen Eintrag verwendet ({what} {name})."},
};

// One row of the table test: rule names the case in failure output, german selects the map above
// or no translations, and templ, label and placeholders are the arguments to recordNameText.
struct Case {
  const char* rule;
  bool german;
  const char* templ;
  const char* label;
  Placeholders placeholders;
  const char* expected;
};

}  // namespace

TEST_F(RecordNameText, WholeTextsWinAndTheTemplateIsTheFallback) {
  // The German map has whole texts for Booking(s) and Guest(s) but none for Room. The Room cases
  // therefore show the fallbacks: the German template when it is listed ("Neu: zimmer"), otherwise
  // the English one ("Edit zimmer"), each with the translated label lower-cased.
  const Case cases[] = {
      {"English is the template with the label lower-cased", false, "New {what}", "Booking", {}, "New booking"},
      {"English keeps the other placeholders", false, "{count} {what}", "Extra charges", {{"count", 3}}, "3 extra charges"},
      {"a whole text keeps the language's capital", true, "New {what}", "Booking", {}, "Neue Buchung"},
      {"a whole text of the plural label", true, "Search {what}", "Bookings", {}, "Buchungen suchen"},
      {"a whole text fills its other placeholders", true, "{count} {what}", "Bookings", {{"count", 12}}, "12 Buchungen"},
      {"without a whole text the template takes the lower-cased label", true, "New {what}", "Room", {}, "Neu: zimmer"},
      {"without either the English template stays", true, "Edit {what}", "Room", {}, "Edit zimmer"},
      {"a count takes the whole text of the singular label", true, "Imported {n} {what}.", "Guest", {{"n", 1}},
       "1 Gast importiert."},
      {"and of the plural label", true, "Imported {n} {what}.", "Guests", {{"n", 5}}, "5 Gäste importiert."},
      {"a typed name that reads {what} stays as typed", true,
       "This record is used by 1 other record ({what} {name}). Delete or change it first.", "Room",
       {{"name", "{what}"}}, "Dieser Eintrag wird noch von 1 anderen Eintrag verwendet (zimmer {what})."},
  };
  // Each case installs its own translations first, so the cases do not depend on their order.
  for (const auto& c : cases) {
    if (c.german) use(german);
    else installTranslations(nullptr);
    EXPECT_EQ(recordNameText(c.templ, c.label, c.placeholders), c.expected) << c.rule;
  }
}

TEST_F(RecordNameText, TheKeyIsTheEnglishTextWithItsOtherPlaceholdersLeftOpen) {
  // The key is what translators see in the list: {what} replaced by the lower-cased English label,
  // and other placeholders such as {count} kept open.
  EXPECT_EQ(recordNameKey("Delete this {what}?", "Booking"), "Delete this booking?");
  EXPECT_EQ(recordNameKey("{count} {what}", "Extra charges"), "{count} extra charges");
}

// A template that a count fills needs both whole texts of every collection in the list, or the
// translators never see the singular one.
TEST(RecordNameTemplates, TheListHoldsTheWholeTextOfEachLabelATemplateTakes) {
  // Every text the hotel definition yields, with duplicates merged.
  std::set<std::string> texts;
  for (const auto& t : definitionTexts(buildHotelDefinition())) texts.insert(t.text);
  // Rows marked false must be absent from the list, so any change that starts producing them fails
  // here.
  const struct {
    const char* text;
    bool listed;
  } cases[] = {
      {"Imported {n} guest.", true},
      {"Imported {n} guests.", true},
      {"Imported {n} charge.", true},
      {"Imported {n} extra charges.", true},
      {"This record is used by 1 other record (booking {name}). Delete or change it first.", true},
      {"This record is used by {n} other records (booking {name}). Delete or change those first.", true},
      {"This record is used by {n} other records (bookings {name}). Delete or change those first.", false},
      {"Delete this bookings?", false},
      {"No booking yet", false},
  };
  // count on a set is 0 or 1, so this compares presence with listed.
  for (const auto& c : cases) EXPECT_EQ(texts.count(c.text) == 1, c.listed) << c.text;
}
