#pragma once
#include "lib/dispatcher.h"

namespace vk {

// asr_transcribe and asr_align.
void register_asr_commands(Dispatcher& d);

}  // namespace vk
