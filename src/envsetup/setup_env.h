#pragma once
// Setting up one Python environment of the worker under envs/{id}: interpreter archive, pip,
// setuptools and wheel, the requirement list, and the ready marker last.
#include <filesystem>
#include <string>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

// The work of setup_env. Progress on "env-progress" under `job_key`, log lines from source "env".
Status setup_python_env(const std::filesystem::path& envs_root, const AppHandlePtr& app, Jobs& jobs,
                        const std::string& job_key, const std::string& id);

}  // namespace vk
