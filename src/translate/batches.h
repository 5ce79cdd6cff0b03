#pragma once
// The online leg of a translation job: the selected cues go to the OpenAI-compatible service or to
// DeepL one batch after another, each request with up to three earlier cues as context. A failed
// batch is logged and becomes the error of each of its cues; the job's key leaving the registry
// stops the loop before its next batch, and a request under way at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/events.h"
#include "lib/jobs.h"
#include "lib/json.h"
#include "lib/translation_config.h"
#include "translate/request.h"

namespace vk {

// The system message; placeholders: source language name, target language name.
extern const char* const SYSTEM_PROMPT;

// An element id that matches a cue: a non-negative JSON integer written without fraction or exponent.
template <class J>
std::optional<std::uint64_t> plain_id(const J& v) {
    if (v.is_number_unsigned()) return v.template get<std::uint64_t>();
    if (v.is_number_integer() && v.template get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.template get<std::int64_t>());
    return std::nullopt;
}

// The first element of an array that is an object whose "id" is that plain id; nullptr for none.
template <class J>
const J* first_with_id(const J& array, std::uint64_t id) {
    if (!array.is_array()) return nullptr;
    for (const auto& e : array) {
        if (!e.is_object()) continue;
        auto it = e.find("id");
        if (it == e.end()) continue;
        auto n = plain_id(*it);
        if (n && *n == id) return &e;
    }
    return nullptr;
}

// The cues whose translation the batch loop works on, in request order.
using SelectedCues = std::vector<const Cue*>;

std::vector<TranslateItem> batch_failure_items(const SelectedCues& batch, const std::string& error);

// One item per selected cue in order, or "취소되었습니다.".
Result<std::vector<TranslateItem>> translate_batches(const ProgressSink& sink, Jobs& jobs, const TranslateRequest& req,
                                                     const TranslationConfig& config, std::optional<std::string> api_key,
                                                     const SelectedCues& selected, std::size_t batch_size);

// The pieces of one batch, apart for tests.
// Where the batch's context starts and ends in the request's cues ([begin, end)).
std::pair<std::size_t, std::size_t> context_range(const TranslateRequest& req, const Cue& first);
Json openai_body(const TranslationConfig& config, const std::vector<const Cue*>& context, const SelectedCues& batch);
Result<std::vector<TranslateItem>> read_openai_reply(const OJson& reply, const SelectedCues& batch);
Result<Json> deepl_body(const TranslationConfig& config, const std::vector<const Cue*>& context, const SelectedCues& batch);
Result<std::vector<TranslateItem>> read_deepl_reply(const OJson& reply, const SelectedCues& batch);

// The DeepL address of a plan: the free or the paid API host, path "/v2/translate".
std::string deepl_url(bool free_plan);
// Tests only: the scheme and host (no trailing "/") of the free and the paid plan; empty texts
// restore DeepL's own hosts.
void set_deepl_bases_for_tests(std::string free_base, std::string paid_base);

}  // namespace vk
