#pragma once
#include "lib/dispatcher.h"

namespace vk {

// The translation commands: languages, configuration, API keys, providers and translate_cues.
void register_translate_commands(Dispatcher& d);

}  // namespace vk
