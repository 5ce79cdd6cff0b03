#pragma once
// Small media files made once with the real FFmpeg (kept beside the test program and shared by its
// runs), plus helpers for tests that run FFmpeg and ffprobe.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/json.h"
#include "lib/settings.h"

namespace vk::test {

namespace fs = std::filesystem;

// 1 s, 96x600 H.264; audio 0: FLAC 44.1 kHz (jpn, title "Main", default), audio 1: PCM 48 kHz (kor)
// (codecs without priming, so that the subtitle times stay exactly as written);
// subtitle 3: subrip (kor), subtitle 4: ASS (jpn); stream 5: an attachment.
const fs::path& two_audio_mkv();
// 1 s, 160x90 H.264 + AAC + a mov_text stream (index 2).
const fs::path& mov_text_mp4();
// 1 s, 160x90 H.264 + AAC: playable in the web view as it is.
const fs::path& playable_mp4();

// One 8200x8200 frame (a PNG of one bit per pixel): beyond the largest frame that previews and
// burn-in decode, yet quick to make.
const fs::path& huge_frame_mkv();

// Files that FFmpeg reads as lists of other files, whatever they are called: an HLS playlist of one
// segment (without its end tag it is a live playlist, which FFmpeg keeps reloading for new
// segments), and a concatenation script of relative names.
void write_hls_playlist(const fs::path& file, const std::string& segment, bool live = false);
void write_concat_script(const fs::path& file, const std::vector<std::string>& names);

// Runs `run` on a thread of its own. When it has not ended within `bound` the test fails, naming
// `what`, and this process's children are killed until it ends.
void ends_within(std::chrono::seconds bound, const std::string& what, const std::function<void()>& run);

// The cues of the subrip and ASS streams as written into the fixtures.
extern const char* const kFixtureSrt;
extern const char* const kFixtureAss;

// Copies a fixture into a folder (the copy gets a fresh modification time).
fs::path copy_fixture(const fs::path& fixture, const fs::path& dir, const std::string& name);

// ffprobe's JSON answer for a file, read by the test itself.
Json ffprobe_json(const fs::path& file);

// Runs a command line through the shell and answers its exit code (test set-up only).
int shell(const std::string& command);

// Saves settings with the given tool overrides into the current installation.
void save_tool_settings(const std::optional<std::string>& ffmpeg, const std::optional<std::string>& ffprobe);

// Quotes a text for the shell.
std::string sh_quote(const std::string& s);

}  // namespace vk::test

namespace vk {
class Jobs;
}

namespace vk::test {

// Waits until a job key is registered and answers its process id (0 when it never appears).
std::uint32_t wait_for_job(Jobs& jobs, const std::string& key);

// An FFmpeg (a script in `dir`) that runs the real one; a run that starts after
// hold_next_ffmpeg_run(dir) loops its input without end at the input's own pace instead, so that it
// is certain to be still going until it is killed.
fs::path holding_ffmpeg(const fs::path& dir);
void hold_next_ffmpeg_run(const fs::path& dir);
// Waits until a run has taken the hold: from then on it goes on until it is killed.
void wait_for_held_run(const fs::path& dir);

// Runs `run` (a command whose FFmpeg is holding_ffmpeg(dir)) on a thread of its own with its FFmpeg
// run held, calls `while_running` once that run is under way, then ends it as job cancellation does
// (the key taken first, then the kill) or, without `cancel`, by the kill alone; answers what `run`
// answered.
CommandResult stop_held_run(Jobs& jobs, const fs::path& dir, const std::string& job, bool cancel,
                            const std::function<CommandResult()>& run,
                            const std::function<void()>& while_running = nullptr);

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> entries_of(const fs::path& dir);

// An FFmpeg (a script in `dir`, set in the settings) that runs the real one and then does what
// another account that may write into the output's folder could: it replaces each part file there
// ("{target's stem}.{random}.part.{extension}") with a link to `victim`.
void use_part_swapping_ffmpeg(const fs::path& dir, const fs::path& target, const fs::path& victim);

// The target's folder holds the target and the link that took the place of its part file, nothing else.
void expect_part_swapped_for_a_link(const fs::path& target);

}  // namespace vk::test
