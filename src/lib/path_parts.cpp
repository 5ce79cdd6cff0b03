/*
 * Splits path text in one left-to-right scan, copying no characters.
 */
#include "lib/path_parts.h"

namespace vk {

std::vector<std::string_view> path_parts(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        if (!part.empty() && part != ".") out.push_back(part);
        // Steps past the separator; after the last part i exceeds the size, ending the loop: "a/b"
        // gives 0, 2, 4.
        i = j + 1;
    }
    return out;
}

}  // namespace vk
