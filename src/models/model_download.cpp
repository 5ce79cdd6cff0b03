/*
 * Runs the worker in download mode while a second thread reports progress from the size of the
 * model's folder. download_model claims the model's id under the downloads lock, starts the
 * watcher, runs the worker, then stops and joins the watcher before it answers. The claim is
 * released when the command returns, whatever the outcome.
 */
#include "models/model_download.h"

#include <set>
#include <system_error>
#include <thread>

#include "worker/catalogue.h"
#include "worker/runner.h"
#include "models/model_status.h"

namespace vk {

void StopFlag::set() {
    {
        std::lock_guard lk(mutex_);
        set_ = true;
    }
    // Notified after the lock is released, so a woken thread doesn't have to wait for it.
    cv_.notify_all();
}

bool StopFlag::is_set() const {
    std::lock_guard lk(mutex_);
    return set_;
}

bool StopFlag::wait_for(std::chrono::milliseconds d) const {
    std::unique_lock lk(mutex_);
    // The predicate makes an already set flag return at once and ignores spurious wake-ups.
    return cv_.wait_for(lk, d, [this] { return set_; });
}

std::string download_job_key(std::string_view id) { return "dl-" + std::string(id); }

std::string download_progress_message(std::uint64_t size_mb, std::uint64_t denominator) {
    return std::to_string(size_mb) + " / " + std::to_string(denominator) + " MB";
}

double download_progress_percent(std::uint64_t size_mb, std::uint64_t denominator) {
    double pct = static_cast<double>(size_mb) / static_cast<double>(denominator) * 100.0;
    // A folder can outgrow the catalogue's size: 2100 of 2000 MB would be 105 and is reported as
    // 99. The denominator must not be zero.
    return pct < 99.0 ? pct : 99.0;
}

void watch_model_download(std::filesystem::path dir, std::string job_key, std::shared_ptr<StopFlag> stop,
                          ProgressSink sink, std::uint64_t denominator, std::chrono::milliseconds pause) {
    while (!stop->is_set()) {
        // Bytes to units of 1,048,576, rounded down.
        std::uint64_t size_mb = dir_size(dir) >> 20;
        sink("model-progress", job_key, download_progress_message(size_mb, denominator),
             download_progress_percent(size_mb, denominator));
        if (stop->wait_for(pause)) break;
    }
}

namespace {

std::mutex g_downloads_mutex;
// The transparent comparison lets a string_view be looked up without building a string. Guarded by
// g_downloads_mutex.
std::set<std::string, std::less<>> g_downloading;  // ids whose download command has not answered yet

// Keeps a model's id in the running set for the lifetime of one download command.
class DownloadSlot {
public:
    explicit DownloadSlot(std::string id) : id_(std::move(id)) {}
    DownloadSlot(const DownloadSlot&) = delete;
    ~DownloadSlot() {
        // Takes the downloads lock, so a slot must not be destroyed by a thread that already holds
        // it.
        std::lock_guard lk(g_downloads_mutex);
        g_downloading.erase(id_);
    }

private:
    std::string id_;
};

}  // namespace

std::unique_lock<std::mutex> lock_downloads() { return std::unique_lock(g_downloads_mutex); }

bool download_running(const Jobs& jobs, std::string_view id) {
    return g_downloading.count(id) > 0 || jobs.contains(download_job_key(id));
}

Status download_model(Jobs& jobs, const ProgressSink& sink, std::string_view id) {
    const ModelSpec* spec = find_model(id);
    if (!spec) return err("알 수 없는 모델");
    const std::string key = download_job_key(spec->id);
    {
        auto lk = lock_downloads();
        if (download_running(jobs, spec->id))
            return err("이 모델은 이미 다운로드 중입니다. 완료될 때까지 기다려 주세요.");
        // Added under the same lock as the check, so two simultaneous requests for one model can't
        // both pass.
        g_downloading.emplace(spec->id);
    }
    // Created once the lock is released; from here on every return, including the failed thread
    // start, frees the id.
    DownloadSlot slot{std::string(spec->id)};

    auto stop = std::make_shared<StopFlag>();
    // A catalogue size of zero would otherwise divide by zero in the percentage.
    const std::uint64_t denominator = spec->size_mb == 0 ? 1 : spec->size_mb;
    std::thread watcher;
    try {
        watcher = std::thread(watch_model_download, model_dir(spec->repo), key, stop, sink, denominator,
                              std::chrono::milliseconds(700));
    } catch (const std::system_error& e) {
        return err(std::string("진행 상황 스레드를 시작할 수 없습니다: ") + e.what());
    }
    // However the worker run ends, the progress thread is stopped and joined before the answer.
    struct StopAndJoin {
        StopFlag& stop;
        std::thread& thread;
        ~StopAndJoin() {
            stop.set();
            thread.join();
        }
    };
    Result<Json> result = [&] {
        // Destroyed when the lambda ends, also if run_worker throws. A std::thread destroyed while
        // still joinable would terminate the program.
        StopAndJoin finish{*stop, watcher};
        return run_worker(sink, jobs, key, *spec, "model-progress", {"--mode", "download"});
    }();
    if (!result) return std::move(result).take_error();
    return {};
}

}  // namespace vk
