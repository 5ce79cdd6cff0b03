/*
 * Binds the two speech commands to the functions that do the work. Each handler receives its
 * arguments already read into records, runs the job through the invocation, and answers either the
 * result as JSON text or the error it was given.
 */
#include "asr/commands.h"

#include "asr/align.h"
#include "asr/pipeline.h"
#include "lib/command.h"
#include "lib/events.h"

namespace vk {

std::vector<Command> asr_commands() {
    using M = CommandMode;
    return {
        command("asr_transcribe", M::Logged, reads(arg::record("req", asr_request_from_value<Json>)),
                [](Invocation& inv, AsrRequest req) {
                    // The request is moved into the closure, so the work does not depend on this
                    // handler's parameters. The job registry is taken by reference because
                    // cancelling must see the same registry.
                    return inv.run([&jobs = inv.state.jobs, req = std::move(req)]() -> CommandResult {
                        auto r = transcribe(make_progress_sink(app_handle()), jobs, req);
                        if (!r) return std::move(r).take_error();
                        return transcribe_result_json(*r);
                    });
                }),
        command("asr_align", M::Logged,
                reads(arg::record("req", asr_request_from_value<Json>), arg::record("cues", cues_from_value<Json>)),
                [](Invocation& inv, AsrRequest req, std::vector<Cue> cues) {
                    return inv.run([&jobs = inv.state.jobs, req = std::move(req), cues = std::move(cues)]() -> CommandResult {
                        auto r = align_cues(make_progress_sink(app_handle()), jobs, req, cues);
                        if (!r) return std::move(r).take_error();
                        return transcribe_result_json(*r);
                    });
                }),
    };
}

}  // namespace vk
