#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the models page's commands: list, default engine, download, deletion, worker log.
std::vector<Command> models_commands();

}  // namespace vk
