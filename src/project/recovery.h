#pragma once
// The recovery copy of the open project: data/recovery/autosave.velkora.json, replaced whole by
// every autosave, offered again after a crash, removed when the page clears it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/result.h"
#include "project/project.h"

namespace vk {

// data/recovery/autosave.velkora.json; creates both folders when missing (failures ignored).
std::filesystem::path recovery_path();

// One lock orders every use of the recovery file in this process: an autosave, a load and a clear
// never overlap, so a clear cannot be undone by the rename of an autosave already under way and two
// autosaves never share the temporary file.
std::mutex& recovery_mutex();

// Replaces the recovery file with the record as given (no version check); the atomic writer's error.
// `arrival` is the call's place in the page's order: an autosave sent before a clear, or before an
// autosave already written, is void and changes nothing (success). 0 orders nothing.
Status autosave_recovery(const Project& p, std::uint64_t arrival = 0);

// The stored record, or none when there is no file or it cannot be read as a current project.
// The file is never changed.
std::optional<Project> load_recovery_project();

// Removes the recovery file when one is there; the system's error text when the removal fails.
// Every autosave sent before it (by `arrival`) is void from then on.
Status clear_recovery_file(std::uint64_t arrival = 0);

}  // namespace vk
