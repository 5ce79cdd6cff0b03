#include <gtest/gtest.h>

#include "worker/runner.h"
#include "support/worker_fixture.h"
#include "lib/log.h"
#include "lib/text.h"

using namespace vk;
using namespace vk::test;

namespace {

const ModelSpec& kana() { return *find_model("kana-whisper"); }

class RunnerTest : public AsrTest {
protected:
    Result<Json> run(const std::vector<std::string>& args = {"--device", "cpu"}, const std::string& job = "job-1") {
        return run_worker(sink(), jobs, job, kana(), "asr-progress", args);
    }
};

}  // namespace

TEST(WorkerProtocol, LinesAsMessages) {
    using K = WorkerMessage::Kind;
    struct Case {
        const char* line;
        K kind;
        const char* msg;
        std::optional<double> pct;
    } cases[] = {
        {R"({"type":"progress","msg":"추론 중","pct":50})", K::Progress, "추론 중", 50.0},
        {R"({"type":"progress","msg":"a","pct":12.5})", K::Progress, "a", 12.5},
        {R"({"type":"progress"})", K::Progress, "", std::nullopt},
        {R"({"type":"progress","msg":7,"pct":"50"})", K::Progress, "", std::nullopt},
        {R"(  {"type":"progress","msg":"x","pct":null}  )", K::Progress, "x", std::nullopt},
        {R"({"type":"error","msg":"RuntimeError: boom"})", K::Error, "RuntimeError: boom", std::nullopt},
        {R"({"type":"result","segments":[]})", K::Result, "", std::nullopt},
        {R"({"type":"other"})", K::Ignored, "", std::nullopt},
        {R"({"type":5})", K::Ignored, "", std::nullopt},
        {R"({"msg":"no type"})", K::Ignored, "", std::nullopt},
        {R"(["type","progress"])", K::Ignored, "", std::nullopt},
        {"", K::Ignored, "", std::nullopt},
        {"Loading model...", K::Ignored, "", std::nullopt},
        {R"({"type":"progress","msg":"a"} trailing)", K::Ignored, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = parse_worker_line(c.line);
        EXPECT_EQ(m.kind, c.kind) << c.line;
        EXPECT_EQ(m.msg, c.msg) << c.line;
        EXPECT_EQ(m.pct, c.pct) << c.line;
    }
    auto e = parse_worker_line(R"({"type":"error","msg":3})");
    EXPECT_FALSE(e.msg_is_text);
}

TEST(WorkerProtocol, LogArguments) {
    using V = std::vector<std::string>;
    struct Case {
        V args;
        V want;
    } cases[] = {
        {{"--audio", "/t/a.wav", "--device", "cuda", "--language", "ja", "--start", "3"}, {"--device", "--language"}},
        {{"--mode", "align", "--segments", "/t/s.json", "--device", "cpu", "--language", ""},
         {"--mode", "align", "--device", "--language"}},
        {{"--mode", "download"}, {"--mode", "download"}},
        {{"--mode", "translate", "--src-lang", "jpn_Jpan"}, {"--mode", "translate"}},
        {{"--mode", "reading", "--segments", "x"}, {"--mode"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(worker_log_args(c.args), c.want);
}

TEST_F(RunnerTest, ProgressAndTheLastResult) {
    fake_worker(R"PY(
out({"type": "progress", "msg": "모델 로딩", "pct": None})
out({"type": "progress", "msg": "추론 중", "pct": 50})
out({"type": "result", "segments": [{"start": 0, "end": 1, "text": "first"}], "meta": {}})
print("plain text noise")
print()
out({"type": "result", "segments": [], "meta": {"b": 1, "a": 2}})
)PY");
    auto r = run({"--audio", "/x.wav", "--device", "cpu", "--language", "ja"}, "asr-7");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text(*r), R"({"meta":{"a":2,"b":1},"segments":[],"type":"result"})");
    auto p = progress();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].event, "asr-progress");
    EXPECT_EQ(p[0].job_id, "asr-7");
    EXPECT_EQ(p[0].msg, "모델 로딩");
    EXPECT_EQ(p[0].pct, std::nullopt);
    EXPECT_EQ(p[1].pct, 50.0);

    // The command line and the environment the worker was given.
    auto argv = worker_argv();
    std::vector<std::string> want = {"--engine", "kana-whisper", "--models-dir", (root / "models").string(),
                                     "--audio", "/x.wav", "--device", "cpu", "--language", "ja"};
    EXPECT_EQ(argv, want);
    EXPECT_FALSE(jobs.contains("asr-7"));

    auto lines = worker_log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "실행: kana-whisper --device --language [asr-7]");
    EXPECT_TRUE(starts_with(lines[1], "kana-whisper 종료 (코드 Some(0), ")) << lines[1];
    EXPECT_TRUE(ends_with(lines[1], "s)")) << lines[1];
}

TEST_F(RunnerTest, ChildEnvironmentAndRegistration) {
    // While the worker runs, its process id stands in the registry under the job id (replacing an
    // entry the caller made with 0); afterwards the key is gone.
    jobs.insert("job-reg", 0);
    fake_worker(R"PY(
out({"type": "progress", "msg": os.environ.get("PYTHONUTF8", "") + "/" + os.environ.get("PYTHONIOENCODING", "")})
out({"type": "progress", "msg": str(os.getpid())})
out({"type": "result", "segments": []})
)PY");
    std::vector<std::string> msgs;
    std::vector<std::optional<std::uint32_t>> registered;
    ProgressSink s = [&](std::string_view, std::string_view job, std::string_view msg, std::optional<double>) {
        msgs.emplace_back(msg);
        registered.push_back(jobs.get(std::string(job)));
    };
    auto r = run_worker(s, jobs, "job-reg", kana(), "asr-progress", {});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "1/utf-8");
    ASSERT_TRUE(registered[1].has_value());
    EXPECT_EQ(std::to_string(*registered[1]), msgs[1]);
    EXPECT_FALSE(jobs.contains("job-reg"));
    auto lines = worker_log_lines();
    EXPECT_EQ(lines[0], "실행: kana-whisper  [job-reg]");  // nothing kept: two spaces
}

TEST_F(RunnerTest, ResultLineAndExitCodeDecideSuccessAndTheErrorText) {
    struct Case {
        const char* body;
        std::optional<std::string> error;  // none: success
        const char* end_code;
        bool error_logged;
    } cases[] = {
        // An error line, then a result, exit 0: success.
        {"out({'type':'error','msg':'E: x'})\nout({'type':'result','segments':[]})\n", std::nullopt, "Some(0)", false},
        // The worker's error line and exit code 1.
        {"out({'type':'error','msg':'RuntimeError: CUDA is not available'})\nsys.exit(1)\n",
         "RuntimeError: CUDA is not available", "Some(1)", true},
        // A later error line whose msg is not text clears the remembered one.
        {"out({'type':'error','msg':'first'})\nout({'type':'error','msg':3})\nsys.exit(1)\n",
         "워커가 비정상 종료했습니다 (코드 Some(1)). 로그: data/logs/kana-whisper.log", "Some(1)", true},
        // Exit 0 without a result.
        {"pass\n", "워커가 비정상 종료했습니다 (코드 Some(0)). 로그: data/logs/kana-whisper.log", "Some(0)", false},
        // A result but a failure code.
        {"out({'type':'result','segments':[]})\nsys.exit(3)\n",
         "워커가 비정상 종료했습니다 (코드 Some(3)). 로그: data/logs/kana-whisper.log", "Some(3)", true},
        // Death by a signal has no exit code.
        {"out({'type':'result','segments':[]})\nos.kill(os.getpid(), 9)\n",
         "워커가 비정상 종료했습니다 (코드 None). 로그: data/logs/kana-whisper.log", "None", true},
    };
    for (const auto& c : cases) {
        reset_log_buffer_for_tests();
        fake_worker(c.body);
        auto r = run();
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.body;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.ok()) << c.body << r.error();
        }
        auto lines = worker_log_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(starts_with(lines[1], std::string("kana-whisper 종료 (코드 ") + c.end_code + ", ")) << lines[1];
        bool logged = lines.size() == 3 && starts_with(lines[2], "kana-whisper stderr: ");
        EXPECT_EQ(logged, c.error_logged) << c.body;
    }
}

TEST_F(RunnerTest, CarriageReturnsAndInvalidUtf8) {
    // CR LF lines are read; a line that is not UTF-8 ends the reading (the line after it, written in the
    // same write, is never looked at), and the run waits for the exit.
    fake_worker(R"PY(
raw(b'{"type":"progress","msg":"crlf","pct":1}\r\n')
raw(b'{"type":"result","segments":[1]}\r\n')
raw(b'{"type":"progress","msg":"\xff"}\n{"type":"result","segments":[2]}\n')
)PY");
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text((*r)["segments"]), "[1]");
    auto p = progress();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].msg, "crlf");
}

TEST_F(RunnerTest, WorkerLogAndErrorLineTails) {
    // 30,000 characters of standard error (multi-byte ones included) and a failure: the log file keeps
    // the last 20,000 characters, the error line the last 1,500; invalid bytes become U+FFFD.
    fake_worker(R"PY(
sys.stderr.buffer.write(b"\xff")
sys.stderr.write("가" * 14999 + "b" * 15000)
sys.stderr.flush()
sys.exit(2)
)PY");
    auto r = run();
    ASSERT_FALSE(r.ok());
    std::string log = read_file(data() / "logs" / "kana-whisper.log");
    std::string want;
    for (int i = 0; i < 5000; ++i) want += "가";
    EXPECT_EQ(log, want + std::string(15000, 'b'));
    auto lines = worker_log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "kana-whisper stderr: " + std::string(1500, 'b'));

    // A short standard error is kept whole, invalid bytes replaced; the next run replaces the file.
    fake_worker("sys.stderr.buffer.write(b'a\\xffb')\nout({'type':'result'})\n");
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(read_file(data() / "logs" / "kana-whisper.log"), "a\xEF\xBF\xBD" "b");
}

TEST_F(RunnerTest, HeavyStandardErrorDoesNotBlock) {
    // 8 MiB on standard error interleaved with protocol lines.
    fake_worker(R"PY(
chunk = "x" * 65536
for i in range(128):
    sys.stderr.write(chunk)
    out({"type": "progress", "msg": str(i), "pct": i})
sys.stderr.flush()
out({"type": "result", "segments": []})
)PY");
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(progress().size(), 128u);
    EXPECT_EQ(fs::file_size(data() / "logs" / "kana-whisper.log"), 20000u);
}

TEST_F(RunnerTest, MissingEnvironmentOrScript) {
    fake_worker("out({'type':'result'})\n");
    auto qwen = run_worker(sink(), jobs, "j", *find_model("qwen3-asr-1.7b"), "asr-progress", {});
    ASSERT_FALSE(qwen.ok());
    EXPECT_EQ(qwen.error(), "Python 환경 'envs/qwen'이(가) 설치되어 있지 않습니다.");

    // No developer folder: the deployed one is used; without a deployable script it is missing. A
    // folder where the deployed script should be stands for that.
    fs::remove_all(root / "worker");
    fs::create_directories(data() / "worker" / "asr_worker.py");
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "worker/asr_worker.py를 찾을 수 없습니다.");
    EXPECT_TRUE(worker_log_lines().empty());
    EXPECT_FALSE(jobs.contains("job-1"));
}

TEST_F(RunnerTest, StartFailure) {
    // An interpreter that exists as a file but is no program.
    fs::remove(root / "envs" / "main" / "bin" / "python3");
    write_script(root / "envs" / "main" / "bin" / "python3", "not a program\n");
    fake_worker("out({'type':'result'})\n");
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "워커 실행 실패: ")) << r.error();
    EXPECT_TRUE(ends_with(r.error(), ")")) << r.error();  // "(os error N)"
    auto lines = worker_log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], r.error());
    EXPECT_FALSE(jobs.contains("job-1"));
}
