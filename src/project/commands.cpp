#include "project/commands.h"

#include <memory>

#include "project/project.h"
#include "project/recovery.h"
#include "project/save_load.h"

namespace vk {

void register_project_commands(Dispatcher& d) {
    d.add(
        "save_project",
        [](Invocation& inv) -> CommandResult {
            auto args = read_project_args(inv.args, true);
            if (!args) return std::move(args).take_error();
            inv.args.release();
            // Shared, not copied: the wrapper hands the work on by value.
            auto p = std::make_shared<const Project>(std::move(args->project));
            return inv.run([path = std::move(args->path), p]() -> CommandResult {
                if (auto st = save_project_file(path, *p); !st) return std::move(st).take_error();
                return json_null();
            });
        },
        Dispatcher::ArgsText::Handed);
    d.add("load_project", [](Invocation& inv) -> CommandResult {
        auto path = inv.args.text("path");
        if (!path) return std::move(path).take_error();
        return inv.run([path = std::move(*path)]() -> CommandResult {
            auto p = load_project_file(path);
            if (!p) return std::move(p).take_error();
            return json_text(project_to_json(*p));
        });
    });
    d.add(
        "autosave_project",
        [](Invocation& inv) -> CommandResult {
            auto args = read_project_args(inv.args, false);
            if (!args) return std::move(args).take_error();
            inv.args.release();
            auto p = std::make_shared<const Project>(std::move(args->project));
            return inv.run([p, arrival = inv.arrival]() -> CommandResult {
                if (auto st = autosave_recovery(*p, arrival); !st) return std::move(st).take_error();
                return json_null();
            });
        },
        Dispatcher::ArgsText::Handed);
    d.add("load_recovery", [](Invocation& inv) {
        return inv.run([]() -> CommandResult {
            auto p = load_recovery_project();
            if (!p) return json_null();
            return json_text(project_to_json(*p));
        });
    });
    d.add("clear_recovery", [](Invocation& inv) {
        return inv.run([arrival = inv.arrival]() -> CommandResult {
            if (auto st = clear_recovery_file(arrival); !st) return std::move(st).take_error();
            return json_null();
        });
    });
}

}  // namespace vk
