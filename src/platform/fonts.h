#pragma once
// What FFmpeg's subtitle renderer and the web view need to find fonts on this platform: font
// configurations for fontconfig, which the callers keep in files of the program's folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::platform {

// The configuration for an FFmpeg child that draws subtitles. The style names a Windows font family
// for Korean text; here that family is mapped onto an installed CJK family.
std::string_view subtitle_font_config();

// The configuration for the web view's processes: the Windows families that start the page's font
// lists take the installed families that follow them in those lists, so that text is set in the face
// it would reach anyway without the view first searching for each missing family. None when the user
// set a font configuration of their own.
std::optional<std::string_view> page_font_config();

// Environment variables that point a child (and fontconfig in it) at the configuration in `file`.
std::vector<std::pair<std::string, std::string>> font_config_environment(const std::filesystem::path& file);

}  // namespace vk::platform
