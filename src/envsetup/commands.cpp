/*
 * Builds the dispatcher rows behind list_envs, setup_env and setup_ffmpeg. Each handler passes its
 * work to inv.run as a lambda; the listing answers with its own JSON text, the two set-ups with
 * null on success or the error of their failed Status.
 */
#include "envsetup/commands.h"

#include "envsetup/envs.h"
#include "envsetup/ffmpeg_install.h"
#include "envsetup/setup_env.h"
#include "lib/command.h"
#include "lib/file_io.h"

namespace vk {

std::vector<Command> envsetup_commands() {
    using M = CommandMode;
    return {
        command("list_envs", M::Quiet, [](Invocation& inv) { return inv.run([] { return json_text(list_envs_json()); }); }),
        command("setup_env", M::Logged, reads(arg::text("id")),
                [](Invocation& inv, std::string id) {
                    return inv.run([id = std::move(id), &jobs = inv.state.jobs]() -> CommandResult {
                        // The job key carries the id, so "qwen" runs as "env-qwen" and set-ups of
                        // different environments do not share a key.
                        auto st = setup_python_env(exe_dir() / "envs", app_handle(), jobs, "env-" + id, id);
                        if (!st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("setup_ffmpeg", M::Logged,
                [](Invocation& inv) {
                    return inv.run([&jobs = inv.state.jobs]() -> CommandResult {
                        auto st = install_ffmpeg(app_handle(), jobs);
                        if (!st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
    };
}

}  // namespace vk
