#include "video/burn.h"

#include <mutex>
#include <set>

#include "ffmpeg/tools.h"
#include "lib/path_parts.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/temp_files.h"
#include "lib/text.h"
#include "platform/fonts.h"
#include "platform/system.h"
#include "subtitle/writer.h"
#include "video/cache_key.h"
#include "video/probe.h"

namespace vk {

namespace {

constexpr const char* kOutputRefused = "출력 경로는 원본과 다른 절대 경로의 .mp4 / .mkv 여야 합니다.";
constexpr const char* kOutputBusy = "같은 출력 파일로 자막 합성이 이미 진행 중입니다.";

// The outputs that running burns write, each by its folder's identity (device and inode, so that a
// link to the folder names the same one) and its exact name (names that differ in letter case are
// two files here). A second burn to the same output is refused while the first one runs.
class OutputClaim {
public:
    explicit OutputClaim(const std::filesystem::path& output) {
        const std::string name = output.filename().native();
        // Named, not a temporary: the parts below are views into its text.
        const std::filesystem::path folder = output.parent_path();
        if (auto id = file_identity(folder)) key_ = *id;
        else  // no such folder: the burn fails before it writes anything
            for (auto c : path_parts(folder.native())) key_ += "/" + std::string(c);
        key_ += "/" + name;
        std::lock_guard lk(mutex());
        held_ = claimed().insert(key_).second;
    }
    ~OutputClaim() {
        if (!held_) return;
        std::lock_guard lk(mutex());
        claimed().erase(key_);
    }
    OutputClaim(const OutputClaim&) = delete;
    OutputClaim& operator=(const OutputClaim&) = delete;
    bool held() const { return held_; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& claimed() {
        static std::set<std::string> s;
        return s;
    }
    std::string key_;
    bool held_ = false;
};

}  // namespace

bool same_path_text(std::string_view a, std::string_view b) { return path_parts(a) == path_parts(b); }

std::vector<std::string> burn_args(std::vector<std::string> input, std::string_view ass_file_name,
                                   std::string_view container) {
    std::vector<std::string> a = std::move(input);
    a.insert(a.end(), {"-map", "0:v:0", "-map", "0:a?", "-vf", "ass=" + std::string(ass_file_name), "-c:v", "libx264",
                       "-preset", "medium", "-crf", "20", "-pix_fmt", "yuv420p"});
    if (container == "mp4") a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
    else a.insert(a.end(), {"-c:a", "copy"});
    a.insert(a.end(), {"-sn", "-dn"});
    return a;
}

Status burn_subtitles(const ProgressSink& sink, Jobs& jobs, std::string_view job_id, std::string_view video_path,
                      const std::vector<Cue>& cues, std::string_view mode, std::string_view output) {
    auto checked = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!checked) return std::move(checked).take_error();
    const std::filesystem::path& video = *checked;

    std::filesystem::path out{std::string(output)};
    std::string container = to_lower(file_extension(out));
    if (!platform::is_absolute_path(output) || (container != "mp4" && container != "mkv") ||
        same_path_text(output, video_path))
        return err(kOutputRefused);
    // Nor may the output be the video itself under another name.
    if (same_file(out, video)) return err(kOutputRefused);
    OutputClaim claim(out);
    if (!claim.held()) return err(kOutputBusy);

    Settings settings = load_settings();
    auto info = probe_media(video, settings);
    if (!info) return std::move(info).take_error();
    if (auto size = check_frame_size(*info); !size) return std::move(size).take_error();
    auto ass = write_subtitles(cues, mode, "ass");
    if (!ass) return std::move(ass).take_error();

    auto tmp_dir = media_tmp_dir();
    if (!tmp_dir) return std::move(tmp_dir).take_error();
    const std::filesystem::path& tmp = *tmp_dir;
    // A subtitle file of its own for every run, so that parallel burns never share one. Its name goes
    // into FFmpeg's filter text, so it holds only letters, digits, "_" and ".".
    auto ass_file = write_work_file(tmp, "burn_sub.ass", *ass);
    if (!ass_file) return std::move(ass_file).take_error();
    const std::string ass_name = ass_file->path().filename().native();
    const std::filesystem::path fonts = tmp / "fonts.conf";

    std::string job(job_id);
    FfmpegJob run;
    run.job_id = job;
    run.args = burn_args(local_input_args(settings, video), ass_name, container);
    run.format = container == "mp4" ? "mp4" : "matroska";
    run.output = out;
    run.working_dir = tmp;
    run.duration_sec = info->duration_sec;
    run.on_percent = [&](double pct) {
        if (sink) sink("burn-progress", job, "자막 합성 중", pct);
    };
    if (keep_file(fonts, platform::subtitle_font_config())) run.env = platform::font_config_environment(fonts);
    run.save_error = "출력 파일 저장 실패: ";
    return run_ffmpeg_job(settings, jobs, run);
}

}  // namespace vk
