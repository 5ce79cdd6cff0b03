/*
 * Writes a project record as indented or compact JSON and reads it back from a parsed value or
 * straight from text. The two writers are spelled out by hand and emit the same eight keys in the
 * same order. The two readers share kShape and receive each field as an index into kFields. A new
 * field therefore needs its place in both writers, the field table, the shape's flags and the
 * switches.
 */
#include "project/project.h"

#include <array>
#include <string_view>

namespace vk {

namespace {

// A nested value written at depth 0 by the shared writer, moved to `level`: every line after the
// first gains the indentation of that level. Raw line feeds only ever separate tokens.
void append_reindented(std::string& out, const std::string& text, int level) {
    // At level 1, the closing brace of a nested object moves from column 0 to the indentation of
    // the key that holds it. Line feeds inside texts are escaped in JSON, so they are not touched.
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') append_json_indent(out, level);
    }
}

}  // namespace

std::string project_to_pretty_json(const Project& p) {
    std::string out;
    // The text lengths are summed so that the buffer is reserved once. 1024 and 200 per cue are
    // estimates for keys, numbers and spacing; if they fall short, the string merely grows again.
    std::size_t texts = 0;
    for (const auto& c : p.cues)
        texts += c.text.size() + (c.translation ? c.translation->size() : 0) + (c.speaker ? c.speaker->size() : 0);
    out.reserve(1024 + texts + p.cues.size() * 200);
    out += "{\n  \"schema_version\": ";
    out += std::to_string(p.schema_version);
    // The comma leads each following key, so the last member, cues, ends without one.
    out += ",\n  \"name\": ";
    out += json_quote(p.name);
    out += ",\n  \"created_at_ms\": ";
    out += std::to_string(p.created_at_ms);
    out += ",\n  \"updated_at_ms\": ";
    out += std::to_string(p.updated_at_ms);
    out += ",\n  \"video\": ";
    if (p.video) append_reindented(out, to_pretty_json_text(video_info_value(*p.video)), 1);
    else out += "null";
    out += ",\n  \"source_language\": ";
    append_json_opt_text(out, p.source_language);
    out += ",\n  \"target_language\": ";
    append_json_opt_text(out, p.target_language);
    out += ",\n  \"cues\": ";
    cues_to_pretty_json(out, p.cues, 1);
    out += "\n}";
    return out;
}

std::string project_to_json(const Project& p) {
    // Written before the rest so that its length is known when the buffer is reserved.
    std::string cues = cues_to_json(p.cues);
    std::string out;
    out.reserve(1024 + cues.size());
    out += "{\"schema_version\":";
    out += std::to_string(p.schema_version);
    out += ",\"name\":";
    out += json_quote(p.name);
    out += ",\"created_at_ms\":";
    out += std::to_string(p.created_at_ms);
    out += ",\"updated_at_ms\":";
    out += std::to_string(p.updated_at_ms);
    out += ",\"video\":";
    out += p.video ? video_info_json(*p.video) : std::string("null");
    out += ",\"source_language\":";
    append_json_opt_text(out, p.source_language);
    out += ",\"target_language\":";
    append_json_opt_text(out, p.target_language);
    out += ",\"cues\":";
    out += cues;
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// The position is the field's index in the switches below: 1 is name, 4 is video, 7 is cues.
// Reordering this list without them would store values in the wrong members.
constexpr std::array<std::string_view, 8> kFields = {"schema_version", "name",           "created_at_ms",
                                                     "updated_at_ms",  "video",          "source_language",
                                                     "target_language", "cues"};

template <class J>
Status read_field(Project& p, std::size_t idx, const J& v) {
    switch (idx) {
        case 0: return assign_read(read_json_u32(v), p.schema_version);
        case 1: return assign_read(read_json_string(v), p.name);
        case 2: return assign_read(read_json_i64(v), p.created_at_ms);
        case 3: return assign_read(read_json_i64(v), p.updated_at_ms);
        case 4: {
            // Null is a valid value here and means no video, so it is handled before the video
            // reader sees it.
            if (v.is_null()) {
                p.video.reset();
                return {};
            }
            auto r = video_info_from_value(v);
            // The failure is repacked because a Result<VideoInfo> does not convert to a Status.
            if (!r) return std::move(r).take_error();
            p.video = std::move(*r);
            return {};
        }
        case 5: return assign_read(read_json_opt_string(v), p.source_language);
        case 6: return assign_read(read_json_opt_string(v), p.target_language);
        // Index 7, the cues: the shape has eight fields, so no other index is left.
        default: return assign_read(cues_from_value(v), p.cues);
    }
}

// The two rows of flags are exact opposites: the first four fields are set in the first row, the
// last four in the second. This matches the array form of 4 to 8 fields, where only the tail may
// be left out.
constexpr RecordShape<8> kShape{"Project",
                                kFields,
                                {true, true, true, true, false, false, false, false},
                                {false, false, false, false, true, true, true, true}};

}  // namespace

template <class J>
Result<Project> project_from_json(const J& v) {
    return read_record<Project>(v, kShape, [](Project& p, std::size_t i, const J& x) { return read_field(p, i, x); });
}

Result<Project> project_from_text(JsonCursor& in) {
    return read_record_text<Project>(in, kShape, [](Project& p, std::size_t i, JsonCursor& cur) -> Status {
        // The texts and the cue list go straight into the record; the rest through a JSON value.
        switch (i) {
            case 1: return read_text_string(cur, p.name);
            case 5: return read_text_opt_string(cur, p.source_language);
            case 6: return read_text_opt_string(cur, p.target_language);
            case 7: return assign_read(cues_from_text(cur), p.cues);
            // The version, both time stamps and the video come here, so they follow the same rules
            // as in read_field.
            default: return read_text_value(cur, [&](const OJson& v) { return read_field(p, i, v); });
        }
    });
}

// The template's body is visible only in this file, so each JSON type that callers use must be
// instantiated here; a third type would fail at link time.
template Result<Project> project_from_json<Json>(const Json&);
template Result<Project> project_from_json<OJson>(const OJson&);

}  // namespace vk
