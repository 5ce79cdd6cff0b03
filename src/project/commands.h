#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the project commands: save, load, autosave and recovery.
std::vector<Command> project_commands();

}  // namespace vk
