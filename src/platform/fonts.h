#pragma once
// What FFmpeg's subtitle renderer and the web view need to find fonts on this platform.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vk::platform {

// Environment variables for an FFmpeg child that draws subtitles. The style names a Windows font
// family for Korean text; here that family is mapped onto an installed CJK family, through a font
// configuration file kept in `config_dir`. Empty when the file cannot be written.
std::vector<std::pair<std::string, std::string>> subtitle_font_environment(const std::filesystem::path& config_dir);

// Environment variables for the web view's processes: the Windows families that start the page's font
// lists take the installed families that follow them in those lists, through a font configuration file
// kept in `config_dir`, so that text is set in the face it would reach anyway without the view first
// searching for each missing family. Empty when the user set a font configuration of their own or the
// file cannot be written.
std::vector<std::pair<std::string, std::string>> page_font_environment(const std::filesystem::path& config_dir);

}  // namespace vk::platform
