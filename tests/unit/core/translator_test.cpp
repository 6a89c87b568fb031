/*
 * Tests the translator. tr fills {name}-style placeholders and looks texts up in the map given to
 * installTranslations, falling back to a template with the first number as {n}.
 * readTranslationFile loads a JSON map, and languages and findLanguage describe the menu's
 * languages. pluralIndex, pluralCategories, trPlural and englishPlural choose plural forms by
 * language. The installed map is shared state across tests, so TranslatorTest clears it after each
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/translator.h"

using namespace lodgera;

class TranslatorTest : public ::testing::Test {
 protected:
  // Installing nullptr after every fixture test keeps one test's map from reaching the next. The
  // English expectations depend on having no map.
  void TearDown() override { installTranslations(nullptr); }
  // use wraps the map in a shared_ptr and installs it, passing no language code.
  void use(TranslationMap map) { installTranslations(std::make_shared<TranslationMap>(std::move(map))); }
};

TEST_F(TranslatorTest, EnglishFillsPlaceholdersInOrder) {
  EXPECT_EQ(tr("Welcome to {name}", {{"name", "Lodgera"}}), "Welcome to Lodgera");
  // The same placeholder appears twice, and both occurrences are filled with 3.
  EXPECT_EQ(tr("{n} of {n}", {{"n", 3}}), "3 of 3");
  EXPECT_EQ(tr("Plain text"), "Plain text");
}

TEST_F(TranslatorTest, LookupAndNumberTemplates) {
  use({{"Welcome to {name}", "Bienvenue à {name}"},
       {"Room availability, next {n} days", "Disponibilité, {n} prochains jours"},
       {"and {n} more", "et {n} de plus"},
       {"Page {n} of 3", "Page {n} sur 3"}});
  EXPECT_EQ(tr("Welcome to {name}", {{"name", "Lodgera"}}), "Bienvenue à Lodgera");
  // No entry holds this text as written. The first number is expected to become {n}, so the "next
  // {n} days" entry is found and 14 is put back into the translation.
  EXPECT_EQ(tr("Room availability, next 14 days"), "Disponibilité, 14 prochains jours");
  EXPECT_EQ(tr("and {n} more", {{"n", 3}}), "et 3 de plus");
  // With placeholders the template is not tried.
  EXPECT_EQ(tr("Room availability, next 14 days", {{"x", 1}}), "Room availability, next 14 days");
  // Only the first number is templated; the entry keeps the second one.
  EXPECT_EQ(tr("Page 2 of 3"), "Page 2 sur 3");
  // "Page 2 of 4" becomes "Page {n} of 4", which has no entry, so the English text comes back
  // unchanged.
  EXPECT_EQ(tr("Page 2 of 4"), "Page 2 of 4");
  // Without a "Total {n} due" entry the text is returned as typed. The next test adds that entry.
  EXPECT_EQ(tr("Total 1,250.50 due"), "Total 1,250.50 due");
  EXPECT_EQ(tr("No digits here"), "No digits here");
}

TEST_F(TranslatorTest, NumberTemplateKeepsTheMatchAsItStood) {
  use({{"Total {n} due", "Summe {n} fällig"}});
  // "1,250.50", with its grouping comma and decimals, is taken as one number and reinserted
  // exactly as written.
  EXPECT_EQ(tr("Total 1,250.50 due"), "Summe 1,250.50 fällig");
}

// fr.json has four entries, but only the two non-empty strings are kept: "No" is empty and "Count"
// is a number, so the map's size is 2. A truncated object, a top-level array and a missing file
// each give an empty result.
TEST(TranslationFile, KeepsNonEmptyTextEntriesAndRefusesBrokenFiles) {
  auto dir = std::filesystem::temp_directory_path() / "lodgera-tr-test";
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "fr.json") << R"({"Yes":"Oui","No":"","Count":3,"Save":"Enregistrer"})";
    std::ofstream(dir / "bad.json") << R"({"Yes":)";
    std::ofstream(dir / "array.json") << R"(["Yes"])";
  }
  auto map = readTranslationFile(dir / "fr.json");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("Yes"), "Oui");
  EXPECT_FALSE(readTranslationFile(dir / "bad.json"));
  EXPECT_FALSE(readTranslationFile(dir / "array.json"));
  EXPECT_FALSE(readTranslationFile(dir / "missing.json"));
  // Removing the folder lets the next run write its files afresh.
  std::filesystem::remove_all(dir);
}

// Summing the rightToLeft flags counts the right-to-left languages; "ur" is expected among the
// two. "he" is not listed, so findLanguage returns nullptr.
TEST(Languages, SeventeenInMenuOrderWithTwoRightToLeft) {
  ASSERT_EQ(languages().size(), 17u);
  EXPECT_STREQ(languages().front().code, "en");
  EXPECT_STREQ(languages().back().code, "zh");
  int rtl = 0;
  for (const auto& l : languages()) rtl += l.rightToLeft;
  EXPECT_EQ(rtl, 2);
  EXPECT_TRUE(findLanguage("ur")->rightToLeft);
  EXPECT_EQ(findLanguage("he"), nullptr);
}

// Each case gives a code, a count and the expected form index, and the loop also checks the index
// stays below the language's category count. Russian 21 gives one (0), 24 gives few (1), and 11,
// 12 and 111 give many (2). Arabic spreads over six forms: 110 gives 3, 11 and 99 give 4, and 100
// and 102 give 5. Negative counts pick the form of their magnitude here, and the unknown "xx"
// gives 0.
TEST_F(TranslatorTest, PluralRulesPickEachLanguagesForm) {
  struct Case {
    const char* code;
    std::int64_t n;
    std::size_t index;
  } cases[] = {
      {"en", 1, 0},   {"en", 0, 1},   {"en", 2, 1},   {"de", 1, 0},    {"de", 21, 1},  {"fr", 0, 0},
      {"fr", 1, 0},   {"fr", 2, 1},   {"pt", 0, 0},   {"hi", 1, 0},    {"hi", 5, 1},   {"ja", 1, 0},
      {"zh", 7, 0},   {"ru", 1, 0},   {"ru", 21, 0},  {"ru", 11, 2},   {"ru", 2, 1},   {"ru", 24, 1},
      {"ru", 12, 2},  {"ru", 5, 2},   {"ru", 0, 2},   {"ru", 111, 2},  {"ar", 0, 0},   {"ar", 1, 1},
      {"ar", 2, 2},   {"ar", 3, 3},   {"ar", 110, 3}, {"ar", 11, 4},   {"ar", 99, 4},  {"ar", 100, 5},
      {"ar", 102, 5}, {"en", -1, 0},  {"ru", -3, 1},  {"xx", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.n));
    EXPECT_EQ(pluralIndex(c.code, c.n), c.index);
    EXPECT_LT(pluralIndex(c.code, c.n), pluralCategories(c.code).size());
  }
  EXPECT_EQ(pluralCategories("ru"), (std::vector<std::string_view>{"one", "few", "many"}));
  EXPECT_EQ(pluralCategories("ar").size(), 6u);
}

TEST_F(TranslatorTest, PluralTextsInEnglishAndTranslated) {
  // trPlural takes the plural English text first and the singular second. 1 picks the singular, 0
  // and 2 the plural, and other placeholders such as {room} are filled as in tr.
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 1), "1 night");
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 0), "0 nights");
  EXPECT_EQ(trPlural("{n} nights in {room}", "{n} night in {room}", 2, {{"room", "101"}}), "2 nights in 101");

  // The entry is keyed by the plural English text and holds all the forms in one string split by
  // "|". The forms follow the order of pluralCategories("ru"): one, few, many. So 3 gives "ночи"
  // and 5 gives "ночей".
  installTranslations(std::make_shared<TranslationMap>(TranslationMap{{"{n} nights", "{n} ночь|{n} ночи|{n} ночей"}}),
                      "ru");
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 1), "1 ночь");
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 3), "3 ночи");
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 5), "5 ночей");
  EXPECT_EQ(trPlural("{n} adults", "{n} adult", 1), "1 adult");  // no entry: English
  // Printed documents keep English whatever the interface speaks.
  EXPECT_EQ(englishPlural("{n} nights", "{n} night", 1), "1 night");

  // A translation with fewer forms than its language's categories uses its last one.
  installTranslations(std::make_shared<TranslationMap>(TranslationMap{{"{n} nights", "{n} Nacht"}}), "de");
  // German has two categories, but this entry gives one form, so 4, which falls in the second
  // category, takes the last form there is.
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 4), "4 Nacht");
  installTranslations(std::make_shared<TranslationMap>(TranslationMap{{"{n} nights", "{n} 泊"}}), "ja");
  // Japanese has a single category, so every count uses index 0.
  EXPECT_EQ(trPlural("{n} nights", "{n} night", 1), "1 泊");
}
