#pragma once
#include <cstddef>
#include <string>

namespace vk::platform {

// n bytes from the system's random source, as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);

}  // namespace vk::platform
