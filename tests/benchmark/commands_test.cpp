/*
 * Drives the benchmark commands from end to end through the dispatcher, with a scripted worker in
 * place of real engines. One run is made, then listed, loaded and exported, and each answer is
 * compared with that same run or with the file saved for it. The steps therefore depend on their
 * order. The last part covers the two kinds of failure: bad arguments, which leave no log line,
 * and a failing body, which does.
 */
#include <gtest/gtest.h>

#include "support/worker_fixture.h"
#include "benchmark/run_export.h"
#include "benchmark/records.h"
#include "lib/log.h"

using namespace vk;
using namespace vk::test;

namespace {

// Python body of the fake worker. In reading mode it echoes each segment's text as its own
// reading, so equal texts give equal readings. Otherwise it reports progress and then two fixed
// segments chosen by engine id. An id outside the table raises a KeyError, so a new engine in the
// test needs an entry here.
const char* kWorker = R"PY(
if arg("--mode") == "reading":
    items = json.load(open(arg("--segments"), encoding="utf-8"))
    out({"type": "result", "segments": [{"id": i["id"], "text": i["text"]} for i in items], "meta": {}})
    sys.exit(0)
out({"type": "progress", "msg": "추론 중", "pct": 10})
text = {"kana-whisper": ["今日は", "晴れ"], "whisper-large-v3-turbo": ["今日わ", "はれ"]}[arg("--engine")]
out({"type": "result", "segments": [{"start": 0.2, "end": 0.9, "text": text[0]}, {"start": 1.0, "end": 1.8, "text": text[1]}],
     "meta": {"audio_s": 2.0, "load_s": 0.1, "infer_s": 0.2, "ram_peak_mb": 50, "cpu": "CPU"}})
)PY";

class BenchCommandsTest : public AsrTest {
protected:
    // The base set-up runs first. Both engines named in the request are then installed, and the
    // script replaces the worker.
    void SetUp() override {
        AsrTest::SetUp();
        install_model(*find_model("kana-whisper"));
        install_model(*find_model("whisper-large-v3-turbo"));
        fake_worker(kWorker);
    }
};

}  // namespace

TEST_F(BenchCommandsTest, RunListLoadAndExportThroughTheDispatcher) {
    fs::path video = make_video("회의 clip.mkv", 2.0);
    // The second cue carries an annotation in full-width brackets. The first engine does not say
    // it and still scores 0.0 below, so it must have been stripped from the reference.
    write_file(root / "ref.srt", "1\n00:00:00,200 --> 00:00:00,900\n今日は\n\n2\n00:00:01,000 --> 00:00:01,800\n晴れ（笑）\n");
    auto reference = call("import_subtitle", {{"path", (root / "ref.srt").string()}});
    ASSERT_TRUE(reference) << reference.error();

    // The engines are given in both accepted shapes, an object with id and device and a
    // two-element array.
    Json req = {{"job_id", "bench-42"},
                {"video_path", video.string()},
                {"language", "ja"},
                {"engines", Json::parse(R"([{"id":"kana-whisper","device":"cpu"},["whisper-large-v3-turbo","cpu"]])")},
                {"reference", Json::parse(*reference)},
                {"parallel", true}};
    auto answer = call("run_benchmark", {{"req", req}});
    ASSERT_TRUE(answer) << answer.error();
    auto run = bench_run_from_value(Json::parse(*answer));
    ASSERT_TRUE(run) << run.error();
    // Reading the answer and writing it again must give the same bytes, so no field is lost or
    // reordered on the way.
    EXPECT_EQ(bench_run_to_json(*run), *answer);
    EXPECT_EQ(run->video_name, "회의 clip.mkv");
    ASSERT_EQ(run->results.size(), 2u);
    EXPECT_EQ(run->results[0].cer, 0.0);
    EXPECT_EQ(run->results[0].cer_reading, 0.0);
    EXPECT_EQ(run->results[1].cer, 0.4);  // わ for は and は for 晴: two of five
    EXPECT_TRUE(run->results[1].concurrent);
    EXPECT_EQ(log_lines_from("run_benchmark").front(), "시작");

    // The file name is built from the creation time inside the run. The file holds the indented
    // form, while the command answers with the compact one.
    std::string file = "bench_" + std::to_string(run->created_at_ms) + ".json";
    EXPECT_EQ(read_file(data() / "benchmarks" / file), bench_run_pretty_json(*run));

    auto list = call("list_benchmarks");
    ASSERT_TRUE(list) << list.error();
    // The summary shows display names, not the engine ids that were requested.
    EXPECT_EQ(*list, "[{\"file\":\"" + file + "\",\"created_at_ms\":" + std::to_string(run->created_at_ms) +
                         ",\"video_name\":\"회의 clip.mkv\",\"engines\":[\"Kana-Whisper\",\"Whisper large-v3-turbo\"]}]");

    auto loaded = call("load_benchmark", {{"file", file}});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, *answer);
    // The file exists at neither a bare nor an allowed name here: a path component is refused by
    // the name check itself.
    auto refused = call("load_benchmark", {{"file", "../" + file}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "잘못된 파일 이름");

    Json run_arg = Json::parse(*answer);
    run_arg["file"] = file;  // the page may send extra keys; they are not exported
    auto csv = call("export_benchmark", {{"path", (root / "out.csv").string()}, {"run", run_arg}});
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_EQ(*csv, "null");
    EXPECT_EQ(read_file(root / "out.csv"), bench_run_to_csv(*run));
    // The extension decides the format whatever its case, and the JSON export equals the stored
    // file byte for byte.
    auto json = call("export_benchmark", {{"path", (root / "out.JSON").string()}, {"run", run_arg}});
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(read_file(root / "out.JSON"), read_file(data() / "benchmarks" / file));

    // Argument errors are answered before the body runs and log nothing.
    clear_logs();
    // `run` has the wrong type as well, but the missing `path` is the one reported.
    auto no_path = call("export_benchmark", {{"run", 1}});
    EXPECT_EQ(no_path.error(), "invalid args `path` for command `export_benchmark`: command export_benchmark missing required key path");
    auto bad_run = call("export_benchmark", {{"path", "/x.csv"}, {"run", Json::parse(R"({"schema_version":-1})")}});
    EXPECT_EQ(bad_run.error(), "invalid args `run` for command `export_benchmark`: invalid value: integer `-1`, expected u32");
    auto bad_req = call("run_benchmark", {{"req", "x"}});
    EXPECT_EQ(bad_req.error(), "invalid args `req` for command `run_benchmark`: invalid type: string \"x\", expected struct BenchRequest");
    for (const auto& e : log_snapshot()) EXPECT_EQ(e.source, "app") << e.msg;  // only the clearing itself

    // These arguments are well formed, so the body starts and then fails on the empty engine list.
    // Both the start and the failure are logged, and the earlier clearing is what allows an exact
    // comparison of the lines.
    auto failed = call("run_benchmark", {{"req", {{"job_id", "b"}, {"video_path", "/no.mp4"}, {"language", "ja"}, {"engines", Json::array()}}}});
    EXPECT_EQ(failed.error(), "비교할 엔진을 1~20개 선택하세요.");
    EXPECT_EQ(log_lines_from("run_benchmark"),
              (std::vector<std::string>{"시작", "실패: 비교할 엔진을 1~20개 선택하세요."}));
}
