/*
 * Carries a request through the shared preparation, one worker run and the conversion of its
 * segments, stopping at the first step that fails.
 */
#include "asr/pipeline.h"

#include "worker/runner.h"
#include "lib/file_io.h"

namespace vk {

Result<TranscribeResult> transcribe(const ProgressSink& sink, Jobs& jobs, const AsrRequest& req) {
    auto input = prepare_asr_input(sink, req, "asr", "음성인식 모델이 아닙니다.");
    if (!input) return std::move(input).take_error();

    // No mode is named here, unlike in alignment, and the time range is added only when the
    // request has one.
    std::vector<std::string> args = {"--audio",    path_text(input->wav), "--device", req.device,
                                     "--language", req.language};
    for (auto& a : time_range_args(req)) args.push_back(std::move(a));
    auto result = run_worker(sink, jobs, req.job_id, *input->spec, "asr-progress", args);
    if (!result) return std::move(result).take_error();

    TranscribeResult out;
    auto segments = result->find("segments");
    // A missing "segments" member gives no cues; the run still counts as a success.
    out.cues = segments_to_cues(segments == result->end() ? Json() : *segments);
    auto meta = result->find("meta");
    out.meta = meta == result->end() ? Json() : *meta;
    return out;
}

}  // namespace vk
