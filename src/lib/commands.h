#pragma once
#include "lib/dispatcher.h"

namespace vk {

// The application core's commands: logs, settings, hardware, start-up project, job cancellation.
void register_core_commands(Dispatcher& d);

// The start-up project path: the first command-line argument when it ends in ".json" (any letter
// case) and is the absolute path of an existing file; otherwise none.
std::optional<std::string> startup_project_path();

}  // namespace vk
