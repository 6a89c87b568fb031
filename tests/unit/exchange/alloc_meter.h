#pragma once
#include <cstddef>

namespace lodgera::test {

// Live heap bytes of this test program (operator new and the XML parser's allocations), for
// checking that hostile input cannot make a reader allocate without bound.
struct AllocMeter {
  // Forgets the peak; the next peak() counts from the bytes live now.
  static void reset();
  // Most bytes that were live since reset(), above what was live at reset().
  static std::size_t peak();
};

}  // namespace lodgera::test
