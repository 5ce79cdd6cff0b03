#pragma once
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the application core's commands: logs, settings, hardware, start-up project, job
// cancellation.
std::vector<Command> core_commands();

// The start-up project path: the first command-line argument when it ends in ".json" (any letter
// case) and is the absolute path of an existing file; otherwise none.
std::optional<std::string> startup_project_path();

}  // namespace vk
