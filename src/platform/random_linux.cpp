/*
 * Fills a buffer from the kernel's getrandom and spells each byte as two hex digits.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vk::platform {

std::string random_hex(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    std::size_t got = 0;
    while (got < n) {
        // One call may deliver fewer bytes than asked, so each pass requests the remainder behind
        // what is already filled.
        ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no secure randomness: nothing safe can be made
        }
        got += static_cast<std::size_t>(r);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned char b : bytes) {
        // High half first: 0x3f gives "3", then "f".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace vk::platform
