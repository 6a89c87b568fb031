#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/translator.h"

using namespace lodgera;

class TranslatorTest : public ::testing::Test {
 protected:
  void TearDown() override { installTranslations(nullptr); }
  void use(TranslationMap map) { installTranslations(std::make_shared<TranslationMap>(std::move(map))); }
};

TEST_F(TranslatorTest, EnglishFillsPlaceholdersInOrder) {
  EXPECT_EQ(tr("Welcome to {name}", {{"name", "Lodgera"}}), "Welcome to Lodgera");
  EXPECT_EQ(tr("{n} of {n}", {{"n", 3}}), "3 of 3");
  EXPECT_EQ(tr("Plain text"), "Plain text");
}

TEST_F(TranslatorTest, LookupAndNumberTemplates) {
  use({{"Welcome to {name}", "Bienvenue à {name}"},
       {"Room availability, next {n} days", "Disponibilité, {n} prochains jours"},
       {"and {n} more", "et {n} de plus"},
       {"Page {n} of 3", "Page {n} sur 3"}});
  EXPECT_EQ(tr("Welcome to {name}", {{"name", "Lodgera"}}), "Bienvenue à Lodgera");
  EXPECT_EQ(tr("Room availability, next 14 days"), "Disponibilité, 14 prochains jours");
  EXPECT_EQ(tr("and {n} more", {{"n", 3}}), "et 3 de plus");
  // With placeholders the template is not tried.
  EXPECT_EQ(tr("Room availability, next 14 days", {{"x", 1}}), "Room availability, next 14 days");
  // Only the first number is templated; the entry keeps the second one.
  EXPECT_EQ(tr("Page 2 of 3"), "Page 2 sur 3");
  EXPECT_EQ(tr("Page 2 of 4"), "Page 2 of 4");
  EXPECT_EQ(tr("Total 1,250.50 due"), "Total 1,250.50 due");
  EXPECT_EQ(tr("No digits here"), "No digits here");
}

TEST_F(TranslatorTest, NumberTemplateKeepsTheMatchAsItStood) {
  use({{"Total {n} due", "Summe {n} fällig"}});
  EXPECT_EQ(tr("Total 1,250.50 due"), "Summe 1,250.50 fällig");
}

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
  std::filesystem::remove_all(dir);
}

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
