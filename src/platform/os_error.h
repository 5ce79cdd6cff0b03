#pragma once
#include <string>

namespace vk::platform {

// The system's error text for an operating-system error code: "{message} (os error {code})".
std::string os_error_text(int code);

// The same for the current errno.
std::string last_os_error();

}  // namespace vk::platform
