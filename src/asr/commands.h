#pragma once
#include "lib/dispatcher.h"

namespace vk {

// asr_transcribe, asr_align and cancel_job.
void register_asr_commands(Dispatcher& d);

}  // namespace vk
