#pragma once

#include <cstdint>

namespace quorvan {

// The 32 x 32 icon image decoded at build time from icons/32x32.rgba: rows from
// the top, four bytes per pixel (red, green, blue, alpha).
extern const std::uint8_t default_window_icon_rgba[32 * 32 * 4];

} // namespace quorvan
