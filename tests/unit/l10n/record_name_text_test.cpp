// Titles that name a kind of record: a language's whole text wins over the template with a
// lower-cased label, and English reads as it always has.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/record_name_text.h"
#include "core/translator.h"

using namespace lodgera;

namespace {

class RecordNameText : public ::testing::Test {
 protected:
  void TearDown() override { installTranslations(nullptr); }
  void use(TranslationMap map) { installTranslations(std::make_shared<TranslationMap>(std::move(map))); }
};

// A German file that has whole texts for bookings only, and the templates for the rest.
const TranslationMap german = {
    {"Booking", "Buchung"},          {"Bookings", "Buchungen"},       {"Room", "Zimmer"},
    {"New {what}", "Neu: {what}"},   {"Search {what}", "In {what} suchen"},
    {"{count} {what}", "{count} {what}"},
    {"New booking", "Neue Buchung"}, {"Search bookings", "Buchungen suchen"},
    {"{count} bookings", "{count} Buchungen"},
};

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
  const Case cases[] = {
      {"English is the template with the label lower-cased", false, "New {what}", "Booking", {}, "New booking"},
      {"English keeps the other placeholders", false, "{count} {what}", "Extra charges", {{"count", 3}}, "3 extra charges"},
      {"a whole text keeps the language's capital", true, "New {what}", "Booking", {}, "Neue Buchung"},
      {"a whole text of the plural label", true, "Search {what}", "Bookings", {}, "Buchungen suchen"},
      {"a whole text fills its other placeholders", true, "{count} {what}", "Bookings", {{"count", 12}}, "12 Buchungen"},
      {"without a whole text the template takes the lower-cased label", true, "New {what}", "Room", {}, "Neu: zimmer"},
      {"without either the English template stays", true, "Edit {what}", "Room", {}, "Edit zimmer"},
  };
  for (const auto& c : cases) {
    if (c.german) use(german);
    else installTranslations(nullptr);
    EXPECT_EQ(recordNameText(c.templ, c.label, c.placeholders), c.expected) << c.rule;
  }
}

TEST_F(RecordNameText, TheKeyIsTheEnglishTextWithItsOtherPlaceholdersLeftOpen) {
  EXPECT_EQ(recordNameKey("Delete this {what}?", "Booking"), "Delete this booking?");
  EXPECT_EQ(recordNameKey("{count} {what}", "Extra charges"), "{count} extra charges");
}
