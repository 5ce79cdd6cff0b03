/*
 * Builds the command table for the models page. Each row names a command, its mode and the
 * arguments to read, and its handler passes inv.run a callable that does the work through the
 * model functions. Results go back as JSON: the list and the log as text, the changing commands as
 * null or an error.
 */
#include "models/commands.h"

#include "lib/command.h"
#include "lib/events.h"
#include "lib/hardware.h"
#include "lib/json.h"
#include "models/default_engine.h"
#include "models/model_download.h"
#include "models/model_files.h"
#include "models/model_list.h"
#include "worker/catalogue.h"

namespace vk {

namespace {
CommandResult null_or_error(Status st) {
    if (!st) return std::move(st).take_error();
    return json_null();
}
}  // namespace

std::vector<Command> models_commands() {
    using M = CommandMode;
    return {
        command("list_models", M::Quiet,
                [](Invocation& inv) {
                    return inv.run([] { return json_text(model_list_json(list_model_infos(hardware_info(), MODEL_CATALOGUE))); });
                }),
        command("set_default_engine", M::Logged, reads(arg::optional_text("engine")),
                [](Invocation& inv, std::optional<std::string> engine) {
                    return inv.run([engine = std::move(engine)] { return null_or_error(set_default_engine(engine)); });
                }),
        command("download_model", M::Logged, reads(arg::text("id")),
                [](Invocation& inv, std::string id) {
                    // The callable owns the id but only refers to the job table, so the table must
                    // outlive it.
                    return inv.run([&jobs = inv.state.jobs, id = std::move(id)] {
                        return null_or_error(download_model(jobs, make_progress_sink(app_handle()), id));
                    });
                }),
        command("delete_model", M::Logged, reads(arg::text("id")),
                [](Invocation& inv, std::string id) {
                    return inv.run([&jobs = inv.state.jobs, id = std::move(id)] { return null_or_error(delete_model(jobs, id)); });
                }),
        command("read_model_log", M::Quiet, reads(arg::text("id")),
                [](Invocation& inv, std::string id) {
                    // The return type is spelled out because the two return statements give
                    // different types.
                    return inv.run([id = std::move(id)]() -> CommandResult {
                        auto text = read_model_log(id);
                        if (!text) return std::move(text).take_error();
                        // The log is plain text, so it is quoted to become a JSON string.
                        return json_text(json_quote(*text));
                    });
                }),
    };
}

}  // namespace vk
