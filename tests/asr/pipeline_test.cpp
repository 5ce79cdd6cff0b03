/*
 * Drives asr_transcribe and asr_align from the request to the answer, with real audio extraction
 * and a scripted worker. A test hands a short Python script to fake_worker, calls the command,
 * then checks the answer, the arguments recorded in argv.json, the progress events and the log
 * lines. Files persist within one test: a later call can reuse the extracted audio, and argv.json
 * has to be deleted before its absence can prove that no worker ran.
 */
#include <gtest/gtest.h>

#include <regex>

#include "asr/align.h"
#include "support/media_fixtures.h"
#include "support/worker_fixture.h"
#include "lib/text.h"

using namespace vk;
using namespace vk::test;

namespace {

// Each test starts with kana-whisper installed and one video made, which is enough for a
// transcription to succeed.
class PipelineTest : public AsrTest {
protected:
    void SetUp() override {
        AsrTest::SetUp();
        install_model(*find_model("kana-whisper"));
        video = make_video("clip.mp4");
    }
    // Gives a complete request; members of extra replace a default or are added to it. With
    // {"language", ""} and {"start_sec", 30} the "ja" becomes empty and start_sec is new.
    Json req(Json extra = Json::object()) const {
        Json j = {{"job_id", "asr-1"}, {"engine", "kana-whisper"}, {"device", "cpu"}, {"language", "ja"},
                  {"video_path", video.string()}};
        for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = *it;
        return j;
    }
    // Gives one job's progress texts in the order they were sent. Reading msg as a string throws
    // for another type, so an event of that job without text fails the test.
    std::vector<std::string> messages(const std::string& job) const {
        std::vector<std::string> out;
        for (const auto& e : events->named("asr-progress")) {
            auto p = Json::parse(e.payload);
            if (p["job_id"] == job) out.push_back(p["msg"].get<std::string>());
        }
        return out;
    }
    fs::path video;
};

// Echoes the segments it is given, re-timed by a table keyed by text, and keeps a copy of the file.
const char* kAligner = R"PY(
import shutil
path = arg("--segments")
shutil.copyfile(path, os.path.join(HERE, "..", "segments_seen.json"))
segs = json.load(open(path, encoding="utf-8"))
times = {"a": (5, 6), "c": (1, 2), "d": (3, 4)}
outs = []
for i, s in enumerate(segs):
    out({"type": "progress", "msg": "정렬 중 %d/%d" % (i + 1, len(segs)), "pct": i / len(segs) * 100})
    t = dict(s)
    t["start"], t["end"] = times.get(s["text"].strip(), (0, 1))
    t["words"] = [{"text": s["text"], "start": t["start"], "end": t["end"]}]
    outs.append(t)
out({"type": "result", "segments": outs, "meta": {"timestamps": "word", "load_s": 0.5}})
)PY";

}  // namespace

// Covers sorting, rounding and numbering at once. Cues are ordered by start and then by end, so of
// the two starting at 1.0 s the one ending at 2000 ms comes first. The blank segment at 1.5 s is
// dropped before numbering, which leaves the ids 1 to 4 without a gap. Half milliseconds round up:
// 0.0025 s is 2.5 ms and becomes 3, 0.0625 s becomes 63.
TEST_F(PipelineTest, TranscribeToSortedNumberedCues) {
    fake_worker(R"PY(
out({"type": "progress", "msg": "추론 중", "pct": 50})
out({"type": "result", "segments": [
    {"start": 2.0, "end": 3.0, "text": " 세 번째 ", "speaker": None},
    {"start": 1.0, "end": 4.0, "text": "두 번째"},
    {"start": 1.0, "end": 2.0, "text": "첫 번째", "speaker": "S1"},
    {"start": 1.5, "end": 2.5, "text": "  "},
    {"start": 0.0025, "end": 0.0625, "text": "short"}
], "meta": {"total_s": 1.25, "device": "cpu", "audio_s": 2.0}})
)PY");
    auto r = call("asr_transcribe", {{"req", req({{"language", ""}, {"start_sec", 30}})}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The times are not shifted by start_sec: with a start of 30 a segment at 1.0 s still gives
    // 1000 ms. The worker sent total_s first, but the members of meta come out sorted by key.
    EXPECT_EQ(*r,
              R"({"cues":[)"
              R"({"id":1,"start_ms":3,"end_ms":63,"text":"short","translation":null,"speaker":null},)"
              R"({"id":2,"start_ms":1000,"end_ms":2000,"text":"첫 번째","translation":null,"speaker":"S1"},)"
              R"({"id":3,"start_ms":1000,"end_ms":4000,"text":"두 번째","translation":null,"speaker":null},)"
              R"({"id":4,"start_ms":2000,"end_ms":3000,"text":"세 번째","translation":null,"speaker":null}],)"
              R"("meta":{"audio_s":2.0,"device":"cpu","total_s":1.25}})");

    // The worker read the extracted WAV, with an empty language and the time range.
    auto argv = worker_argv();
    // Four leading arguments, the --audio pair and three option pairs make 12. The request has no
    // end_sec, so no option for it is passed.
    ASSERT_EQ(argv.size(), 12u);
    EXPECT_EQ(argv[4], "--audio");
    fs::path wav = argv[5];
    EXPECT_EQ(wav.parent_path(), data() / "tmp");
    // The WAV file still exists after the call, which the second run below depends on.
    EXPECT_EQ(read_file(wav).substr(0, 4), "RIFF");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 6, argv.end()),
              (std::vector<std::string>{"--device", "cpu", "--language", "", "--start", "30"}));
    EXPECT_EQ(messages("asr-1"), (std::vector<std::string>{"오디오 추출 중", "추론 중"}));
    auto lines = log_lines_from("asr_transcribe");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "시작");
    // The elapsed time varies, so only the text before it is compared.
    EXPECT_TRUE(starts_with(lines[1], "완료 (")) << lines[1];

    // The second run of the same video uses the extracted audio again; no cue and no meta is no failure.
    events->clear();
    fake_worker("out({'type': 'result', 'segments': []})\n");
    r = call("asr_transcribe", {{"req", req({{"job_id", "asr-2"}})}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"({"cues":[],"meta":null})");
    EXPECT_EQ(worker_argv()[5], wav.string());
    // The extraction notice is sent when audio is really extracted; with the cached file, and a
    // worker that reports nothing, no message is left.
    EXPECT_TRUE(messages("asr-2").empty());

    fake_worker("out({'type': 'result', 'segments': {'not': 'a list'}, 'meta': 3})\n");
    // A segments value that is not a list counts as no segments, while meta is passed on whatever
    // its type.
    EXPECT_EQ(*call("asr_transcribe", {{"req", req()}}), R"({"cues":[],"meta":3})");
}

TEST_F(PipelineTest, FailuresBeforeTheWorker) {
    install_env("qwen");
    install_model(*find_model("qwen3-forced-aligner-0.6b"));
    // This worker would succeed, so a failure below must come from the checks before it.
    fake_worker("out({'type': 'result', 'segments': []})\n");
    // The first two rows fix the order of the checks. The aligner is installed and fails for its
    // role; the translation model has the wrong role too, but it is not installed, and that is the
    // error given.
    struct Case {
        Json req;
        std::string error;
    } cases[] = {
        {req({{"engine", "qwen3-forced-aligner-0.6b"}}), "음성인식 모델이 아닙니다."},
        {req({{"engine", "nllb-200-distilled-600m"}}), "NLLB-200 distilled 600M (번역) 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요."},
        {req({{"video_path", "clip.mp4"}}), "절대 경로가 필요합니다."},
        {req({{"video_path", (root / "none.mp4").string()}}), "파일을 찾을 수 없습니다: " + (root / "none.mp4").string()},
        {req({{"start_sec", -2}}), "잘못된 시간 범위"},
    };
    for (const auto& c : cases) {
        auto r = call("asr_transcribe", {{"req", c.req}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    // Nothing was extracted and no worker ran.
    EXPECT_FALSE(fs::exists(data() / "tmp"));
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    auto lines = log_lines_from("asr_transcribe");
    // Five refused calls log a start line and a failure line each, which makes 10; the second line
    // belongs to the first case.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "실패: 음성인식 모델이 아닙니다.");

    // An audio track that is not there: FFmpeg's own message.
    auto r = call("asr_transcribe", {{"req", req({{"audio_ordinal", 1u}})}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "오디오 추출 실패: ")) << r.error();
    EXPECT_FALSE(fs::exists(root / "argv.json"));
}

TEST_F(PipelineTest, APlaylistOfOtherFilesIsRefusedBeforeAnyExtraction) {
    fake_worker("out({'type': 'result', 'segments': []})\n");
    // A live playlist whose one segment is the user's video: FFmpeg would keep reading it, waiting for
    // more, while every other recognition waits for the extraction.
    fs::path live = root / "downloads" / "live.mkv";
    write_hls_playlist(live, video.string(), true);
    // The time limit turns a reader that waits on the live playlist into a test failure instead of
    // a run that hangs.
    ends_within(std::chrono::seconds(120), "recognition of a live playlist", [&] {
        auto r = call("asr_transcribe", {{"req", req({{"video_path", live.string()}})}});
        // Either outcome becomes text, so an unexpected success shows its answer in the
        // comparison.
        EXPECT_EQ(r ? *r : r.error(), "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다.");
    });
    // No extraction notice was sent, so the refusal comes before that step.
    EXPECT_TRUE(messages("asr-1").empty());
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    EXPECT_EQ(entries_of(data() / "tmp"), std::vector<std::string>{});

    // An ordinary video still goes through after the refusal, and its first message shows that its
    // audio was extracted then, not taken from the cache.
    auto r = call("asr_transcribe", {{"req", req()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(messages("asr-1").front(), "오디오 추출 중");
}

TEST_F(PipelineTest, ArgumentErrors) {
    // The last row has both arguments wrong and the answer names req, so asr_align reads req
    // before cues. A time of 1500.0 is refused although it is a whole number: these fields take
    // JSON integers, not floating point.
    struct Case {
        Json args;
        const char* command;
        const char* error;
    } cases[] = {
        {Json::object(), "asr_transcribe",
         "invalid args `req` for command `asr_transcribe`: command asr_transcribe missing required key req"},
        {{{"req", {{"engine", "x"}}}}, "asr_transcribe",
         "invalid args `req` for command `asr_transcribe`: missing field `job_id`"},
        {{{"req", req({{"audio_ordinal", -1}})}}, "asr_transcribe",
         "invalid args `req` for command `asr_transcribe`: invalid value: integer `-1`, expected u32"},
        {{{"req", req()}}, "asr_align", "invalid args `cues` for command `asr_align`: command asr_align missing required key cues"},
        {{{"req", req()}, {"cues", Json::parse(R"([{"id":1,"start_ms":0,"end_ms":1500.0,"text":"a"}])")}}, "asr_align",
         "invalid args `cues` for command `asr_align`: invalid type: floating point `1500.0`, expected i64"},
        {{{"req", "x"}, {"cues", 5}}, "asr_align",
         "invalid args `req` for command `asr_align`: invalid type: string \"x\", expected struct AsrRequest"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(log_lines_from("asr_transcribe").empty());
    EXPECT_TRUE(log_lines_from("asr_align").empty());
}

TEST(AlignFiles, NamesAndContent) {
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {{"align-123", "align_align_123.json"}, {"a한b", "align_a_b.json"}, {"x.y/z", "align_x_y_z.json"},
                 {"", "align_.json"}, {"AZaz09", "align_AZaz09.json"}};
    // Each character other than an ASCII letter or digit becomes one underscore. The replacement
    // goes by character, not by byte: the Korean letter takes three bytes in UTF-8 but gives a
    // single underscore.
    for (const auto& c : cases) EXPECT_EQ(align_segment_file_name(c.id), c.name);

    Cue a;
    a.start_ms = 1500;
    a.end_ms = 2000;
    a.text = "a";
    a.translation = "never written";
    Cue b;
    b.id = 9;
    b.start_ms = -250;
    b.end_ms = 61000;
    b.text = "b \"q\"";
    b.speaker = "S";
    // Milliseconds become seconds without clamping: -250 gives -0.25 and 61000 gives 61.0. The id
    // and the translation are left out, and an unset speaker is written as null.
    EXPECT_EQ(align_segments_json({a, b}),
              R"([{"end":2.0,"speaker":null,"start":1.5,"text":"a"},{"end":61.0,"speaker":"S","start":-0.25,"text":"b \"q\""}])");
    EXPECT_EQ(align_segments_json({}), "[]");
}

// Adds the aligner and its environment to the base setup. The recognition model stays installed,
// which lets a later test use it as an installed model with the wrong role.
class AlignTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        install_env("qwen");
        install_model(*find_model("qwen3-forced-aligner-0.6b"));
    }
    // Members of extra are applied last, so a test can replace even the engine or the job id set
    // here.
    Json align_req(Json extra = Json::object()) const {
        Json j = req({{"engine", "qwen3-forced-aligner-0.6b"}, {"job_id", "align-123"}});
        for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = *it;
        return j;
    }
};

// The aligner moves a to 5–6 s, c to 1–2 s and d to 3–4 s, so the sorted order is c, d, a with new
// ids 1, 2, 3. Matching translations by the new position or id would give c the "A"; instead c
// keeps "C", d has none and a keeps "A". The blank cue is timed 0–1 s and would come first if it
// were not dropped.
TEST_F(AlignTest, TranslationsTravelWithTheirOwnCues) {
    fake_worker(kAligner);
    // The second cue is blank (no output cue) and the aligner's times re-order the rest.
    Json cues = Json::parse(R"([
        {"id":1,"start_ms":0,"end_ms":1000,"text":"a","translation":"A"},
        {"id":2,"start_ms":1000,"end_ms":2000,"text":"  ","translation":"B","speaker":"S2"},
        {"id":3,"start_ms":2000,"end_ms":3000,"text":"c","translation":"C"},
        {"id":4,"start_ms":3000,"end_ms":4000,"text":"d"}
    ])");
    // A link planted at the name the segment file once had is never written through.
    const fs::path victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(data() / "tmp");
    fs::create_symlink(victim, data() / "tmp" / "align_align_123.json");
    auto r = call("asr_align", {{"req", align_req({{"start_sec", 0.5}})}, {"cues", cues}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(*r,
              R"({"cues":[)"
              R"({"id":1,"start_ms":1000,"end_ms":2000,"text":"c","translation":"C","speaker":null},)"
              R"({"id":2,"start_ms":3000,"end_ms":4000,"text":"d","translation":null,"speaker":null},)"
              R"({"id":3,"start_ms":5000,"end_ms":6000,"text":"a","translation":"A","speaker":null}],)"
              R"("meta":{"load_s":0.5,"timestamps":"word"}})");

    // The blank cue keeps its place in the file. Neither ids nor translations are in it, so the
    // worker cannot return them and they have to be joined to its segments afterwards.
    EXPECT_EQ(read_file(root / "segments_seen.json"),
              R"([{"end":1.0,"speaker":null,"start":0.0,"text":"a"},{"end":2.0,"speaker":"S2","start":1.0,"text":"  "},)"
              R"({"end":3.0,"speaker":null,"start":2.0,"text":"c"},{"end":4.0,"speaker":null,"start":3.0,"text":"d"}])");
    auto argv = worker_argv();
    // The 12 arguments of a transcription plus --mode align and --segments with its path.
    ASSERT_EQ(argv.size(), 16u);
    EXPECT_EQ(argv[1], "qwen3-forced-aligner-0.6b");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 4, argv.begin() + 7),
              (std::vector<std::string>{"--mode", "align", "--segments"}));
    // A file of its own in tmp, named after the job with a random part before the extension.
    EXPECT_EQ(fs::path(argv[7]).parent_path(), data() / "tmp");
    EXPECT_TRUE(std::regex_match(fs::path(argv[7]).filename().string(),
                                 std::regex(R"(align_align_123\.[0-9a-f]{16}\.json)")))
        << argv[7];
    // The segment file goes once the call has ended, on success as on failure.
    EXPECT_FALSE(fs::exists(argv[7]));
    EXPECT_EQ(argv[8], "--audio");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 10, argv.end()),
              (std::vector<std::string>{"--device", "cpu", "--language", "ja", "--start", "0.5"}));
    // The planted link is still a link: it was neither followed nor replaced.
    EXPECT_TRUE(fs::is_symlink(data() / "tmp" / "align_align_123.json"));
    auto msgs = messages("align-123");
    EXPECT_EQ(msgs.front(), "오디오 추출 중");
    // The last message counts to 4 of 4, so the blank cue is sent through the worker too and
    // dropped from its answer.
    EXPECT_EQ(msgs.back(), "정렬 중 4/4");
    // The log line names --device and --language without their values and leaves --segments,
    // --audio and --start out.
    EXPECT_EQ(worker_log_lines()[0], "실행: qwen3-forced-aligner-0.6b --mode align --device --language [align-123]");
}

TEST_F(AlignTest, EmptyListsFailuresAndTheSegmentFile) {
    fake_worker(kAligner);
    auto r = call("asr_align", {{"req", align_req()}, {"cues", Json::array()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"({"cues":[],"meta":{"load_s":0.5,"timestamps":"word"}})");
    // The worker runs even for an empty list: the copy it made of its input holds an empty array.
    EXPECT_EQ(read_file(root / "segments_seen.json"), "[]");

    // A worker failure removes the segment file too.
    fake_worker("assert os.path.exists(arg('--segments'))\nout({'type':'error','msg':'ValueError: bad'})\nsys.exit(1)\n");
    r = call("asr_align", {{"req", align_req()}, {"cues", Json::array()}});
    ASSERT_FALSE(r.ok());
    // The worker exits with 1, yet the answer is the text of its error line. Its assert shows that
    // the segment file existed during the run, so the empty list below means it was removed.
    EXPECT_EQ(r.error(), "ValueError: bad");
    // The extracted audio also lies in tmp, so the names are filtered by their prefix.
    auto segment_files = [&] {
        std::vector<std::string> found;
        for (const auto& name : entries_of(data() / "tmp"))
            if (name.rfind("align_", 0) == 0) found.push_back(name);
        return found;
    };
    EXPECT_TRUE(segment_files().empty());

    // A segment file that cannot be written (the audio comes from the cache): the system's text
    // alone, and no worker runs. A folder at the name the file once had is in nobody's way.
    fs::remove(root / "argv.json");
    fs::create_directories(data() / "tmp" / "align_align_123.json");
    // The lambda confines the file size limit to this one call; it is lifted before the checks
    // below run.
    r = [&] {
        NoFileGrowth full;
        return call("asr_align", {{"req", align_req()}, {"cues", Json::array({{{"id", 1}, {"start_ms", 0},
                                                                               {"end_ms", 900}, {"text", "a"}}})}});
    }();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "File too large (os error 27)");
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    // What remains is the folder made above, so the failed write left no partial file behind.
    EXPECT_EQ(segment_files(), std::vector<std::string>{"align_align_123.json"});
}

TEST_F(AlignTest, RoleAndRequestChecksComeFirst) {
    fake_worker(kAligner);
    // As in transcription, installation is checked before the role: whisper-large-v3 gets the
    // message about installing, while the installed kana-whisper is told that it is no aligner.
    struct Case {
        Json req;
        const char* error;
    } cases[] = {
        {align_req({{"engine", "kana-whisper"}}), "정렬 모델이 아닙니다."},
        {align_req({{"engine", "whisper-large-v3"}}), "Whisper large-v3 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요."},
        {align_req({{"engine", "other"}}), "알 수 없는 엔진"},
        {align_req({{"end_sec", -1}}), "잘못된 시간 범위"},
    };
    for (const auto& c : cases) {
        auto r = call("asr_align", {{"req", c.req}, {"cues", Json::array()}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(data() / "tmp"));
    auto lines = log_lines_from("asr_align");
    // Four refused calls with a start and a failure line each give 8 lines.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "실패: 정렬 모델이 아닙니다.");
}
