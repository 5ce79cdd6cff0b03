#include "video/audio.h"

#include <cstdio>
#include <mutex>

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "platform/files.h"
#include "video/cache_key.h"
#include "video/probe.h"

namespace vk {

namespace {

std::mutex g_audio_lock;

// A file of the cache name counts when it is a file larger than a bare WAV header.
bool usable_wav(const std::filesystem::path& p) {
    if (!exists_as_file(p)) return false;
    auto facts = platform::file_facts(p);
    return facts && facts->size > 44;
}

}  // namespace

std::vector<std::string> audio_extract_args(const std::vector<std::string>& input, std::uint32_t audio_ordinal,
                                            const std::filesystem::path& out) {
    std::vector<std::string> args = {"-v", "error", "-nostdin", "-y"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-map", "0:a:" + std::to_string(audio_ordinal), "-vn", "-ac", "1", "-ar", "16000", "-c:a",
                             "pcm_s16le", "-f", "wav", out.native()});
    return args;
}

Result<std::filesystem::path> extract_audio(const ProgressSink& sink, std::string_view job_id,
                                            const std::filesystem::path& video, std::uint32_t audio_ordinal,
                                            const Settings& settings) {
    auto stamp = read_media_stamp(video);
    if (!stamp) return std::move(stamp).take_error();
    std::uint64_t key = audio_cache_key(path_text(video), *stamp, audio_ordinal);
    auto tmp_dir = media_tmp_dir();
    if (!tmp_dir) return std::move(tmp_dir).take_error();
    const std::filesystem::path& tmp = *tmp_dir;
    std::filesystem::path cache = tmp / ("audio_" + hex16(key) + ".wav");
    // Before the lock: a probe never holds up another extraction.
    if (auto info = probe_media(video, settings); !info) return std::move(info).take_error();

    std::lock_guard lk(g_audio_lock);
    if (usable_wav(cache)) {
        // Marked as just used, so that the clean-up of old files at a start never takes it away
        // from under a running recognition.
        platform::touch_file(cache);
        return cache;
    }
    if (sink) sink("asr-progress", job_id, "오디오 추출 중", std::nullopt);
    auto part = create_part_file(cache);
    if (!part) return err(part.error());
    auto out = run_hidden(resolve_tool("ffmpeg", settings.ffmpeg_path),
                          audio_extract_args(local_input_args(settings, video), audio_ordinal, platform::passed_fd_path(0)),
                          {part->fd()});
    if (!out) return std::move(out).take_error();
    // A run killed by a signal has no exit code and is a failure like any other.
    if (!out->status.success()) return err("오디오 추출 실패: " + trimmed_stderr(out->err));
    if (auto moved = part->publish(cache); !moved) {
        part->keep();  // left for the clean-up of old files, as a file that runs left behind
        return std::move(moved).take_error();
    }
    return cache;
}

}  // namespace vk
