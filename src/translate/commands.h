#pragma once
#include "lib/dispatcher.h"

namespace vk {

// The translation commands: translation_languages.
void register_translate_commands(Dispatcher& d);

}  // namespace vk
