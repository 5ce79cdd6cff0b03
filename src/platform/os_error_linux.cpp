#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace vk::platform {

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r returns the message pointer, which may or may not be buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace vk::platform
