/*
 * Fills the temporary installation with what a test needs to start a worker: a linked Python
 * interpreter, model caches with the right size but no data, a Python script and short videos.
 * SetUp prepares the "main" environment, and a test adds the models and the script it wants. The
 * script saves its arguments to argv.json, where worker_argv reads them back, while sink and
 * progress share one locked list.
 */
#include "support/worker_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "lib/json.h"
#include "models/model_status.h"
#include "platform/process.h"

namespace vk::test {

void AsrTest::SetUp() {
    // The base class goes first because install_env builds its paths on `root`.
    InstallTest::SetUp();
    install_env("main");
}

void AsrTest::install_env(const std::string& id) {
    fs::path env = root / "envs" / id;
    fs::create_directories(env / "bin");
    // This throws when the link already exists, so an id can be installed once per test, and
    // "main" is already taken by SetUp.
    fs::create_symlink("/usr/bin/python3", env / "bin" / "python3");
    write_file(env / ".velkora-ready", "0.13.2");
}

void AsrTest::install_model(const ModelSpec& spec) {
    fs::path dir = model_dir(spec.repo);
    fs::create_directories(dir / "blobs");
    fs::create_directories(dir / "snapshots" / "main");
    int fd = ::open((dir / "blobs" / "weights").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the empty file this way sets its length without writing data. The shift turns MiB
    // into bytes: 3 becomes 3,145,728.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(spec.size_mb << 20)), 0);
    ::close(fd);
}

void AsrTest::fake_worker(const std::string& body) {
    std::string prelude = R"PY(import json, os, sys
ARGS = sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "argv.json"), "w", encoding="utf-8") as _f:
    json.dump(sys.argv[1:], _f)
def out(o):
    sys.stdout.write(json.dumps(o, ensure_ascii=False) + "\n")
    sys.stdout.flush()
def raw(b):
    sys.stdout.buffer.write(b)
    sys.stdout.buffer.flush()
def arg(name):
    return ARGS[ARGS.index(name) + 1] if name in ARGS else None
)PY";
    write_file(root / "worker" / "asr_worker.py", prelude + body);
}

std::vector<std::string> AsrTest::worker_argv() const {
    auto parsed = parse_json_strict(read_file(root / "argv.json"));
    std::vector<std::string> out;
    // Text that does not parse gives an empty list, the same as a worker started without
    // arguments.
    if (!parsed) return out;
    for (const auto& a : *parsed) out.push_back(a.get<std::string>());
    return out;
}

fs::path AsrTest::make_video(const std::string& name, double seconds) {
    fs::path out = root / name;
    std::string d = std::to_string(seconds);
    platform::SpawnOptions o;
    o.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d,
              "-f", "lavfi", "-i", "color=c=black:s=32x32:r=10:d=" + d, "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
              out.string()};
    auto r = platform::run_capture(o);
    EXPECT_TRUE(r.ok() && r->status.success()) << (r.ok() ? r->err : r.error());
    return out;
}

ProgressSink AsrTest::sink() {
    return [this](std::string_view event, std::string_view job, std::string_view msg, std::optional<double> pct) {
        // The lock lets the sink be called from another thread while a test reads progress(). The
        // views are copied into strings because they need not outlive the call.
        std::lock_guard lk(mutex_);
        progress_.push_back({std::string(event), std::string(job), std::string(msg), pct});
    };
}

std::vector<Progress> AsrTest::progress() const {
    std::lock_guard lk(mutex_);
    return progress_;
}

std::vector<std::string> worker_log_lines() { return log_lines_from("worker"); }

}  // namespace vk::test
