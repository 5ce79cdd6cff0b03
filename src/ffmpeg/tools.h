#pragma once
// Locating and running FFmpeg and ffprobe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

namespace vk {

struct Settings;

// "ffmpeg" or "ffprobe": the setting when present and not empty, else the local copies beside the
// executable (ffmpeg/bin, ffmpeg, the executable's folder), else the bare name for the program search.
std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting);

// Runs a program to completion and answers its exit code and both outputs whole.
// Error: "{program} 실행 실패: {system text}".
Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether a program of that bare name is found through the system's program search: a file that may
// be run.
bool found_on_search_path(std::string_view program);

// The options every progress run of FFmpeg starts with.
extern const std::vector<std::string> FFMPEG_PROGRESS_OPTIONS;

// Runs one long FFmpeg job: the fixed options, then `args`. `on_pid` is called once right after the
// start; with `report_progress`, every usable "out_time_ms=" line of standard output becomes one
// `on_percent` call (0..100 of `duration_sec`). Standard error is drained on a thread of its own.
// Errors: "ffmpeg 실행 실패: {system text}" when it cannot start, "ffmpeg 실패: {last 600 characters
// of standard error}" when it exits with a failure or is killed by a signal. `env` holds variables set
// for the child on top of the application's environment. `on_exit` is called once the child has
// exited, before it is reaped (finish_job_child, lib/jobs.h): the caller drops the key it registered in
// `on_pid` there and answers whether the key was still its own.
Status run_ffmpeg(const Settings& settings, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& working_dir, bool report_progress, double duration_sec,
                  const std::function<void(std::uint32_t)>& on_pid, const std::function<void(double)>& on_percent,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::function<bool()>& on_exit = nullptr);

// The percentage a progress line stands for, or none when the line carries no usable output time.
std::optional<double> progress_percent(std::string_view line, double duration_sec);

// A decimal floating-point number: optional sign, digits with an optional point, optional exponent.
// Nothing else (no blanks, no "inf" or "nan") is accepted.
std::optional<double> parse_decimal_f64(std::string_view s);

// A child's standard error as it goes into error texts: invalid UTF-8 replaced, trimmed at both ends.
std::string trimmed_stderr(std::string_view bytes);

}  // namespace vk
