/*
 * Runs ffprobe on a media file, condenses its JSON answer into VideoInfo and StreamInfo records,
 * and writes and reads these records as stored JSON. The two readings differ: ffprobe's document
 * goes through lenient member readers, where an odd or missing value leaves a field absent or at
 * its default, while a wrongly typed value in a stored record comes back as an error. Stored
 * fields are matched by position, so the name tables, the required tables and the switch cases
 * further down have to keep one common order.
 */
#include "video/probe.h"


#include <array>
#include <cmath>
#include <limits>

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/files.h"

namespace vk {

const std::vector<std::string> TEXT_SUBTITLE_CODECS = {"srt", "ass", "ssa", "text", "subrip", "webvtt", "mov_text"};

namespace {

// The member of an object by key; for a key written twice the later one counts.
const OJson* member(const OJson& obj, std::string_view key) {
    // Non-objects answer null instead of being walked, since it.key() throws for other types.
    // Callers rely on this when they pass a null placeholder or a tags member that is not an
    // object.
    if (!obj.is_object()) return nullptr;
    const OJson* found = nullptr;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.key() == key) found = &it.value();
    return found;
}

// A member's text form: a text as it is, a number as the JSON writer prints it; nothing for others.
std::optional<std::string> text_form(const OJson* v) {
    if (!v) return std::nullopt;
    // ffprobe prints some numbers bare (width, index) and others in quotes (duration, bit_rate);
    // turning both into text lets one parser serve both. Booleans, null, arrays and objects have
    // no text form.
    switch (v->type()) {
        case nlohmann::json::value_t::string: return v->get<std::string>();
        case nlohmann::json::value_t::number_unsigned: return std::to_string(v->get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return std::to_string(v->get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return format_f64(v->get<double>());
        default: return std::nullopt;
    }
}

// An optional "+" and then decimal digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d > max without computing it, so nothing can wrap. With max 255 and v 25,
        // digit 5 gives (255 - 5) / 10 = 25 and passes as 255, while digit 6 gives 24 and is
        // refused. max has to be at least 9, or max - d itself could wrap.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<double> float_rule(const OJson* v) {
    auto t = text_form(v);
    if (!t) return std::nullopt;
    return parse_decimal_f64(*t);
}

// Unlike text_form, a number is not converted here: a member of another type counts as missing.
std::optional<std::string> text_member(const OJson& obj, std::string_view key) {
    const OJson* v = member(obj, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

template <class T>
OJson opt_value(const std::optional<T>& v) {
    if (!v) return nullptr;
    return OJson(*v);
}

}  // namespace

// "1920" and 1920 both give 1920, while "-1" and "N/A" give nothing. The bound handed to
// parse_unsigned is what makes the narrowing cast lossless.
std::optional<std::uint32_t> probe_number(const OJson& obj, std::string_view key) {
    auto t = text_form(member(obj, key));
    if (!t) return std::nullopt;
    auto v = parse_unsigned(*t, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint64_t> probe_bit_rate(const OJson& obj) {
    auto t = text_form(member(obj, "bit_rate"));
    if (!t) return std::nullopt;
    return parse_unsigned(*t, std::numeric_limits<std::uint64_t>::max());
}

// Reads 1 or "1" as set. A missing member, 0, 2 and also a JSON true count as not set, as booleans
// have no text form.
bool probe_flag(const OJson& obj, std::string_view key) {
    auto t = text_form(member(obj, key));
    if (!t) return false;
    auto v = parse_unsigned(*t, 255);
    return v && *v == 1;
}

// Tries the key as given, then its ASCII upper-case form: "language" finds language and LANGUAGE
// but not Language. A first match that is not text counts as missing and lets the second try go
// on.
std::optional<std::string> probe_tag(const OJson& tags, std::string_view key) {
    if (auto v = text_member(tags, key)) return v;
    std::string upper(key);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text_member(tags, upper);
}

std::optional<double> probe_frame_rate(const OJson& obj) {
    auto t = text_member(obj, "avg_frame_rate");
    if (!t) return std::nullopt;
    auto slash = t->find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto num = parse_decimal_f64(std::string_view(*t).substr(0, slash));
    auto den = parse_decimal_f64(std::string_view(*t).substr(slash + 1));
    if (!num || !den) return std::nullopt;
    // "30000/1001" passes and gives about 29.97, but ffprobe writes "0/0" for streams without a
    // frame rate, and this test keeps the division away from zero. Written as a negated
    // comparison, it refuses NaN as well.
    if (!(*num > 0) || !(*den > 0)) return std::nullopt;
    return *num / *den;
}

// Splits at each slash and drops empty parts and later "." parts: "/a/b/" gives b and "a/." gives
// a, where filename() would give an empty name and ".".
std::string path_file_name(const std::filesystem::path& p) {
    const std::string& s = p.native();
    std::vector<std::string_view> parts;
    std::string_view rest(s);
    bool first = true;
    while (true) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        bool leading = first;
        first = false;
        // A "." is kept as the very first part of a relative path, so "." alone still has a part
        // and is turned away below. s[0] exists here, as a non-empty part means a non-empty path.
        if (!part.empty() && (part != "." || (leading && s[0] != '/'))) parts.push_back(part);
        // Leaves before the next line: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would not end.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (parts.empty() || parts.back() == ".." || parts.back() == ".") return {};
    return utf8_lossy(parts.back());
}

VideoInfo video_info_from_probe(const OJson& doc, const std::filesystem::path& path) {
    VideoInfo info;
    info.path = path_text(path);
    info.file_name = path_file_name(path);
    // The size comes from the file system, not from ffprobe's format section; 0 stands in when the
    // file's facts could not be read.
    auto facts = platform::file_facts(path);
    info.size_bytes = facts ? facts->size : 0;

    // A JSON null that stands in for a missing object, so the readers below need no null checks:
    // member() finds nothing in it. It is static, hence the references bound to it stay valid.
    static const OJson kNothing;
    const OJson* format = member(doc, "format");
    const OJson& fmt = format ? *format : kNothing;
    info.duration_sec = float_rule(member(fmt, "duration"));
    info.format_name = text_member(fmt, "format_name");
    info.bit_rate = probe_bit_rate(fmt);

    const OJson* streams = member(doc, "streams");
    if (!streams || !streams->is_array()) return info;
    for (const auto& el : *streams) {
        if (!el.is_object()) continue;
        auto kind = text_member(el, "codec_type");
        // Other kinds, such as data and attachment, are dropped, so a stream's place in
        // info.streams can differ from ffprobe's number: with video 0, data 1 and audio 2, the
        // audio stream is at place 1 with index 2.
        if (!kind || (*kind != "video" && *kind != "audio" && *kind != "subtitle")) continue;
        const OJson* tags_p = member(el, "tags");
        const OJson* disp_p = member(el, "disposition");
        const OJson& tags = tags_p ? *tags_p : kNothing;
        const OJson& disp = disp_p ? *disp_p : kNothing;
        StreamInfo s;
        s.kind = *kind;
        s.codec = text_member(el, "codec_name").value_or("unknown");
        s.index = probe_number(el, "index").value_or(0);
        bool text_codec = false;
        for (const auto& c : TEXT_SUBTITLE_CODECS) text_codec = text_codec || c == s.codec;
        // The fallback "unknown" is not in the list, so a subtitle without codec_name is not text
        // based.
        s.text_based = s.kind == "subtitle" && text_codec;
        s.codec_long = text_member(el, "codec_long_name");
        s.language = probe_tag(tags, "language");
        s.title = probe_tag(tags, "title");
        s.width = probe_number(el, "width");
        s.height = probe_number(el, "height");
        s.fps = probe_frame_rate(el);
        s.channels = probe_number(el, "channels");
        s.sample_rate = probe_number(el, "sample_rate");
        s.bit_rate = probe_bit_rate(el);
        s.is_default = probe_flag(disp, "default");
        s.is_forced = probe_flag(disp, "forced");
        info.streams.push_back(std::move(s));
    }
    return info;
}

const std::string REFERS_TO_OTHER_FILES_TEXT = "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다.";

Result<VideoInfo> probe_media(const std::filesystem::path& path, const Settings& settings) {
    auto program = resolve_tool("ffprobe", settings.ffprobe_path);
    std::vector<std::string> args = {"-v", "error", "-print_format", "json", "-show_format", "-show_streams"};
    for (auto& a : local_input_args(settings, path)) args.push_back(std::move(a));
    auto out = run_hidden(program, args);
    if (!out) return std::move(out).take_error();
    if (!out->status.success()) {
        // Asked before the general message, so a refused format gets the plain sentence instead of
        // raw ffprobe output.
        if (input_format_refused(out->err)) return err(REFERS_TO_OTHER_FILES_TEXT);
        return err("ffprobe 오류: " + trimmed_stderr(out->err));
    }
    auto doc = parse_json_strict(utf8_lossy(out->out));
    if (!doc) return err("ffprobe 출력 파싱 실패: " + doc.error());
    auto info = video_info_from_probe(*doc, path);
    // Without a demuxer list (an ffprobe that lists none) the format is judged by its name.
    if (info.format_name && refers_to_other_files(*info.format_name)) return err(REFERS_TO_OTHER_FILES_TEXT);
    return info;
}

// Judges the area, not the sides: 8192×8192 is 67108864 pixels and passes, as does 16384×4096,
// while 8192×8193 is refused. The product is taken in 64 bits, since 65536×65536 would wrap to 0
// in 32. A stream without width or height passes, and so does a file without video.
Status check_frame_size(const VideoInfo& info) {
    for (const auto& s : info.streams) {
        if (s.kind != "video") continue;
        // The runs decode the first video stream only.
        if (s.width && s.height && std::uint64_t{*s.width} * *s.height > MAX_FRAME_PIXELS)
            return err("영상 해상도(" + std::to_string(*s.width) + "×" + std::to_string(*s.height) +
                       ")가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다.");
        return {};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

OJson stream_info_value(const StreamInfo& s) {
    // The keys must match kStreamFields by name. One renamed here alone would be an unknown key to
    // the reader, and the field would read as missing.
    OJson o = OJson::object();
    o["index"] = s.index;
    o["kind"] = s.kind;
    o["codec"] = s.codec;
    o["codec_long"] = opt_value(s.codec_long);
    o["language"] = opt_value(s.language);
    o["title"] = opt_value(s.title);
    o["width"] = opt_value(s.width);
    o["height"] = opt_value(s.height);
    o["fps"] = opt_value(s.fps);
    o["channels"] = opt_value(s.channels);
    o["sample_rate"] = opt_value(s.sample_rate);
    o["bit_rate"] = opt_value(s.bit_rate);
    o["is_default"] = s.is_default;
    o["is_forced"] = s.is_forced;
    o["text_based"] = s.text_based;
    return o;
}

OJson video_info_value(const VideoInfo& v) {
    OJson o = OJson::object();
    o["path"] = v.path;
    o["file_name"] = v.file_name;
    o["size_bytes"] = v.size_bytes;
    o["duration_sec"] = opt_value(v.duration_sec);
    o["format_name"] = opt_value(v.format_name);
    o["bit_rate"] = opt_value(v.bit_rate);
    OJson streams = OJson::array();
    for (const auto& s : v.streams) streams.push_back(stream_info_value(s));
    o["streams"] = std::move(streams);
    return o;
}

std::string video_info_json(const VideoInfo& v) { return to_json_text(video_info_value(v)); }

// ---------------------------------------------------------------------------------------------
// Reading stored records: the object form by key (unknown keys ignored, a key written twice refused),
// and, as the stored form allows, the array form by position.

namespace {

// Null clears the target; other values go to the reader, whose error is passed on with the target
// unchanged.
template <class T, class J, class F>
Status read_opt(std::optional<T>& dst, const J& v, F&& reader) {
    if (v.is_null()) {
        dst.reset();
        return {};
    }
    auto r = reader(v);
    if (!r) return std::move(r).take_error();
    dst = std::move(*r);
    return {};
}

template <class T, class J, class F>
Status read_req(T& dst, const J& v, F&& reader) {
    auto r = reader(v);
    if (!r) return std::move(r).take_error();
    dst = std::move(*r);
    return {};
}

// A name's place here is its case number in read_stream_field. A new field needs a change in both
// tables, the array sizes, the switch, RecordShape<15> and stream_info_value.
constexpr std::array<std::string_view, 15> kStreamFields = {
    "index",    "kind",        "codec",    "codec_long", "language",   "title",     "width",     "height",
    "fps",      "channels",    "sample_rate", "bit_rate", "is_default", "is_forced", "text_based"};
// Parallel to the names above: true at 0, 1, 2, 12, 13 and 14, which are the StreamInfo fields
// that are not std::optional.
constexpr std::array<bool, 15> kStreamRequired = {true,  true,  true,  false, false, false, false, false,
                                                  false, false, false, false, true,  true,  true};

constexpr std::array<std::string_view, 7> kVideoFields = {"path",        "file_name", "size_bytes", "duration_sec",
                                                          "format_name", "bit_rate",  "streams"};
constexpr std::array<bool, 7> kVideoRequired = {true, true, true, false, false, false, true};

template <class J>
Status read_stream_field(StreamInfo& s, std::size_t i, const J& v) {
    auto str = [](const J& x) { return read_json_string(x); };
    auto u32 = [](const J& x) { return read_json_u32(x); };
    auto u64 = [](const J& x) { return read_json_u64(x); };
    auto f64 = [](const J& x) { return read_json_f64(x); };
    auto boolean = [](const J& x) { return read_json_bool(x); };
    switch (i) {
        case 0: return read_req(s.index, v, u32);
        case 1: return read_req(s.kind, v, str);
        case 2: return read_req(s.codec, v, str);
        case 3: return read_opt(s.codec_long, v, str);
        case 4: return read_opt(s.language, v, str);
        case 5: return read_opt(s.title, v, str);
        case 6: return read_opt(s.width, v, u32);
        case 7: return read_opt(s.height, v, u32);
        case 8: return read_opt(s.fps, v, f64);
        case 9: return read_opt(s.channels, v, u32);
        case 10: return read_opt(s.sample_rate, v, u32);
        case 11: return read_opt(s.bit_rate, v, u64);
        case 12: return read_req(s.is_default, v, boolean);
        case 13: return read_req(s.is_forced, v, boolean);
        default: return read_req(s.text_based, v, boolean);
    }
}

template <class J>
Status read_video_field(VideoInfo& info, std::size_t i, const J& v) {
    auto str = [](const J& x) { return read_json_string(x); };
    switch (i) {
        case 0: return read_req(info.path, v, str);
        case 1: return read_req(info.file_name, v, str);
        case 2: return read_req(info.size_bytes, v, [](const J& x) { return read_json_u64(x); });
        case 3: return read_opt(info.duration_sec, v, [](const J& x) { return read_json_f64(x); });
        case 4: return read_opt(info.format_name, v, str);
        case 5: return read_opt(info.bit_rate, v, [](const J& x) { return read_json_u64(x); });
        default: {
            // Streams are read one by one into a cleared list, and the first bad one fails the
            // whole field.
            if (!v.is_array()) return err(invalid_type(describe_json_value(v), "a sequence"));
            info.streams.clear();
            for (const auto& el : v) {
                auto s = stream_info_from_value(el);
                if (!s) return std::move(s).take_error();
                info.streams.push_back(std::move(*s));
            }
            return {};
        }
    }
}

}  // namespace

template <class J>
Result<StreamInfo> stream_info_from_value(const J& v) {
    static constexpr RecordShape<15> shape{"StreamInfo", kStreamFields, kStreamRequired};
    return read_record<StreamInfo>(v, shape,
                                   [](StreamInfo& s, std::size_t i, const J& x) { return read_stream_field(s, i, x); });
}

template <class J>
Result<VideoInfo> video_info_from_value(const J& v) {
    static constexpr RecordShape<7> shape{"VideoInfo", kVideoFields, kVideoRequired};
    return read_record<VideoInfo>(v, shape,
                                  [](VideoInfo& s, std::size_t i, const J& x) { return read_video_field(s, i, x); });
}

// The template bodies are in this source file, so other sources can link against just the types
// instantiated here, Json and OJson.
template Result<StreamInfo> stream_info_from_value<Json>(const Json&);
template Result<StreamInfo> stream_info_from_value<OJson>(const OJson&);
template Result<VideoInfo> video_info_from_value<Json>(const Json&);
template Result<VideoInfo> video_info_from_value<OJson>(const OJson&);

}  // namespace vk
