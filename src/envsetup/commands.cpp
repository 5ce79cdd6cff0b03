#include "envsetup/commands.h"

#include "envsetup/envs.h"
#include "envsetup/ffmpeg_install.h"
#include "envsetup/setup_env.h"
#include "lib/file_io.h"

namespace vk {

void register_envsetup_commands(Dispatcher& d) {
    d.add("list_envs", [](Invocation& inv) { return inv.run([] { return json_text(list_envs_json()); }); });

    d.add("setup_env", [](Invocation& inv) -> CommandResult {
        auto id = inv.args.text("id");
        if (!id) return std::move(id).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([id = std::move(*id), &jobs]() -> CommandResult {
            auto st = setup_python_env(exe_dir() / "envs", app_handle(), jobs, "env-" + id, id);
            if (!st) return std::move(st).take_error();
            return json_null();
        });
    });

    d.add("setup_ffmpeg", [](Invocation& inv) -> CommandResult {
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs]() -> CommandResult {
            auto st = install_ffmpeg(app_handle(), jobs);
            if (!st) return std::move(st).take_error();
            return json_null();
        });
    });
}

}  // namespace vk
