/*
 * Gives cues with known text new times: the cues go into a temporary segment file, the worker
 * reads it beside the extracted audio, and the answer becomes cues again. The request check and
 * the audio extraction come first, so a refused request writes no segment file. The job id names
 * both the file and the registered run.
 */
#include "asr/align.h"

#include "worker/runner.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "lib/text.h"

namespace vk {

std::string align_segment_file_name(std::string_view job_id) { return "align_" + file_name_part(job_id) + ".json"; }

// Times go from whole milliseconds to seconds, so 1500 is written as 1.5. A cue without a speaker
// gets an explicit null.
std::string align_segments_json(const std::vector<Cue>& cues) {
    OJson arr = OJson::array();
    for (const auto& c : cues) {
        OJson o = OJson::object();
        o["end"] = static_cast<double>(c.end_ms) / 1000.0;
        o["speaker"] = c.speaker ? OJson(*c.speaker) : OJson(nullptr);
        o["start"] = static_cast<double>(c.start_ms) / 1000.0;
        o["text"] = c.text;
        arr.push_back(std::move(o));
    }
    return to_json_text(arr);
}

Result<TranscribeResult> align_cues(const ProgressSink& sink, Jobs& jobs, const AsrRequest& req,
                                    const std::vector<Cue>& cues) {
    auto input = prepare_asr_input(sink, req, "aligner", "정렬 모델이 아닙니다.");
    if (!input) return std::move(input).take_error();

    auto segment_file = write_work_file(data_dir() / "tmp", align_segment_file_name(req.job_id), align_segments_json(cues));
    if (!segment_file) return std::move(segment_file).take_error();

    std::vector<std::string> args = {"--mode",  "align",     "--segments", path_text(segment_file->path()),
                                     "--audio", path_text(input->wav), "--device", req.device,
                                     "--language", req.language};
    for (auto& a : time_range_args(req)) args.push_back(std::move(a));
    auto result = run_worker(sink, jobs, req.job_id, *input->spec, "asr-progress", args);
    // Removed before the result is looked at, so a failed run drops its segment file too.
    segment_file->remove();
    if (!result) return std::move(result).take_error();

    // The aligner answers one segment per input cue, in order: each segment carries its own cue's
    // translation before blank segments are dropped and the list is sorted.
    std::vector<std::optional<std::string>> translations;
    translations.reserve(cues.size());
    // Cues without a translation take a slot as well; leaving them out would shift every later
    // translation onto the wrong segment.
    for (const auto& c : cues) translations.push_back(c.translation);

    TranscribeResult out;
    auto segments = result->find("segments");
    // An answer without "segments" becomes a null value, which converts to an empty cue list, not
    // an error.
    out.cues = segments_to_cues(segments == result->end() ? Json() : *segments, translations);
    auto meta = result->find("meta");
    out.meta = meta == result->end() ? Json() : *meta;
    return out;
}

}  // namespace vk
