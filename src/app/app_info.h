#pragma once
// The app_info command's body: it asks the FFmpeg tools and the runtime folders, so it lives above
// those areas.
#include <optional>
#include <string>
#include <string_view>

#include "lib/settings.h"

namespace vk {

// The first line of "{tool} -version", or none when it cannot run or fails.
std::optional<std::string> tool_version(std::string_view tool, const Settings& settings);

// The work of app_info: the answer as JSON text.
std::string app_info_json();

}  // namespace vk
