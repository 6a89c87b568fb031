// The DEFLATE decoder on arbitrary input: bounded output, no out-of-bounds reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLimit = 1u << 20;
  const lodgera::InflateResult result = lodgera::inflateRaw(input, kLimit, size * 4);
  if (result.output.size() > kLimit) std::abort();
  // The same stream decoded with a smaller limit yields a prefix of the same bytes.
  const lodgera::InflateResult small = lodgera::inflateRaw(input, 1000);
  if (small.output.size() > 1000 || !result.output.view().starts_with(small.output.view())) std::abort();
  return 0;
}
