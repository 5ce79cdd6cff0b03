/*
 * Turns JSON into benchmark requests, results and runs, and a run back into text. Each record has
 * a shape table whose key order gives the index that its field reader switches on, so table and
 * switch must change together. Results and runs can be read from a parsed value or from a text
 * cursor; both ways end in the same scalar readers, while the list fields, which need a different
 * call for each source, are caught before them. Writing goes through RunWriter, which spells out
 * the keys again and so has to agree with the tables.
 */
#include "benchmark/records.h"

#include <array>


namespace vk {

namespace {

// JSON null becomes an empty optional; any other value goes to the number reader, whose error is
// handed on unchanged. J is Json when the source is a parsed value and OJson when it is text.
template <class J>
Result<std::optional<double>> read_opt_f64(const J& v) {
    if (v.is_null()) return std::optional<double>();
    auto r = read_json_f64(v);
    if (!r) return std::move(r).take_error();
    return std::optional<double>(*r);
}

// Null is kept apart from 0: a speakers value of 0 reads as a count of zero, null as no count.
template <class J>
Result<std::optional<std::uint64_t>> read_opt_u64(const J& v) {
    if (v.is_null()) return std::optional<std::uint64_t>();
    auto r = read_json_u64(v);
    if (!r) return std::move(r).take_error();
    return std::optional<std::uint64_t>(*r);
}

// Serves audio_ordinal; run_bench takes 0 when it is none.
template <class J>
Result<std::optional<std::uint32_t>> read_opt_u32(const J& v) {
    if (v.is_null()) return std::optional<std::uint32_t>();
    auto r = read_json_u32(v);
    if (!r) return std::move(r).take_error();
    return std::optional<std::uint32_t>(*r);
}

// Null and an empty list stay different: null gives no reference at all, [] a reference without
// cues. It goes through cues_from_value, so it serves parsed values only; read_bench_run deals
// with null itself.
template <class J>
Result<std::optional<std::vector<Cue>>> read_opt_cues(const J& v) {
    if (v.is_null()) return std::optional<std::vector<Cue>>();
    auto r = cues_from_value(v);
    if (!r) return std::move(r).take_error();
    return std::optional<std::vector<Cue>>(std::move(*r));
}

// ---------------------------------------------------------------------------------------------
// BenchEngine and BenchRequest

constexpr RecordShape<2> kEngineShape{"BenchEngine", {"id", "device"}, {true, true}, {false, false}};

// Index 0 is id and the other one is device, after the key order in kEngineShape. The device may
// be any string at this point.
Result<BenchEngine> bench_engine_from_value(const Json& v) {
    return read_record<BenchEngine>(v, kEngineShape, [](BenchEngine& e, std::size_t i, const Json& x) {
        return i == 0 ? assign_read(read_json_string(x), e.id) : assign_read(read_json_string(x), e.device);
    });
}

// The rows after the record name run in parallel: entry i of the keys and of both flag rows
// describes field i. A new key therefore needs a higher count than 11, an entry in every row and a
// case in read_request_field.
constexpr RecordShape<11> kRequestShape{
    "BenchRequest",
    {"job_id", "video_path", "audio_ordinal", "start_sec", "end_sec", "language", "engines", "reference", "parallel",
     "strip_annotations", "reading_cer"},
    {true, true, false, false, false, true, true, false, false, false, false},
    {false, false, true, true, true, false, false, true, true, true, true}};

// The case numbers are positions in kRequestShape: language is key 5, so case 5 fills r.language.
// The default branch takes whatever index is left, which is 10; a key appended without a case of
// its own would be read into reading_cer.
Status read_request_field(BenchRequest& r, std::size_t i, const Json& v) {
    switch (i) {
        case 0: return assign_read(read_json_string(v), r.job_id);
        case 1: return assign_read(read_json_string(v), r.video_path);
        case 2: return assign_read(read_opt_u32(v), r.audio_ordinal);
        case 3: return assign_read(read_opt_f64(v), r.start_sec);
        case 4: return assign_read(read_opt_f64(v), r.end_sec);
        case 5: return assign_read(read_json_string(v), r.language);
        case 6: return assign_read(bench_engines_from_value(v), r.engines);
        case 7: return assign_read(read_opt_cues(v), r.reference);
        case 8: return assign_read(read_json_bool(v), r.parallel);
        case 9: return assign_read(read_json_bool(v), r.strip_annotations);
        default: return assign_read(read_json_bool(v), r.reading_cer);
    }
}

// ---------------------------------------------------------------------------------------------
// BenchResult

constexpr std::size_t kResultCues = 5;
// The position of cues must stay equal to kResultCues, since both result readers test that index
// before they call read_result_scalar. A key inserted earlier shifts every later index, so the
// constant and the case numbers have to move with it.
constexpr RecordShape<27> kResultShape{
    "BenchResult",
    {"engine_id", "engine_name", "device", "ok", "error", "cues", "text", "wall_s", "audio_s", "load_s", "infer_s",
     "rtf_total", "rtf_infer", "vram_peak_mb", "ram_peak_mb", "gpu", "cpu", "diarization_supported", "speakers", "cer",
     "cer_reading", "wer", "ts_start_mae_ms", "ts_end_mae_ms", "ts_matched", "timestamps_kind", "concurrent"},
    {true, true, true, true, false, true, true, true, true, false, false, false, false, false,
     false, false, false, true, false, false, false, false, false, false, false, true, true},
    {false, false, false, false, false, false, false, false, false, false, false, false, false, false,
     false, false, false, false, false, false, true, false, false, false, false, false, false}};

// Every field but `cues`, whose reading depends on the source.
template <class J>
Status read_result_scalar(BenchResult& r, std::size_t i, const J& v) {
    // There is no case 5: a caller that let cues through would land in the default branch and have
    // the list read as the bool concurrent.
    switch (i) {
        case 0: return assign_read(read_json_string(v), r.engine_id);
        case 1: return assign_read(read_json_string(v), r.engine_name);
        case 2: return assign_read(read_json_string(v), r.device);
        case 3: return assign_read(read_json_bool(v), r.ok);
        case 4: return assign_read(read_json_opt_string(v), r.error);
        case 6: return assign_read(read_json_string(v), r.text);
        case 7: return assign_read(read_json_f64(v), r.wall_s);
        case 8: return assign_read(read_json_f64(v), r.audio_s);
        case 9: return assign_read(read_opt_f64(v), r.load_s);
        case 10: return assign_read(read_opt_f64(v), r.infer_s);
        case 11: return assign_read(read_opt_f64(v), r.rtf_total);
        case 12: return assign_read(read_opt_f64(v), r.rtf_infer);
        case 13: return assign_read(read_opt_f64(v), r.vram_peak_mb);
        case 14: return assign_read(read_opt_f64(v), r.ram_peak_mb);
        case 15: return assign_read(read_json_opt_string(v), r.gpu);
        case 16: return assign_read(read_json_opt_string(v), r.cpu);
        case 17: return assign_read(read_json_bool(v), r.diarization_supported);
        case 18: return assign_read(read_opt_u64(v), r.speakers);
        case 19: return assign_read(read_opt_f64(v), r.cer);
        case 20: return assign_read(read_opt_f64(v), r.cer_reading);
        case 21: return assign_read(read_opt_f64(v), r.wer);
        case 22: return assign_read(read_opt_f64(v), r.ts_start_mae_ms);
        case 23: return assign_read(read_opt_f64(v), r.ts_end_mae_ms);
        case 24: return assign_read(read_opt_u64(v), r.ts_matched);
        case 25: return assign_read(read_json_string(v), r.timestamps_kind);
        default: return assign_read(read_json_bool(v), r.concurrent);
    }
}

// ---------------------------------------------------------------------------------------------
// BenchRun

constexpr std::size_t kRunReference = 10, kRunResults = 11;
// reference and results sit last, at 10 and 11, so the scalar reader covers 0 to 9 without a gap.
// kRunReference and kRunResults must match these positions.
constexpr RecordShape<12> kRunShape{
    "BenchRun",
    {"schema_version", "created_at_ms", "video_name", "start_sec", "end_sec", "language", "parallel",
     "strip_annotations", "reading_cer", "reading_error", "reference", "results"},
    {true, true, true, false, false, true, true, false, false, false, false, true},
    {false, false, false, false, false, false, false, true, true, true, false, false}};

template <class J>
Status read_run_scalar(BenchRun& r, std::size_t i, const J& v) {
    // The default stands for index 9, reading_error. Indices 10 and 11 must be caught by the
    // caller, or a list would be read as that optional string.
    switch (i) {
        case 0: return assign_read(read_json_u32(v), r.schema_version);
        case 1: return assign_read(read_json_i64(v), r.created_at_ms);
        case 2: return assign_read(read_json_string(v), r.video_name);
        case 3: return assign_read(read_opt_f64(v), r.start_sec);
        case 4: return assign_read(read_opt_f64(v), r.end_sec);
        case 5: return assign_read(read_json_string(v), r.language);
        case 6: return assign_read(read_json_bool(v), r.parallel);
        case 7: return assign_read(read_json_bool(v), r.strip_annotations);
        case 8: return assign_read(read_json_bool(v), r.reading_cer);
        default: return assign_read(read_json_opt_string(v), r.reading_error);
    }
}

}  // namespace

// Elements are read in order and the first bad one ends the read with its error, so no partial
// list comes back. An empty array is accepted here; it is run_bench that refuses a count outside 1
// to 20.
Result<std::vector<BenchEngine>> bench_engines_from_value(const Json& v) {
    if (!v.is_array()) return err(invalid_type(describe_json_value(v), "a sequence"));
    std::vector<BenchEngine> out;
    for (const auto& e : v) {
        auto r = bench_engine_from_value(e);
        if (!r) return std::move(r).take_error();
        out.push_back(std::move(*r));
    }
    return out;
}

Result<BenchRequest> bench_request_from_value(const Json& v) { return read_record<BenchRequest>(v, kRequestShape, read_request_field); }

// Only cues are read differently from read_bench_result, by cues_from_value in place of
// cues_from_text; the other 26 fields share read_result_scalar with it.
Result<BenchResult> bench_result_from_value(const Json& v) {
    return read_record<BenchResult>(v, kResultShape, [](BenchResult& r, std::size_t i, const Json& x) -> Status {
        if (i == kResultCues) return assign_read(cues_from_value(x), r.cues);
        return read_result_scalar(r, i, x);
    });
}

Result<BenchRun> bench_run_from_value(const Json& v) {
    return read_record<BenchRun>(v, kRunShape, [](BenchRun& r, std::size_t i, const Json& x) -> Status {
        if (i == kRunReference) return assign_read(read_opt_cues(x), r.reference);
        if (i == kRunResults) {
            if (!x.is_array()) return err(invalid_type(describe_json_value(x), "a sequence"));
            // Collected in a local list and moved over once every element has been read, so an
            // error does not leave r.results half filled.
            std::vector<BenchResult> results;
            for (const auto& e : x) {
                auto res = bench_result_from_value(e);
                if (!res) return std::move(res).take_error();
                results.push_back(std::move(*res));
            }
            r.results = std::move(results);
            return {};
        }
        return read_run_scalar(r, i, x);
    });
}

// Cues are read straight from the cursor, without an OJson value in between. Every other field is
// first turned into an OJson value by read_text_value and then goes to the scalar reader that the
// parsed-value path uses too.
Result<BenchResult> read_bench_result(JsonCursor& in) {
    return read_record_text<BenchResult>(in, kResultShape, [](BenchResult& r, std::size_t i, JsonCursor& cur) -> Status {
        if (i == kResultCues) return assign_read(cues_from_text(cur), r.cues);
        return read_text_value(cur, [&](const OJson& v) { return read_result_scalar(r, i, v); });
    });
}

Result<BenchRun> read_bench_run(std::string_view bytes) {
    JsonCursor in(bytes);
    auto run = read_record_text<BenchRun>(in, kRunShape, [](BenchRun& r, std::size_t i, JsonCursor& cur) -> Status {
        if (i == kRunReference) {
            // One character is enough to choose the branch, because null is the only JSON value
            // that starts with n. The word is still read in full, so that the cursor moves past it
            // and a misspelling such as nul is refused.
            if (cur.peek_value() == 'n') {
                OJson null_value;
                if (auto st = cur.value(null_value); !st) return st;
                if (null_value.is_null()) {
                    r.reference.reset();
                    return {};
                }
                return cur.fail(invalid_type(describe_json_value(null_value), "a sequence"));
            }
            return assign_read(cues_from_text(cur), r.reference);
        }
        // read_bench_result serves as the element reader, so the results are taken one after
        // another from this same cursor.
        if (i == kRunResults) return assign_read(read_list_text<BenchResult>(cur, read_bench_result), r.results);
        return read_text_value(cur, [&](const OJson& v) { return read_run_scalar(r, i, v); });
    });
    if (!run) return run;
    // The record ends at its closing brace; finish then judges what is left of the text, and its
    // error replaces a run that was read in full.
    if (auto st = in.finish(); !st) return std::move(st).take_error();
    return run;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// One writer for both layouts: the compact one has no white space at all; the indented one puts
// every member and element on a line of its own, two spaces per level.
class RunWriter {
public:
    // Keeps a reference to the caller's string and appends to it, so that string must outlive the
    // writer.
    RunWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    // Members follow the order of kRunShape. The number passed along is the nesting level: 1 for
    // the run's members, 2 for the braces of each result, 3 for a result's members. A first
    // argument of true marks the member that has no comma before it.
    void run(const BenchRun& r) {
        out_ += '{';
        key(true, 1, "schema_version");
        out_ += std::to_string(r.schema_version);
        key(false, 1, "created_at_ms");
        out_ += std::to_string(r.created_at_ms);
        key(false, 1, "video_name");
        out_ += json_quote(r.video_name);
        key(false, 1, "start_sec");
        f64(r.start_sec);
        key(false, 1, "end_sec");
        f64(r.end_sec);
        key(false, 1, "language");
        out_ += json_quote(r.language);
        key(false, 1, "parallel");
        boolean(r.parallel);
        key(false, 1, "strip_annotations");
        boolean(r.strip_annotations);
        key(false, 1, "reading_cer");
        boolean(r.reading_cer);
        key(false, 1, "reading_error");
        text(r.reading_error);
        key(false, 1, "reference");
        if (r.reference) cues(*r.reference, 1);
        else out_ += "null";
        key(false, 1, "results");
        // An empty list is closed at once; the branch below would put its closing bracket on a
        // line of its own in the indented layout.
        if (r.results.empty()) {
            out_ += "[]";
        } else {
            out_ += '[';
            for (std::size_t i = 0; i < r.results.size(); ++i) {
                if (i) out_ += ',';
                line(2);
                result(r.results[i]);
            }
            line(1);
            out_ += ']';
        }
        line(0);
        out_ += '}';
    }

private:
    std::string& out_;
    bool pretty_;

    // Does nothing in the compact layout, so the same calls serve both. When indented, depth 2
    // gives a line feed and four spaces.
    void line(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    // Writes the separator as well as the name, and the value must be appended next. For
    // "language" at depth 1 the compact layout gets a comma, the quoted name and a colon; the
    // indented one adds a line feed and two spaces after the comma and one space after the colon.
    void key(bool first, int depth, std::string_view name) {
        if (!first) out_ += ',';
        line(depth);
        out_ += '"';
        out_ += name;  // field names need no escaping
        out_ += pretty_ ? "\": " : "\":";
    }
    // None is written as null and not left out; read_opt_f64 turns it back into none.
    void f64(std::optional<double> v) { out_ += v ? format_f64(*v) : std::string("null"); }
    void u64(std::optional<std::uint64_t> v) { out_ += v ? std::to_string(*v) : std::string("null"); }
    void boolean(bool b) { out_ += b ? "true" : "false"; }
    void text(const std::optional<std::string>& s) { out_ += s ? json_quote(*s) : std::string("null"); }
    // depth is the level of the member that holds the list: 1 for reference, 3 for a result's
    // cues. The indented form appends to out_ itself, the compact one comes back as a string.
    void cues(const std::vector<Cue>& list, int depth) {
        if (pretty_) cues_to_pretty_json(out_, list, depth);
        else out_ += cues_to_json(list);
    }

    // run() has already started the line for the opening brace; the closing one returns to depth 2
    // to stand under it. The 27 keys repeat kResultShape by hand, so a name changed in one place
    // only would be written but not found again on reading.
    void result(const BenchResult& r) {
        out_ += '{';
        key(true, 3, "engine_id");
        out_ += json_quote(r.engine_id);
        key(false, 3, "engine_name");
        out_ += json_quote(r.engine_name);
        key(false, 3, "device");
        out_ += json_quote(r.device);
        key(false, 3, "ok");
        boolean(r.ok);
        key(false, 3, "error");
        text(r.error);
        key(false, 3, "cues");
        cues(r.cues, 3);
        key(false, 3, "text");
        out_ += json_quote(r.text);
        key(false, 3, "wall_s");
        out_ += format_f64(r.wall_s);
        key(false, 3, "audio_s");
        out_ += format_f64(r.audio_s);
        key(false, 3, "load_s");
        f64(r.load_s);
        key(false, 3, "infer_s");
        f64(r.infer_s);
        key(false, 3, "rtf_total");
        f64(r.rtf_total);
        key(false, 3, "rtf_infer");
        f64(r.rtf_infer);
        key(false, 3, "vram_peak_mb");
        f64(r.vram_peak_mb);
        key(false, 3, "ram_peak_mb");
        f64(r.ram_peak_mb);
        key(false, 3, "gpu");
        text(r.gpu);
        key(false, 3, "cpu");
        text(r.cpu);
        key(false, 3, "diarization_supported");
        boolean(r.diarization_supported);
        key(false, 3, "speakers");
        u64(r.speakers);
        key(false, 3, "cer");
        f64(r.cer);
        key(false, 3, "cer_reading");
        f64(r.cer_reading);
        key(false, 3, "wer");
        f64(r.wer);
        key(false, 3, "ts_start_mae_ms");
        f64(r.ts_start_mae_ms);
        key(false, 3, "ts_end_mae_ms");
        f64(r.ts_end_mae_ms);
        key(false, 3, "ts_matched");
        u64(r.ts_matched);
        key(false, 3, "timestamps_kind");
        out_ += json_quote(r.timestamps_kind);
        key(false, 3, "concurrent");
        boolean(r.concurrent);
        line(2);
        out_ += '}';
    }
};

std::string write_run(const BenchRun& run, bool pretty) {
    std::string out;
    std::size_t texts = 0;
    // A guess that saves reallocations; when it is too low the string simply grows. An indented
    // run with one result of 1,000 text bytes and 10 cues counts 2,000 + 2,000 here, then 1,024 +
    // 1,200 below, 6,224 bytes in all. The reference's cues are not counted.
    for (const auto& r : run.results) texts += r.text.size() * 2 + r.cues.size() * (pretty ? 200 : 100);
    out.reserve(1024 + texts + run.results.size() * 1200);
    RunWriter(out, pretty).run(run);
    return out;
}

}  // namespace

std::string bench_run_to_json(const BenchRun& run) { return write_run(run, false); }
std::string bench_run_pretty_json(const BenchRun& run) { return write_run(run, true); }

}  // namespace vk
