#include "app/commands.h"

#include "asr/commands.h"
#include "envsetup/commands.h"
#include "lib/commands.h"
#include "models/commands.h"
#include "project/commands.h"
#include "subtitle/commands.h"
#include "translate/commands.h"
#include "video/commands.h"

namespace vk {

void register_all_commands(Dispatcher& d) {
    register_core_commands(d);
    register_subtitle_commands(d);
    register_video_commands(d);
    register_envsetup_commands(d);
    register_asr_commands(d);
    register_models_commands(d);
    register_project_commands(d);
    register_translate_commands(d);
}

}  // namespace vk
