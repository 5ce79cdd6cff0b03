#include "asr/commands.h"

#include "asr/align.h"
#include "asr/pipeline.h"
#include "lib/events.h"

namespace vk {

void register_asr_commands(Dispatcher& d) {
    d.add("asr_transcribe", [](Invocation& inv) -> CommandResult {
        auto req = inv.args.record<AsrRequest>("req", [](const Json& v) { return asr_request_from_value(v); });
        if (!req) return std::move(req).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, req = std::move(*req)]() -> CommandResult {
            auto r = transcribe(make_progress_sink(app_handle()), jobs, req);
            if (!r) return std::move(r).take_error();
            return transcribe_result_json(*r);
        });
    });
    d.add("asr_align", [](Invocation& inv) -> CommandResult {
        auto req = inv.args.record<AsrRequest>("req", [](const Json& v) { return asr_request_from_value(v); });
        if (!req) return std::move(req).take_error();
        auto cues = inv.args.record<std::vector<Cue>>("cues", [](const Json& v) { return cues_from_value(v); });
        if (!cues) return std::move(cues).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, req = std::move(*req), cues = std::move(*cues)]() -> CommandResult {
            auto r = align_cues(make_progress_sink(app_handle()), jobs, req, cues);
            if (!r) return std::move(r).take_error();
            return transcribe_result_json(*r);
        });
    });
}

}  // namespace vk
