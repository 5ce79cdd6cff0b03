#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the translation commands: languages, configuration, API keys, providers, translation.
std::vector<Command> translate_commands();

}  // namespace vk
