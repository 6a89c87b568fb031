#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lodgera {

// True when `published` names a later release than `current`. Both are read as up to three
// numbers separated by "." or "+" ("1.0.4+7" is 1.0.4); a part that is not a plain decimal
// integer, and a missing part, count as 0, so "1.0.4-beta" is 1.0.0.
bool isNewerVersion(std::string_view published, std::string_view current);

// The text of a downloaded version file, without its surrounding white space, when it names a
// later release than `current`; nothing otherwise (an error page reads as no version at all).
std::optional<std::string> newerPublishedVersion(std::string_view fileText, std::string_view current);

}  // namespace lodgera
