#include "models/commands.h"

#include "worker/catalogue.h"
#include "lib/events.h"
#include "lib/hardware.h"
#include "lib/json.h"
#include "models/default_engine.h"
#include "models/model_download.h"
#include "models/model_files.h"
#include "models/model_list.h"

namespace vk {

namespace {
CommandResult null_or_error(Status st) {
    if (!st) return std::move(st).take_error();
    return json_null();
}
}  // namespace

void register_models_commands(Dispatcher& d) {
    d.add("list_models", [](Invocation& inv) {
        return inv.run([] { return json_text(model_list_json(list_model_infos(hardware_info(), MODEL_CATALOGUE))); });
    });

    d.add("set_default_engine", [](Invocation& inv) -> CommandResult {
        auto engine = inv.args.opt_text("engine");
        if (!engine) return std::move(engine).take_error();
        return inv.run([engine = std::move(*engine)] { return null_or_error(set_default_engine(engine)); });
    });

    d.add("download_model", [](Invocation& inv) -> CommandResult {
        auto id = inv.args.text("id");
        if (!id) return std::move(id).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, id = std::move(*id)] {
            return null_or_error(download_model(jobs, make_progress_sink(app_handle()), id));
        });
    });

    d.add("delete_model", [](Invocation& inv) -> CommandResult {
        auto id = inv.args.text("id");
        if (!id) return std::move(id).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, id = std::move(*id)] { return null_or_error(delete_model(jobs, id)); });
    });

    d.add("read_model_log", [](Invocation& inv) -> CommandResult {
        auto id = inv.args.text("id");
        if (!id) return std::move(id).take_error();
        return inv.run([id = std::move(*id)]() -> CommandResult {
            auto text = read_model_log(id);
            if (!text) return std::move(text).take_error();
            return json_text(json_quote(*text));
        });
    });
}

}  // namespace vk
