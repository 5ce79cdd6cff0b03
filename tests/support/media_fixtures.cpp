/*
 * Provides media files, FFmpeg wrappers and process helpers for tests that run FFmpeg. Fixtures
 * are made on first use by a shell recipe and kept beside the test program, so later runs find
 * them ready. For tests of stopping a job, a wrapper script and marker files in a shared folder
 * make one chosen run go on until it is killed. Another wrapper replaces FFmpeg's partial output
 * with a link, and a matching check looks at what remains. The wrappers take effect through the
 * saved tool settings.
 */
#include "support/media_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace vk::test {

// The first block starts later than the second, so file order and time order differ. The texts
// also hold a formatting tag and non-ASCII characters.
const char* const kFixtureSrt =
    "1\n00:00:00,600 --> 00:00:00,900\nSecond <i>line</i>\n\n"
    "2\n00:00:00,100 --> 00:00:00,500\n첫 번째 줄\n\n";

// The lines are again out of time order. The first has override tags and a comma in its text,
// which is the last field, so that comma does not separate anything.
const char* const kFixtureAss =
    "[Script Info]\nScriptType: v4.00+\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.20,0:00:00.70,Default,Kim,0,0,0,,{\\i1}こんにちは{\\i0}, world\n"
    "Dialogue: 0,0:00:00.10,0:00:00.40,Default,,0,0,0,,Earlier line\n";

// Inside single quotes the shell treats every character literally except the quote itself. That
// one is written by closing the quotes, adding an escaped quote and opening them again: it's
// becomes 'it'\''s'.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Returns the command's exit code, or -1 when it did not exit normally, for example after a
// signal.
int shell(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

namespace {

// Fixtures live beside the test program; the folder name changes with the recipes.
fs::path fixture_dir() {
    auto exe = platform::executable_path();
    fs::path dir = (exe ? exe->parent_path() : fs::temp_directory_path()) / "media-fixtures-v2";
    fs::create_directories(dir);
    return dir;
}

// Makes a fixture once: the recipe writes into a private folder, and the result is renamed into
// place, so parallel test programs never see half a file.
fs::path make_once(const std::string& name, const std::string& recipe) {
    fs::path dir = fixture_dir();
    fs::path target = dir / name;
    if (fs::exists(target)) return target;
    fs::path work = make_temp_dir("vk-fixture");
    write_file(work / "subs.srt", kFixtureSrt);
    write_file(work / "subs.ass", kFixtureAss);
    write_file(work / "notes.txt", "notes\n");
    // The recipe runs inside the work folder, so it can name subs.srt, subs.ass and notes.txt
    // without a path. The output is called out plus the extension of the fixture, from which
    // FFmpeg chooses the container: two_audio.mkv is made as out.mkv.
    std::string cmd = "cd " + sh_quote(work.string()) + " && /usr/bin/ffmpeg -v error -nostdin -y " + recipe +
                      " out." + fs::path(name).extension().string().substr(1) + " </dev/null";
    int rc = shell(cmd);
    if (rc != 0) {
        ADD_FAILURE() << "fixture recipe failed: " << cmd;
    } else {
        fs::path made = work / ("out" + fs::path(name).extension().string());
        std::error_code ec;
        fs::rename(made, target, ec);
        // A failed rename does not matter if the target exists by now, because another test
        // program has then placed the same fixture.
        if (ec && !fs::exists(target)) ADD_FAILURE() << "cannot place fixture " << target << ": " << ec.message();
    }
    fs::remove_all(work);
    return target;
}

}  // namespace

// Holds one video, two audio and two subtitle streams plus a text attachment. The audio streams
// differ in codec, sample rate and language, and only the first is marked default and titled, so a
// test can tell which one was picked. The static local runs the recipe at most once per process.
const fs::path& two_audio_mkv() {
    static const fs::path p = make_once(
        "two_audio.mkv",
        "-f lavfi -i testsrc=size=96x600:rate=10:duration=1 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
        "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 -i subs.srt -i subs.ass "
        "-map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-c:a:0 flac -c:a:1 pcm_s16le -c:s:0 srt -c:s:1 ass "
        "-metadata:s:a:0 language=jpn -metadata:s:a:0 title=Main -metadata:s:a:1 language=kor "
        "-metadata:s:s:0 language=kor -metadata:s:s:1 language=jpn -disposition:a:0 default -disposition:a:1 0 "
        "-attach notes.txt -metadata:s:t mimetype=text/plain");
    return p;
}

// Carries the SRT cues as mov_text, the subtitle codec for MP4.
const fs::path& mov_text_mp4() {
    static const fs::path p = make_once(
        "mov_text.mp4",
        "-f lavfi -i testsrc=size=160x90:rate=10:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
        "-i subs.srt -map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
        "-c:s mov_text");
    return p;
}

// Has no subtitles, and faststart moves the index to the front, so playback can begin before the
// whole file is read.
const fs::path& playable_mp4() {
    static const fs::path p = make_once(
        "playable.mp4",
        "-f lavfi -i testsrc=size=160x90:rate=10:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
        "-map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart");
    return p;
}

// One frame of 8200 by 8200, about 67 million pixels. In a single colour at one bit per pixel it
// stays cheap to make and small as PNG.
const fs::path& huge_frame_mkv() {
    static const fs::path p =
        make_once("huge_frame.mkv", "-f lavfi -i color=c=black:size=8200x8200:rate=1:duration=1,format=monob "
                                    "-frames:v 1 -c:v png");
    return p;
}

// Without the end marker a player treats the playlist as live and keeps asking for more segments;
// with it, the one segment is the whole stream.
void write_hls_playlist(const fs::path& file, const std::string& segment, bool live) {
    write_file(file, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" +
                         segment + "\n" + (live ? "" : "#EXT-X-ENDLIST\n"));
}

// Names are written unquoted, so they must not contain spaces or quotes.
void write_concat_script(const fs::path& file, const std::vector<std::string>& names) {
    std::string text = "ffconcat version 1.0\n";
    for (const auto& n : names) text += "file " + n + "\n";
    write_file(file, text);
}

namespace {

// The processes whose parent is this one.
std::vector<std::uint32_t> own_children() {
    std::vector<std::uint32_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only folders named by digits alone are processes; the other entries of /proc are passed
        // over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The parent's id is the second field after the command name, which is in parentheses and may
        // hold anything.
        std::string stat = read_file(it->path() / "stat");
        // Searching for the last parenthesis copes with names that contain one: in "12 (a) b) S 7"
        // the rest is " S 7", so the state is S and the parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == ::getpid()) out.push_back(static_cast<std::uint32_t>(std::stoul(name)));
    }
    return out;
}

}  // namespace

// Runs the work on a second thread and waits for it up to the bound. Past the bound it records a
// failure, then kills this process's children every 200 ms until the work returns, which also
// catches children started between two passes. An exception leaving run would end the test
// program, since it is thrown on a bare thread.
void ends_within(std::chrono::seconds bound, const std::string& what, const std::function<void()>& run) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker([&] {
        run();
        // The flag is set under the mutex, so the waiting thread cannot miss the change between
        // its check and its sleep.
        std::lock_guard lk(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, bound, [&] { return done; })) {
        ADD_FAILURE() << what << " had not ended after " << bound.count() << " s";
        while (!cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return done; }))
            for (auto pid : own_children()) platform::kill_process_tree(pid);
    }
    lk.unlock();
    worker.join();
}

// Gives a test its own copy to change or delete, leaving the shared fixture as it was.
fs::path copy_fixture(const fs::path& fixture, const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    fs::path to = dir / name;
    fs::copy_file(fixture, to, fs::copy_options::overwrite_existing);
    return to;
}

Json ffprobe_json(const fs::path& file) {
    // Each call gets its own temporary folder, so parallel probes cannot overwrite each other's
    // output.
    fs::path out = make_temp_dir("vk-probe") / "probe.json";
    shell("/usr/bin/ffprobe -v error -print_format json -show_format -show_streams -i " + sh_quote(file.string()) +
          " >" + sh_quote(out.string()));
    Json j = Json::parse(read_file(out));
    fs::remove_all(out.parent_path());
    return j;
}

// Both paths are replaced, and passing nullopt clears one. The other settings are loaded first and
// saved back as they were.
void save_tool_settings(const std::optional<std::string>& ffmpeg, const std::optional<std::string>& ffprobe) {
    Settings s = load_settings();
    s.ffmpeg_path = ffmpeg;
    s.ffprobe_path = ffprobe;
    auto st = save_settings(s);
    ASSERT_TRUE(st.ok()) << st.error();
}

}  // namespace vk::test

#include <algorithm>
#include <chrono>
#include <thread>

#include "lib/jobs.h"
#include "platform/process.h"

namespace vk::test {

std::uint32_t wait_for_job(Jobs& jobs, const std::string& key) {
    // No time limit: FFmpeg may take long to start on a busy machine; the suite's own limit ends a
    // job that never registers.
    for (;;) {
        if (auto pid = jobs.get(key)) return *pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Moving the hold file is the claim: one run succeeds and loops its input endlessly at normal
// speed, while later runs find no file and start FFmpeg plainly. exec keeps the process id, so the
// id of the script is also that of FFmpeg.
fs::path holding_ffmpeg(const fs::path& dir) {
    fs::path script = dir / "holding-ffmpeg";
    write_script(script, "#!/bin/sh\nif mv " + sh_quote((dir / "hold").string()) + " " +
                             sh_quote((dir / "hold.taken").string()) +
                             " 2>/dev/null; then exec /usr/bin/ffmpeg -re -stream_loop -1 \"$@\"; fi\n"
                             "exec /usr/bin/ffmpeg \"$@\"\n");
    return script;
}

void hold_next_ffmpeg_run(const fs::path& dir) { write_file(dir / "hold", ""); }

void wait_for_held_run(const fs::path& dir) {
    // A generous bound only so that a broken build cannot hang the suite.
    for (int i = 0; i < 12000 && fs::exists(dir / "hold"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(fs::exists(dir / "hold")) << "no FFmpeg run took the hold";
}

// Starts run on a second thread, waits until its FFmpeg is registered and has taken the hold, then
// kills it and returns what run reported. The hold must be placed before the start, or the run
// would pass through unheld. The callback, if given, acts while FFmpeg is surely past the claim.
CommandResult stop_held_run(Jobs& jobs, const fs::path& dir, const std::string& job, bool cancel,
                            const std::function<CommandResult()>& run, const std::function<void()>& while_running) {
    hold_next_ffmpeg_run(dir);
    std::optional<CommandResult> result;
    std::thread worker([&] { result = run(); });
    std::uint32_t pid = wait_for_job(jobs, job);
    wait_for_held_run(dir);
    if (while_running) while_running();
    if (cancel) {
        // Taken before the kill, so the job is already gone from the list when the process ends.
        EXPECT_TRUE(jobs.take(job).has_value()) << job;
    }
    platform::kill_process_tree(pid);
    worker.join();
    // The worker wrote the result, and the join makes it visible here without a lock.
    return *result;
}

// The script runs FFmpeg first and passes on its exit code if it fails. Then each matching partial
// file is replaced by a link to victim. The star stands outside the quotes so that the shell
// expands it: for out.mkv the pattern is 'folder/out.'*.part.mkv.
void use_part_swapping_ffmpeg(const fs::path& dir, const fs::path& target, const fs::path& victim) {
    const std::string parts =
        sh_quote((target.parent_path() / target.stem()).string() + ".") + "*.part" + target.extension().string();
    write_script(dir / "swapping-ffmpeg", "#!/bin/sh\n/usr/bin/ffmpeg \"$@\" || exit\nfor part in " + parts +
                                              "; do rm \"$part\" && ln -s " + sh_quote(victim.string()) +
                                              " \"$part\"; done\n");
    save_tool_settings((dir / "swapping-ffmpeg").string(), std::nullopt);
}

void expect_part_swapped_for_a_link(const fs::path& target) {
    auto names = entries_of(target.parent_path());
    ASSERT_EQ(names.size(), 2u);
    const std::string part = names[0] == target.filename().string() ? names[1] : names[0];
    const std::string stem = target.stem().string(), ending = ".part" + target.extension().string();
    // The name is the stem, a dot, 16 characters and the ending. For out.mkv that is 3 + 1 + 16 +
    // 9 = 29.
    EXPECT_EQ(part.size(), stem.size() + 1 + 16 + ending.size()) << part;
    EXPECT_EQ(part.rfind(stem + ".", 0), 0u) << part;
    EXPECT_TRUE(part.ends_with(ending)) << part;
    EXPECT_TRUE(fs::is_symlink(target.parent_path() / part)) << part;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting lets tests compare the names with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vk::test
