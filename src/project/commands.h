#pragma once
#include "lib/dispatcher.h"

namespace vk {

// save_project, load_project, autosave_project, load_recovery, clear_recovery.
void register_project_commands(Dispatcher& d);

}  // namespace vk
