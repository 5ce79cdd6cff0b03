/*
 * Keeps a single autosave file under one lock. Writes and clears raise a shared high-water mark of
 * arrival numbers, and a numbered write below it is skipped.
 */
#include "project/recovery.h"

#include <cerrno>

#include "lib/file_io.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "project/project_file.h"

namespace vk {

std::filesystem::path recovery_path() {
    std::filesystem::path dir = data_dir() / "recovery";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "autosave.velkora.json";
}

std::mutex& recovery_mutex() {
    static std::mutex m;
    return m;
}

namespace {
// The latest arrival that wrote or cleared the file; guarded by recovery_mutex().
std::uint64_t g_latest_arrival = 0;
}  // namespace

Status autosave_recovery(const Project& p, std::uint64_t arrival) {
    std::lock_guard lk(recovery_mutex());
    // After a clear with arrival 7, autosave 6 stops here, while 7, 8 and the unnumbered 0 still
    // write.
    if (arrival != 0 && arrival < g_latest_arrival) return {};
    if (auto dir = make_data_dir(); !dir) return err("파일 저장 실패 (" + path_text(recovery_path()) + "): " + dir.error());
    if (auto st = write_project(recovery_path(), p); !st) return st;
    // Raised only once the write succeeded, so a failed autosave does not void an earlier one
    // still waiting for the lock.
    if (arrival > g_latest_arrival) g_latest_arrival = arrival;
    return {};
}

std::optional<Project> load_recovery_project() {
    std::lock_guard lk(recovery_mutex());
    auto path = recovery_path();
    if (!exists_as_file(path)) return std::nullopt;
    auto p = read_project(path);
    if (!p) return std::nullopt;
    return std::move(*p);
}

Status clear_recovery_file(std::uint64_t arrival) {
    std::lock_guard lk(recovery_mutex());
    // Raised before the file is looked for, so older autosaves are void even when nothing is there
    // to remove.
    if (arrival > g_latest_arrival) g_latest_arrival = arrival;
    auto path = recovery_path();
    if (!exists_as_file(path)) return {};
    return platform::remove_file(path);
}

}  // namespace vk
