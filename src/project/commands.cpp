/*
 * Builds the table that ties command names to the project file and recovery functions. Each
 * handler packs what it needs into a lambda and gives that to inv.run, whose result it returns.
 * Inside the lambda a success becomes JSON null or the project's text, and a failed save, load,
 * autosave or clear becomes the command's error.
 */
#include "project/commands.h"

#include <memory>

#include "lib/command.h"
#include "project/project.h"
#include "project/recovery.h"
#include "project/save_load.h"

namespace vk {

std::vector<Command> project_commands() {
    using M = CommandMode;
    return {
        command("save_project", M::Logged,
                reads_from_text(arg::text("path"), arg::record("project", project_from_json<Json>, project_from_text)),
                [](Invocation& inv, std::string path, Project project) {
                    // Shared, not copied: the wrapper hands the work on by value.
                    auto p = std::make_shared<const Project>(std::move(project));
                    // The lambda owns its path and shares the project, so it needs none of the
                    // handler's locals when it runs.
                    return inv.run([path = std::move(path), p]() -> CommandResult {
                        if (auto st = save_project_file(path, *p); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("load_project", M::Logged, reads(arg::text("path")),
                [](Invocation& inv, std::string path) {
                    return inv.run([path = std::move(path)]() -> CommandResult {
                        auto p = load_project_file(path);
                        if (!p) return std::move(p).take_error();
                        // The answer is written anew from the record, so it has the compact layout
                        // whatever the file's spacing was.
                        return json_text(project_to_json(*p));
                    });
                }),
        command("autosave_project", M::Quiet,
                reads_from_text(arg::record("project", project_from_json<Json>, project_from_text)),
                [](Invocation& inv, Project project) {
                    // Shared for the same reason as in save_project: copying the lambda copies a
                    // pointer, not the cue list.
                    auto p = std::make_shared<const Project>(std::move(project));
                    // The arrival is copied out of the call here, so the lambda holds no reference
                    // to inv.
                    return inv.run([p, arrival = inv.arrival]() -> CommandResult {
                        if (auto st = autosave_recovery(*p, arrival); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("load_recovery", M::Quiet,
                [](Invocation& inv) {
                    return inv.run([]() -> CommandResult {
                        auto p = load_recovery_project();
                        // Having no project to recover is answered with null, not with an error.
                        if (!p) return json_null();
                        return json_text(project_to_json(*p));
                    });
                }),
        command("clear_recovery", M::Logged,
                [](Invocation& inv) {
                    return inv.run([arrival = inv.arrival]() -> CommandResult {
                        if (auto st = clear_recovery_file(arrival); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
    };
}

}  // namespace vk
