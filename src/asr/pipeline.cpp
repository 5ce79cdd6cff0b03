#include "asr/pipeline.h"

#include "worker/runner.h"
#include "lib/paths.h"
#include "lib/settings.h"
#include "video/audio.h"

namespace vk {

Result<TranscribeResult> transcribe(const ProgressSink& sink, Jobs& jobs, const AsrRequest& req) {
    auto spec = validate_asr_request(req);
    if (!spec) return std::move(spec).take_error();
    if ((*spec)->role != "asr") return err("음성인식 모델이 아닙니다.");
    Settings settings = load_settings();
    auto video = check_input_file(req.video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    auto wav = extract_audio(sink, req.job_id, *video, req.audio_ordinal.value_or(0), settings);
    if (!wav) return std::move(wav).take_error();

    std::vector<std::string> args = {"--audio", path_text(*wav), "--device", req.device, "--language", req.language};
    for (auto& a : time_range_args(req)) args.push_back(std::move(a));
    auto result = run_worker(sink, jobs, req.job_id, **spec, "asr-progress", args);
    if (!result) return std::move(result).take_error();

    TranscribeResult out;
    auto segments = result->find("segments");
    out.cues = segments_to_cues(segments == result->end() ? Json() : *segments);
    auto meta = result->find("meta");
    out.meta = meta == result->end() ? Json() : *meta;
    return out;
}

}  // namespace vk
