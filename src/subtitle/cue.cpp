/*
 * Moves cue lists between memory and JSON and puts them in order. Reading goes either from a
 * parsed JSON value or straight from a text cursor, and both routes use one record shape, so they
 * agree on field names and on what may be absent. The three written forms, a JSON value, compact
 * text and indented text, are built separately and must keep the same keys. Ids match list
 * positions only when numbering runs after sorting.
 */
#include "subtitle/cue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/system.h"

namespace vk {

namespace {

// A name's position here is the index that read_field and cue_from_text switch on: 1 is start_ms,
// 3 is text. Changing the order means changing both switches and the flags in kShape, or values
// land in the wrong member.
constexpr std::array<std::string_view, 6> kFields = {"id", "start_ms", "end_ms", "text", "translation", "speaker"};
// Both flag lists run parallel to kFields and split it at the same place: the first four fields
// against translation and speaker, the two that may be missing or null.
constexpr RecordShape<6> kShape{"Cue", kFields, {true, true, true, true, false, false}, {false, false, false, false, true, true}};

template <class J>
Status read_field(Cue& c, std::size_t idx, const J& v) {
    switch (idx) {
        case 0: return assign_read(read_json_u32(v), c.id);
        case 1: return assign_read(read_json_i64(v), c.start_ms);
        case 2: return assign_read(read_json_i64(v), c.end_ms);
        case 3: return assign_read(read_json_string(v), c.text);
        case 4: return assign_read(read_json_opt_string(v), c.translation);
        default: return assign_read(read_json_opt_string(v), c.speaker);
    }
}

}  // namespace

template <class J>
Result<Cue> cue_from_value(const J& v) {
    return read_record<Cue>(v, kShape, [](Cue& c, std::size_t i, const J& x) { return read_field(c, i, x); });
}

template <class J>
Result<std::vector<Cue>> cues_from_value(const J& v) {
    if (!v.is_array()) return err(invalid_type(describe_json_value(v), "a sequence"));
    std::vector<Cue> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto c = cue_from_value(e);
        // The first bad element ends the read with its error, so the caller gets the whole list or
        // none of it.
        if (!c) return std::move(c).take_error();
        out.push_back(std::move(*c));
    }
    return out;
}

Result<Cue> cue_from_text(JsonCursor& in) {
    return read_record_text<Cue>(in, kShape, [](Cue& c, std::size_t i, JsonCursor& cur) -> Status {
        // The texts go straight into the cue; the rest through a JSON value.
        switch (i) {
            case 3: return read_text_string(cur, c.text);
            case 4: return read_text_opt_string(cur, c.translation);
            case 5: return read_text_opt_string(cur, c.speaker);
            default: return read_text_value(cur, [&](const OJson& v) { return read_field(c, i, v); });
        }
    });
}

Result<std::vector<Cue>> cues_from_text(JsonCursor& in) {
    // Every cue opens with a brace or a bracket, so their count in the rest of the text bounds the
    // list's length: the list is made once at its full size instead of growing through copies of
    // itself. Room that no cue fills is never written, and memory never written is never used.
    std::string_view rest = in.rest();
    // Braces and brackets inside texts count too, so the bound can be too high but not too low. An
    // array of two cue objects with plain texts gives two braces and one bracket: room for 3.
    std::size_t room = 0;
    for (char open : {'{', '['})
        for (const char* p = rest.data(); (p = static_cast<const char*>(std::memchr(p, open, rest.data() + rest.size() - p)));
             ++p)
            ++room;
    return read_list_text<Cue>(in, cue_from_text, room);
}

// The template bodies live in this file, so other files can link only against the JSON types
// instantiated here.
template Result<Cue> cue_from_value<Json>(const Json&);
template Result<Cue> cue_from_value<OJson>(const OJson&);
template Result<std::vector<Cue>> cues_from_value<Json>(const Json&);
template Result<std::vector<Cue>> cues_from_value<OJson>(const OJson&);

OJson cue_value(const Cue& c) {
    auto opt = [](const std::optional<std::string>& s) { return s ? OJson(*s) : OJson(nullptr); };
    OJson j = OJson::object();
    j["id"] = c.id;
    j["start_ms"] = c.start_ms;
    j["end_ms"] = c.end_ms;
    j["text"] = c.text;
    j["translation"] = opt(c.translation);
    j["speaker"] = opt(c.speaker);
    return j;
}

OJson cues_value(const std::vector<Cue>& cues) {
    OJson arr = OJson::array();
    arr.get_ref<OJson::array_t&>().reserve(cues.size());
    for (const auto& c : cues) arr.push_back(cue_value(c));
    return arr;
}

namespace {
// Length of json_quote(s).
std::size_t quoted_size(std::string_view s) {
    std::size_t n = s.size() + 2;
    for (std::size_t i = json_plain_run_end(s, 0); i < s.size(); i = json_plain_run_end(s, i + 1)) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') n += 1;
        else n += 5;
    }
    return n;
}
}  // namespace

std::string cues_to_json(const std::vector<Cue>& cues) {
    // Written directly, into a buffer reserved at its final size: lists of many thousands of cues come
    // back from imports and recognition.
    std::size_t size = 2;
    for (const auto& c : cues) {
        // Keys and punctuation, with the separating comma, take 64 bytes, the id up to 10 digits
        // and each time up to 20 characters with its sign: 64 + 10 + 20 + 20 = 114. A new or
        // renamed key changes this sum.
        size += 114;  // keys, punctuation and the three numbers at their longest
        size += quoted_size(c.text);
        size += c.translation ? quoted_size(*c.translation) : 4;
        size += c.speaker ? quoted_size(*c.speaker) : 4;
    }
    std::string out;
    platform::reserve_large(out, size);
    out.push_back('[');
    bool first = true;
    for (const auto& c : cues) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"id\":";
        out += std::to_string(c.id);
        out += ",\"start_ms\":";
        out += std::to_string(c.start_ms);
        out += ",\"end_ms\":";
        out += std::to_string(c.end_ms);
        out += ",\"text\":";
        append_json_quoted(out, c.text);
        out += ",\"translation\":";
        if (c.translation) append_json_quoted(out, *c.translation);
        else out += "null";
        out += ",\"speaker\":";
        if (c.speaker) append_json_quoted(out, *c.speaker);
        else out += "null";
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

// The opening bracket continues the caller's line and gets no indent. At level 1 the braces stand
// four spaces in, the keys six and the closing bracket two; no line break follows it.
void cues_to_pretty_json(std::string& out, const std::vector<Cue>& cues, int level) {
    if (cues.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& c : cues) {
        if (!first) out += ",\n";
        first = false;
        append_json_indent(out, level + 1);
        out += "{\n";
        append_json_indent(out, level + 2);
        out += "\"id\": ";
        out += std::to_string(c.id);
        out += ",\n";
        append_json_indent(out, level + 2);
        out += "\"start_ms\": ";
        out += std::to_string(c.start_ms);
        out += ",\n";
        append_json_indent(out, level + 2);
        out += "\"end_ms\": ";
        out += std::to_string(c.end_ms);
        out += ",\n";
        append_json_indent(out, level + 2);
        out += "\"text\": ";
        append_json_quoted(out, c.text);
        out += ",\n";
        append_json_indent(out, level + 2);
        out += "\"translation\": ";
        append_json_opt_text(out, c.translation);
        out += ",\n";
        append_json_indent(out, level + 2);
        out += "\"speaker\": ";
        append_json_opt_text(out, c.speaker);
        out += '\n';
        append_json_indent(out, level + 1);
        out += '}';
    }
    out += '\n';
    append_json_indent(out, level);
    out += ']';
}

void sort_cues(std::vector<Cue>& cues) {
    if (cues.size() < 2) return;
    auto before = [](const Cue& a, const Cue& b) {
        if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
        return a.end_ms < b.end_ms;
    };
    // Most lists arrive in order; a stable sort of those would only move every cue twice.
    if (std::is_sorted(cues.begin(), cues.end(), before)) return;
    // Cues with equal start and end keep their incoming order, while 1000 to 3000 followed by 1000
    // to 2000 is swapped.
    std::stable_sort(cues.begin(), cues.end(), before);
}

void number_cues(std::vector<Cue>& cues) {
    for (std::size_t k = 0; k < cues.size(); ++k) cues[k].id = static_cast<std::uint32_t>(k + 1);
}

void sort_and_number_cues(std::vector<Cue>& cues) {
    // Sorting has to come first: ids given before it would travel with their cues and no longer
    // match the positions.
    sort_cues(cues);
    number_cues(cues);
}

}  // namespace vk
