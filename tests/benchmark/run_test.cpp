/*
 * Runs whole benchmarks through run_bench with a small Python script standing in for the
 * recognition worker. A request goes in; the tests then look at the returned results, the progress
 * events, the log and the file stored under "benchmarks". Empty flag files in the test's root
 * folder steer the script, making an engine hang or wait for another one, and files the script
 * writes back show how far it got. The expected scores follow from the cues in the script and the
 * reference in the request, so those two have to be changed together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/worker_fixture.h"
#include "lib/jobs.h"
#include "benchmark/files.h"
#include "benchmark/reading.h"
#include "benchmark/run.h"
#include "lib/log.h"

using namespace vk;
using namespace vk::test;

namespace {

// Two engines answer with their own cues; the reading mode lower-cases what it is given and keeps a
// copy of its input. An engine with a "hold-<id>" file sleeps until it is killed; with a "meet" file
// the engines wait for each other, which only succeeds when they run at the same time.
const char* kWorker = R"PY(
import shutil, time
eng = arg("--engine")
mode = arg("--mode")
if mode == "reading":
    path = arg("--segments")
    shutil.copyfile(path, os.path.join(HERE, "..", "reading_seen.json"))
    items = json.load(open(path, encoding="utf-8"))
    out({"type": "result", "segments": [{"id": i["id"], "text": i["text"].lower()} for i in items], "meta": {}})
    sys.exit(0)
flags = os.path.join(HERE, "..")
out({"type": "progress", "msg": "추론 중", "pct": 50})
if os.path.exists(os.path.join(flags, "hold-" + eng)):
    open(os.path.join(flags, "running-" + eng), "w").close()
    time.sleep(60)
if os.path.exists(os.path.join(flags, "meet")):
    open(os.path.join(flags, "here-" + eng), "w").close()
    deadline = time.time() + 20
    while len([n for n in os.listdir(flags) if n.startswith("here-")]) < 2 and time.time() < deadline:
        time.sleep(0.05)
    if time.time() >= deadline:
        out({"type": "error", "msg": "alone"})
        sys.exit(1)
if eng == "kana-whisper":
    segs = [{"start": 1.2, "end": 2.9, "text": "今日は"}, {"start": 3.9, "end": 5.3, "text": "晴れ"}]
    meta = {"audio_s": 2.0, "load_s": 0.5, "infer_s": 1.0, "gpu": None, "vram_peak_mb": None, "ram_peak_mb": 100, "cpu": "CPU"}
else:
    segs = [{"start": 1.0, "end": 3.0, "text": "今日わ"}]
    meta = {"audio_s": 0, "infer_s": 0.5, "gpu": "G", "vram_peak_mb": 1.5}
out({"type": "result", "segments": segs, "meta": meta})
)PY";

// Prepares two installed engines, the scripted worker and a short clip, and offers helpers for
// building requests and looking at what a run left behind.
class BenchRunTest : public AsrTest {
protected:
    // The clip is 2.0 seconds long, and the range cases and the audio length expected for a failed
    // engine rely on that.
    void SetUp() override {
        AsrTest::SetUp();
        install_model(*find_model("kana-whisper"));
        install_model(*find_model("whisper-large-v3-turbo"));
        fake_worker(kWorker);
        video = make_video("clip.mp4", 2.0);
    }

    // Engine ids are not checked here, so a test can pass an unknown one. The first reference cue
    // carries an annotation in brackets that the worker's text lacks; the error rate reaches zero
    // only if it is stripped before scoring.
    BenchRequest request(std::vector<std::string> engines) const {
        BenchRequest r;
        r.job_id = "bench-1";
        r.video_path = video.string();
        r.language = "ja";
        for (auto& e : engines) r.engines.push_back({e, "cpu"});
        Cue a, b;
        a.start_ms = 1000, a.end_ms = 3000, a.text = "今日は（笑）";
        b.start_ms = 4000, b.end_ms = 5000, b.text = "晴れ";
        r.reference = std::vector<Cue>{a, b};
        return r;
    }

    // Keeps just the benchmark's own events, in the order they arrived, because the sink can also
    // receive events of other kinds.
    std::vector<Progress> bench_progress() const {
        std::vector<Progress> out;
        for (auto& p : progress())
            if (p.event == "bench-progress") out.push_back(p);
        return out;
    }

    // The error_code form makes a missing folder count as empty instead of throwing, which matters
    // for runs that end before anything is saved. The order of the paths is unspecified.
    std::vector<fs::path> stored() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(data() / "benchmarks", ec)) out.push_back(e.path());
        return out;
    }

    fs::path video;
};

}  // namespace

TEST_F(BenchRunTest, EngineCountIsCheckedFirst) {
    // Both counts lie just outside the allowed 1 to 20. The path is wrong as well, so getting the
    // message about the count proves that the count is checked before the path.
    for (std::size_t n : {0, 21}) {
        BenchRequest r = request({});
        r.video_path = "relative.mp4";
        for (std::size_t i = 0; i < n; ++i) r.engines.push_back({"kana-whisper", "cpu"});
        auto run = run_bench(r, jobs, sink());
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), "비교할 엔진을 1~20개 선택하세요.");
    }
    BenchRequest r = request({"kana-whisper"});
    r.video_path = "relative.mp4";
    EXPECT_EQ(run_bench(r, jobs, sink()).error(), "절대 경로가 필요합니다.");
    // Refused requests end before the first progress event, so the page sees no run begin.
    EXPECT_TRUE(progress().empty());
}

TEST_F(BenchRunTest, SequentialRunScoresSavesAndReportsProgress) {
    BenchRequest req = request({"kana-whisper", "nope"});
    // A link planted at the name the reading step's input once had is never written through.
    const fs::path victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(data() / "tmp");
    fs::create_symlink(victim, data() / "tmp" / "reading_bench_1.json");
    auto run = run_bench(req, jobs, sink());
    ASSERT_TRUE(run) << run.error();
    // The job id is released when the run ends, which leaves it free for another run.
    EXPECT_FALSE(jobs.contains("bench-1"));
    ASSERT_EQ(run->results.size(), 2u);

    const BenchResult& a = run->results[0];
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.engine_name, "Kana-Whisper");
    // The text is the engine's cues joined with a single space.
    EXPECT_EQ(a.text, "今日は 晴れ");
    EXPECT_EQ(a.audio_s, 2.0);
    EXPECT_EQ(a.load_s, 0.5);
    // Inference time over audio length: 1.0 s / 2.0 s = 0.5. rtf_total divides the measured wall
    // time by the same length, so it can only be checked against wall_s.
    EXPECT_EQ(a.rtf_infer, 0.5);
    EXPECT_EQ(a.rtf_total, a.wall_s / 2.0);
    EXPECT_FALSE(a.gpu);
    EXPECT_FALSE(a.vram_peak_mb);
    EXPECT_EQ(a.ram_peak_mb, 100.0);
    EXPECT_EQ(a.cer, 0.0);  // the annotation was stripped from the reference
    EXPECT_EQ(a.wer, 0.0);
    // Starts of 1200 and 3900 ms against 1000 and 4000 are off by 200 and 100, a mean of 150. Ends
    // of 2900 and 5300 against 3000 and 5000 are off by 100 and 300, a mean of 200. The
    // differences are absolute, so early and late do not cancel out.
    EXPECT_EQ(a.ts_start_mae_ms, 150.0);
    EXPECT_EQ(a.ts_end_mae_ms, 200.0);
    EXPECT_EQ(a.ts_matched, 2u);
    EXPECT_FALSE(a.speakers);
    EXPECT_FALSE(a.concurrent);
    EXPECT_EQ(a.timestamps_kind, "VAD 분할");

    const BenchResult& b = run->results[1];
    EXPECT_FALSE(b.ok);
    // An unknown engine does not stop the run. It takes its place in the results with an error and
    // counts as wholly wrong, at 1.0, while the timestamp figures stay absent.
    EXPECT_EQ(b.error, "알 수 없는 엔진");
    EXPECT_EQ(b.engine_name, "");
    EXPECT_EQ(b.cer, 1.0);
    EXPECT_EQ(b.wer, 1.0);
    EXPECT_FALSE(b.ts_matched);
    EXPECT_GT(b.audio_s, 1.9);  // the clip length stands in
    EXPECT_LT(b.audio_s, 2.2);

    auto msgs = bench_progress();
    // A lower bound, because later steps may report progress too; only the first three events have
    // a fixed place.
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].msg, "[1/2] Kana-Whisper 실행 중");
    EXPECT_EQ(msgs[0].pct, 0.0);
    EXPECT_EQ(msgs[1].msg, "[1/2] Kana-Whisper: 추론 중");
    // The worker reported 50 percent, but that describes one engine and not the whole run, so the
    // message is passed on without it. The run's own percentage is engines finished over engines
    // in total: 0 of 2, then 1 of 2 is 50.
    EXPECT_EQ(msgs[1].pct, std::nullopt);
    // The two spaces surround the empty name of the unknown engine.
    EXPECT_EQ(msgs[2].msg, "[2/2]  실행 중");
    EXPECT_EQ(msgs[2].pct, 50.0);
    for (auto& m : msgs) EXPECT_EQ(m.job_id, "bench-1");

    // The reading step got the reference and the one successful engine.
    EXPECT_EQ(read_file(root / "reading_seen.json"), R"([{"id":"ref","text":"今日は 晴れ"},{"id":"0","text":"今日は 晴れ"}])");
    EXPECT_EQ(run->results[0].cer_reading, 0.0);
    EXPECT_FALSE(run->results[1].cer_reading);
    EXPECT_FALSE(run->reading_error);
    // Anything else starting with "reading_" would be an input file the reading step failed to
    // remove.
    std::vector<std::string> readings;
    for (const auto& e : fs::directory_iterator(data() / "tmp"))
        if (e.path().filename().string().rfind("reading_", 0) == 0) readings.push_back(e.path().filename().string());
    EXPECT_EQ(readings, std::vector<std::string>{"reading_bench_1.json"});  // the planted link alone
    EXPECT_EQ(read_file(victim), "the user's own file");

    auto files = stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), bench_file_name(*run));
    // The stored file is the indented layout of the very record that was returned, so it already
    // includes the reading scores.
    EXPECT_EQ(read_file(files[0]), bench_run_pretty_json(*run));
    EXPECT_EQ(run->video_name, "clip.mp4");
}

TEST_F(BenchRunTest, RangeRules) {
    struct Case {
        std::optional<double> start, end;
        bool ok;
    };
    // The clip lasts 2 seconds. A start of -5 and an end of 100 are accepted although they lie
    // outside it, and a NaN end counts as no end. Refused are an empty range (1 to 1), a start
    // beyond the clip (5 with no end) and an end at 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true}, {-5.0, 1.0, true},         {0.5, 100.0, true},
        {1.0, 1.0, false},                  {5.0, std::nullopt, false}, {std::nullopt, 0.0, false},
        {std::nullopt, std::nan(""), true},
    };
    for (const auto& c : cases) {
        BenchRequest r = request({"kana-whisper"});
        r.reading_cer = false;
        r.start_sec = c.start;
        r.end_sec = c.end;
        auto run = run_bench(r, jobs, sink());
        EXPECT_EQ(run.ok(), c.ok) << (run ? "" : run.error());
        if (!run) {
            EXPECT_EQ(run.error(), "구간이 올바르지 않습니다.");
            // A refused range must also give the job id back, since the next case uses the same
            // one.
            EXPECT_FALSE(jobs.contains("bench-1"));
        } else if (c.end && !std::isnan(*c.end)) {
            EXPECT_EQ(run->end_sec, c.end);  // stored as requested, not as clamped
        }
    }
}

TEST_F(BenchRunTest, ParallelWithOneEngineRunsInSequence) {
    BenchRequest r = request({"kana-whisper"});
    r.parallel = true;
    r.reading_cer = false;
    auto run = run_bench(r, jobs, sink());
    ASSERT_TRUE(run) << run.error();
    // The record keeps parallel as it was requested, while concurrent on a result tells whether
    // that engine really ran alongside another.
    EXPECT_TRUE(run->parallel);
    EXPECT_FALSE(run->results[0].concurrent);
}

TEST_F(BenchRunTest, ParallelEnginesRunAtTheSameTime) {
    // With this file present each worker announces itself and waits up to 20 seconds for a second
    // one. Run one after the other, the first would give up with an error and its ok would be
    // false.
    write_file(root / "meet", "");
    BenchRequest r = request({"kana-whisper", "whisper-large-v3-turbo"});
    r.parallel = true;
    r.reading_cer = false;
    auto run = run_bench(r, jobs, sink());
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->results.size(), 2u);
    for (auto& res : run->results) {
        EXPECT_TRUE(res.ok) << res.error.value_or("");
        EXPECT_TRUE(res.concurrent);
    }
    // Results keep the order of the request, whichever engine finishes first.
    EXPECT_EQ(run->results[0].engine_id, "kana-whisper");
    // This worker reports an audio length of 0. The value is kept, and both ratios are left out
    // instead of being divided by zero.
    EXPECT_EQ(run->results[1].audio_s, 0.0);
    EXPECT_FALSE(run->results[1].rtf_total);
    EXPECT_FALSE(run->results[1].rtf_infer);
    EXPECT_EQ(run->results[1].gpu, "G");
}

// Cancels while the second of three engines is asleep, so one engine has finished, one has to be
// killed and one must not start.
TEST_F(BenchRunTest, CancelDuringTheSecondEngine) {
    write_file(root / "hold-whisper-large-v3-turbo", "");
    BenchRequest r = request({"kana-whisper", "whisper-large-v3-turbo", "kana-whisper"});
    std::atomic<bool> ended{false};
    // Waits for the file the sleeping worker writes, so the cancel lands while that engine is
    // running. The ended flag lets the loop stop if the run returns early; without it the join
    // below could block forever.
    std::thread canceller([&] {
        while (!fs::exists(root / "running-whisper-large-v3-turbo") && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel_job(jobs, "bench-1");
    });
    auto run = run_bench(r, jobs, sink());
    ended = true;
    canceller.join();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "취소되었습니다.");
    // A cancelled run leaves nothing on disk, not even the result of the engine that had finished.
    EXPECT_TRUE(stored().empty());
    for (auto& p : bench_progress()) EXPECT_EQ(p.msg.find("[3/3]"), std::string::npos) << p.msg;
}

TEST_F(BenchRunTest, ReadingStepOnlyForJapaneseWithAReference) {
    for (std::string lang : {"JA", "ja-JP"}) {
        BenchRequest r = request({"kana-whisper"});
        r.language = lang;
        auto run = run_bench(r, jobs, sink());
        ASSERT_TRUE(run) << run.error();
        EXPECT_FALSE(run->results[0].ok);  // recognition refuses the language
        // The record repeats what was asked for, even though no reading score was computed.
        EXPECT_TRUE(run->reading_cer);
        EXPECT_FALSE(run->reading_error);
    }
    BenchRequest r = request({"kana-whisper"});
    r.reference = std::vector<Cue>{};
    auto run = run_bench(r, jobs, sink());
    ASSERT_TRUE(run) << run.error();
    // With an empty reference there is nothing to measure against, so the rate is absent, not 0 or
    // 1.
    EXPECT_FALSE(run->results[0].cer);
    for (auto& p : bench_progress()) EXPECT_NE(p.msg, "읽기(가나) 기준 CER 계산 중");
    // The worker copies its input to this file in reading mode, so its absence covers the two runs
    // in the loop as well as the last one.
    EXPECT_FALSE(fs::exists(root / "reading_seen.json"));
}

TEST_F(BenchRunTest, AFailedReadingStepIsRecordedAndTheRunKept) {
    fs::remove_all(root / "envs" / "main" / "bin");
    // Without the main environment no engine runs either; the run is still saved and answered.
    auto run = run_bench(request({"kana-whisper"}), jobs, sink());
    ASSERT_TRUE(run) << run.error();
    // The message is both stored in the record and logged with a prefix, and it does not turn the
    // run into a failure.
    EXPECT_EQ(run->reading_error, "기본 Python 환경이 없어 읽기 CER을 계산할 수 없습니다.");
    auto warns = log_lines_from("bench");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0], "읽기 CER 계산 실패: 기본 Python 환경이 없어 읽기 CER을 계산할 수 없습니다.");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(BenchRunTest, AFailedSaveIsLoggedAndTheRunAnswered) {
    // A plain file with the folder's name makes it impossible to create the folder or store a run
    // in it.
    write_file(data() / "benchmarks", "a file where the folder should be");
    BenchRequest r = request({"kana-whisper"});
    r.reading_cer = false;
    auto run = run_bench(r, jobs, sink());
    ASSERT_TRUE(run) << run.error();
    auto warns = log_lines_from("bench");
    ASSERT_EQ(warns.size(), 1u);
    // The warning has to name the path that could not be used; the rest of its wording is left
    // open.
    EXPECT_NE(warns[0].find((data() / "benchmarks").string()), std::string::npos) << warns[0];
}

TEST(BenchReading, FileNamesAndSegments) {
    EXPECT_EQ(reading_file_name("bench-1700000000000"), "reading_bench_1700000000000.json");
    // Replacement goes by character and not by byte: the Korean syllable takes three bytes in
    // UTF-8 but gives one underscore, and # gives the other.
    EXPECT_EQ(reading_file_name("b한#1"), "reading_b__1.json");
    // Covers an element that is no object, a numeric id that must not match the string "0", and a
    // matching id whose text is not a string. That last one ends the search with no value,
    // although a later element has the same id and usable text.
    Json segs = Json::parse(R"([1,{"id":0,"text":"n"},{"id":"0","text":5},{"id":"0","text":"x"},{"id":"1","text":" y "}])");
    EXPECT_EQ(find_segment_text(segs, "0"), std::nullopt);  // the first match decides
    // The text comes back with its surrounding spaces untouched.
    EXPECT_EQ(find_segment_text(segs, "1"), " y ");
    EXPECT_EQ(find_segment_text(Json::array(), "ref"), std::nullopt);
}
