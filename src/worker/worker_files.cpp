/*
 * Unpacks the worker scripts embedded in the executable into a folder on disk and finds the Python
 * interpreters that run them. deploy_worker_dir takes the filtered list from worker_files, derives
 * a stamp from it and compares that with the stamp on disk; a match skips all writing. A failure
 * does not stop the deployment, so the caller gets a folder in either case, with the reason beside
 * it.
 */
#include "worker/worker_files.h"

#include <cstdio>
#include <system_error>

#include "lib/version.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/files.h"

namespace vk {

namespace embedded {
struct File {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
// Generated at build time from the source tree's worker folder; ends with a null entry.
extern const File WORKER_FILES[];
}  // namespace embedded

bool is_deployed_worker_file(std::string_view relative_name) {
    std::string name(relative_name);
    // The slashes are unified in a copy used for the checks; worker_files passes on the embedded
    // name as it stands.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.find("__pycache__") != std::string::npos) return false;
    if (ends_with(name, ".pyc")) return false;
    if (name == "asr_worker.py" || name == "engines_extra.py") return true;
    return starts_with(name, "requirements-") && ends_with(name, ".txt");
}

std::vector<WorkerFile> worker_files() {
    std::vector<WorkerFile> out;
    for (const embedded::File* f = embedded::WORKER_FILES; f->name; ++f) {
        if (!is_deployed_worker_file(f->name)) continue;
        // The view points into the embedded array, which lives as long as the program, so no
        // content is copied.
        out.push_back({f->name, std::string_view(reinterpret_cast<const char*>(f->data), f->size)});
    }
    return out;
}

std::string worker_stamp(const std::vector<WorkerFile>& files) {
    std::uint64_t total = 0;
    // Only the sum of the sizes counts: files of 100 and 250 bytes under version 1.0 give
    // "1.0:350".
    for (const auto& f : files) total += f.bytes.size();
    return std::string(APP_VERSION) + ":" + std::to_string(total);
}


WorkerDir deploy_worker_dir() {
    fs::path dev = exe_dir() / "worker";
    if (exists_as_file(dev / "asr_worker.py")) return {dev, {}};

    fs::path target = exe_dir() / "data" / "worker";
    auto data = make_data_dir();
    if (!data) return {target, data.error()};
    auto files = worker_files();
    std::string stamp = worker_stamp(files);
    if (auto current = read_file_bytes(target / ".stamp"); current && *current == stamp) return {target, {}};

    std::string failure;
    for (const auto& f : files) {
        fs::path dest = target / fs::path(f.name);
        Status st = make_folders(dest.parent_path());
        if (st) st = write_atomic(dest, f.bytes);
        // Later files are still written after a failure; the first error is the one reported.
        if (!st && failure.empty()) failure = st.error();
    }
    // The stamp goes last and only after every file is in place, so a failed file is written again
    // at the next call.
    if (failure.empty()) (void)write_atomic(target / ".stamp", stamp);
    return {target, failure};
}

fs::path prepare_worker_dir() { return deploy_worker_dir().dir; }

fs::path requirements_path(const fs::path& worker_dir, std::string_view env_id) {
    return worker_dir / ("requirements-" + std::string(env_id) + ".txt");
}

std::optional<fs::path> env_python(std::string_view env_id) {
    fs::path env_dir = exe_dir() / "envs" / fs::path(std::string(env_id));
    fs::path python = platform::env_interpreter(env_dir);
    if (!exists_as_file(python)) return std::nullopt;
    if (exists_as_file(env_dir / ".velkora-ready") || exists_as_file(env_dir / "pyvenv.cfg")) return python;
    return std::nullopt;
}

}  // namespace vk
