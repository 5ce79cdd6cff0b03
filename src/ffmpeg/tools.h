#pragma once
// Locating and running FFmpeg and ffprobe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jobs.h"
#include "lib/temp_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/result.h"

namespace vk {

struct Settings;

// "ffmpeg" or "ffprobe": the setting when present and not empty, else the local copies beside the
// executable (ffmpeg/bin, ffmpeg, the executable's folder), else the bare name for the program search.
std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting);

// Runs a program to completion and answers its exit code and both outputs whole; `pass_fds` are
// handed to it as in platform::SpawnOptions, `max_output` bounds the outputs as in
// platform::run_capture. Error: "{program} 실행 실패: {system text}".
Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::vector<int>& pass_fds = {},
                                    std::optional<std::size_t> max_output = std::nullopt);

// The options every progress run of FFmpeg starts with.
extern const std::vector<std::string> FFMPEG_PROGRESS_OPTIONS;

// Runs one long FFmpeg job: the fixed options, then `args`. `on_pid` is called once right after the
// start; with `report_progress`, every usable "out_time_ms=" line of standard output becomes one
// `on_percent` call (0..100 of `duration_sec`). Standard error is drained on a thread of its own.
// Errors: "ffmpeg 실행 실패: {system text}" when it cannot start, "ffmpeg 실패: {last 600 characters
// of standard error}" when it exits with a failure or is killed by a signal. `env` holds variables set
// for the child on top of the application's environment. `on_exit` is called once the child has
// exited, before it is reaped (finish_job_child, lib/jobs.h): the caller drops the key it registered in
// `on_pid` there and answers whether the key was still its own. `pass_fds` are handed to FFmpeg as in
// platform::SpawnOptions.
Status run_ffmpeg(const Settings& settings, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& working_dir, bool report_progress, double duration_sec,
                  const std::function<void(std::uint32_t)>& on_pid, const std::function<void(double)>& on_percent,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::function<bool()>& on_exit = nullptr, const std::vector<int>& pass_fds = {});

// A file for FFmpeg to write, made beside `target` under a name of its own,
// "{target's name up to its last "."}.{random}.part.{target's extension in lower case}" (a TempFile),
// and kept open: FFmpeg gets the open file (output_to_passed_file), never a name that someone else
// could have prepared in the folder. The error is the system's text.
Result<TempFile> create_part_file(const std::filesystem::path& target);

// What FFmpeg is given as output for the first passed descriptor, with the format it writes there.
std::vector<std::string> output_to_passed_file(std::string_view format);

// One FFmpeg run as a job that writes one new file (burn-in, preview proxies).
struct FfmpegJob {
    std::string job_id;
    std::vector<std::string> args;  // everything before the output
    std::string format;             // the output's format ("-f")
    std::filesystem::path output;
    std::optional<std::filesystem::path> working_dir;
    std::optional<double> duration_sec;  // percentages are reported when it is known
    std::function<void(double)> on_percent;
    std::vector<std::pair<std::string, std::string>> env;
    std::string save_error;  // goes before the system's text when the part file cannot be made or renamed
};

// Runs the job: FFmpeg writes into a part file beside the output (create_part_file); the job id holds
// FFmpeg's process id from its start until it has ended. After a successful run the part file is
// published as the output (a failed rename keeps it and answers `save_error` and the system's text; a
// part file that is no longer at its name answers `save_error` and TEMP_FILE_REPLACED_TEXT);
// otherwise it is removed, and the answer is "취소되었습니다." when the job's key was taken meanwhile,
// else run_ffmpeg's error.
Status run_ffmpeg_job(const Settings& settings, Jobs& jobs, const FfmpegJob& job);

// Demuxers that read further files named inside the input (playlists, concatenation scripts,
// streaming manifests, composition playlists, subtitle indexes, image sequences) or that run
// scripts and filter graphs able to open any file. FFmpeg picks a demuxer by the content, whatever
// the file is called, so a downloaded "video" could otherwise pull the user's other files into
// what the program writes.
extern const std::vector<std::string> REFERENCING_FORMATS;

// Whether a format name as ffprobe reports it ("mov,mp4,m4a,3gp,3g2,mj2") names one of them.
bool refers_to_other_files(std::string_view format_name);

// The demuxer names in the listing of "-demuxers" (each name of a comma-separated entry on its own),
// leaving out every entry that names one of REFERENCING_FORMATS.
std::vector<std::string> admitted_demuxers(std::string_view listing);

// The arguments that open a user's file as the input of FFmpeg or ffprobe: only the local file
// protocol, only the demuxers that the settings' ffprobe lists less REFERENCING_FORMATS (no
// demuxer list when it lists none), then "-i" and the path. The listing is asked once per ffprobe.
std::vector<std::string> local_input_args(const Settings& settings, const std::filesystem::path& input);

// Whether a failed run's standard error says that the input's format was refused by that list.
bool input_format_refused(std::string_view stderr_bytes);

// The percentage a progress line stands for, or none when the line carries no usable output time.
std::optional<double> progress_percent(std::string_view line, double duration_sec);

// A decimal floating-point number: optional sign, digits with an optional point, optional exponent.
// Nothing else (no blanks, no "inf" or "nan") is accepted.
std::optional<double> parse_decimal_f64(std::string_view s);

// A child's standard error as it goes into error texts: invalid UTF-8 replaced, trimmed at both ends.
std::string trimmed_stderr(std::string_view bytes);

}  // namespace vk
