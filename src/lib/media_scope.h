#pragma once
// The files the window's local video server may serve: single files added at run time (the preview
// answered to the page). Lookups compare paths exactly after links are resolved; safe on any thread.
#include <filesystem>

namespace vk {

void allow_media_file(const std::filesystem::path& file);
bool media_file_allowed(const std::filesystem::path& file);

}  // namespace vk
