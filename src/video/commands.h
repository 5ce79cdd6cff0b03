#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the media commands: probe, a video's subtitle streams, preview, burn-in.
std::vector<Command> video_commands();

}  // namespace vk
