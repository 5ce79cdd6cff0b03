#pragma once
// Model download through the worker, with a thread that reports the growth of the model's folder.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

// Set once by the download when its worker has ended; the progress thread stops at its next look.
class StopFlag {
public:
    void set();
    bool is_set() const;
    // Waits up to `d`; answers whether the flag is set.
    bool wait_for(std::chrono::milliseconds d) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

// The download's job key: "dl-" and the model id.
std::string download_job_key(std::string_view id);

// "{size} / {denominator} MB" and the percentage (capped at 99) of one report.
std::string download_progress_message(std::uint64_t size_mb, std::uint64_t denominator);
double download_progress_percent(std::uint64_t size_mb, std::uint64_t denominator);

// The progress thread's body: measures the folder, reports, pauses, until the flag is set.
void watch_model_download(std::filesystem::path dir, std::string job_key, std::shared_ptr<StopFlag> stop,
                          ProgressSink sink, std::uint64_t denominator,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(700));

// Runs the worker's download mode for a catalogue model. Refused while the same model downloads.
Status download_model(Jobs& jobs, const ProgressSink& sink, std::string_view id);

// Downloads and deletions of models take this lock to look at and change which downloads run.
std::unique_lock<std::mutex> lock_downloads();
// Whether a download of the model runs: its job key is registered, or a download command holds it.
// The caller holds lock_downloads().
bool download_running(const Jobs& jobs, std::string_view id);

}  // namespace vk
