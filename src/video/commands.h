#pragma once
#include "lib/dispatcher.h"

namespace vk {

// probe_video, extract_subtitle, dump_subtitle, prepare_preview, burn_subtitles.
void register_video_commands(Dispatcher& d);

}  // namespace vk
