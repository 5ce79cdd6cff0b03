#pragma once
// The application icon, drawn in code: a rounded square in the accent colour with a dark "V".
#include <array>
#include <cstdint>
#include <vector>

namespace vk {

// The sizes the icon is made in, in pixels.
inline constexpr std::array<int, 6> APP_ICON_SIZES = {16, 24, 32, 48, 64, 256};

// One square image of the given size as rows of RGBA bytes (not premultiplied).
std::vector<std::uint8_t> app_icon_rgba(int size);

}  // namespace vk
