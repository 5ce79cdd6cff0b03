#pragma once
// The program's version.

namespace vk {

inline constexpr const char* APP_VERSION = "0.13.2";

}  // namespace vk
