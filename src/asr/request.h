#pragma once
// Recognition and alignment requests, their answer, and the steps that recognition and alignment
// share: the request check, the time-range arguments and the conversion of segments into cues.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "worker/catalogue.h"
#include "lib/events.h"
#include "lib/json.h"
#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

struct AsrRequest {
    std::string job_id;
    std::string engine;
    std::string device;
    std::string language;
    std::string video_path;
    std::optional<std::uint32_t> audio_ordinal;
    std::optional<double> start_sec;
    std::optional<double> end_sec;
};

// Reads the request argument; errors are the JSON reader's messages.
template <class J>
Result<AsrRequest> asr_request_from_value(const J& v);

struct TranscribeResult {
    std::vector<Cue> cues;
    Json meta;  // the worker's measurements as sent (null when it sent none)
};

// {"cues":[…],"meta":…}, compact; meta's members in key order.
std::string transcribe_result_json(const TranscribeResult& r);

// Known, enabled, device "cpu"/"cuda", language of at most three letters a-z, a sound time range,
// installed. The caller checks the role.
Result<const ModelSpec*> validate_asr_request(const AsrRequest& req);

// What a worker run of recognition or alignment starts from: the checked model and the audio track.
struct AsrInput {
    const ModelSpec* spec = nullptr;
    std::filesystem::path wav;
};

// The opening that recognition and alignment share: the request check, the model's role
// (`role_error` when it is another), the input video and its audio track extracted with the
// current settings.
Result<AsrInput> prepare_asr_input(const ProgressSink& sink, const AsrRequest& req, std::string_view role,
                                   std::string_view role_error);

// "--start"/"--end" with the seconds when present.
std::vector<std::string> time_range_args(const AsrRequest& req);

// Seconds as the worker reads them: shortest round-trip digits, positional, no point when whole.
std::string seconds_text(double v);

// Segments of a worker result to sorted, numbered cues; malformed and blank segments are skipped.
std::vector<Cue> segments_to_cues(const Json& segments);

// The same, each cue taking the translation at its segment's index in the array (alignment
// answers one segment per input cue, in order).
std::vector<Cue> segments_to_cues(const Json& segments, const std::vector<std::optional<std::string>>& translations);

}  // namespace vk
