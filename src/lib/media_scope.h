#pragma once
// The files that the page may play through the local video server. The backend admits single
// files at run time; a request is served only when its path, with every link resolved, is exactly
// one of them.
#include <filesystem>

namespace vk {

// Admits a file (stored with its links resolved). A path that cannot be resolved is not admitted.
void allow_media_file(const std::filesystem::path& path);

// True when the path, with every link resolved, is an admitted file.
bool media_file_allowed(const std::filesystem::path& path);

}  // namespace vk
