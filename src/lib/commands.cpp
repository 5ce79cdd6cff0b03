/*
 * Builds the table that ties the core's command names to their modes, argument readers and bodies,
 * and checks the project path given at start-up. Readers take the arguments before a body runs, so
 * bodies receive typed values and handle only the work itself. Answers are JSON text; the bodies
 * that load or save settings or query the hardware hand that work to the invocation's run.
 */
#include "lib/commands.h"

#include "lib/command.h"
#include "lib/hardware.h"
#include "lib/jobs.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/system.h"

namespace vk {

// The first entry of the process arguments is the program itself, so the path is the second. The
// text checks come first and the disk is touched last; a relative path is refused even if the file
// exists.
std::optional<std::string> startup_project_path() {
    const auto& args = platform::process_arguments();
    if (args.size() < 2) return std::nullopt;
    const std::string& arg = args[1];
    if (!is_valid_utf8(arg)) return std::nullopt;
    if (!ends_with(to_lower(arg), ".json")) return std::nullopt;
    if (!platform::is_absolute_path(arg) || !exists_as_file(fs::path(arg))) return std::nullopt;
    return arg;
}

std::vector<Command> core_commands() {
    using M = CommandMode;
    return {
        command("get_logs", M::Sync, [](Invocation&) { return json_text(get_logs_json()); }),
        command("clear_logs", M::Sync,
                [](Invocation&) {
                    clear_logs();
                    return json_null();
                }),
        command("startup_project_path", M::Sync,
                [](Invocation&) {
                    auto p = startup_project_path();
                    // Without a path the answer is the bare JSON null, not a quoted string.
                    return json_text(p ? json_quote(*p) : "null");
                }),
        command("log_message", M::Sync, reads(arg::text("level"), arg::text("source"), arg::text("msg")),
                [](Invocation&, std::string level, std::string source, std::string msg) {
                    log_message(level, source, msg);
                    return json_null();
                }),
        command("log_file_path", M::Sync, [](Invocation&) { return json_text(json_quote(log_file_path_text())); }),
        command("get_settings", M::Quiet,
                [](Invocation& inv) { return inv.run([] { return json_text(settings_json(load_settings())); }); }),
        command("set_settings", M::Logged, reads(arg::record("settings", settings_from_value<Json>)),
                [](Invocation& inv, Settings s) {
                    // The closure owns the settings, so it does not depend on the body's
                    // parameter. The return type is spelled out because the two returns differ in
                    // type.
                    return inv.run([s = std::move(s)]() -> CommandResult {
                        if (auto st = set_settings(s); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("hardware_info", M::Quiet,
                [](Invocation& inv) { return inv.run([] { return json_text(hardware_info_json(hardware_info())); }); }),
        command("cancel_job", M::Bare, reads(arg::text("jobId")),
                [](Invocation& inv, std::string id) -> CommandResult {
                    // The text is itself a JSON boolean, true or false as cancel_job answered.
                    return std::string(cancel_job(inv.state.jobs, id) ? "true" : "false");
                }),
    };
}

}  // namespace vk
