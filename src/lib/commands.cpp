#include "lib/commands.h"

#include "lib/hardware.h"
#include "lib/jobs.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/system.h"

namespace vk {

std::optional<std::string> startup_project_path() {
    const auto& args = platform::process_arguments();
    if (args.size() < 2) return std::nullopt;
    const std::string& arg = args[1];
    if (!is_valid_utf8(arg)) return std::nullopt;
    if (!ends_with(to_lower(arg), ".json")) return std::nullopt;
    if (!platform::is_absolute_path(arg) || !exists_as_file(fs::path(arg))) return std::nullopt;
    return arg;
}

void register_core_commands(Dispatcher& d) {
    d.add("get_logs", [](Invocation&) { return json_text(get_logs_json()); });
    d.add("clear_logs", [](Invocation&) {
        clear_logs();
        return json_null();
    });
    d.add("startup_project_path", [](Invocation&) {
        auto p = startup_project_path();
        return json_text(p ? json_quote(*p) : "null");
    });
    d.add("log_message", [](Invocation& inv) -> CommandResult {
        auto level = inv.args.text("level");
        if (!level) return std::move(level).take_error();
        auto source = inv.args.text("source");
        if (!source) return std::move(source).take_error();
        auto msg = inv.args.text("msg");
        if (!msg) return std::move(msg).take_error();
        log_message(*level, *source, *msg);
        return json_null();
    });
    d.add("log_file_path", [](Invocation&) { return json_text(json_quote(log_file_path_text())); });

    d.add("get_settings", [](Invocation& inv) { return inv.run([] { return json_text(settings_json(load_settings())); }); });
    d.add("set_settings", [](Invocation& inv) -> CommandResult {
        auto arg = inv.args.record<Settings>("settings", [](const Json& v) { return settings_from_value(v); });
        if (!arg) return std::move(arg).take_error();
        return inv.run([s = std::move(*arg)]() -> CommandResult {
            if (auto st = set_settings(s); !st) return std::move(st).take_error();
            return json_null();
        });
    });
    d.add("hardware_info", [](Invocation& inv) {
        return inv.run([] { return json_text(hardware_info_json(hardware_info())); });
    });
    d.add("cancel_job", [](Invocation& inv) -> CommandResult {
        auto id = inv.args.text("jobId");
        if (!id) return std::move(id).take_error();
        return std::string(cancel_job(inv.state.jobs, *id) ? "true" : "false");
    });
}

}  // namespace vk
