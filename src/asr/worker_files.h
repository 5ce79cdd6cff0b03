#pragma once
// The worker's files and the Python environments it runs in.
//
// Interim version: the worker folder is data/worker and nothing is deployed into it yet; the
// deployment of the embedded worker scripts and requirement lists (and the "worker" folder beside
// the executable) completes this with the worker itself.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vk {

// The worker folder (data/worker); its content is refreshed first where that is supported.
// Never fails.
std::filesystem::path prepare_worker_dir();

// The requirement list of an environment in the worker folder: "requirements-{id}.txt".
std::filesystem::path requirements_path(const std::filesystem::path& worker_dir, std::string_view env_id);

// The interpreter of an environment, envs/{id}/bin/python3 beside the executable, when it is a
// regular file and the ready marker ".velkora-ready" stands beside bin; otherwise none.
// Touches nothing and never fails.
std::optional<std::filesystem::path> env_python(std::string_view env_id);

}  // namespace vk
