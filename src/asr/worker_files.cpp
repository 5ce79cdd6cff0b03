#include "asr/worker_files.h"

#include "lib/paths.h"
#include "platform/files.h"

namespace vk {

std::optional<fs::path> env_python(std::string_view env_id) {
    fs::path env_dir = exe_dir() / "envs" / fs::path(std::string(env_id));
    fs::path python = platform::env_interpreter(env_dir);
    if (!exists_as_file(python)) return std::nullopt;
    if (exists_as_file(env_dir / ".velkora-ready") || exists_as_file(env_dir / "pyvenv.cfg")) return python;
    return std::nullopt;
}

}  // namespace vk
