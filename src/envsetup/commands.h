#pragma once
#include "lib/dispatcher.h"

namespace vk {

// list_envs, setup_env and setup_ffmpeg.
void register_envsetup_commands(Dispatcher& d);

}  // namespace vk
