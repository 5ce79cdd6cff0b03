#include "asr/align.h"

#include "lib/text.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "worker/runner.h"
#include "lib/paths.h"
#include "lib/text.h"
#include "lib/settings.h"
#include "platform/os_error.h"
#include "video/audio.h"

namespace vk {

std::string align_segment_file_name(std::string_view job_id) { return "align_" + file_name_part(job_id) + ".json"; }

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
    auto spec = validate_asr_request(req);
    if (!spec) return std::move(spec).take_error();
    if ((*spec)->role != "aligner") return err("정렬 모델이 아닙니다.");
    Settings settings = load_settings();
    auto video = check_input_file(req.video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    auto wav = extract_audio(sink, req.job_id, *video, req.audio_ordinal.value_or(0), settings);
    if (!wav) return std::move(wav).take_error();

    fs::path segment_file = data_dir() / "tmp" / align_segment_file_name(req.job_id);
    if (auto st = write_file_in_place(segment_file, align_segments_json(cues)); !st) return std::move(st).take_error();

    std::vector<std::string> args = {"--mode",  "align",     "--segments", path_text(segment_file),
                                     "--audio", path_text(*wav), "--device", req.device,
                                     "--language", req.language};
    for (auto& a : time_range_args(req)) args.push_back(std::move(a));
    auto result = run_worker(sink, jobs, req.job_id, **spec, "asr-progress", args);
    std::error_code ec;
    fs::remove(segment_file, ec);
    if (!result) return std::move(result).take_error();

    // The aligner answers one segment per input cue, in order: each segment carries its own cue's
    // translation before blank segments are dropped and the list is sorted.
    std::vector<std::optional<std::string>> translations;
    translations.reserve(cues.size());
    for (const auto& c : cues) translations.push_back(c.translation);

    TranscribeResult out;
    auto segments = result->find("segments");
    out.cues = segments_to_cues(segments == result->end() ? Json() : *segments, translations);
    auto meta = result->find("meta");
    out.meta = meta == result->end() ? Json() : *meta;
    return out;
}

}  // namespace vk
