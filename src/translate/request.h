#pragma once
// The argument and the answer of translate_cues.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "subtitle/cue.h"
#include "lib/json.h"
#include "platform/result.h"

namespace vk {

struct TranslateRequest {
    std::string job_id;
    std::vector<Cue> cues;
    // When present (even empty), only cues with one of these ids are translated.
    std::optional<std::vector<std::uint32_t>> only_ids;
    // "cpu" runs the local model on the processor; anything else, or nothing, means "cuda".
    std::optional<std::string> device;
};

// Exactly one of text and error is set.
struct TranslateItem {
    std::uint32_t id = 0;
    std::optional<std::string> text;
    std::optional<std::string> error;

    bool operator==(const TranslateItem&) const = default;
};

// An object (other keys skipped) or an array of the four fields, the two optional ones may be left
// off its end. Errors are the record reader's messages.
Result<TranslateRequest> translate_request_from_value(const Json& v);

// [{"id":…,"text":…,"error":…},…] without white space.
std::string translate_items_json(const std::vector<TranslateItem>& items);

}  // namespace vk
