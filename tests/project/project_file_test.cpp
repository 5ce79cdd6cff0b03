/*
 * Checks how a Project record is turned into JSON text and how a file is turned back into a
 * Project. Written text is compared byte for byte with stored golden files, and round trips send
 * one rich record through write_project and read_project. Hand-made JSON, built by small helpers
 * that wrap a fragment in an otherwise valid project, shows what the reader takes and the exact
 * message it gives for what it refuses. The tests share no state beyond these helpers and the
 * sample records, and they write under the fixture's `root`.
 */
#include <gtest/gtest.h>

#include "project/project_file.h"
#include "project_support.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

// Reads from the source tree, so a golden file that is edited counts at the next run without being
// copied anywhere.
std::string golden(const char* name) {
    return read_file(fs::path(VELKORA_SOURCE_DIR) / "tests" / "project" / "golden" / name);
}

// The four required members, followed by `extra` (which starts with a comma when not empty).
std::string with_head(const std::string& extra) {
    // With an empty `extra` the result is 67 characters long, which fixes the column in one of the
    // failure cases below: a space and an `x` after it put the stray character at column 69.
    return R"({"schema_version":1,"name":"n","created_at_ms":0,"updated_at_ms":0)" + extra + "}";
}

const std::string kStream = R"({"index":0,"kind":"video","codec":"h264","is_default":true,"is_forced":false,"text_based":false})";

// The value goes in as raw JSON, so a caller can also pass a string, an array or an empty object
// where a video belongs.
std::string with_video(const std::string& video) { return with_head(R"(,"video":)" + video); }
// The video around the stream is complete and valid, so a reported error can only come from the
// stream itself.
std::string with_stream(const std::string& stream) {
    return with_video(R"({"path":"/v.mkv","file_name":"v.mkv","size_bytes":1,"streams":[)" + stream + "]}");
}
// The text lands between the brackets as it is, so it may hold several cues separated by commas.
std::string with_cue(const std::string& cue) { return with_head(R"(,"cues":[)" + cue + "]"); }

// Puts a byte order mark first and then widens each character to two bytes: "[]" in little endian
// becomes FF FE 5B 00 5D 00. This is right for ASCII only, since each byte of a longer UTF-8
// sequence would turn into a character of its own.
std::string utf16(const std::string& ascii, bool little) {
    std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char c : ascii) {
        if (little) {
            out.push_back(c);
            out.push_back('\0');
        } else {
            out.push_back('\0');
            out.push_back(c);
        }
    }
    return out;
}

class ProjectFileTest : public InstallTest {};

}  // namespace

// The record holds escapes, absent values, the largest 64-bit size and a float that is not finite,
// so a change in how one of these is written shows up as a difference from the golden text.
TEST_F(ProjectFileTest, PrettyAndCompactFormsMatchTheGoldenFiles) {
    Project p = golden_project();
    EXPECT_EQ(project_to_pretty_json(p), golden("project.pretty.json"));
    EXPECT_EQ(project_to_json(p), golden("project.compact.json"));

    fs::path file = root / "golden.velkora.json";
    ASSERT_TRUE(write_project(file, p).ok());
    // The same golden text as above, so the file must hold the pretty form and nothing more, not
    // even a newline at the end.
    EXPECT_EQ(read_file(file), golden("project.pretty.json"));
    // A successful write must leave none of its temporary files beside the target.
    EXPECT_TRUE(temporaries_of(root / "golden.velkora.json").empty());
}

// Absent members are written out as null instead of being left out, and an empty list stays on one
// line as `[]`, at the top level and inside the video alike.
TEST_F(ProjectFileTest, EmptyAndAbsentValuesAreWrittenAsNullAndEmptyBrackets) {
    Project p;
    p.name = "";
    EXPECT_EQ(project_to_pretty_json(p),
              "{\n  \"schema_version\": 1,\n  \"name\": \"\",\n  \"created_at_ms\": 0,\n  \"updated_at_ms\": 0,\n"
              "  \"video\": null,\n  \"source_language\": null,\n  \"target_language\": null,\n  \"cues\": []\n}");
    EXPECT_EQ(project_to_json(p),
              R"({"schema_version":1,"name":"","created_at_ms":0,"updated_at_ms":0,"video":null,)"
              R"("source_language":null,"target_language":null,"cues":[]})");
    p.schema_version = 7;  // written as held, whatever it is
    p.video = VideoInfo{"/v", "v", 0, std::nullopt, std::nullopt, std::nullopt, {}};
    // The first 20 characters end just after the comma that follows the version, so only that
    // member is compared.
    EXPECT_EQ(project_to_json(p).substr(0, 20), R"({"schema_version":7,)");
    EXPECT_NE(project_to_pretty_json(p).find("\n  \"video\": {\n    \"path\": \"/v\",\n"), std::string::npos);
    EXPECT_NE(project_to_pretty_json(p).find("\n    \"streams\": []\n  },\n"), std::string::npos);
}

// The second stream's fps is NaN, which JSON cannot hold and which equals nothing, itself
// included; the expected record therefore has that value absent. The cues have ids 3 and 1, and
// the second ends before it starts, so a reader that sorted or corrected them would fail here.
TEST_F(ProjectFileTest, RoundTripKeepsEveryFieldAndTheCueOrder) {
    fs::path file = root / "trip.json";
    ASSERT_TRUE(write_project(file, golden_project()).ok());
    auto back = read_project(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, golden_project_read_back());
    // Reading the compact answer back gives the same record too.
    write_file(file, project_to_json(*back));
    auto again = read_project(file);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *back);
}

TEST_F(ProjectFileTest, RoundTripUnderACommaDecimalLocaleKeepsTheFractions) {
    // Must stay alive until the end of the test, so that both the writing and the reading happen
    // under it. Number functions that follow the locale would write 0,00001, which is not valid
    // JSON.
    CommaDecimalLocale comma;
    fs::path file = root / "trip.json";
    ASSERT_TRUE(write_project(file, golden_project()).ok());
    // This is the video's duration; the check also rules out an exponent form such as 1e-05.
    EXPECT_NE(read_file(file).find("0.00001"), std::string::npos);
    auto back = read_project(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, golden_project_read_back());
    // Stops the test before the next line would dereference something absent.
    ASSERT_TRUE(back->video && back->video->streams.size() > 0 && back->video->streams[0].fps);
    // Compared without tolerance: 30000/1001 has no short decimal form, so the writer must give
    // enough digits to get the same double back.
    EXPECT_EQ(*back->video->streams[0].fps, 30000.0 / 1001.0);
}

// The accepted forms include a UTF-8 mark, UTF-16 in both byte orders, unknown members, repeated
// keys and records given as arrays by position. In the repeated version case 2 is followed by 1,
// and the file is read because the last value counts.
TEST_F(ProjectFileTest, ReaderAcceptsTheseFiles) {
    struct Case {
        std::string bytes;
        // May be null where it is enough that the file is read at all.
        std::function<void(const Project&)> check;
    } cases[] = {
        {with_head(""),
         [](const Project& p) {
             EXPECT_EQ(p, (Project{1, "n", 0, 0, std::nullopt, std::nullopt, std::nullopt, {}}));
         }},
        {"\xEF\xBB\xBF" + with_head(R"(,"name":"두번째")"), [](const Project& p) { EXPECT_EQ(p.name, "두번째"); }},
        {utf16(with_head(R"(,"source_language":"ja")"), true), [](const Project& p) { EXPECT_EQ(p.source_language, "ja"); }},
        {utf16(with_head(R"(,"target_language":"ko")"), false), [](const Project& p) { EXPECT_EQ(p.target_language, "ko"); }},
        {R"({"schema_version":2,"schema_version":1,"name":"a","created_at_ms":-1,"updated_at_ms":9223372036854775807})",
         [](const Project& p) { EXPECT_EQ(p.updated_at_ms, INT64_MAX); }},
        {with_head(R"(,"video":null,"cues":[],"source_language":null,"foo":{"bar":[null,{"name":1}]})"), nullptr},
        {with_head(R"(,"extra":{"name":5},"video":{"path":"/v","file_name":"v","size_bytes":0,"streams":[],"x":1,"duration_sec":120})"),
         [](const Project& p) { EXPECT_EQ(p.video->duration_sec, 120.0); }},
        {with_video(R"(["/v","v",5,1.5,"mp4",8,[[2,"audio","aac",null,null,null,null,null,null,2,44100,null,false,false,false]]])"),
         [](const Project& p) {
             EXPECT_EQ(p.video->size_bytes, 5u);
             // The eleventh element of the stream's array: arrays carry no keys, so a changed
             // member order would put 44100 elsewhere.
             EXPECT_EQ(p.video->streams.at(0).sample_rate, 44100u);
         }},
        {with_cue(R"([7,-5,-9,"x"],[8,0,0,"y","t"],[9,0,0,"z",null,"s"],{"id":1,"text":"t","end_ms":0,"start_ms":0,"id":2})"),
         [](const Project& p) {
             // The arrays have four, five and six elements: trailing optional members of a cue may
             // be left out. A failure here leaves only this lambda, but keeps the indexing below
             // in range.
             ASSERT_EQ(p.cues.size(), 4u);
             EXPECT_EQ(p.cues[0], (Cue{7, -5, -9, "x", std::nullopt, std::nullopt}));
             EXPECT_EQ(p.cues[1].translation, "t");
             EXPECT_EQ(p.cues[2].speaker, "s");
             EXPECT_EQ(p.cues[3].id, 2u);  // a key given twice keeps its last value
         }},
    };
    for (auto& c : cases) {
        fs::path file = root / "ok.json";
        write_file(file, c.bytes);
        auto r = read_project(file);
        // A refused file ends the test here, because there would be no record to hand to the
        // check.
        ASSERT_TRUE(r.ok()) << c.bytes << " -> " << r.error();
        // Calling an empty std::function would throw.
        if (c.check) c.check(*r);
    }
}

// The messages are compared whole, so the cases also fix which error wins. Text and syntax come
// first, then the version, then the fields: `null` or `3` as the whole file is reported as version
// 0, not as a wrong type. Within an array the elements are read in order, so `[1,0.5,0]` reports
// the 0.5 before its short length is noticed.
TEST_F(ProjectFileTest, ReaderFailures) {
    const std::string json = "프로젝트 JSON 오류: ";
    const std::string form = "프로젝트 형식 오류: ";
    // Takes the number as text because it must appear unshortened: 4294967297 is 2^32 + 1, which
    // would become 1 in 32 bits and pass as the current version. A version that is missing or not
    // a non-negative integer is shown as 0.
    auto version = [](const std::string& v) { return "지원하지 않는 프로젝트 스키마 버전: " + v + " (현재 1)"; };
    // The limit is hit at the last of these brackets, hence column 128 in the expected message.
    std::string deep(128, '[');
    struct Case {
        // Can hold zero bytes; the lone surrogate case gives its length of 4 explicitly, as a
        // plain literal would end at the zero.
        std::string bytes;
        std::string error;
    } cases[] = {
        // Text and syntax.
        {"", json + "EOF while parsing a value at line 1 column 0"},
        {" \n\t", json + "EOF while parsing a value at line 2 column 1"},
        {with_head("") + " x", json + "trailing characters at line 1 column 69"},
        {"{\"name\":\"a\nb\"}", json + "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {deep, json + "recursion limit exceeded at line 1 column 128"},
        {"{\"a\":1,}", json + "trailing comma at line 1 column 8"},
        {std::string("\xB0\xA1"), "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다."},
        {std::string("\xFF\xFE\x00\xDC", 4), "invalid utf-16: lone surrogate found"},
        {utf16("[]", true), version("0")},
        // Schema version.
        {"[1,\"n\",0,0]", version("0")},
        {"\"1\"", version("0")},
        {"3", version("0")},
        {"null", version("0")},
        {R"({"name":"n","created_at_ms":0,"updated_at_ms":0})", version("0")},
        {R"({"schema_version":null})", version("0")},
        {R"({"schema_version":-1})", version("0")},
        {R"({"schema_version":1.0})", version("0")},
        {R"({"schema_version":"1"})", version("0")},
        {R"({"schema_version":2,"name":"n","created_at_ms":0,"updated_at_ms":0})", version("2")},
        {R"({"schema_version":4294967297})", version("4294967297")},
        {R"({"schema_version":1,"schema_version":0})", version("0")},
        // Missing fields: the first in record order, after every present key was read.
        {R"({"schema_version":1,"created_at_ms":0,"updated_at_ms":0})", form + "missing field `name`"},
        {R"({"schema_version":1,"updated_at_ms":0})", form + "missing field `name`"},
        {R"({"schema_version":1,"name":"n","created_at_ms":0})", form + "missing field `updated_at_ms`"},
        {R"({"schema_version":1,"updated_at_ms":"x"})", form + "invalid type: string \"x\", expected i64"},
        {with_video("{}"), form + "missing field `path`"},
        {with_stream(R"({"index":0})"), form + "missing field `kind`"},
        {with_cue(R"({"id":1,"start_ms":0,"end_ms":0})"), form + "missing field `text`"},
        // Wrong kinds and ranges; keys are visited in byte order.
        {R"({"schema_version":1,"name":5,"created_at_ms":"x","updated_at_ms":0})",
         form + "invalid type: string \"x\", expected i64"},
        {R"({"schema_version":1,"name":5,"created_at_ms":0,"updated_at_ms":0})", form + "invalid type: integer `5`, expected a string"},
        {R"({"schema_version":1,"name":null,"created_at_ms":0,"updated_at_ms":0})", form + "invalid type: null, expected a string"},
        {R"({"schema_version":1,"name":"n","created_at_ms":0,"updated_at_ms":1.5})",
         form + "invalid type: floating point `1.5`, expected i64"},
        {R"({"schema_version":1,"name":"n","created_at_ms":9223372036854775808,"updated_at_ms":0})",
         form + "invalid value: integer `9223372036854775808`, expected i64"},
        {with_head(R"(,"cues":null)"), form + "invalid type: null, expected a sequence"},
        {with_head(R"(,"cues":{})"), form + "invalid type: map, expected a sequence"},
        {with_head(R"(,"source_language":true)"), form + "invalid type: boolean `true`, expected a string"},
        {with_video("\"x\""), form + "invalid type: string \"x\", expected struct VideoInfo"},
        {with_video(R"({"path":"/v","file_name":"v","size_bytes":-1,"streams":[]})"), form + "invalid value: integer `-1`, expected u64"},
        {with_video(R"({"path":"/v","file_name":"v","size_bytes":0,"streams":{}})"), form + "invalid type: map, expected a sequence"},
        {with_video(R"({"path":"/v","file_name":"v","size_bytes":0,"duration_sec":"1","streams":[]})"),
         form + "invalid type: string \"1\", expected f64"},
        {with_stream(R"({"index":0,"kind":"v","codec":"c","is_default":1,"is_forced":false,"text_based":false})"),
         form + "invalid type: integer `1`, expected a boolean"},
        {with_stream(R"({"index":0,"kind":"v","codec":"c","width":4294967296,"is_default":true,"is_forced":false,"text_based":false})"),
         form + "invalid value: integer `4294967296`, expected u32"},
        {with_stream("5"), form + "invalid type: integer `5`, expected struct StreamInfo"},
        {with_cue(R"({"id":-1,"start_ms":0,"end_ms":0,"text":""})"), form + "invalid value: integer `-1`, expected u32"},
        {with_cue(R"({"id":1,"start_ms":0,"end_ms":1500.0,"text":""})"), form + "invalid type: floating point `1500.0`, expected i64"},
        {with_cue(R"({"id":1,"start_ms":1e16,"end_ms":0,"text":""})"), form + "invalid type: floating point `1e+16`, expected i64"},
        {with_cue("null"), form + "invalid type: null, expected struct Cue"},
        // Array forms too short and too long.
        {with_video(R"(["/v","v",0,null,null,null])"), form + "invalid length 6, expected struct VideoInfo with 7 elements"},
        {with_video(R"(["/v","v",0,null,null,null,[],1])"), form + "invalid length 8, expected fewer elements in array"},
        {with_stream(R"([0,"v","c",null,null,null,null,null,null,null,null,null,false,false])"),
         form + "invalid length 14, expected struct StreamInfo with 15 elements"},
        {with_stream(R"([0,"v","c",null,null,null,null,null,null,null,null,null,false,false,false,0])"),
         form + "invalid length 16, expected fewer elements in array"},
        {with_cue(R"([1,0,0])"), form + "invalid length 3, expected struct Cue with 6 elements"},
        {with_cue(R"([1,0,0,"a",null,null,7])"), form + "invalid length 7, expected fewer elements in array"},
        {with_cue(R"([1,0.5,0])"), form + "invalid type: floating point `0.5`, expected i64"},
    };
    for (const auto& c : cases) {
        fs::path file = root / "bad.json";
        write_file(file, c.bytes);
        auto r = read_project(file);
        ASSERT_FALSE(r.ok()) << c.bytes;
        // Does not stop the loop, so one run shows all the messages that differ.
        EXPECT_EQ(r.error(), c.error) << c.bytes;
    }
}

TEST_F(ProjectFileTest, UnreadableFilesAndFailedWrites) {
    // On Linux a folder can be opened for reading and fails only when it is read, so this takes
    // another path than the missing file.
    fs::create_directories(root / "folder.json");
    auto missing = read_project(root / "missing.json");
    EXPECT_EQ(missing.error(), "읽기 실패: No such file or directory (os error 2)");
    auto folder = read_project(root / "folder.json");
    EXPECT_EQ(folder.error(), "읽기 실패: Is a directory (os error 21)");

    fs::path target = root / "no-such-folder" / "p.json";
    auto st = write_project(target, golden_project());
    // The message names the target asked for, not a temporary file.
    EXPECT_EQ(st.error(), "파일 저장 실패 (" + target.string() + "): No such file or directory (os error 2)");
    // The writer must not create missing parent folders on its way to failing.
    EXPECT_FALSE(fs::exists(root / "no-such-folder"));
}
