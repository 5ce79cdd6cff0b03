// Locating FFmpeg and running it: the tool lookup, whole-output runs and progress runs.
#include <gtest/gtest.h>

#include <cmath>

#include "ffmpeg/tools.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// Checks how FFmpeg and ffprobe are located, started and read, and which input formats are let
// through. Shell scripts written into the test folder stand in for the programs where exact
// output, arguments or exit codes matter, and a few tests run the real ones. A script is chosen
// through the path in Settings, run_ffmpeg starts it, and its output comes back as percentages or
// an error text. The plain tests feed strings straight to the parsers behind this. The format
// tests cover a refusal list, the whitelist built from the probe's own listing, and the error text
// of a refused input.
class ToolsTest : public InstallTest {};

TEST_F(ToolsTest, ResolveToolFollowsTheLookupOrder) {
    // Nothing local: the bare names, without any suffix.
    EXPECT_EQ(resolve_tool("ffmpeg", std::nullopt), fs::path("ffmpeg"));
    // An empty setting counts as no setting, so the lookup goes on to the bare name.
    EXPECT_EQ(resolve_tool("ffprobe", std::string()), fs::path("ffprobe"));
    // A setting is returned unchanged, even when it names nothing.
    EXPECT_EQ(resolve_tool("ffmpeg", std::string("/nowhere/ffmpeg")), fs::path("/nowhere/ffmpeg"));

    // A folder named like the program in ffmpeg/bin is skipped; the file in ffmpeg is taken.
    fs::create_directories(root / "ffmpeg" / "bin" / "ffmpeg");
    // Only a regular file counts as a match, so the folder just made changes nothing.
    EXPECT_EQ(resolve_tool("ffmpeg", std::nullopt), fs::path("ffmpeg"));
    write_script(root / "ffmpeg" / "ffmpeg", "#!/bin/sh\n");
    EXPECT_EQ(resolve_tool("ffmpeg", std::nullopt), root / "ffmpeg" / "ffmpeg");
    // Each tool is looked up under its own name; finding ffmpeg in a folder does not make ffprobe
    // resolve there.
    EXPECT_EQ(resolve_tool("ffprobe", std::nullopt), fs::path("ffprobe"));
}

// Candidates are added from the lowest rank to the highest: the root folder, then ffmpeg, then
// ffmpeg/bin. Each check expects the highest one present.
TEST_F(ToolsTest, ResolveToolPrefersTheInstalledBinFolder) {
    write_script(root / "ffprobe", "#!/bin/sh\n");
    write_script(root / "ffmpeg" / "ffprobe", "#!/bin/sh\n");
    EXPECT_EQ(resolve_tool("ffprobe", std::string()), root / "ffmpeg" / "ffprobe");
    write_script(root / "ffmpeg" / "bin" / "ffprobe", "#!/bin/sh\n");
    EXPECT_EQ(resolve_tool("ffprobe", std::nullopt), root / "ffmpeg" / "bin" / "ffprobe");
}

// A non-zero exit code is a result for the caller to judge. Only a program that could not be
// started gives an error.
TEST_F(ToolsTest, RunHiddenHandsBackAnyExitCodeAndBothOutputs) {
    fs::path script = root / "tool.sh";
    write_script(script, "#!/bin/sh\necho out-$1\necho err-$2 >&2\nexit 1\n");
    // The second argument must arrive whole. Split at the space, $2 would be just b and the
    // standard error check would fail.
    auto r = run_hidden(script, {"a", "b c"});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->status.code.has_value());
    EXPECT_EQ(*r->status.code, 1);
    EXPECT_EQ(r->out, "out-a\n");
    EXPECT_EQ(r->err, "err-b c\n");

    auto missing = run_hidden(root / "missing-tool", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), (root / "missing-tool").string() + " 실행 실패: No such file or directory (os error 2)");
}

// Despite its name, out_time_ms counts microseconds, so 30000000 is 30 s, or 50 percent of 60 s.
// Results are held between 0 and 100: 90 s of 60 gives 100, and a negative time gives 0.
TEST(ProgressLine, PercentagesFollowTheOutputTime) {
    struct Case {
        const char* line;
        double duration;
        // Empty when the line carries no usable time, which differs from a real 0 percent.
        std::optional<double> pct;
    };
    // A zero, negative or NaN duration acts like 0.001 s, which avoids dividing by it: 500 of 1000
    // microseconds gives 50.
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{
             {"out_time_ms=N/A", 60, std::nullopt},
             {"out_time_ms=-5000", 60, 0.0},
             {"out_time_ms=30000000", 60, 50.0},
             {"out_time_ms=  30000000 ", 60, 50.0},
             {"out_time_ms=90000000", 60, 100.0},
             {"out_time_ms=500", 0, 50.0},
             {"out_time_ms=500", -3, 50.0},
             {"out_time_ms=500", nan, 50.0},
             {"out_time_ms=1.5e6", 3, 50.0},
             {"out_time=00:00:01.000000", 60, std::nullopt},
             {"progress=continue", 60, std::nullopt},
             {"out_time_ms=", 60, std::nullopt},
         }) {
        EXPECT_EQ(progress_percent(c.line, c.duration), c.pct) << c.line;
    }
}

// The whole string must be a number. Surrounding spaces are refused here, although
// progress_percent accepts a padded value.
TEST(DecimalNumbers, OnlyPlainDecimalFormsRead) {
    EXPECT_EQ(parse_decimal_f64("12.345000"), 12.345);
    EXPECT_EQ(parse_decimal_f64("+3"), 3.0);
    EXPECT_EQ(parse_decimal_f64("-0.5e1"), -5.0);
    EXPECT_EQ(parse_decimal_f64(".5"), 0.5);
    EXPECT_EQ(parse_decimal_f64("5."), 5.0);
    // A number too large for a double reads as infinity, while the words inf and nan are refused.
    EXPECT_EQ(parse_decimal_f64("1e999"), HUGE_VAL);
    for (const char* bad : {"", " 1", "1 ", "N/A", "inf", "nan", "1e", ".", "+", "0x10", "1/2", "1,5"})
        EXPECT_FALSE(parse_decimal_f64(bad).has_value()) << bad;
}

// A stand-in for FFmpeg that prints what the test wants and records its arguments.
struct FakeFfmpeg {
    fs::path script;
    // Holds one argument per line. The script appends to it, so a second run adds to the first
    // unless the file is removed.
    fs::path args_file;
};

// Builds a script that records its arguments and working folder before it runs the body, so both
// are known even when the body fails. The body decides the output and the exit code.
FakeFfmpeg fake_ffmpeg(const fs::path& dir, const std::string& body) {
    FakeFfmpeg f{dir / "fake-ffmpeg", dir / "args.txt"};
    write_script(f.script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> " + sh_quote(f.args_file.string()) +
                               "; done\npwd > " + sh_quote((dir / "cwd.txt").string()) + "\n" + body);
    return f;
}

TEST_F(ToolsTest, RunFfmpegReportsProgressAndThePidOnce) {
    auto fake = fake_ffmpeg(root, "printf 'out_time_ms=N/A\\r\\nout_time_ms=1000000\\nbitrate=1\\nout_time_ms=3000000\\n"
                                  "out_time_ms=9000000\\nprogress=end\\n'\n");
    Settings s;
    s.ffmpeg_path = fake.script.string();
    fs::path work = root / "work";
    fs::create_directories(work);
    std::vector<std::uint32_t> pids;
    std::vector<double> pcts;
    auto st = run_ffmpeg(
        s, {"-i", "in put.mkv", "out.mp4"}, work, true, 4.0, [&](std::uint32_t pid) { pids.push_back(pid); },
        [&](double p) { pcts.push_back(p); });
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_GT(pids.at(0), 1u);
    // With a duration of 4 s, 1000000 gives 25, 3000000 gives 75 and 9000000 is capped from 225 to
    // 100. The N/A, bitrate and progress lines report nothing, and the carriage return after N/A
    // does no harm.
    EXPECT_EQ(pcts, (std::vector<double>{25.0, 75.0, 100.0}));
    // The fixed options stand before the caller's, and the file name with a space stays one
    // argument.
    EXPECT_EQ(read_file(fake.args_file),
              "-v\nerror\n-nostdin\n-y\n-progress\npipe:1\n-nostats\n-i\nin put.mkv\nout.mp4\n");
    // The expected path is made canonical because pwd may print the folder with its links
    // resolved.
    EXPECT_EQ(read_file(root / "cwd.txt"), fs::canonical(work).string() + "\n");

    // Progress off: the output is still read to its end, and no percentage is reported.
    pcts.clear();
    // The script still prints its progress lines, so the silence comes from the switch being off.
    // The null pid callback shows that it may be left out.
    st = run_ffmpeg(s, {}, std::nullopt, false, 4.0, nullptr, [&](double p) { pcts.push_back(p); });
    EXPECT_TRUE(st.ok());
    EXPECT_TRUE(pcts.empty());
}

TEST_F(ToolsTest, RunFfmpegFailuresCarryTheTailOfStandardError) {
    struct Case {
        std::string body;
        std::string expected;
    };
    std::string long_err(700, 'x');
    // Each of the three syllables takes three bytes, so the text grows to 706 bytes. Its last 600
    // are all x, and the Korean head falls in the part that is dropped.
    long_err.replace(0, 3, "가나다");
    std::string tail = long_err.substr(long_err.size() - 600);
    // Surrounding blanks are trimmed from the message. Output that is empty or not valid UTF-8
    // leaves nothing after the prefix, but the run still counts as failed.
    for (const Case& c : std::vector<Case>{
             {"printf '   Conversion failed!\\n' >&2\nexit 1\n", "ffmpeg 실패: Conversion failed!"},
             {"printf '%s' '" + long_err + "' >&2\nexit 3\n", "ffmpeg 실패: " + tail},
             {"exit 1\n", "ffmpeg 실패: "},
             {"printf 'bad \\377 bytes' >&2\nexit 1\n", "ffmpeg 실패: "},
             // Killed by a signal: there is no exit code, and that is a failure too.
             {"echo dying >&2\nkill -9 $$\n", "ffmpeg 실패: dying"},
         }) {
        fs::remove(root / "args.txt");
        auto fake = fake_ffmpeg(root, c.body);
        Settings s;
        s.ffmpeg_path = fake.script.string();
        auto st = run_ffmpeg(s, {}, std::nullopt, true, 1.0, nullptr, nullptr);
        ASSERT_FALSE(st.ok()) << c.body;
        EXPECT_EQ(st.error(), c.expected) << c.body;
    }
}

TEST_F(ToolsTest, RunFfmpegStartFailureNamesFfmpegAndCallsNoCallback) {
    Settings s;
    s.ffmpeg_path = (root / "no-such-ffmpeg").string();
    int pid_calls = 0;
    auto st = run_ffmpeg(s, {}, std::nullopt, true, 1.0, [&](std::uint32_t) { ++pid_calls; }, nullptr);
    ASSERT_FALSE(st.ok());
    // The message says plain ffmpeg instead of the configured path, unlike run_hidden, which names
    // the path it was given.
    EXPECT_EQ(st.error(), "ffmpeg 실행 실패: No such file or directory (os error 2)");
    // Without a process there is no pid to report, so a caller never registers one that does not
    // exist.
    EXPECT_EQ(pid_calls, 0);
}

TEST_F(ToolsTest, RunFfmpegDrivesTheRealProgram) {
    std::vector<double> pcts;
    int pid_calls = 0;
    fs::path out = root / "out.wav";
    auto st = run_ffmpeg(
        Settings{}, {"-f", "lavfi", "-i", "sine=duration=1", out.string()}, std::nullopt, true, 1.0,
        [&](std::uint32_t) { ++pid_calls; }, [&](double p) { pcts.push_back(p); });
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(pid_calls, 1);
    ASSERT_FALSE(pcts.empty());
    EXPECT_EQ(pcts.back(), 100.0);
    // A plain WAV header takes 44 bytes, so a larger file holds sound as well.
    EXPECT_TRUE(fs::file_size(out) > 44);

    st = run_ffmpeg(Settings{}, {"-i", (root / "missing.mkv").string(), out.string()}, std::nullopt, false, 0,
                    nullptr, nullptr);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("ffmpeg 실패: "), std::string::npos);
    EXPECT_NE(st.error().find("No such file or directory"), std::string::npos);
}

// The name may be a comma-separated list of aliases, and one refused alias refuses the whole.
// Names are compared in full, so image2pipe and hlsx pass although image2 and hls do not.
TEST(InputGuard, FormatNamesThatReadOtherFiles) {
    struct Case {
        std::string format_name;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{
             {"hls", true},
             {"hls,applehttp", true},
             {"concat", true},
             {"dash", true},
             {"imf", true},
             {"vobsub", true},
             {"image2", true},
             {"lavfi", true},
             {"mov,mp4,m4a,3gp,3g2,mj2", false},
             {"matroska,webm", false},
             {"mpegts", false},
             {"image2pipe", false},
             {"hlsx", false},
             {"", false},
         })
        EXPECT_EQ(refers_to_other_files(c.format_name), c.refused) << c.format_name;
}

TEST(InputGuard, DemuxerListingLeavesOutEveryEntryThatReadsOtherFiles) {
    // The legend's lines look like entries and are passed over; so are muxers. An entry with a
    // second name is left out whole, so that its other name cannot admit it.
    std::string listing =
        "File formats:\n D. = Demuxing supported\n .E = Muxing supported\n --\n"
        " D  3dostr          3DO STR\n"
        " DE matroska,webm   Matroska / WebM\n"
        "  E mp4             MP4 (MPEG-4 Part 14)\n"
        " D  hls,applehttp   Apple HTTP Live Streaming\n"
        " D  concat          Virtual concatenation script\n"
        " D  mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV\n"
        " D  image2          image2 sequence\n"
        " D  image2pipe      piped image2 sequence\n"
        " D d lavfi          Libavfilter virtual input device\n"
        " D d alsa           ALSA audio input\n"
        " DEd pulse          Pulse audio\n";
    // Entries are accepted with differing flags, as alsa and pulse show, and their aliases become
    // separate names. lavfi drops out because it is on the refusal list, not because it is a
    // device.
    EXPECT_EQ(admitted_demuxers(listing),
              (std::vector<std::string>{"3dostr", "matroska", "webm", "mov", "mp4", "m4a", "3gp", "3g2", "mj2",
                                        "image2pipe", "alsa", "pulse"}));
    EXPECT_TRUE(admitted_demuxers("").empty());
    // Output that is not a listing gives an empty result, not an error.
    EXPECT_TRUE(admitted_demuxers("{\"streams\": []}\n").empty());
}

TEST_F(ToolsTest, InputArgumentsAdmitTheLocalFileAndTheProbesOwnDemuxersOnly) {
    fs::path input = root / "in put.mkv";
    // Debian's ffprobe: its demuxers less those that read other files.
    auto args = local_input_args(Settings{}, input);
    // Three pairs: the protocol whitelist, the format whitelist and the input. The whitelists come
    // before -i because FFmpeg options apply to the input that follows them.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
              (std::vector<std::string>{"-protocol_whitelist", "file", "-format_whitelist"}));
    EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()), (std::vector<std::string>{"-i", input.string()}));
    // A comma at each end lets every name be searched for with its separators, so image2 is not
    // found inside image2pipe.
    std::string list = "," + args[3] + ",";
    for (const char* admitted : {"matroska", "webm", "mov", "mp4", "avi", "mpegts", "asf", "flv"})
        EXPECT_NE(list.find(std::string(",") + admitted + ","), std::string::npos) << admitted;
    for (const auto& refused : REFERENCING_FORMATS)
        EXPECT_EQ(list.find("," + refused + ","), std::string::npos) << refused;

    // An ffprobe that lists no demuxers leaves the format to the probe's own check; it is asked once.
    fs::path calls = root / "calls.txt";
    write_script(root / "quiet-ffprobe", "#!/bin/sh\necho \"$@\" >> " + sh_quote(calls.string()) + "\n");
    Settings quiet;
    quiet.ffprobe_path = (root / "quiet-ffprobe").string();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(local_input_args(quiet, input),
                  (std::vector<std::string>{"-protocol_whitelist", "file", "-i", input.string()}));
    // Two calls left a single line, so even an empty answer is remembered and the probe is not
    // started again.
    EXPECT_EQ(read_file(calls), "-hide_banner -demuxers\n");

    // One that could not start is asked again: it may have been installed meanwhile.
    Settings later;
    later.ffprobe_path = (root / "later-ffprobe").string();
    // Four arguments mean that the format whitelist was left out, since the probe could not be
    // started.
    EXPECT_EQ(local_input_args(later, input).size(), 4u);
    write_script(root / "later-ffprobe", "#!/bin/sh\nprintf ' --\\n D  matroska,webm  Matroska\\n'\n");
    EXPECT_EQ(local_input_args(later, input),
              (std::vector<std::string>{"-protocol_whitelist", "file", "-format_whitelist", "matroska,webm", "-i",
                                        input.string()}));
}

// The refusal is recognised by its wording within the error text. An ordinary damaged file also
// fails to open but must not be reported as a refused format.
TEST(InputGuard, RefusedFormatsAreRecognisedInStandardError) {
    EXPECT_TRUE(input_format_refused("[hls @ 0x55ca193dba80] Format not on whitelist 'mov,matroska'\n"
                                     "/d/live.mkv: Invalid argument\n"));
    EXPECT_FALSE(input_format_refused("/d/x.mkv: Invalid data found when processing input\n"));
}

}  // namespace
}  // namespace vk::test
