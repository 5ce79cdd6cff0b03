#include "platform/files.h"

#include <sys/stat.h>

namespace vk::platform {

std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path env_interpreter(const std::filesystem::path& env_dir) { return env_dir / "bin" / "python3"; }

}  // namespace vk::platform
