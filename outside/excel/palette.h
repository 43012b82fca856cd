#pragma once
// The spreadsheet's standard palette of 56 colours, by colour index.
#include <cstdint>

namespace calc {

// No fill, and the automatic colour.
inline constexpr int kColorIndexNone = -4142;
inline constexpr int kColorIndexAutomatic = -4105;

// 0xRRGGBB of colour index 1..56; -1 for any other index.
std::int32_t PaletteColor(int index);
// The first colour index of that colour; 0 when the palette has none.
int PaletteIndex(std::int32_t rgb);

}  // namespace calc
