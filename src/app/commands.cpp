#include "app/commands.h"

#include "app/app_info.h"
#include "asr/commands.h"
#include "benchmark/commands.h"
#include "envsetup/commands.h"
#include "lib/commands.h"
#include "models/commands.h"
#include "project/commands.h"
#include "subtitle/commands.h"
#include "translate/commands.h"
#include "video/commands.h"

namespace vk {

void register_all_commands(Dispatcher& d) {
    // app_info reports on the FFmpeg tools and the runtime folders, so its body lives here.
    d.add("app_info", [](Invocation& inv) { return inv.run([] { return json_text(app_info_json()); }); });
    register_core_commands(d);
    register_translate_commands(d);
    register_subtitle_commands(d);
    register_video_commands(d);
    register_envsetup_commands(d);
    register_asr_commands(d);
    register_models_commands(d);
    register_project_commands(d);
    register_bench_commands(d);
}

}  // namespace vk
