#pragma once
// A temporary installation with the main environment linked to Debian's Python, models counted as
// installed through sparse files, and a fake worker in the developer worker folder.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "worker/catalogue.h"
#include "lib/events.h"
#include "lib/jobs.h"
#include "support/test_support.h"

namespace vk::test {

struct Progress {
    std::string event;
    std::string job_id;
    std::string msg;
    std::optional<double> pct;
};

class AsrTest : public InstallTest {
protected:
    void SetUp() override;

    // envs/<id>/bin/python3 -> /usr/bin/python3 and the ready marker.
    void install_env(const std::string& id);
    // The model's cache folder filled to its full size with sparse files, with a snapshots folder.
    void install_model(const ModelSpec& spec);
    // worker/asr_worker.py beside the executable: a prelude (out(obj), raw(bytes), arg(name), the
    // command line saved to argv.json in the installation) followed by the body.
    void fake_worker(const std::string& body);
    // The command line the fake worker was started with (after the interpreter).
    std::vector<std::string> worker_argv() const;
    // A small video made by FFmpeg: a tone and a black picture.
    fs::path make_video(const std::string& name, double seconds = 2.0);

    ProgressSink sink();
    std::vector<Progress> progress() const;

    // The registry of the application state, the one the commands use.
    Jobs& jobs = dispatcher.state().jobs;

private:
    mutable std::mutex mutex_;
    std::vector<Progress> progress_;
};

// Every exact line of the in-memory log from a source.
std::vector<std::string> worker_log_lines();

}  // namespace vk::test
