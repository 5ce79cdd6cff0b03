#pragma once
// Following one pip process of an environment set-up: its process id in the job registry while it
// runs, every non-blank output line as an "env-progress" event, and the outcome.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/process.h"
#include "platform/result.h"

namespace vk {

// Takes over a started pip process (both outputs piped). Errors: "취소되었습니다." when the run is
// no longer current once pip has ended (or already at registration, when pip is killed at once),
// "실패 (코드 {}): {last six stderr lines joined by " | "}" for any other end than exit code 0
// (an end by a signal shows the signal number negated), or the system's text when waiting fails.
Status run_pip(const AppHandlePtr& app, const JobRun& run, platform::Child child, std::string_view prefix);

// "실패 (코드 {}): {}" for an exit status and pip's standard error.
std::string pip_failure_text(const platform::ExitStatus& status, std::string_view stderr_bytes);

// Writes the ready marker: the application version, no line end.
// Error: "파일 저장 실패 ({marker}): {system text}".
Status write_ready_marker(const std::filesystem::path& path);

}  // namespace vk
