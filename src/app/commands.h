#pragma once
#include "lib/dispatcher.h"

namespace vk {

// Gives every command body its name in the dispatcher.
void register_all_commands(Dispatcher& d);

}  // namespace vk
