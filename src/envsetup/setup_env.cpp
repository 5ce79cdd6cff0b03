#include "envsetup/setup_env.h"

#include <algorithm>
#include <vector>

#include "worker/worker_files.h"
#include "download/archive.h"
#include "download/download.h"
#include "download/runtime_sources.h"
#include "envsetup/envs.h"
#include "envsetup/pip_runner.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEvent = "env-progress";
constexpr const char* kUnpackPrefix = ".unpack-";

Result<platform::Child> start_python(const fs::path& python, std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.argv.push_back(python.string());
    for (auto& a : args) o.argv.push_back(std::move(a));
    o.env = {{"PYTHONUTF8", "1"}};
    return platform::Child::spawn(o);
}

std::string fs_text(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

// Removes unpacking folders that earlier runs left behind.
void remove_stale_unpack_dirs(const fs::path& env_dir) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(env_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().rfind(kUnpackPrefix, 0) == 0) stale.push_back(it->path());
    for (const auto& p : stale) fs::remove_all(p, ec);
}

// Merges the unpacked tree into the environment folder entry by entry: a file the archive names
// replaces the one there, a folder is merged into the folder of the same name, and whatever the
// archive does not name (installed packages, the ready marker) stays. At the top, the folder "bin"
// goes last, so the interpreter appears only once everything else is in place.
Status merge_into_place(const fs::path& from, const fs::path& to, bool top) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return err(fs_text(ec));
    if (top)
        std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
            return (a.filename() != "bin") && (b.filename() == "bin");
        });
    for (const auto& src : entries) {
        fs::path dst = to / src.filename();
        auto src_status = fs::symlink_status(src, ec);
        auto dst_status = fs::symlink_status(dst, ec);
        if (fs::is_directory(src_status) && fs::is_directory(dst_status)) {
            if (auto st = merge_into_place(src, dst, false); !st) return st;
            continue;
        }
        if (fs::exists(dst_status)) {
            fs::remove_all(dst, ec);
            if (ec) return err(fs_text(ec));
        }
        fs::rename(src, dst, ec);
        if (ec) return err(fs_text(ec));
    }
    return {};
}

struct Plan {
    const EnvSpec* spec;
    fs::path env_dir;
    fs::path python;
    fs::path requirements;
};

Status run_steps(const Plan& plan, const AppHandlePtr& app, const JobRun& run) {
    const RuntimeSources sources = runtime_sources();
    const std::string& key = run.key;
    auto cancelled = [&] { return !run.current(); };
    std::error_code ec;

    // Step 1: the interpreter.
    if (!exists_as_file(plan.python)) {
        if (cancelled()) return err(CANCELLED_TEXT);
        PythonSource src = python_source(sources, plan.spec->python);
        fs::path archive = plan.env_dir / sources.python_archive_name;
        if (auto st = download_file(src.url, archive, app, run, kEvent, "Python 다운로드 중", src.sha256, src.max_bytes);
            !st)
            return st;
        emit_progress(app, kEvent, key, "Python 압축 해제 중", std::nullopt);
        // Unpacked apart and moved in only when complete: a failure leaves no interpreter behind
        // that would make the next run skip this step.
        remove_stale_unpack_dirs(plan.env_dir);
        fs::path staging = plan.env_dir / (kUnpackPrefix + std::to_string(run.token));
        Status st = unpack_archive(archive, staging, sources.python_archive_root, [&] { return run.current(); },
                                   CANCELLED_TEXT);
        if (st && cancelled()) st = err(CANCELLED_TEXT);
        if (st) st = merge_into_place(staging, plan.env_dir, true);
        fs::remove_all(staging, ec);
        if (!st) return cancelled() ? Status(err(CANCELLED_TEXT)) : st;
        (void)platform::remove_file(archive);
    }

    // Step 2: pip, when the environment has none.
    if (!exists_as_file(plan.env_dir / "bin" / "pip")) {
        if (cancelled()) return err(CANCELLED_TEXT);
        fs::path get_pip = plan.env_dir / "get-pip.py";
        if (auto st = download_file(sources.get_pip_url, get_pip, app, run, kEvent, "pip 다운로드 중",
                                    sources.get_pip_sha256, sources.get_pip_max_bytes);
            !st)
            return st;
        if (cancelled()) return err(CANCELLED_TEXT);
        auto child = start_python(plan.python, {get_pip.string(), "--no-warn-script-location",
                                                "--disable-pip-version-check"});
        if (!child) return std::move(child).take_error();
        if (auto st = run_pip(app, run, std::move(*child), "pip: "); !st) return st;
        (void)platform::remove_file(get_pip);
    }

    // Step 3: setuptools and wheel.
    if (cancelled()) return err(CANCELLED_TEXT);
    {
        auto child = start_python(plan.python, {"-m", "pip", "install", "--no-warn-script-location",
                                                "--disable-pip-version-check", "setuptools", "wheel"});
        if (!child) return std::move(child).take_error();
        if (auto st = run_pip(app, run, std::move(*child), "pip: "); !st) return st;
    }

    // Step 4: the requirement list, with the PyTorch CUDA 12.8 index as an extra index.
    if (cancelled()) return err(CANCELLED_TEXT);
    emit_progress(app, kEvent, key, "패키지 설치 중 (수 GB 다운로드, 수 분 소요)", std::nullopt);
    {
        auto child = start_python(plan.python, {"-m", "pip", "install", "--no-warn-script-location",
                                                "--disable-pip-version-check", "--no-input", "--no-build-isolation",
                                                "-r", plan.requirements.string(), "--extra-index-url",
                                                sources.torch_index_url});
        if (!child) return err("pip 실행 실패: " + child.error());
        if (auto st = run_pip(app, run, std::move(*child), ""); !st) return st;
    }

    // Step 5: the ready marker.
    if (cancelled()) return err(CANCELLED_TEXT);
    return write_ready_marker(plan.env_dir / ".velkora-ready");
}

}  // namespace

Status setup_python_env(const fs::path& envs_root, const AppHandlePtr& app, Jobs& jobs, const std::string& job_key,
                        const std::string& id) {
    const EnvSpec* spec = find_env(id);
    if (!spec) return err("알 수 없는 환경");
    WorkerDir worker = deploy_worker_dir();
    fs::path requirements = requirements_path(worker.dir, id);
    if (!exists_as_file(requirements)) {
        // A list that could not be written is missing because of what stopped it: say that.
        if (!worker.failure.empty()) return err(worker.failure);
        return err(path_text(requirements) + " 파일이 없습니다.");
    }

    Plan plan{spec, envs_root / id, envs_root / id / "bin" / "python3", requirements};
    log_info("env", "환경 설치 시작: " + id + " (Python " + spec->python + ") -> " + path_text(plan.env_dir));

    auto token = jobs.begin_run(job_key);
    if (!token) return err("이 환경은 이미 설치 중입니다. 완료될 때까지 기다려 주세요.");
    JobRun run{jobs, job_key, *token};

    Status st = run_steps(plan, app, run);

    jobs.end_run(job_key, *token);
    if (st) log_info("env", "환경 설치 완료: " + id);
    else log_error("env", "환경 설치 실패: " + id + ": " + st.error());
    return st;
}

}  // namespace vk
