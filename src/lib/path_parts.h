#pragma once
// Path text split into its names, for paths compared or checked as text before any file exists.
#include <string_view>
#include <vector>

namespace vk {

// The names between "/" or "\" separators, without empty ones and ".": "a//./b\c" gives a, b, c.
// ".." is kept as a name. The views point into `p`.
std::vector<std::string_view> path_parts(std::string_view p);

}  // namespace vk
