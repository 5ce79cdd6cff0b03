// Text subtitle streams inside videos: extraction into cues and saving as subtitle files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "support/media_fixtures.h"
#include "video/embedded.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// Drives the extract_subtitle and dump_subtitle commands and checks the cues, saved files, error
// texts and FFmpeg command lines they produce. Some tests use the real tools on copied fixture
// videos, others install shell scripts through fake_tools. Those scripts append a line per run to
// calls.txt, so a test that counts runs or compares command lines removes that file before the
// part it measures. The later tests put links, a swapped part file or a full disk in the way of a
// save and check that the old files survive.
class EmbeddedTest : public InstallTest {
protected:
    CommandResult extract(const fs::path& video, std::uint32_t index) {
        return call("extract_subtitle", {{"path", video.string()}, {"streamIndex", index}});
    }
    // The video goes under "videoPath" here but under "path" in extract. The output stays a plain
    // string so that relative or malformed paths reach the command as written.
    CommandResult dump(const fs::path& video, std::uint32_t index, const std::string& out) {
        return call("dump_subtitle", {{"videoPath", video.string()}, {"streamIndex", index}, {"outPath", out}});
    }
    // Stand-ins that record their arguments: ffprobe printing `probe_json` (and listing no demuxers),
    // FFmpeg running `ffmpeg_body`.
    void fake_tools(const std::string& probe_json, const std::string& ffmpeg_body) {
        // The script prints the JSON from a file, so its quotes never have to survive shell
        // quoting.
        write_file(root / "probe.json", probe_json);
        // The -demuxers query exits before the echo, so it leaves no line in calls.txt. The exact
        // comparisons of calls() depend on that: one "ffprobe" line stands for one probe of the
        // streams.
        write_script(root / "fake-ffprobe", "#!/bin/sh\n[ \"$2\" = -demuxers ] && exit 0\necho ffprobe >> " +
                                                sh_quote((root / "calls.txt").string()) + "\ncat " +
                                                sh_quote((root / "probe.json").string()) + "\n");
        // The arguments are logged before the body runs, so even a body that fails or is stopped
        // leaves its command line behind. The body's exit status becomes that of FFmpeg.
        write_script(root / "fake-ffmpeg", "#!/bin/sh\necho \"$@\" >> " + sh_quote((root / "calls.txt").string()) +
                                               "\n" + ffmpeg_body);
        save_tool_settings((root / "fake-ffmpeg").string(), (root / "fake-ffprobe").string());
    }
    std::string calls() const { return read_file(root / "calls.txt"); }
};

// The subtitle is at container index 1 although it is the first subtitle stream, so the tests ask
// for 1 and expect "-map 0:1".
const char* kOneSubrip = R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264"},
    {"index":1,"codec_type":"subtitle","codec_name":"subrip"}]})";

TEST_F(EmbeddedTest, TextStreamsBecomeSortedNumberedCues) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path mp4 = copy_fixture(mov_text_mp4(), root / "v", "clip.mp4");
    struct Case {
        fs::path video;
        std::uint32_t index;
        std::string want;
    };
    // The JSON is compared as exact text, key order and nulls included. The cues of stream 4
    // overlap (the second starts at 200, before the first ends at 400) and must stay separate,
    // ordered by start. The MP4 cue reads "Second line" with no markup, while saving the same
    // stream as VTT keeps its italics.
    for (const Case& c : std::vector<Case>{
             {mkv, 3,
              R"([{"id":1,"start_ms":100,"end_ms":500,"text":"첫 번째 줄","translation":null,"speaker":null},)"
              R"({"id":2,"start_ms":600,"end_ms":900,"text":"Second line","translation":null,"speaker":null}])"},
             {mkv, 4,
              R"([{"id":1,"start_ms":100,"end_ms":400,"text":"Earlier line","translation":null,"speaker":null},)"
              R"({"id":2,"start_ms":200,"end_ms":700,"text":"こんにちは, world","translation":null,"speaker":"Kim"}])"},
             {mp4, 2,
              R"([{"id":1,"start_ms":100,"end_ms":500,"text":"첫 번째 줄","translation":null,"speaker":null},)"
              R"({"id":2,"start_ms":600,"end_ms":900,"text":"Second line","translation":null,"speaker":null}])"},
         }) {
        auto r = extract(c.video, c.index);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.want) << c.index;
    }
}

TEST_F(EmbeddedTest, StreamsThatCannotBeExtracted) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    // None of these indices names a subtitle stream, and both commands must answer with the same
    // message.
    for (std::uint32_t index : {0u, 1u, 5u, 9u}) {
        EXPECT_EQ(extract(mkv, index).error(), "해당 자막 트랙을 찾을 수 없습니다.") << index;
        EXPECT_EQ(dump(mkv, index, (root / "o.srt").string()).error(), "해당 자막 트랙을 찾을 수 없습니다.") << index;
    }
    EXPECT_FALSE(fs::exists(root / "o.srt"));

    // Picture subtitles, and one whose codec ffprobe could not name, are refused before FFmpeg runs.
    fake_tools(R"({"streams":[{"index":0,"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle"},
                   {"index":1,"codec_type":"subtitle"},{"index":2,"codec_type":"video","codec_name":"h264"},
                   {"index":2,"codec_type":"subtitle","codec_name":"dvd_subtitle"}]})",
               "exit 0\n");
    EXPECT_EQ(extract(mkv, 0).error(), "이미지 기반 자막(hdmv_pgs_subtitle)은 지원하지 않습니다.");
    // A stream without a codec name is reported as "unknown" and treated like a picture subtitle,
    // not tried as text.
    EXPECT_EQ(extract(mkv, 1).error(), "이미지 기반 자막(unknown)은 지원하지 않습니다.");
    // Two streams carry index 2, the video first. The lookup has to match the type as well as the
    // index; stopping at the first stream numbered 2 would report a missing track instead.
    EXPECT_EQ(extract(mkv, 2).error(), "이미지 기반 자막(dvd_subtitle)은 지원하지 않습니다.");
    EXPECT_EQ(dump(mkv, 0, (root / "o.srt").string()).error(), "이미지 기반 자막(hdmv_pgs_subtitle)은 지원하지 않습니다.");
    // Four refused commands give four probes. An FFmpeg run would have added a line with its
    // arguments.
    EXPECT_EQ(calls(), "ffprobe\nffprobe\nffprobe\nffprobe\n");
}

TEST_F(EmbeddedTest, ExtractionFailures) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    struct Case {
        std::string ffmpeg_body, want;
    };
    // No output and output without a cue count as the same failure, even with exit status 0. On a
    // non-zero exit the trimmed stderr text is quoted. The bytes FF FE mark little-endian UTF-16,
    // and 00 D8 after them is the unit D800, a surrogate without its partner. The lone byte E9
    // after "caf" is not valid UTF-8.
    for (const Case& c : std::vector<Case>{
             {"exit 0\n", "추출된 자막이 비어 있습니다."},
             {"printf 'no cue here\\n'\n", "추출된 자막이 비어 있습니다."},
             {"printf '  Stream map matches no streams.\\n' >&2\nexit 1\n",
              "ffmpeg 자막 추출 실패: Stream map matches no streams."},
             {"printf '\\377\\376\\000\\330'\n", "invalid utf-16: lone surrogate found"},
             {"printf 'caf\\351'\n", "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다."},
         }) {
        // Cleared for each case, so the check after the loop sees the runs of the last case alone.
        fs::remove(root / "calls.txt");
        fake_tools(kOneSubrip, c.ffmpeg_body);
        EXPECT_EQ(extract(mkv, 1).error(), c.want) << c.ffmpeg_body;
    }
    // The protocol whitelist must come before -i to apply to the input. The final "-" sends the
    // subtitle to stdout, where the command reads it.
    EXPECT_EQ(calls(), "ffprobe\n-v error -nostdin -protocol_whitelist file -i " + mkv.string() +
                           " -map 0:1 -c:s srt -f srt -\n");

    // A UTF-16 answer is decoded; an SSA stream is converted and read as ASS.
    fs::remove(root / "calls.txt");
    fake_tools(R"({"streams":[{"index":7,"codec_type":"subtitle","codec_name":"ssa"}]})",
               "printf '[Events]\\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\\n'\n");
    auto r = extract(mkv, 7);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"([{"id":1,"start_ms":1000,"end_ms":2000,"text":"Hi","translation":null,"speaker":null}])");
    EXPECT_NE(calls().find("-map 0:7 -c:s ass -f ass -"), std::string::npos);
}

// An FFmpeg that floods its output (a broken build, a crafted stream) is stopped once it has put out
// far more than any subtitle track holds, with a clear error, before the program's memory suffers.
TEST_F(EmbeddedTest, AnExtractionThatFloodsItsOutputIsStopped) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    // The echo is a separate command after the pipeline. Merely closing the pipe would end tr but
    // still let the shell write "finished", so the shell itself has to be stopped too.
    fake_tools(kOneSubrip, "head -c " + std::to_string(MAX_EXTRACTED_SUBTITLE_BYTES + (64u << 20)) +
                               " /dev/zero | tr '\\0' 'a'\necho done > " + sh_quote((root / "finished").string()) + "\n");
    EXPECT_EQ(extract(mkv, 1).error(), "추출된 자막이 너무 큽니다: 128 MB를 넘었습니다.");
    EXPECT_FALSE(fs::exists(root / "finished"));  // it was stopped, not read to its end

    // Output of exactly the bound is still taken.
    fs::remove(root / "calls.txt");
    // These 36 bytes are subtracted from the bound below and the rest is filled with newlines,
    // which makes the output exactly the bound while the blank lines add no cue.
    const std::string cue = "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n";
    write_file(root / "cue.srt", cue);
    fake_tools(kOneSubrip, "cat " + sh_quote((root / "cue.srt").string()) + "\nhead -c " +
                               std::to_string(MAX_EXTRACTED_SUBTITLE_BYTES - cue.size()) + " /dev/zero | tr '\\0' '\\n'\n");
    auto r = extract(mkv, 1);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"([{"id":1,"start_ms":1000,"end_ms":2000,"text":"Hi","translation":null,"speaker":null}])");
}

TEST_F(EmbeddedTest, SavesStreamsByTheOutputExtension) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path mp4 = copy_fixture(mov_text_mp4(), root / "v", "clip.mp4");
    fs::path out = root / "out";
    fs::create_directories(out);
    // An existing target with an upper-case extension checks both that the file is replaced and
    // that the extension is matched without regard to case.
    write_file(out / "a.SRT", "old content");
    ASSERT_TRUE(dump(mkv, 3, (out / "a.SRT").string()).ok());
    std::string srt = read_file(out / "a.SRT");
    // rfind with position 0 can match only at the start, so this is a "starts with" test; the
    // other prefix checks use the same form.
    EXPECT_EQ(srt.rfind("1\n00:00:00,100 --> 00:00:00,500\n첫 번째 줄\n", 0), 0u) << srt;

    ASSERT_TRUE(dump(mkv, 3, (out / "b.vtt").string()).ok());
    EXPECT_EQ(read_file(out / "b.vtt").rfind("WEBVTT\n", 0), 0u);
    ASSERT_TRUE(dump(mkv, 4, (out / "c.ass").string()).ok());
    EXPECT_NE(read_file(out / "c.ass").find("こんにちは"), std::string::npos);
    ASSERT_TRUE(dump(mp4, 2, (out / "d.vtt").string()).ok());
    EXPECT_NE(read_file(out / "d.vtt").find("00:00.600 --> 00:00.900\nSecond <i>line</i>"), std::string::npos);

    // The part file is made before FFmpeg runs.
    auto missing_folder = dump(mkv, 3, (out / "none" / "e.srt").string());
    ASSERT_FALSE(missing_folder.ok());
    // The missing folder is not created, and the error names the requested target, not the part
    // file that could not be made.
    EXPECT_EQ(missing_folder.error(),
              "파일 저장 실패 (" + (out / "none" / "e.srt").string() + "): No such file or directory (os error 2)");
}

TEST_F(EmbeddedTest, SaveChecksPathsBeforeAnythingRuns) {
    fake_tools(kOneSubrip, "exit 0\n");
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    const std::string refused = "내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).";
    // ".ssa" is refused as an output although SSA streams can be read. ".srt" alone is a file name
    // without an extension, and "a.srt" fails for being relative.
    for (const std::string& out : {(root / "a.ssa").string(), std::string("a.srt"), (root / "noext").string(),
                                   (root / ".srt").string(), (root / "a.txt").string()})
        EXPECT_EQ(dump(mkv, 1, out).error(), refused) << out;
    // Both paths are wrong here, and the missing video is the one reported, so it is checked
    // before the output path.
    EXPECT_EQ(dump(root / "v" / "missing.mkv", 1, "relative.ssa").error(),
              "파일을 찾을 수 없습니다: " + (root / "v" / "missing.mkv").string());
    // Not even ffprobe may have run for the refused calls.
    EXPECT_FALSE(fs::exists(root / "calls.txt"));

    // The encoder, and the format of the same name, follow the extension alone; FFmpeg writes into a
    // part file made beside the target and handed to it open (named with the extension in lower
    // case), which then replaces the target.
    fake_tools(kOneSubrip, "for last; do :; done\nprintf dumped > \"$last\"\nls " + sh_quote(root.string()) +
                               " >> " + sh_quote((root / "calls.txt").string()) + "\n");
    for (auto [name, encoder] : std::vector<std::pair<std::string, std::string>>{
             {"x.Srt", "srt"}, {"x.vtt", "webvtt"}, {"x.ASS", "ass"}}) {
        fs::remove(root / "calls.txt");
        ASSERT_TRUE(dump(mkv, 1, (root / name).string()).ok());
        // FFmpeg gets the open part file as descriptor 3 instead of by name. It needs -y because
        // that file already exists.
        std::string prefix = "ffprobe\n-v error -nostdin -y -protocol_whitelist file -i " + mkv.string() +
                             " -map 0:1 -c:s " + encoder +
                             " -f " + encoder + " /proc/self/fd/3\n";
        std::string c = calls();
        ASSERT_EQ(c.rfind(prefix, 0), 0u) << c;
        // Dropping the two characters "x." leaves the extension, such as "Srt", which becomes
        // "srt".
        std::string ext = to_lower(name.substr(2));
        // The script's ls ran while the part file existed, which is the one chance to see its
        // name: x, 16 hex digits, ".part." and the extension.
        EXPECT_TRUE(std::regex_search(c.substr(prefix.size()), std::regex(R"((^|\n)x\.[0-9a-f]{16}\.part\.)" + ext + "\n")))
            << c;
        EXPECT_EQ(read_file(root / name), "dumped");
    }
    for (const auto& name : entries_of(root)) EXPECT_EQ(name.find(".part."), std::string::npos) << name;
}

TEST_F(EmbeddedTest, SaveRefusesATargetThatIsTheVideoItself) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    std::string before = read_file(mkv);
    fs::create_symlink(mkv, root / "link.srt");
    fs::create_hard_link(mkv, root / "hard.srt");
    // Both names have an accepted extension and differ from the video's path. Resolving symbolic
    // links would not expose the hard link, so the check must compare the files themselves.
    for (const char* name : {"link.srt", "hard.srt"}) {
        auto r = dump(mkv, 3, (root / name).string());
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).") << name;
    }
    EXPECT_EQ(read_file(mkv), before);
}

// Another account that may write into the target's folder plants links where a save might put its
// part file: at the names that saves once used and at other plausible ones. None is written through.
TEST_F(EmbeddedTest, SaveNeverWritesThroughAPlantedLink) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path out = root / "shared";
    fs::path victim = root / "elsewhere" / "file";
    write_file(victim, "the user's own file");
    fs::create_directories(out);
    std::vector<std::string> planted;
    // Process id plus a counter from 1 to 3, matched by the three saves below, so a counter that
    // moves on with each save would still meet a planted name.
    for (int n = 1; n <= 3; ++n) planted.push_back("a." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part.srt");
    planted.insert(planted.end(), {"a.part.srt", "a.srt.tmp", "a.srt.part"});
    for (const auto& name : planted) ASSERT_EQ(::symlink(victim.c_str(), (out / name).c_str()), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dump(mkv, 3, (out / "a.srt").string()).ok());
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(read_file(out / "a.srt").rfind("1\n00:00:00,100 --> 00:00:00,500\n", 0), 0u);
    // The folder must hold the planted links and the target, nothing else: no link was removed and
    // no part file was left.
    planted.push_back("a.srt");
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(entries_of(out), planted);
}

// Another account that may write into the target's folder swaps the part file for a link while
// FFmpeg writes: nothing is moved onto the target, and the link is left where it was put.
TEST_F(EmbeddedTest, APartFileSwappedForALinkIsNeverPublished) {
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path out = root / "shared";
    fs::path victim = root / "elsewhere" / "file";
    write_file(victim, "the user's own file");
    fs::create_directories(out);
    write_file(out / "a.srt", "previous");
    use_part_swapping_ffmpeg(root, out / "a.srt", victim);
    EXPECT_EQ(dump(mkv, 3, (out / "a.srt").string()).error(),
              "파일 저장 실패 (" + (out / "a.srt").string() + "): 임시 파일이 다른 파일로 바뀌었습니다.");
    // The target changes only by the final move, so refusing that move leaves the previous text
    // whole.
    EXPECT_EQ(read_file(out / "a.srt"), "previous");
    EXPECT_EQ(read_file(victim), "the user's own file");
    expect_part_swapped_for_a_link(out / "a.srt");
}

TEST_F(EmbeddedTest, FailedWritesOnAFullDiskKeepTheOldFile) {
    // A small file system of its own, filled up, holding the file to replace.
    fs::path mnt = root / "small";
    SmallFileSystem small(mnt);
    // Where the small file system cannot be mounted, the test is skipped, not failed.
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    write_file(mnt / "old.srt", "1\n00:00:00,000 --> 00:00:01,000\nold cue\n\n");
    // Filled only after old.srt is written, since that write needs room too.
    small.fill();
    fs::path mkv = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    for (const char* name : {"old.srt", "new.vtt"}) {
        auto r = dump(mkv, 3, (mnt / name).string());
        ASSERT_FALSE(r.ok()) << name;
        // The message is the one for a failed FFmpeg run, not for a failed save: the part file
        // could still be created, and writing into it failed. Only the prefix is compared because
        // the rest is FFmpeg's own text.
        EXPECT_EQ(r.error().rfind("ffmpeg 자막 내보내기 실패: ", 0), 0u) << r.error();
    }
    EXPECT_EQ(read_file(mnt / "old.srt"), "1\n00:00:00,000 --> 00:00:01,000\nold cue\n\n");
    EXPECT_FALSE(fs::exists(mnt / "new.vtt"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mnt)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The filler and the old file are all that remain, so the failed runs removed their part
    // files.
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "old.srt"}));

    // With room again the same call replaces the file.
    fs::remove(mnt / "filler");
    ASSERT_TRUE(dump(mkv, 3, (mnt / "old.srt").string()).ok());
    EXPECT_EQ(read_file(mnt / "old.srt").rfind("1\n00:00:00,100 --> 00:00:00,500\n", 0), 0u);
}

}  // namespace
}  // namespace vk::test
