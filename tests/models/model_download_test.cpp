#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "lib/jobs.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "models/model_download.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

// Stands in for asr_worker.py: follows plan.json beside the models folder. It records its arguments,
// sends the start line, makes the planned files (sparse), waits for the test's "release" file and then
// ends as planned: with a result, with an error, or never (until it is killed).
const char* kFakeWorker = R"PY(
import json, os, pathlib, sys, time
args = sys.argv[1:]
def opt(name):
    value = None
    for i, a in enumerate(args):
        if a == name and i + 1 < len(args):
            value = args[i + 1]
    return value
models = pathlib.Path(opt("--models-dir"))
root = models.parent
plan = json.loads((root / "plan.json").read_text())
(root / "argv.json").write_text(json.dumps(args))
def send(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)
send({"type": "progress", "msg": "다운로드 시작: " + plan["repo"], "pct": 0})
folder = models / "hub" / plan["folder"]
for name, size in plan["files"]:
    path = folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
sys.stderr.write("fake worker log line\n")
sys.stderr.flush()
deadline = time.time() + 300
if plan["end"] == "hang":
    while time.time() < deadline:
        time.sleep(0.05)
    sys.exit(3)
while not (root / "release").exists():
    if time.time() > deadline:
        sys.exit(3)
    time.sleep(0.01)
if plan["end"] == "error":
    send({"type": "error", "msg": "OSError: hub unreachable"})
    sys.exit(1)
send({"type": "result", "segments": [], "meta": {"path": str(folder / "snapshots" / "rev")}})
)PY";

struct Report {
    std::string job_id;
    std::string msg;
    std::optional<double> pct;
};

// The application handle of these tests: records "model-progress" reports, releases the fake worker
// when a watcher report shows the awaited text, and counts watcher reports still being delivered.
class DownloadHandle : public AppHandle {
public:
    explicit DownloadHandle(fs::path root) : root_(std::move(root)) {}

    void emit(std::string_view event, const std::string& payload) override {
        if (event != "model-progress") return;
        Json p = Json::parse(payload);
        Report r{p["job_id"], p["msg"], p["pct"].is_null() ? std::nullopt : std::optional<double>(p["pct"])};
        const bool watcher = r.msg.find(" MB") != std::string::npos;
        if (watcher) ++in_flight;
        bool released = false;
        {
            std::lock_guard lk(mutex_);
            reports_.push_back(r);
            if (!release_on_.empty() && r.msg == release_on_) {
                write_file(root_ / "release", "");
                if (seen_) seen_->set_value();
                seen_.reset();
                release_on_.clear();
                released = true;
            }
        }
        if (released && hold_jobs_) {
            // Keep this report in delivery until the worker has ended and been unregistered, and a
            // little longer: an answer that did not wait for the watcher would come meanwhile.
            // Bounded only so that a fault ends in a failure instead of a hang.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (hold_jobs_->contains(hold_key_) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (watcher) --in_flight;
    }

    // The report that releases the worker is held until the job's key has left the registry.
    void hold_release_until_unregistered(const Jobs* jobs, std::string key) {
        hold_jobs_ = jobs;
        hold_key_ = std::move(key);
    }

    // Creates the release file once a report with this text arrives; the future is ready then.
    std::future<void> release_on(std::string text) {
        std::lock_guard lk(mutex_);
        release_on_ = std::move(text);
        seen_.emplace();
        return seen_->get_future();
    }

    std::vector<Report> reports() const {
        std::lock_guard lk(mutex_);
        return reports_;
    }

    std::atomic<int> in_flight{0};

private:
    fs::path root_;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    std::string release_on_;
    std::optional<std::promise<void>> seen_;
    const Jobs* hold_jobs_ = nullptr;
    std::string hold_key_;
};

}  // namespace

class ModelDownloadTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        reset_app_handle_for_tests();
        handle = std::make_shared<DownloadHandle>(root);
        set_app_handle(handle);
    }

    // A ready `main` environment whose interpreter is the system's, and the developer worker folder.
    void ready_environment() {
        fs::create_directories(root / "envs" / "main" / "bin");
        fs::create_symlink("/usr/bin/python3", root / "envs" / "main" / "bin" / "python3");
        write_file(root / "envs" / "main" / "pyvenv.cfg", "home = /usr/bin\n");
        write_file(root / "worker" / "asr_worker.py", kFakeWorker);
    }

    void plan(std::string_view repo, std::string_view folder, Json files, std::string_view end) {
        write_file(root / "plan.json", Json{{"repo", repo}, {"folder", folder}, {"files", files}, {"end", end}}.dump());
    }

    std::future<CommandResult> start(std::string id) {
        return std::async(std::launch::async, [this, id] { return call("download_model", Json{{"id", id}}); });
    }

    // Watcher reports only (the worker's own lines carry no " MB").
    std::vector<Report> watcher_reports() const {
        std::vector<Report> out;
        for (auto& r : handle->reports())
            if (r.msg.find(" MB") != std::string::npos) out.push_back(r);
        return out;
    }

    std::shared_ptr<DownloadHandle> handle;
};

TEST(ModelDownloadProgress, MessageAndPercentage) {
    struct Case {
        std::uint64_t size_mb, denominator;
        const char* msg;
        double pct;
    };
    const Case cases[] = {
        {0, 1543, "0 / 1543 MB", 0.0},
        {5, 1543, "5 / 1543 MB", 5.0 / 1543.0 * 100.0},
        {3089, 3090, "3089 / 3090 MB", 3089.0 / 3090.0 * 100.0},  // 99.97: capped below
        {3090, 3090, "3090 / 3090 MB", 99.0},
        {3100, 3090, "3100 / 3090 MB", 99.0},
        {0, 1, "0 / 1 MB", 0.0},
        {1, 1, "1 / 1 MB", 99.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_progress_message(c.size_mb, c.denominator), c.msg);
        EXPECT_DOUBLE_EQ(download_progress_percent(c.size_mb, c.denominator), std::min(c.pct, 99.0)) << c.msg;
    }
    EXPECT_EQ(download_job_key("kana-whisper"), "dl-kana-whisper");
}

TEST(ModelDownloadWatcher, ReportsTheFolderUntilStopped) {
    // The sink drives the folder: before each measurement the folder has grown by one step. A model of
    // size 0 is reported against a denominator of 1.
    const fs::path dir = make_temp_dir("vk-watch") / "models--org--m";
    const std::uint64_t steps[] = {0, (1ull << 20) - 1, 1ull << 20, 3ull << 20};
    auto stop = std::make_shared<StopFlag>();
    std::vector<std::pair<std::string, double>> seen;
    std::size_t next = 1;
    auto grow = [&](std::uint64_t bytes) {
        write_file(dir / "blobs" / "w", "");
        fs::resize_file(dir / "blobs" / "w", bytes);
    };
    ProgressSink sink = [&](std::string_view event, std::string_view job, std::string_view msg,
                            std::optional<double> pct) {
        EXPECT_EQ(event, "model-progress");
        EXPECT_EQ(job, "dl-m");
        ASSERT_TRUE(pct.has_value());
        seen.emplace_back(std::string(msg), *pct);
        if (next < std::size(steps)) grow(steps[next++]);
        else stop->set();
    };
    watch_model_download(dir, "dl-m", stop, sink, 1, std::chrono::milliseconds(0));
    const std::vector<std::pair<std::string, double>> expected = {
        {"0 / 1 MB", 0.0}, {"0 / 1 MB", 0.0}, {"1 / 1 MB", 99.0}, {"3 / 1 MB", 99.0}};
    EXPECT_EQ(seen, expected);

    // A flag set before the start sends nothing.
    seen.clear();
    watch_model_download(dir, "dl-m", stop, sink, 1, std::chrono::milliseconds(0));
    EXPECT_TRUE(seen.empty());
    fs::remove_all(dir.parent_path());
}

TEST_F(ModelDownloadTest, DownloadsThroughTheWorkerWithProgress) {
    ready_environment();
    plan("openai/whisper-large-v3-turbo", "models--openai--whisper-large-v3-turbo",
         Json::array({Json::array({"blobs/part", 5ull << 20})}), "result");
    handle->hold_release_until_unregistered(&dispatcher.state().jobs, "dl-whisper-large-v3-turbo");
    auto seen = handle->release_on("5 / 1543 MB");
    auto answer = start("whisper-large-v3-turbo");
    auto r = answer.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    // The answer came after the watcher had delivered its last report.
    EXPECT_EQ(handle->in_flight.load(), 0);
    const auto count = handle->reports().size();

    auto argv = Json::parse(read_file(root / "argv.json"));
    EXPECT_EQ(argv, Json::array({"--engine", "whisper-large-v3-turbo", "--models-dir", path_text(root / "models"),
                                 "--mode", "download"}));
    auto reports = handle->reports();
    ASSERT_FALSE(reports.empty());
    bool worker_start = false;
    for (const auto& rep : reports) {
        EXPECT_EQ(rep.job_id, "dl-whisper-large-v3-turbo");
        if (rep.msg == "다운로드 시작: openai/whisper-large-v3-turbo") {
            worker_start = true;
            EXPECT_EQ(rep.pct, 0.0);
        }
    }
    EXPECT_TRUE(worker_start);
    auto watched = watcher_reports();
    ASSERT_FALSE(watched.empty());
    for (const auto& rep : watched) {
        ASSERT_TRUE(rep.msg == "0 / 1543 MB" || rep.msg == "5 / 1543 MB") << rep.msg;
        EXPECT_EQ(rep.pct, rep.msg[0] == '0' ? 0.0 : 5.0 / 1543.0 * 100.0);
    }
    EXPECT_EQ(watched.back().msg, "5 / 1543 MB");
    EXPECT_FALSE(dispatcher.state().jobs.contains("dl-whisper-large-v3-turbo"));
    // The worker's error output is the model's log; the files stay.
    EXPECT_EQ(read_file(data() / "logs" / "whisper-large-v3-turbo.log"), "fake worker log line\n");
    EXPECT_EQ(fs::file_size(root / "models/hub/models--openai--whisper-large-v3-turbo/blobs/part"), 5ull << 20);
    auto lines = log_lines_from("download_model");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "시작");
    // Nothing is reported after the answer.
    EXPECT_EQ(handle->reports().size(), count);
}

TEST_F(ModelDownloadTest, ReportsAreCappedAt99) {
    // A folder beyond the model's size: the larger number first and never more than 99 %.
    ready_environment();
    plan("kana", "models--sbintuitions--kana-whisper", Json::array({Json::array({"blobs/w", 3100ull << 20})}),
         "result");
    auto seen = handle->release_on("3100 / 3090 MB");
    auto r = start("kana-whisper").get();
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& rep : watcher_reports()) {
        ASSERT_TRUE(rep.pct.has_value());
        EXPECT_LE(*rep.pct, 99.0);
        if (rep.msg == "3100 / 3090 MB") {
            EXPECT_EQ(*rep.pct, 99.0);
        }
    }
}

TEST_F(ModelDownloadTest, WorkerErrorIsTheAnswer) {
    ready_environment();
    plan("org/x", "models--kotoba-tech--kotoba-whisper-v2.2", Json::array({Json::array({"blobs/x", 1})}), "error");
    auto seen = handle->release_on("0 / 2890 MB");
    auto r = start("kotoba-whisper-v2.2").get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "OSError: hub unreachable");
    EXPECT_EQ(handle->in_flight.load(), 0);
    EXPECT_EQ(log_lines_from("download_model").back(), "실패: OSError: hub unreachable");
    auto log = call("read_model_log", Json{{"id", "kotoba-whisper-v2.2"}});
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(Json::parse(*log), "fake worker log line\n");
}

TEST_F(ModelDownloadTest, CancelKeepsPartialFilesAndOneDownloadPerModel) {
    ready_environment();
    const std::string key = "dl-sensevoice-small";
    const fs::path part = root / "models/hub/models--FunAudioLLM--SenseVoiceSmall/blobs/w.incomplete";
    plan("FunAudioLLM/SenseVoiceSmall", "models--FunAudioLLM--SenseVoiceSmall",
         Json::array({Json::array({"blobs/w.incomplete", 300ull << 20})}), "hang");
    auto seen = handle->release_on("300 / 893 MB");
    auto first = start("sensevoice-small");
    seen.get();  // the worker runs and its partial file has been measured
    // The watcher measured the file the worker made after it had started; its key is registered.
    std::optional<std::uint32_t> pid;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(pid = dispatcher.state().jobs.get(key)) || *pid == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the worker's process was never registered";
        std::this_thread::yield();
    }

    // A second download of the same model is refused and leaves the first one alone.
    auto second = call("download_model", Json{{"id", "sensevoice-small"}});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "이 모델은 이미 다운로드 중입니다. 완료될 때까지 기다려 주세요.");
    EXPECT_EQ(dispatcher.state().jobs.get(key), pid);
    // So is deleting the model.
    auto del = call("delete_model", Json{{"id", "sensevoice-small"}});
    ASSERT_FALSE(del.ok());
    EXPECT_EQ(del.error(), "다운로드 중인 모델은 삭제할 수 없습니다. 다운로드를 취소하거나 완료된 뒤에 삭제해 주세요.");
    EXPECT_TRUE(fs::exists(part));

    auto cancelled = call("cancel_job", Json{{"jobId", key}});
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(*cancelled, "true");
    auto r = first.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "취소되었습니다.");
    EXPECT_EQ(handle->in_flight.load(), 0);
    EXPECT_EQ(fs::file_size(part), 300ull << 20);

    // Afterwards the model can be downloaded again, and deleted.
    fs::remove(root / "release");
    plan("FunAudioLLM/SenseVoiceSmall", "models--FunAudioLLM--SenseVoiceSmall", Json::array(), "result");
    auto again = handle->release_on("300 / 893 MB");
    EXPECT_TRUE(start("sensevoice-small").get().ok());
    EXPECT_TRUE(call("delete_model", Json{{"id", "sensevoice-small"}}).ok());
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(ModelDownloadTest, RefusedWhileTheKeyIsPresent) {
    ready_environment();
    dispatcher.state().jobs.insert("dl-kana-whisper", 0);
    auto r = call("download_model", Json{{"id", "kana-whisper"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "이 모델은 이미 다운로드 중입니다. 완료될 때까지 기다려 주세요.");
    EXPECT_TRUE(dispatcher.state().jobs.contains("dl-kana-whisper"));
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    EXPECT_TRUE(handle->reports().empty());
}

TEST_F(ModelDownloadTest, UnknownModelStartsNothing) {
    ready_environment();
    for (const char* id : {"KANA-WHISPER", "kana-whisper ", "", "nope"}) {
        auto r = call("download_model", Json{{"id", id}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "알 수 없는 모델");
    }
    EXPECT_TRUE(handle->reports().empty());
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    EXPECT_FALSE(dispatcher.state().jobs.contains("dl-KANA-WHISPER"));
}

TEST_F(ModelDownloadTest, MissingEnvironmentStartsNoWorker) {
    write_file(root / "worker" / "asr_worker.py", kFakeWorker);
    auto r = call("download_model", Json{{"id", "qwen3-asr-1.7b"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Python 환경 'envs/qwen'이(가) 설치되어 있지 않습니다.");
    EXPECT_FALSE(fs::exists(root / "argv.json"));
    EXPECT_LE(handle->reports().size(), 1u);
    EXPECT_EQ(handle->in_flight.load(), 0);
    EXPECT_FALSE(dispatcher.state().jobs.contains("dl-qwen3-asr-1.7b"));
}
