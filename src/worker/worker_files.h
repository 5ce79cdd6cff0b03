#pragma once
// The worker's files on disk and the interpreters of the Python environments.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct WorkerFile {
    std::string name;        // relative name, "/" between folder levels
    std::string_view bytes;  // the embedded content
};

// Whether an embedded file's relative name is deployed: the two scripts and the requirement lists
// at the top of the worker folder, never compiled caches.
bool is_deployed_worker_file(std::string_view relative_name);

// The embedded files that are deployed, in the embedded tree's order.
std::vector<WorkerFile> worker_files();

// "{version}:{total size of the deployed files}".
std::string worker_stamp(const std::vector<WorkerFile>& files);

// The folder that holds asr_worker.py: the developer's `worker` folder beside the executable when
// it holds asr_worker.py, else data/worker, rewritten when its .stamp does not match. Each file is
// written under a temporary name and renamed into place; the stamp is written only after every file
// was written, so a failed write is retried at the next call. Never fails.
std::filesystem::path prepare_worker_dir();

struct WorkerDir {
    std::filesystem::path dir;
    // What stopped the deployment first, naming the folder or file and the system's reason
    // (the data folder, a folder, a file that could not be written); empty when nothing did.
    std::string failure;
};

// prepare_worker_dir, telling why files may be missing from the folder it gives.
WorkerDir deploy_worker_dir();

// The path of an environment's requirement list inside the worker folder.
std::filesystem::path requirements_path(const std::filesystem::path& worker_dir, std::string_view env_id);

// The interpreter of an installed environment (envs/<id> beside the executable), or none when the
// environment is not ready: its interpreter must exist as a file (links followed) and the folder
// must hold the ready marker ".velkora-ready" or a virtual environment's "pyvenv.cfg".
std::optional<std::filesystem::path> env_python(std::string_view env_id);

}  // namespace vk
