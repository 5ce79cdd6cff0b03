#include "ffmpeg/tools.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "lib/jobs.h"
#include "lib/paths.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace vk {

std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting) {
    if (path_setting && !path_setting->empty()) return std::filesystem::path(*path_setting);
    auto dir = exe_dir();
    std::string file = platform::program_file_name(tool);
    if (dir.empty()) return std::filesystem::path(std::string(tool));
    for (const auto& candidate : {dir / "ffmpeg" / "bin" / file, dir / "ffmpeg" / file, dir / file})
        if (exists_as_file(candidate)) return candidate;
    return std::filesystem::path(std::string(tool));
}

Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::vector<int>& pass_fds) {
    platform::SpawnOptions opts;
    opts.argv.push_back(program.native());
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    opts.pass_fds = pass_fds;
    auto out = platform::run_capture(opts);
    if (!out) return err(path_text(program) + " 실행 실패: " + out.error());
    return std::move(*out);
}

// ---------------------------------------------------------------------------------------------

const std::vector<std::string> FFMPEG_PROGRESS_OPTIONS = {"-v",       "error",  "-nostdin", "-y",
                                                          "-progress", "pipe:1", "-nostats"};

std::optional<double> parse_decimal_f64(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    std::size_t body = i;
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    auto v = read_decimal(s.substr(body));
    if (!v) return std::nullopt;
    return neg ? -*v : *v;
}

std::optional<double> progress_percent(std::string_view line, double duration_sec) {
    constexpr std::string_view key = "out_time_ms=";
    if (!starts_with(line, key)) return std::nullopt;
    auto micros = parse_decimal_f64(trim(line.substr(key.size())));
    if (!micros) return std::nullopt;
    double d = (std::isnan(duration_sec) || duration_sec < 0.001) ? 0.001 : duration_sec;
    double pct = *micros / 1'000'000.0 / d * 100.0;
    if (pct < 0) pct = 0;
    if (pct > 100) pct = 100;
    return pct;
}

std::string trimmed_stderr(std::string_view bytes) { return std::string(trim(utf8_lossy(bytes))); }

namespace {

// Standard error of a progress run, read to its end on a thread of its own. The state is shared so
// that the thread can be left to finish by itself when the run gives up waiting for the child.
struct StderrReader {
    struct State {
        platform::Fd fd;
        std::string data;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread thread;

    explicit StderrReader(platform::Fd fd) {
        state->fd = std::move(fd);
        thread = std::thread([s = state] {
            if (s->fd.get() >= 0) s->data = platform::read_all(s->fd.get());
            s->fd.reset();
        });
    }
    ~StderrReader() {
        if (thread.joinable()) thread.detach();
    }
    // The text when it is valid UTF-8, else empty.
    std::string join() {
        thread.join();
        return is_valid_utf8(state->data) ? std::move(state->data) : std::string();
    }
};

}  // namespace

Status run_ffmpeg(const Settings& settings, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& working_dir, bool report_progress, double duration_sec,
                  const std::function<void(std::uint32_t)>& on_pid, const std::function<void(double)>& on_percent,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::function<bool()>& on_exit, const std::vector<int>& pass_fds) {
    platform::SpawnOptions opts;
    opts.pass_fds = pass_fds;
    opts.argv.push_back(resolve_tool("ffmpeg", settings.ffmpeg_path).native());
    opts.argv.insert(opts.argv.end(), FFMPEG_PROGRESS_OPTIONS.begin(), FFMPEG_PROGRESS_OPTIONS.end());
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    opts.cwd = working_dir;
    opts.env = env;
    auto child = platform::Child::spawn(opts);
    if (!child) return err("ffmpeg 실행 실패: " + child.error());
    if (on_pid) on_pid(child->pid());

    StderrReader errors(child->take_stderr());
    {
        platform::Fd out = child->take_stdout();
        platform::LineReader reader(out.get());
        while (auto line = reader.next()) {
            if (!line->empty() && line->back() == '\r') line->pop_back();
            if (!is_valid_utf8(*line)) break;
            if (!report_progress) continue;
            if (auto pct = progress_percent(*line, duration_sec); pct && on_percent) on_percent(*pct);
        }
    }  // standard output is closed here
    std::string err_text;
    bool cancelled = false;
    auto status = finish_job_child(
        *child,
        [&] {
            err_text = errors.join();
            return on_exit ? on_exit() : true;
        },
        cancelled);
    if (!status) return std::move(status).take_error();
    // A child killed by a signal has no exit code: that is a failure too.
    if (status->success()) return {};
    return err("ffmpeg 실패: " + tail_chars(trim(err_text), 600));
}

Result<platform::NewFile> create_part_file(const std::filesystem::path& target) {
    std::string name = target.filename().native();
    return platform::create_unique_file(target.parent_path(), name.substr(0, name.rfind('.')),
                                        ".part." + to_lower(file_extension(target)), 0644);
}

std::vector<std::string> output_to_passed_file(std::string_view format) {
    return {"-f", std::string(format), platform::passed_fd_path(0)};
}

Status run_ffmpeg_job(const Settings& settings, Jobs& jobs, const FfmpegJob& job) {
    auto part = create_part_file(job.output);
    if (!part) return err(job.save_error + part.error());
    std::vector<std::string> args = job.args;
    for (auto& a : output_to_passed_file(job.format)) args.push_back(std::move(a));
    bool started = false, exited = false, still_registered = true;
    auto run = run_ffmpeg(
        settings, args, job.working_dir, job.duration_sec.has_value(), job.duration_sec.value_or(0.0),
        [&](std::uint32_t pid) {
            started = true;
            jobs.insert(job.job_id, pid);
        },
        job.on_percent, job.env,
        [&] {
            exited = true;
            return still_registered = jobs.remove(job.job_id);
        },
        {part->fd.get()});
    if (!exited) still_registered = jobs.remove(job.job_id);
    part->fd.reset();
    if (run) {
        if (auto moved = platform::rename_file(part->path, job.output); !moved)
            return err(job.save_error + moved.error());
        return {};
    }
    (void)platform::remove_file(part->path);
    if (started && !still_registered) return err(CANCELLED_TEXT);
    return run;
}

}  // namespace vk
