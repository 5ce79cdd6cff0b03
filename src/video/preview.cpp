/*
 * Answers with a file the page can play, trying the cheapest way first: the video itself, then a
 * proxy made earlier for the same path, size and write time, then a new FFmpeg encode. A
 * process-wide lock covers all three steps. The encode reports its progress through the sink under
 * the caller's job id.
 */
#include "video/preview.h"

#include <cstdio>
#include <mutex>

#include "ffmpeg/tools.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/os_error.h"
#include "video/cache_key.h"
#include "video/probe.h"

namespace vk {

// Entries are lower case and compared exactly, so the extension is lowered before the lookup.
const std::vector<std::string> PLAYABLE_EXTENSIONS = {"mp4", "m4v", "mov", "webm"};
const std::vector<std::string> PLAYABLE_VIDEO_CODECS = {"h264", "vp8", "vp9", "av1"};
const std::vector<std::string> PLAYABLE_AUDIO_CODECS = {"aac", "mp3", "opus", "vorbis"};

namespace {

// Held through a whole encode, so a second request for the same video waits and then finds the
// finished proxy.
std::mutex g_preview_lock;

bool listed(const std::vector<std::string>& list, std::string_view v) {
    for (const auto& x : list)
        if (x == v) return true;
    return false;
}

// Only the first video and the first audio stream count. H.264 without sound passes; H.264 with
// AC-3 first and AAC second does not.
bool playable_as_is(const VideoInfo& info) {
    const StreamInfo* video = nullptr;
    const StreamInfo* audio = nullptr;
    for (const auto& s : info.streams) {
        if (!video && s.kind == "video") video = &s;
        if (!audio && s.kind == "audio") audio = &s;
    }
    if (!video || !listed(PLAYABLE_VIDEO_CODECS, video->codec)) return false;
    return !audio || listed(PLAYABLE_AUDIO_CODECS, audio->codec);
}

}  // namespace

std::string preview_result_json(const PreviewResult& r) {
    OJson o = OJson::object();
    o["path"] = r.path;
    o["proxy"] = r.proxy;
    return to_json_text(o);
}

std::vector<std::string> preview_args(std::vector<std::string> input) {
    // The "?" lets a video without sound through. The height is capped at 540 and -2 picks an even
    // width in proportion, as yuv420p needs: 1920x1080 becomes 960x540, and 640x360 stays. The
    // inner quotes keep the comma of min() from ending the filter. With faststart the index comes
    // first, so playback can begin before the whole file is read.
    input.insert(input.end(), {"-map", "0:v:0",   "-map", "0:a:0?", "-vf",      "scale=-2:'min(540,ih)'",
                               "-c:v", "libx264", "-preset", "veryfast", "-crf", "27", "-pix_fmt", "yuv420p",
                               "-c:a", "aac",     "-b:a", "128k",   "-sn",      "-movflags", "+faststart"});
    return input;
}

Result<PreviewResult> make_preview(const ProgressSink& sink, Jobs& jobs, std::string_view job_id,
                                   std::string_view video_path) {
    auto checked = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!checked) return std::move(checked).take_error();
    const std::filesystem::path& video = *checked;

    // Taken after the path check, so a bad path is answered without waiting for a running encode.
    std::lock_guard lk(g_preview_lock);
    Settings settings = load_settings();

    if (listed(PLAYABLE_EXTENSIONS, to_lower(file_extension(video)))) {
        auto info = probe_media(video, settings);
        // Another failure only sends the video down the proxy's road; a refused file ends here, so
        // that no proxy found under its name is answered for it.
        if (!info && info.error() == REFERS_TO_OTHER_FILES_TEXT) return std::move(info).take_error();
        if (info) {
            if (auto size = check_frame_size(*info); !size) return std::move(size).take_error();
            if (playable_as_is(*info)) return PreviewResult{std::string(video_path), false};
        }
    }

    auto stamp = read_media_stamp(video);
    if (!stamp) return std::move(stamp).take_error();
    std::uint64_t key = preview_cache_key(path_text(video), *stamp);
    auto tmp_dir = media_tmp_dir();
    if (!tmp_dir) return std::move(tmp_dir).take_error();
    const std::filesystem::path& tmp = *tmp_dir;
    std::filesystem::path proxy = tmp / ("preview_" + hex16(key) + ".mp4");
    if (exists_as_file(proxy)) return PreviewResult{path_text(proxy), true};

    // The first probe was skipped for an extension such as mkv, or may have failed. Here a failure
    // is final, because the encode needs the frame size check and the duration.
    auto info = probe_media(video, settings);
    if (!info) return std::move(info).take_error();
    if (auto size = check_frame_size(*info); !size) return std::move(size).take_error();

    std::string job(job_id);
    FfmpegJob run;
    run.job_id = job;
    run.args = preview_args(local_input_args(settings, video));
    run.format = "mp4";
    run.output = proxy;
    run.duration_sec = info->duration_sec;
    // Capturing by reference works because the job runs to its end before these locals go away.
    run.on_percent = [&](double pct) {
        if (sink) sink("preview-progress", job, "미리보기 영상 생성 중", pct);
    };
    if (auto st = run_ffmpeg_job(settings, jobs, run); !st) return std::move(st).take_error();
    return PreviewResult{path_text(proxy), true};
}

}  // namespace vk
