/*
 * Named colour constants used by the hotel's badges, tiles and balance column.
 */
#pragma once
#include "core/definition.h"

namespace lodgera::colours {

inline constexpr Colour red{0xF44336};
inline constexpr Colour green{0x4CAF50};
inline constexpr Colour orange{0xFF9800};
inline constexpr Colour blue{0x2196F3};
inline constexpr Colour grey{0x9E9E9E};

}  // namespace lodgera::colours
