/*
 * Holds what recognition and alignment have in common on both sides of the worker run. Before it,
 * a JSON value is read into a request, checked, and turned into a model and an audio file;
 * afterwards the worker's segments are turned into cues. Checks run before the audio extraction,
 * so a bad request fails without that work. Times are seconds in requests and segments but whole
 * milliseconds in cues.
 */
#include "asr/request.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "video/audio.h"
#include "worker/model_folder.h"

namespace vk {

namespace {

// The order is tied to the case numbers in read_field: a name moved or inserted here must move
// there too.
constexpr std::array<std::string_view, 8> kFields = {"job_id",     "engine",        "device",    "language",
                                                     "video_path", "audio_ordinal", "start_sec", "end_sec"};

template <class J>
Status read_field(AsrRequest& r, std::size_t idx, const J& v) {
    // Null leaves the optional empty, the same state as a field that was not sent.
    auto opt_f64 = [&](std::optional<double>& dst) -> Status {
        if (v.is_null()) return {};
        auto d = read_json_f64(v);
        if (!d) return std::move(d).take_error();
        dst = *d;
        return {};
    };
    switch (idx) {
        case 0: return assign_read(read_json_string(v), r.job_id);
        case 1: return assign_read(read_json_string(v), r.engine);
        case 2: return assign_read(read_json_string(v), r.device);
        case 3: return assign_read(read_json_string(v), r.language);
        case 4: return assign_read(read_json_string(v), r.video_path);
        case 5: {
            if (v.is_null()) return {};
            auto u = read_json_u32(v);
            if (!u) return std::move(u).take_error();
            r.audio_ordinal = *u;
            return {};
        }
        case 6: return opt_f64(r.start_sec);
        default: return opt_f64(r.end_sec);
    }
}

}  // namespace

template <class J>
Result<AsrRequest> asr_request_from_value(const J& v) {
    // The five leading true flags stand for job_id to video_path, the members of AsrRequest that
    // are not optional.
    static constexpr RecordShape<8> shape{"AsrRequest", kFields, {true, true, true, true, true}, {}, false};
    return read_record<AsrRequest>(v, shape, [](AsrRequest& r, std::size_t i, const J& x) { return read_field(r, i, x); });
}

// The template's body is visible only in this source file, so callers can link only the JSON types
// instantiated here.
template Result<AsrRequest> asr_request_from_value<Json>(const Json&);
template Result<AsrRequest> asr_request_from_value<OJson>(const OJson&);

std::string transcribe_result_json(const TranscribeResult& r) {
    return "{\"cues\":" + cues_to_json(r.cues) + ",\"meta\":" + to_json_text(r.meta) + "}";
}

namespace {

// An empty language passes, since neither the length test nor the loop rejects it.
bool language_ok(std::string_view lang) {
    if (lang.size() > 3) return false;
    for (char c : lang)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// A negative time or an end before the start would make the worker cut the wrong audio (it counts a
// negative sample index from the end of the file). An end of 0 means "to the end of the file".
bool time_range_ok(const AsrRequest& req) {
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false, and a plain "< 0" would let it through.
    if (req.start_sec && !(*req.start_sec >= 0)) return false;
    if (req.end_sec && !(*req.end_sec >= 0)) return false;
    // With a start of 10, an end of 5 is refused, while 10 and 0 both pass.
    if (req.start_sec && req.end_sec && *req.end_sec > 0 && *req.end_sec < *req.start_sec) return false;
    return true;
}

}  // namespace

// The request's own values are checked before the installation, so a wrong device is reported even
// when the model is missing too. An unknown engine must return first because the later steps read
// the spec.
Result<const ModelSpec*> validate_asr_request(const AsrRequest& req) {
    const ModelSpec* spec = find_model(req.engine);
    if (!spec) return err("알 수 없는 엔진");
    if (!spec->enabled)
        return err(std::string(spec->name) + " 엔진은 아직 이 환경에서 검증되지 않아 비활성화되어 있습니다.");
    if (req.device != "cpu" && req.device != "cuda") return err("잘못된 장치/언어 값");
    if (!language_ok(req.language)) return err("잘못된 장치/언어 값");
    if (!time_range_ok(req)) return err("잘못된 시간 범위");
    if (!model_installed(*spec))
        return err(std::string(spec->name) + " 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요.");
    return spec;
}

Result<AsrInput> prepare_asr_input(const ProgressSink& sink, const AsrRequest& req, std::string_view role,
                                   std::string_view role_error) {
    auto spec = validate_asr_request(req);
    if (!spec) return std::move(spec).take_error();
    // The role is compared after the general check, so a disabled or uninstalled model gives that
    // error and not the role error.
    if ((*spec)->role != role) return err(std::string(role_error));
    Settings settings = load_settings();
    auto video = check_input_file(req.video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    // A request that names no audio track uses ordinal 0.
    auto wav = extract_audio(sink, req.job_id, *video, req.audio_ordinal.value_or(0), settings);
    if (!wav) return std::move(wav).take_error();
    return AsrInput{*spec, std::move(*wav)};
}

std::string seconds_text(double v) {
    // Positional notation can be long: the largest double has 309 digits, and the smallest ones
    // need over 320 characters. The buffer holds either with its sign.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::vector<std::string> time_range_args(const AsrRequest& req) {
    std::vector<std::string> out;
    if (req.start_sec) {
        out.push_back("--start");
        out.push_back(seconds_text(*req.start_sec));
    }
    // An end of 0 is still passed on, as "--end" "0"; only an absent value leaves the argument
    // out.
    if (req.end_sec) {
        out.push_back("--end");
        out.push_back(seconds_text(*req.end_sec));
    }
    return out;
}

namespace {

// Rounds to the nearest millisecond: 0.0625 s is 62.5 ms and becomes 63.
std::int64_t to_ms(double seconds) {
    double ms = std::round(seconds * 1000.0);  // halves away from zero
    if (std::isnan(ms)) return 0;
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast. The bound is 2 to the 63rd, one above the largest 64-bit value,
    // hence ">=".
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Shared by both public forms; a null translations pointer means that cues get none. A value that
// is not an array gives an empty list.
std::vector<Cue> convert(const Json& segments, const std::vector<std::optional<std::string>>* translations) {
    std::vector<Cue> cues;
    if (!segments.is_array()) return cues;
    std::size_t index = 0;
    for (const auto& seg : segments) {
        // Counts every item, including those skipped below. If the second of three segments is
        // blank, the third still has index 2 and takes the third translation.
        std::size_t i = index++;
        if (!seg.is_object()) continue;
        auto start = seg.find("start");
        auto end = seg.find("end");
        auto text = seg.find("text");
        if (start == seg.end() || !start->is_number()) continue;
        if (end == seg.end() || !end->is_number()) continue;
        if (text == seg.end() || !text->is_string()) continue;
        std::string_view trimmed = trim(text->get_ref<const std::string&>());
        if (trimmed.empty()) continue;
        Cue c;
        c.start_ms = to_ms(start->get<double>());
        c.end_ms = to_ms(end->get<double>());
        c.text = std::string(trimmed);
        auto speaker = seg.find("speaker");
        if (speaker != seg.end() && speaker->is_string()) c.speaker = speaker->get<std::string>();
        // Segments beyond the end of the translation list keep no translation.
        if (translations && i < translations->size()) c.translation = (*translations)[i];
        cues.push_back(std::move(c));
    }
    // Comes last because sorting breaks the link between a cue's position and its segment's index.
    sort_and_number_cues(cues);
    return cues;
}

}  // namespace

std::vector<Cue> segments_to_cues(const Json& segments) { return convert(segments, nullptr); }

std::vector<Cue> segments_to_cues(const Json& segments, const std::vector<std::optional<std::string>>& translations) {
    return convert(segments, &translations);
}

}  // namespace vk
