/*
 * Checks how benchmark runs, results and requests are written to JSON and read back. One sample
 * record, filled with values on the edges of number and string formatting, is compared byte for
 * byte with a compact and an indented literal, so the sample and both literals have to change
 * together. Reading is tested in two forms: from text, where an error ends in a line and column,
 * and from an already parsed Json value, where it has no position. The error texts are compared
 * too, which makes their wording and the order in which problems are noticed part of what is fixed
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "benchmark/records.h"

using namespace vk;

namespace {

// Builds the record that kCompact and kPretty spell out. Changing a value here means changing both
// literals, and most values were chosen because they take a different formatting path from their
// neighbours.
BenchRun sample_run() {
    BenchRun run;
    run.created_at_ms = 1700000000000;
    // Mixes Korean, double quotes and a slash: the quotes come out escaped, while the Korean and
    // the slash are written as they are.
    run.video_name = "영상 \"A\"/1.mp4";
    run.start_sec = 30;
    // JSON has no NaN, so this is written as null and reads back as an absent value, not as NaN.
    // The infinity in ts_start_mae_ms takes the same path.
    run.end_sec = std::numeric_limits<double>::quiet_NaN();
    run.language = "ja";
    run.parallel = true;
    run.reading_cer = true;
    run.reading_error = "탭\t제어\x01";
    // Present but empty, so it is written as []. A run whose reference was never set writes null
    // instead.
    run.reference = std::vector<Cue>{};
    BenchResult r;
    r.engine_id = "e";
    r.engine_name = "E";
    r.device = "cpu";
    r.ok = true;
    Cue c;
    c.id = 1;
    c.start_ms = -5;
    c.end_ms = 1500;
    c.text = "a\tb";
    c.speaker = "S";
    r.cues = {c};
    r.text = "a\tb";
    r.wall_s = 12.5;
    r.audio_s = 0.1;
    // This and the next three values straddle the switch to exponent form: 0.00001 stays decimal
    // and 0.000001 becomes 1e-6, while 1e15 is written out in full with a trailing .0 and 1e16
    // becomes 1e+16.
    r.load_s = 0.00001;
    r.infer_s = 0.000001;
    r.rtf_total = 1e15;
    r.rtf_infer = 1e16;
    // Negative zero keeps its sign in the text, as -0.0, unlike the plain 0.0 of the next field.
    r.vram_peak_mb = -0.0;
    r.ram_peak_mb = 0.0;
    r.cpu = "x/y";
    r.cer = 1.5e-7;
    r.wer = 1.2345e20;
    r.ts_start_mae_ms = std::numeric_limits<double>::infinity();
    // Whole numbers in floating-point fields get a decimal part, so this is written 2.0, whereas
    // the integer field ts_matched is written as a bare 3.
    r.ts_end_mae_ms = 2;
    r.ts_matched = 3;
    r.timestamps_kind = "VAD 구간";
    run.results = {r};
    return run;
}

// The keys stand in the order the writer emits them. The positional form depends on the same
// order, so moving a key would also change which array element feeds which field.
const char* kCompact =
    R"({"schema_version":1,"created_at_ms":1700000000000,"video_name":"영상 \"A\"/1.mp4","start_sec":30.0,)"
    R"("end_sec":null,"language":"ja","parallel":true,"strip_annotations":false,"reading_cer":true,)"
    R"("reading_error":"탭\t제어\u0001","reference":[],"results":[{"engine_id":"e","engine_name":"E",)"
    R"("device":"cpu","ok":true,"error":null,"cues":[{"id":1,"start_ms":-5,"end_ms":1500,"text":"a\tb",)"
    R"("translation":null,"speaker":"S"}],"text":"a\tb","wall_s":12.5,"audio_s":0.1,"load_s":0.00001,)"
    R"("infer_s":1e-6,"rtf_total":1000000000000000.0,"rtf_infer":1e+16,"vram_peak_mb":-0.0,"ram_peak_mb":0.0,)"
    R"("gpu":null,"cpu":"x/y","diarization_supported":false,"speakers":null,"cer":1.5e-7,"cer_reading":null,)"
    R"("wer":1.2345e+20,"ts_start_mae_ms":null,"ts_end_mae_ms":2.0,"ts_matched":3,"timestamps_kind":"VAD 구간",)"
    R"("concurrent":false}]})";

// The same record with two-space indentation and a space after each colon. An empty list stays on
// one line as [], and there is no newline after the last brace.
const char* kPretty = R"({
  "schema_version": 1,
  "created_at_ms": 1700000000000,
  "video_name": "영상 \"A\"/1.mp4",
  "start_sec": 30.0,
  "end_sec": null,
  "language": "ja",
  "parallel": true,
  "strip_annotations": false,
  "reading_cer": true,
  "reading_error": "탭\t제어\u0001",
  "reference": [],
  "results": [
    {
      "engine_id": "e",
      "engine_name": "E",
      "device": "cpu",
      "ok": true,
      "error": null,
      "cues": [
        {
          "id": 1,
          "start_ms": -5,
          "end_ms": 1500,
          "text": "a\tb",
          "translation": null,
          "speaker": "S"
        }
      ],
      "text": "a\tb",
      "wall_s": 12.5,
      "audio_s": 0.1,
      "load_s": 0.00001,
      "infer_s": 1e-6,
      "rtf_total": 1000000000000000.0,
      "rtf_infer": 1e+16,
      "vram_peak_mb": -0.0,
      "ram_peak_mb": 0.0,
      "gpu": null,
      "cpu": "x/y",
      "diarization_supported": false,
      "speakers": null,
      "cer": 1.5e-7,
      "cer_reading": null,
      "wer": 1.2345e+20,
      "ts_start_mae_ms": null,
      "ts_end_mae_ms": 2.0,
      "ts_matched": 3,
      "timestamps_kind": "VAD 구간",
      "concurrent": false
    }
  ]
})";

// Leaves out start_sec, end_sec, strip_annotations, reading_cer, reading_error and reference, to
// show what a reader fills in for them. It is 101 characters long, and a column number in
// FileReaderMessages depends on that.
const char* kMinimal =
    R"({"schema_version":1,"created_at_ms":5,"video_name":"v","language":"ja","parallel":false,"results":[]})";

// Returns the reader's error, or "(read)" when the text is accepted, so that an unexpected success
// shows up as an ordinary mismatch and error() is not called on a successful result.
std::string read_error(std::string_view text) {
    auto r = read_bench_run(text);
    return r ? std::string("(read)") : r.error();
}

}  // namespace

TEST(BenchRecords, WritesBothLayoutsByteForByte) {
    EXPECT_EQ(bench_run_to_json(sample_run()), kCompact);
    EXPECT_EQ(bench_run_pretty_json(sample_run()), kPretty);

    // A run with nothing but a language set shows the defaults as written: schema version 1, null
    // for the unset optional fields, and an empty results list.
    BenchRun empty;
    empty.language = "ko";
    EXPECT_EQ(bench_run_pretty_json(empty),
              "{\n  \"schema_version\": 1,\n  \"created_at_ms\": 0,\n  \"video_name\": \"\",\n  \"start_sec\": null,\n"
              "  \"end_sec\": null,\n  \"language\": \"ko\",\n  \"parallel\": false,\n  \"strip_annotations\": false,\n"
              "  \"reading_cer\": false,\n  \"reading_error\": null,\n  \"reference\": null,\n  \"results\": []\n}");
}

TEST(BenchRecords, ReadsBackWhatItWrote) {
    // Both layouts are read and then written in both, so the layout of the input must leave no
    // trace in the record. Comparing text also covers -0.0, which would pass an == check against
    // 0.0.
    for (const char* text : {kCompact, kPretty}) {
        auto run = read_bench_run(text);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(bench_run_pretty_json(*run), kPretty);
        EXPECT_EQ(bench_run_to_json(*run), kCompact);
        EXPECT_FALSE(run->end_sec);  // NaN was written as null
        EXPECT_EQ(run->results[0].cues[0].speaker, "S");
    }
    // The same record from a parsed value (the export command's argument).
    auto from_value = bench_run_from_value(Json::parse(kCompact));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(bench_run_pretty_json(*from_value), kPretty);

    auto minimal = read_bench_run(kMinimal);
    ASSERT_TRUE(minimal) << minimal.error();
    // A stored run without these two flags reads as false. BenchRequest does the opposite and
    // takes them as true when they are absent.
    EXPECT_FALSE(minimal->strip_annotations);
    EXPECT_FALSE(minimal->reading_cer);
    EXPECT_FALSE(minimal->reading_error);
    EXPECT_FALSE(minimal->reference);
    // The positional form of the same record.
    auto positional = read_bench_run(R"([1,5,"v",null,null,"ja",false,false,false,null,null,[]])");
    ASSERT_TRUE(positional) << positional.error();
    // Array elements are matched to fields by position, so 1, 5 and "v" become the schema version,
    // creation time and video name, and the result equals the keyed record.
    EXPECT_EQ(*positional, *minimal);
    // Integers where floats are due, and white space after the record.
    auto ints = read_bench_run(R"({"schema_version":2,"created_at_ms":-1,"video_name":"","start_sec":12,"language":"",)"
                               R"("parallel":true,"results":[],"Results":1,"note":{"x":[1,{}]}} )" "\n\t");
    ASSERT_TRUE(ints) << ints.error();
    // The integer 12 is accepted for a floating-point field. The same text shows that unknown keys
    // are skipped, that "Results" is not taken for "results", and that schema version 2 is not
    // refused.
    EXPECT_EQ(ints->start_sec, 12.0);
    EXPECT_EQ(ints->schema_version, 2u);
}

TEST(BenchRecords, FileReaderMessages) {
    // The enclosing object counts as one level, so 126 arrays make 127 levels, which are still
    // read: the complaint at column 258, the end of the text, is about a missing field. With 127
    // arrays the 128th level is refused where it opens, at column 5 + 127 = 132.
    std::string deep_ok = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
    std::string too_deep = R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    // Has 20 elements, yet the expected message says 21. The number is the position of the first
    // element that may not be absent: position 20, cer_reading, is filled in, and position 21,
    // wer, is not.
    std::string result20 = R"({"schema_version":1,"created_at_ms":5,"video_name":"v","language":"ja","parallel":false,)"
                           R"("results":[["e","E","cpu",true,null,[],"",1,1,null,null,null,null,null,null,null,null,)"
                           R"(false,null,null]]})";
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count from 1 and point at where the reader stopped. For a repeated key that is the
    // colon after its second appearance: in the "parallel" case the second key fills columns 18 to
    // 27 and the error is at 28. The seven-element array reports length 10 because positions 7 to
    // 9 may be absent and position 10, reference, may not.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {R"("run")", "invalid type: string \"run\", expected struct BenchRun at line 1 column 5"},
        {"null", "invalid type: null, expected struct BenchRun at line 1 column 4"},
        {"{}", "missing field `schema_version` at line 1 column 2"},
        {R"({"video_name":"v"})", "missing field `schema_version` at line 1 column 18"},
        {R"({"schema_version":1,"created_at_ms":5,"language":"ja","parallel":false,"results":[]})",
         "missing field `video_name` at line 1 column 84"},
        {R"({"schema_version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
        {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"parallel":true,"parallel":true})", "duplicate field `parallel` at line 1 column 28"},
        {R"({"reading_error":null,"reading_error":null})", "duplicate field `reading_error` at line 1 column 38"},
        {R"({"parallel":null})", "invalid type: null, expected a boolean at line 1 column 16"},
        {R"({"results":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
        {R"([1,5,"v",null,null,"ja",false])", "invalid length 10, expected struct BenchRun with 12 elements at line 1 column 30"},
        {R"([1,5,"v"])", "invalid length 3, expected struct BenchRun with 12 elements at line 1 column 9"},
        {R"([1,5,"v",null,null,"ja",false,false,false,null,null,[],1])", "trailing characters at line 1 column 55"},
        {result20, "invalid length 21, expected struct BenchResult with 27 elements at line 1 column 190"},
        {std::string(kMinimal) + " x", "trailing characters at line 1 column 103"},
        {R"({"schema_version":1,})", "trailing comma at line 1 column 21"},
        {deep_ok, "missing field `schema_version` at line 1 column 258"},
        {too_deep, "recursion limit exceeded at line 1 column 132"},
        {R"({"reference":[{"id":1,"start_ms":0,"end_ms":1,"text":"a","text":"b"}]})",
         "duplicate field `text` at line 1 column 64"},
        {R"({"reference":[[1,0,1]]})", "invalid length 3, expected struct Cue with 6 elements at line 1 column 21"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;

    std::string speakers = std::string(kPretty);
    // The 16 characters replaced are exactly the text "speakers": null, so the rest of the
    // document stays valid.
    speakers.replace(speakers.find("\"speakers\": null"), 16, "\"speakers\": 2.5");
    // The first 52 characters end just after "at ", which leaves the line and column out of the
    // comparison.
    EXPECT_EQ(read_error(speakers).substr(0, 52), "invalid type: floating point `2.5`, expected u64 at ");
}

// A parsed object hands over its keys sorted by byte value, not in the order of the text. When two
// fields are wrong, the one whose key sorts first is reported.
TEST(BenchRecords, ValueReadersTakeKeysInByteOrder) {
    struct Case {
        const char* json;
        const char* error;
    };
    // In the second case video_name comes first in the text, but "language" sorts before it, so
    // the error names the integer 2. A wrong type in a present key is reported before missing
    // fields, as with created_at_ms 1.5. The value 4294967296 is one more than a u32 can hold.
    // Thirteen elements are an error of length here, where the text reader speaks of trailing
    // characters.
    const Case runs[] = {
        {R"({"schema_version":1,"created_at_ms":5,"language":"ja","parallel":false})", "missing field `video_name`"},
        {R"({"schema_version":1,"created_at_ms":5,"video_name":1,"language":2,"parallel":false,"results":[]})",
         "invalid type: integer `2`, expected a string"},
        {R"({"schema_version":4294967296,"created_at_ms":5})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"created_at_ms":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"strip_annotations":null})", "invalid type: null, expected a boolean"},
        {R"([1,5,"v",null,null,"ja",false,false,false,null,null,[],1])",
         "invalid length 13, expected fewer elements in array"},
        {R"([1,5,"v",null,null,"ja",false,false])", "invalid length 10, expected struct BenchRun with 12 elements"},
        {R"("x")", "invalid type: string \"x\", expected struct BenchRun"},
    };
    for (const auto& c : runs) {
        auto r = bench_run_from_value(Json::parse(c.json));
        EXPECT_EQ(r ? std::string("(read)") : r.error(), c.error) << c.json;
    }
    // A count must be written as an integer: 2.0 is refused for speakers although its value is
    // whole.
    const Case results[] = {
        {R"({})", "missing field `engine_id`"},
        {R"({"wall_s":"3","audio_s":"3"})", "invalid type: string \"3\", expected f64"},
        {R"({"speakers":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"speakers":2.0})", "invalid type: floating point `2.0`, expected u64"},
        {R"({"cues":null})", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : results) {
        auto r = bench_result_from_value(Json::parse(c.json));
        EXPECT_EQ(r ? std::string("(read)") : r.error(), c.error) << c.json;
    }
}

TEST(BenchRecords, RequestReader) {
    // Engines may be given as objects or as [id, device] pairs, even mixed in one list, and the
    // extra key "n" is ignored. The fields left out here show the defaults, with strip_annotations
    // and reading_cer on and parallel off.
    auto req = bench_request_from_value(
        Json::parse(R"({"job_id":"b","video_path":"/v.mp4","language":"ja","engines":[{"id":"x","device":"cpu","n":1},["y","cuda"]]})"));
    ASSERT_TRUE(req) << req.error();
    EXPECT_FALSE(req->audio_ordinal);
    EXPECT_FALSE(req->parallel);
    EXPECT_TRUE(req->strip_annotations);
    EXPECT_TRUE(req->reading_cer);
    EXPECT_FALSE(req->reference);
    EXPECT_EQ(req->engines, (std::vector<BenchEngine>{{"x", "cpu"}, {"y", "cuda"}}));

    struct Case {
        const char* json;
        const char* error;
    };
    // Keys are case-sensitive, so "Job_id" leaves job_id missing. Null is refused for the plain
    // boolean parallel. The two-element array reports length 5, since positions 2 to 4 may be
    // absent and position 5 may not.
    const Case cases[] = {
        {R"({})", "missing field `job_id`"},
        {R"({"job_id":"b","video_path":"v"})", "missing field `language`"},
        {R"({"Job_id":"b","video_path":"v","language":"ja","engines":[]})", "missing field `job_id`"},
        {R"({"audio_ordinal":"0","video_path":1})", "invalid type: string \"0\", expected u32"},
        {R"({"audio_ordinal":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"audio_ordinal":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"audio_ordinal":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"parallel":null})", "invalid type: null, expected a boolean"},
        {R"({"start_sec":"12"})", "invalid type: string \"12\", expected f64"},
        {R"({"reference":{}})", "invalid type: map, expected a sequence"},
        {R"({"engines":[["x","cpu","z"]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"engines":[["x"]]})", "invalid length 1, expected struct BenchEngine with 2 elements"},
        {R"({"engines":[{"device":"cpu"}]})", "missing field `id`"},
        {R"({"engines":["x"]})", "invalid type: string \"x\", expected struct BenchEngine"},
        {R"(["b","v"])", "invalid length 5, expected struct BenchRequest with 11 elements"},
        {R"("b")", "invalid type: string \"b\", expected struct BenchRequest"},
    };
    for (const auto& c : cases) {
        auto r = bench_request_from_value(Json::parse(c.json));
        EXPECT_EQ(r ? std::string("(read)") : r.error(), c.error) << c.json;
    }
    // For an optional field an explicit null means the same as leaving the key out.
    auto nulls = bench_request_from_value(Json::parse(
        R"({"job_id":"b","video_path":"v","language":"ja","engines":[],"audio_ordinal":null,"end_sec":null,"start_sec":12,"reference":[],"reading_cer":false})"));
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_FALSE(nulls->audio_ordinal);
    EXPECT_EQ(nulls->start_sec, 12.0);
    // An empty reference list is kept apart from no reference at all, so both the presence and the
    // emptiness are checked.
    EXPECT_TRUE(nulls->reference && nulls->reference->empty());
    EXPECT_FALSE(nulls->reading_cer);
}
