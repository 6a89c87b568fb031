#include "text/search_fold.h"

#include <gtest/gtest.h>

#include <utility>

namespace lodgera {
namespace {

TEST(FoldForSearch, DropsCaseAndMarksButKeepsOtherScripts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zoë Müller", "zoe muller"},
      {"ÉLODIE Ñuñez Çelik", "elodie nunez celik"},
      {"Đặng Thị Ước", "dang thi uoc"},        // Vietnamese: stacked marks and the barred d
      {"Łódź Øre İstanbul ı", "lodz ore istanbul i"},  // letters with a stroke, Turkish dots
      {"Straße Æsir Œuvre", "strasse aesir oeuvre"},
      {"Οδυσσέας ΆΝΝΑ", "οδυσσεασ αννα"},       // Greek accents, final sigma
      {"Пётр Йорк", "петр йорк"},              // yo folds; short i is a letter of its own
      {"Ｈｏｔｅｌ ２０２", "hotel 202"},        // full-width Latin and digits
      {"Jose\xCC\x81", "jose"},                // a combining accent typed after the letter
      {"山田 محمد राहुल", "山田 محمد राहुल"},
      {"\xFF\xC3 ok", "\xFF\xC3 ok"},          // broken bytes pass unchanged
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(foldForSearch(text), folded) << text;
}

}  // namespace
}  // namespace lodgera
