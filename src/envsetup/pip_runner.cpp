/*
 * Turns a started pip process into progress events and a Status. run_pip registers the process id,
 * forwards stdout line by line while stderr is gathered beside it, then withdraws the id and
 * chooses the outcome. The gathered stderr is used only for a failed exit, where pip_failure_text
 * keeps its last lines.
 */
#include "envsetup/pip_runner.h"

#include <vector>

#include "download/download.h"
#include "lib/version.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/os_error.h"

namespace vk {

namespace {

constexpr std::size_t kLineChars = 160;
constexpr std::size_t kTailLines = 6;

// Lines without their line ends ("\n" or "\r\n"); a final line end adds no empty line.
std::vector<std::string> stderr_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t nl = bytes.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(start, end - start);
        // Only a "\r" in front of a "\n" is a line end: "a\r\nb\r" gives "a" and "b\r".
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(utf8_lossy(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

std::string pip_failure_text(const platform::ExitStatus& status, std::string_view stderr_bytes) {
    // Without an exit code the signal stands in, negated: an end by signal 9 reads as -9.
    int code = status.code ? *status.code : -status.signal;
    auto lines = stderr_lines(stderr_bytes);
    // With 8 lines this starts at index 2 and keeps six; with 4 it starts at 0, as the subtraction
    // would wrap around.
    std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += " | ";
        tail += lines[i];
    }
    return "실패 (코드 " + std::to_string(code) + "): " + tail;
}

Status run_pip(const AppHandlePtr& app, const JobRun& run, platform::Child child, std::string_view prefix) {
    const auto pid = child.pid();
    platform::Fd out = child.take_stdout();
    platform::Fd err_fd = child.take_stderr();
    // A run cancelled before its pip could be registered: end pip as a cancel would have, and never
    // make the key present again.
    if (!run.jobs.set_run_pid(run.key, run.token, pid)) {
        platform::kill_process_tree(pid);
        out.reset();
        err_fd.reset();
        (void)child.wait();
        return err(CANCELLED_TEXT);
    }
    // Started before stdout is read: pip would block on a full stderr pipe while the loop below
    // waits for its output.
    platform::PipeDrain drain(std::move(err_fd));
    platform::LineReader reader(out.get());
    while (auto line = reader.next()) {
        std::string text = utf8_lossy(*line);
        std::string_view trimmed = trim(text);
        if (trimmed.empty()) continue;
        emit_progress(app, "env-progress", run.key, std::string(prefix) + cut_chars(trimmed, kLineChars),
                      std::nullopt);
    }
    out.reset();
    std::string stderr_bytes;
    bool cancelled = false;
    auto status = finish_job_child(
        child,
        [&] {
            // The process id stays registered until stderr has ended, and is withdrawn by the 0
            // only afterwards.
            stderr_bytes = drain.join();
            return run.jobs.set_run_pid(run.key, run.token, 0);
        },
        cancelled);
    if (!status) return err(status.error());
    // Tested before the exit code, so a cancelled run reports the cancel even when pip ended with
    // 0.
    if (cancelled) return err(CANCELLED_TEXT);
    if (status->success()) return {};
    return err(pip_failure_text(*status, stderr_bytes));
}

Status write_ready_marker(const std::filesystem::path& path) {
    if (auto st = write_file_in_place(path, APP_VERSION); !st) return err(file_write_error(path, st.error()));
    return {};
}

}  // namespace vk
