#pragma once
// What FFmpeg's subtitle renderer needs to find fonts for the burn-in style on this platform.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vk::platform {

// Environment variables for an FFmpeg child that draws subtitles. The style names a Windows font
// family for Korean text; here that family is mapped onto an installed CJK family, through a font
// configuration file kept in `config_dir`. Empty when the file cannot be written.
std::vector<std::pair<std::string, std::string>> subtitle_font_environment(const std::filesystem::path& config_dir);

}  // namespace vk::platform
