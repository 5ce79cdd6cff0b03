#pragma once
// The worker's files on disk and the interpreters of the Python environments.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vk {

// The interpreter of an installed environment (envs/<id> beside the executable), or none when the
// environment is not ready: its interpreter must exist as a file (links followed) and the folder
// must hold the ready marker ".velkora-ready" or a virtual environment's "pyvenv.cfg".
std::optional<std::filesystem::path> env_python(std::string_view env_id);

}  // namespace vk
