#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the runtime commands: the Python environments and the program's own FFmpeg.
std::vector<Command> envsetup_commands();

}  // namespace vk
