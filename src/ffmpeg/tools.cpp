/*
 * Finds FFmpeg and ffprobe, builds the arguments that limit what an input file may make them open,
 * and runs them either as a short captured call or as a long job with progress. A job goes from
 * run_ffmpeg_job, which creates the part file and tracks the job id, to run_ffmpeg, which starts
 * the child and turns its standard output into percentages while a second thread drains standard
 * error. The part file takes the output's name only after a successful run. The demuxer list comes
 * from ffprobe itself and is kept per program path for the life of the process, behind a mutex.
 */
#include "ffmpeg/tools.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/jobs.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace vk {

std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting) {
    // The configured path is taken without looking at the disk, so a wrong one shows up as a
    // failed start and not as a silent switch to a bundled copy.
    if (path_setting && !path_setting->empty()) return std::filesystem::path(*path_setting);
    auto dir = exe_dir();
    std::string file = platform::program_file_name(tool);
    if (dir.empty()) return std::filesystem::path(std::string(tool));
    // The first existing file wins, so a copy in ffmpeg/bin hides one that lies directly beside
    // the executable.
    for (const auto& candidate : {dir / "ffmpeg" / "bin" / file, dir / "ffmpeg" / file, dir / file})
        if (exists_as_file(candidate)) return candidate;
    return std::filesystem::path(std::string(tool));
}

Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::vector<int>& pass_fds, std::optional<std::size_t> max_output) {
    platform::SpawnOptions opts;
    opts.argv.push_back(program.native());
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    opts.pass_fds = pass_fds;
    auto out = platform::run_capture(opts, std::nullopt, max_output);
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
    // The number without its sign starts here. Only this part goes to read_decimal and the sign is
    // put back at the end, so "+1.5" is read as "1.5" and "-2" as 2, then negated.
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
    // Digits on either side of the point are enough: "5." and ".5" pass, while "", "-" and "."
    // have none and are refused.
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // Anything left over makes the whole text unusable, so "12x" is refused and not read as 12.
    if (i != s.size()) return std::nullopt;
    auto v = read_decimal(s.substr(body));
    if (!v) return std::nullopt;
    return neg ? -*v : *v;
}

std::optional<double> progress_percent(std::string_view line, double duration_sec) {
    constexpr std::string_view key = "out_time_ms=";
    if (!starts_with(line, key)) return std::nullopt;
    // FFmpeg gives out_time_ms in microseconds despite the name, hence the division by a million
    // below. With a duration of 20 seconds, "out_time_ms=5000000" is 5 seconds and gives 25
    // percent.
    auto micros = parse_decimal_f64(trim(line.substr(key.size())));
    if (!micros) return std::nullopt;
    // A zero, negative or NaN duration becomes one millisecond, which keeps the division finite;
    // the clamps below then hold the result within 0 and 100.
    double d = (std::isnan(duration_sec) || duration_sec < 0.001) ? 0.001 : duration_sec;
    double pct = *micros / 1'000'000.0 / d * 100.0;
    if (pct < 0) pct = 0;
    if (pct > 100) pct = 100;
    return pct;
}

// "applehttp" is the second name that older FFmpeg releases gave to the HLS demuxer; "avisynth" and
// "vapoursynth" are in builds made with those script engines; "lavfi" is chosen only by name, and
// its sources open any file.
const std::vector<std::string> REFERENCING_FORMATS = {"hls",    "applehttp", "concat",   "dash",       "imf",
                                                      "vobsub", "image2",    "avisynth", "vapoursynth", "lavfi"};

namespace {

// Splits at commas and trims each part. Empty parts are kept, so "a,,b" gives three parts and an
// empty list gives one empty part; callers have to expect them. The views point into the caller's
// text.
std::vector<std::string_view> comma_parts(std::string_view list) {
    std::vector<std::string_view> parts;
    while (true) {
        auto comma = list.find(',');
        parts.push_back(trim(list.substr(0, comma)));
        if (comma == std::string_view::npos) return parts;
        list.remove_prefix(comma + 1);
    }
}

// Carriage returns count as blanks, so a listing with CRLF line ends leaves none stuck to the last
// word.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t from = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > from) out.push_back(line.substr(from, i - from));
    }
    return out;
}

}  // namespace

bool refers_to_other_files(std::string_view format_name) {
    for (auto part : comma_parts(format_name))
        for (const auto& f : REFERENCING_FORMATS)
            if (part == f) return true;
    return false;
}

std::vector<std::string> admitted_demuxers(std::string_view listing) {
    // After the legend's "--" line each entry reads " D  name  description" (" D d name" for a
    // device in newer releases).
    std::vector<std::string> names;
    bool entries = false;
    while (!listing.empty()) {
        auto nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        // The last line may lack a newline; the rest is then consumed whole, which ends the loop.
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
        if (!entries) {
            // Everything up to and including the "--" line is skipped, because legend lines hold a
            // "D" too and would pass for entries. A listing without that line yields no names.
            entries = trim(line) == "--";
            continue;
        }
        auto w = words(line);
        if (w.size() < 2 || w[0].find('D') == std::string_view::npos) continue;
        // For a device, " D d lavfi" splits into "D", "d", "lavfi", and the name is the third
        // word. With only two words, "d" is itself taken as the name.
        std::string_view name = (w[1] == "d" && w.size() > 2) ? w[2] : w[1];
        // The entry is judged before it is split: one listed alias drops all of its names, so
        // "hls,applehttp" leaves nothing behind under either name.
        if (refers_to_other_files(name)) continue;
        for (auto part : comma_parts(name))
            if (!part.empty()) names.emplace_back(part);
    }
    return names;
}

namespace {

// The demuxer list for "-format_whitelist", by ffprobe path. A program that ran is asked no more,
// whatever it answered; one that could not start is asked again next time (it may be installed by
// then).
std::string admitted_list_of(const std::filesystem::path& ffprobe) {
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    {
        // The lock is not held while ffprobe runs, so a slow start does not block lookups for
        // other paths. Two threads may therefore both ask the same ffprobe; emplace keeps the
        // first answer.
        std::lock_guard lk(mutex);
        if (auto it = known.find(ffprobe.native()); it != known.end()) return it->second;
    }
    auto out = run_hidden(ffprobe, {"-hide_banner", "-demuxers"});
    if (!out) return {};
    std::string list;
    for (const auto& name : admitted_demuxers(out->out)) {
        if (!list.empty()) list += ',';
        list += name;
    }
    std::lock_guard lk(mutex);
    known.emplace(ffprobe.native(), list);
    return list;
}

}  // namespace

std::vector<std::string> local_input_args(const Settings& settings, const std::filesystem::path& input) {
    // The protocol list applies to the input alone: the outputs (passed descriptors, "-" and the
    // progress pipe) are opened without it.
    std::vector<std::string> args = {"-protocol_whitelist", "file"};
    // These options stand before "-i" because FFmpeg applies input options to the next input named
    // after them.
    std::string admitted = admitted_list_of(resolve_tool("ffprobe", settings.ffprobe_path));
    if (!admitted.empty()) {
        args.emplace_back("-format_whitelist");
        args.push_back(std::move(admitted));
    }
    args.emplace_back("-i");
    args.push_back(input.native());
    return args;
}

bool input_format_refused(std::string_view stderr_bytes) {
    return stderr_bytes.find("Format not on whitelist") != std::string_view::npos;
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
        // The thread captures the shared state and not this object, which may be gone while the
        // thread is still reading.
        thread = std::thread([s = state] {
            if (s->fd.get() >= 0) s->data = platform::read_all(s->fd.get());
            s->fd.reset();
        });
    }
    ~StderrReader() {
        // Destroying a joinable std::thread ends the process, so a reader that was never joined is
        // detached here.
        if (thread.joinable()) thread.detach();
    }
    // The text when it is valid UTF-8, else empty.
    std::string join() {
        // Waits until standard error reaches its end and then moves the text out, so it can be
        // called only once.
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

    // The drain starts before the loop over standard output. Otherwise FFmpeg could block on a
    // full error pipe while this thread waits for its next progress line.
    StderrReader errors(child->take_stderr());
    {
        platform::Fd out = child->take_stdout();
        platform::LineReader reader(out.get());
        while (auto line = reader.next()) {
            if (!line->empty() && line->back() == '\r') line->pop_back();
            if (!is_valid_utf8(*line)) break;
            // Lines are read even when nobody wants percentages, since an unread pipe would fill
            // up and stall FFmpeg.
            if (!report_progress) continue;
            if (auto pct = progress_percent(*line, duration_sec); pct && on_percent) on_percent(*pct);
        }
    }  // standard output is closed here
    std::string err_text;
    bool cancelled = false;
    // The callback collects the error text first and only then lets the caller drop its key.
    // Without an on_exit it answers true, as if the key were still held.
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

Result<TempFile> create_part_file(const std::filesystem::path& target) {
    std::string name = target.filename().native();
    // A name without a dot is used whole, since rfind then gives npos. "Trip.day1.MP4" becomes
    // "Trip.day1", a random part and ".part.mp4".
    return TempFile::create(target.parent_path(), name.substr(0, name.rfind('.')),
                            ".part." + to_lower(file_extension(target)), 0644);
}

std::vector<std::string> output_to_passed_file(std::string_view format) {
    // The format has to be named with "-f", because a descriptor path has no extension for FFmpeg
    // to infer it from. Index 0 means the output must be the first entry in pass_fds.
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
            // Keeps the answer for the check after the run as well as returning it: false means
            // that someone else had already taken the key.
            return still_registered = jobs.remove(job.job_id);
        },
        {part->fd()});
    // Covers a run in which on_exit was not reached, such as a failed start. Removing again after
    // on_exit would find the key gone and make an ordinary failure look like a cancellation.
    if (!exited) still_registered = jobs.remove(job.job_id);
    // Success is checked before cancellation, so a video finished just as the job was cancelled is
    // still published.
    if (run) {
        if (auto moved = part->publish(job.output); !moved) {
            // The whole new video, where the user can still take it from.
            part->keep();
            return err(job.save_error + moved.error());
        }
        return {};
    }
    part->remove();
    // Without a start no key was ever inserted, so its absence says nothing about cancelling and
    // the start error is returned instead.
    if (started && !still_registered) return err(CANCELLED_TEXT);
    return run;
}

}  // namespace vk
