/*
 * Reads a translation request from JSON and writes the translated items back as JSON text.
 */
#include "translate/request.h"

namespace vk {

namespace {

// Null clears the list, which means no filter, while [] stores an empty list, which selects no
// cue. The ids are gathered in a local vector, so a bad element leaves out untouched.
Status read_ids(const Json& v, std::optional<std::vector<std::uint32_t>>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_array()) return err(invalid_type(describe_json_value(v), "a sequence"));
    std::vector<std::uint32_t> ids;
    ids.reserve(v.size());
    for (const auto& e : v) {
        auto id = read_json_u32(e);
        if (!id) return std::move(id).take_error();
        ids.push_back(*id);
    }
    out = std::move(ids);
    return {};
}

}  // namespace

Result<TranslateRequest> translate_request_from_value(const Json& v) {
    // A name's position here is the case number in the switch below, so the names, both rows of
    // flags and the cases must change together.
    static constexpr RecordShape<4> shape{"TranslateRequest",
                                          {"job_id", "cues", "only_ids", "device"},
                                          {true, true, false, false},
                                          {false, false, true, true}};
    return read_record<TranslateRequest>(v, shape, [](TranslateRequest& r, std::size_t i, const Json& x) -> Status {
        switch (i) {
            case 0: return assign_read(read_json_string(x), r.job_id);
            case 1: return assign_read(cues_from_value(x), r.cues);
            case 2: return read_ids(x, r.only_ids);
            default: return assign_read(read_json_opt_string(x), r.device);
        }
    });
}

// An absent text or error is written as null, not left out: id 5 with text "hi" gives
// {"id":5,"text":"hi","error":null}.
std::string translate_items_json(const std::vector<TranslateItem>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        if (i) out += ',';
        out += "{\"id\":" + std::to_string(it.id) + ",\"text\":";
        out += it.text ? json_quote(*it.text) : "null";
        out += ",\"error\":";
        out += it.error ? json_quote(*it.error) : "null";
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace vk
