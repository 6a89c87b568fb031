/*
 * Checks that lowerText gives each capital of several scripts its small form and leaves caseless
 * text and broken bytes as they are.
 */
#include "text/text_case.h"

#include <gtest/gtest.h>

#include <utility>

namespace lodgera {
namespace {

TEST(LowerText, FoldsTheCapitalsOfTheInterfaceScripts) {
  // The Turkish dotted capital İ becomes i followed by a combining dot, so its small form takes
  // more bytes than the capital.
  const std::pair<const char*, const char*> cases[] = {
      {"ÉLODIE Ñ", "élodie ñ"},        {"ĐẶNG THỊ ƯỚC", "đặng thị ước"}, {"ПЁТР Є", "пётр є"},
      {"ΟΔΥΣΣΈΑΣ", "οδυσσέασ"},        {"ŁÓDŹ ŞİŞLİ", "łódź şi̇şli̇"},     {"ＡＢＣ", "ａｂｃ"},
      {"日本 Ǎ", "日本 ǎ"},             {"\xFF\xC3", "\xFF\xC3"},
      {"ƑƔƲ ƝƐ", "ƒɣʋ ɲɛ"},            {"ᲗᲑᲘᲚᲘᲡᲘ", "თბილისი"},        {"ՀԱՅԱՍՏԱՆ", "հայաստան"},
  };
  // The input is streamed into each failure, so a failing case can be told apart from the others.
  for (const auto& [upper, lower] : cases) EXPECT_EQ(lowerText(upper), lower) << upper;
}

}  // namespace
}  // namespace lodgera
