#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the speech recognition commands: transcription and forced alignment.
std::vector<Command> asr_commands();

}  // namespace vk
