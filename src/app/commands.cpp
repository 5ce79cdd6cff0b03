/*
 * Joins the command rows of the separate areas into one list, app_info first, and moves them one
 * by one into the dispatcher.
 */
#include "app/commands.h"

#include "app/app_info.h"
#include "asr/commands.h"
#include "benchmark/commands.h"
#include "envsetup/commands.h"
#include "lib/command.h"
#include "lib/commands.h"
#include "models/commands.h"
#include "project/commands.h"
#include "subtitle/commands.h"
#include "translate/commands.h"
#include "video/commands.h"

namespace vk {

std::vector<Command> command_table() {
    // app_info reports on the FFmpeg tools and the runtime folders, so its body lives here.
    std::vector<Command> all{command("app_info", CommandMode::Quiet, [](Invocation& inv) {
        return inv.run([] { return json_text(app_info_json()); });
    })};
    // The list holds functions, called in this order; they must all have the same type for the
    // braced list to compile.
    for (auto rows : {core_commands, translate_commands, subtitle_commands, video_commands, envsetup_commands,
                      asr_commands, models_commands, project_commands, bench_commands})
        for (auto& row : rows()) all.push_back(std::move(row));
    return all;
}

void register_all_commands(Dispatcher& d) {
    // The table is built anew on each call, so its rows can be moved out.
    for (auto& row : command_table()) d.add(std::move(row));
}

}  // namespace vk
