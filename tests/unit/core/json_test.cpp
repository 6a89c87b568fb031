/*
 * Checks parseJson against the general Json library parser. A fixed list of valid and broken texts
 * must get the same verdict and the same dump. Three hundred random records must survive a dump
 * and parse unchanged. Text nested 100000 levels deep must be refused without a crash.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/json.h"

using namespace lodgera;

namespace {

// The generic parser serves as the oracle: same verdict, same value, same number kinds.
void expectSameAsGenericParser(const std::string& text) {
  auto ours = parseJson(text);
  // With no callback and exceptions turned off, the library returns a discarded value on bad input
  // instead of throwing, so both verdicts can be compared.
  Json theirs = Json::parse(text, nullptr, false);
  if (theirs.is_discarded()) {
    EXPECT_FALSE(ours.has_value()) << "accepted: " << text;
    return;
  }
  ASSERT_TRUE(ours.has_value()) << "refused: " << text;
  // Comparing dumps also compares number kinds, because an integer and a double print differently,
  // as 1 and 1.0 do.
  EXPECT_EQ(ours->dump(), theirs.dump()) << text;
}

}  // namespace

TEST(ParseJson, AgreesWithTheGenericParser) {
  for (const char* text :
       {R"([{"id":"a","n":1,"r":1.0,"e":1e5,"neg":-0,"big":18446744073709551615,"huge":1e400}])",
        R"({"a":1,"a":2,"b":[true,false,null]})", R"("\u00e9\ud83d\ude00\n\t\"\\\/")", R"("\ud83d")", R"("\udc00x")",
        "[1,]", "{\"a\" 1}", "01", "-", "1.", ".5", "1e", "[1 2]", "\"a\x01\"", "  [ ]  ", "{}", "nul", "truex",
        "[[[[[]]]]]", "", " ", "123456789012345678901234567890", "-9223372036854775808", "9223372036854775808",
        "-9223372036854775809", "1E-400", "\"\\x\"", "[\"unterminated", "{\"k\":\"v\"}garbage"}) {
    SCOPED_TRACE(text);
    expectSameAsGenericParser(text);
  }
}

TEST(ParseJson, RandomRecordsRoundTrip) {
  std::mt19937 rng(3);
  Json doc = Json::array();
  for (int i = 0; i < 300; ++i) {
    Json r = Json::object();
    r["id"] = std::to_string(rng());
    r["amount"] = static_cast<double>(rng() % 100000) / 100.0;
    r["count"] = static_cast<int>(rng() % 1000) - 500;
    r["note"] = std::string("caf\xC3\xA9 \"quoted\" \\ ") + std::to_string(rng());
    r["flag"] = (rng() % 2) == 0;
    r["none"] = nullptr;
    doc.push_back(r);
  }
  auto parsed = parseJson(doc.dump());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, doc);
  EXPECT_EQ(parsed->dump(), doc.dump());
}

TEST(ParseJson, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  EXPECT_FALSE(parseJson(deep + std::string(100000, ']')));
}
