// Lenient number reading of typed and imported text: never crashes, gives a finite number or
// NaN, ignores surrounding spaces, and reads the same text in accounting parentheses as the
// negative of its size.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/formatting.h"

namespace {

bool sameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = lodgera::parseNumberText(text);
  if (std::isinf(value)) std::abort();

  const std::string padded = "  " + std::string(text) + " ";
  if (!sameNumber(lodgera::parseNumberText(padded), value)) std::abort();

  const double negated = lodgera::parseNumberText("(" + std::string(text) + ")");
  if (!sameNumber(negated, std::isnan(value) ? value : -std::fabs(value))) std::abort();
  return 0;
}
