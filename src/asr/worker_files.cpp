/*
 * Builds the worker's paths from the data folder and the executable's folder; env_python alone
 * also checks for files.
 */
#include "asr/worker_files.h"

#include "lib/paths.h"

namespace vk {

std::filesystem::path prepare_worker_dir() { return data_dir() / "worker"; }

std::filesystem::path requirements_path(const std::filesystem::path& worker_dir, std::string_view env_id) {
    return worker_dir / ("requirements-" + std::string(env_id) + ".txt");
}

std::optional<std::filesystem::path> env_python(std::string_view env_id) {
    std::filesystem::path dir = exe_dir() / "envs" / std::string(env_id);
    std::filesystem::path python = dir / "bin" / "python3";
    if (!exists_as_file(python)) return std::nullopt;
    // An interpreter without the marker is answered as none, just like an environment that is not
    // there.
    if (!exists_as_file(dir / ".velkora-ready")) return std::nullopt;
    return python;
}

}  // namespace vk
