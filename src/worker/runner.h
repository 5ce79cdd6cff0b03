#pragma once
// Runs the Python inference worker for one job and reads its line protocol: one JSON object per
// line on standard output, of type "progress", "result" or "error".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worker/catalogue.h"
#include "lib/events.h"
#include "lib/jobs.h"
#include "lib/json.h"
#include "platform/result.h"

namespace vk {

// The arguments shown in the worker's start log line: "--mode…", "--device…", "--language…" and
// the bare mode names "align", "translate", "download"; values are left out.
std::vector<std::string> worker_log_args(const std::vector<std::string>& args);

// One line of the worker's output as the runner sees it.
struct WorkerMessage {
    enum class Kind { Ignored, Progress, Result, Error } kind = Kind::Ignored;
    std::string msg;                  // progress text, or the error text
    std::optional<double> pct;        // progress percentage
    bool msg_is_text = false;         // an error line whose msg was text
    Json result;                      // the whole result object
};

// Reads one line (without its line feed; a carriage return before it is dropped).
WorkerMessage parse_worker_line(std::string_view line);

// Runs the worker of the engine with the caller's arguments; blocks until it has exited. Progress
// lines go to the sink under the event name and job id; the process is registered under the job id
// while it runs. Gives the last result object, or the failure text ("취소되었습니다." when the job
// was cancelled).
Result<Json> run_worker(const ProgressSink& sink, Jobs& jobs, const std::string& job_id, const ModelSpec& spec,
                        std::string_view event, const std::vector<std::string>& args);

// An object parsed from the worker as the backend's JSON value: members sorted by key, the last of
// a repeated key kept.
Json to_value(const OJson& v);

}  // namespace vk
