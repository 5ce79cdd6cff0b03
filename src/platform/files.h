#pragma once
// File-system facts that differ between platforms.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vk::platform {

// The size a folder listing reports for one entry, without following a link (a link counts with
// its own size); none when the entry cannot be read.
std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry);

// The Python interpreter inside an environment folder: bin/python3 on this platform.
std::filesystem::path env_interpreter(const std::filesystem::path& env_dir);

}  // namespace vk::platform
