#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/app_version.h"

using namespace lodgera;

struct PublishedCase {
  const char* fileText;
  std::optional<std::string> newer;  // what the check reports against 1.0.3
};

void PrintTo(const PublishedCase& c, std::ostream* os) { *os << '"' << c.fileText << '"'; }

class PublishedVersionTest : public ::testing::TestWithParam<PublishedCase> {};

TEST_P(PublishedVersionTest, AgainstTheInstalledRelease) {
  EXPECT_EQ(newerPublishedVersion(GetParam().fileText, "1.0.3"), GetParam().newer) << GetParam().fileText;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishedVersionTest,
    ::testing::Values(PublishedCase{"1.0.3", std::nullopt},       // the same release
                      PublishedCase{"1.0.10", "1.0.10"},          // 10 > 3 as numbers, not as text
                      PublishedCase{"1.1", "1.1"},                // a missing third part counts as 0
                      PublishedCase{"2", "2"},
                      PublishedCase{"0.9.9", std::nullopt},       // an older major part decides
                      PublishedCase{"1.0.2", std::nullopt},
                      PublishedCase{"1.0.4-beta", std::nullopt},  // "4-beta" is no number: 1.0.0
                      PublishedCase{"1.0.4+7", "1.0.4+7"},        // the build after "+" is a fourth part, ignored
                      PublishedCase{"1.0.3+9", std::nullopt},
                      PublishedCase{"1.0.03", std::nullopt},      // leading zeros are the same number
                      PublishedCase{"1.0.4\n", "1.0.4"},          // white space around the text is dropped
                      PublishedCase{" \t1.0.4 \r\n\r\n", "1.0.4"},
                      PublishedCase{"1.0.99999999999999999999999", "1.0.99999999999999999999999"},
                      PublishedCase{"", std::nullopt},
                      PublishedCase{"<!DOCTYPE html>\n<html><body>Not found 2.5.0</body></html>", std::nullopt},
                      PublishedCase{"1..4", "1..4"}));  // an empty part counts as 0: 1.0.4

TEST(VersionComparison, ReadsTheInstalledReleaseTheSameWay) {
  EXPECT_TRUE(isNewerVersion("1.0.4", "1.0.3+12"));
  EXPECT_FALSE(isNewerVersion("1.0.3", "1.0.3+12"));
}
