/*
 * Runs the import_subtitle and export_subtitle commands against real files under the fixture's
 * root folder. Arguments go in as JSON through call, and what comes back is the command's JSON
 * answer or its error text, so the tests compare exact strings as well as cues. The import helper
 * turns an answer back into cues, and cues_json does the reverse for export. Together they support
 * the round trip, where an exported file is imported again. The last test passes raw argument text
 * instead, to compare two ways of reading the same call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/json.h"
#include "subtitle/cue.h"
#include "subtitle/writer.h"
#include "subtitle_test_util.h"
#include "support/test_support.h"

namespace vk {
namespace {
using Sp = std::optional<std::string>;
namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// UTF-16 bytes with a byte-order mark for a UTF-8 text (BMP characters and pairs).
std::string utf16(std::string_view utf8, bool little_endian) {
    // The input must be well-formed UTF-8, as nothing here checks it. The lead byte gives the
    // length and the high bits, and each following byte adds six: E6 97 A5 becomes 0x6, then
    // 0x197, then 0x65E5, the code point of 日.
    std::u32string cps;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += n;
    }
    std::string out;
    auto put = [&](std::uint16_t u) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        if (little_endian) {
            out.push_back(lo);
            out.push_back(hi);
        } else {
            out.push_back(hi);
            out.push_back(lo);
        }
    };
    // The mark goes through put like any other unit, so it comes out as FF FE for little endian
    // and FE FF for big endian.
    put(0xFEFF);
    for (char32_t cp : cps) {
        // Code points beyond 16 bits need a surrogate pair. For 😀, 0x1F600 less 0x10000 is 0xF600;
        // its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (cp >= 0x10000) {
            put(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

class SubtitleCommands : public test::InstallTest {
protected:
    // A refused command is returned as an error for the caller to judge, since some tests expect
    // one. An answer that isn't strict JSON fails the test right here.
    Result<std::vector<Cue>> import(const fs::path& p) {
        auto r = call("import_subtitle", Json{{"path", p.string()}});
        if (!r) return std::move(r).take_error();
        auto v = parse_json_strict(*r);
        EXPECT_TRUE(v.ok());
        return cues_from_value(*v);
    }
};

// The first cue has two lines and a character outside the 16-bit range, the second has markup and
// no blank line after it, so the end of the file has to close the last cue.
const char* kSrt =
    "1\n00:00:01,000 --> 00:00:02,500\n日本語の字幕 😀\n二行目\n\n"
    "2\n00:00:03,000 --> 00:00:04,000\n<i>second</i>\n";

TEST_F(SubtitleCommands, ImportsUtf8AndUtf16ByMark) {
    // The <i> tags are gone from the second text, and line breaks are a single \n whatever the
    // file used. The same list is expected from all four files.
    std::vector<Cue> want{make_cue(1000, 2500, "日本語の字幕 😀\n二行目", std::nullopt, std::nullopt, 1),
                          make_cue(3000, 4000, "second", std::nullopt, std::nullopt, 2)};
    std::string crlf;
    for (char ch : std::string(kSrt)) {
        if (ch == '\n') crlf += "\r\n";
        else crlf.push_back(ch);
    }
    // The mark, not the name, tells the encoding. The files also mix LF with CRLF, and be.SRT
    // shows that the ending is matched in capitals too.
    const std::pair<const char*, std::string> files[] = {
        {"plain.srt", kSrt},
        {"bom-crlf.srt", "\xEF\xBB\xBF" + crlf},
        {"le.srt", utf16(kSrt, true)},
        {"be.SRT", utf16(crlf, false)},
    };
    for (const auto& [name, bytes] : files) {
        fs::path p = root / name;
        write_file(p, bytes);
        auto cues = import(p);
        ASSERT_TRUE(cues.ok()) << name << ": " << cues.error();
        EXPECT_EQ(*cues, want) << name;
    }
    // ASS and WebVTT in UTF-16 too; ".SSA" in capitals is read as ASS.
    write_file(root / "x.SSA", utf16("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,金,0,0,0,,ね,ね\n", false));
    auto ass = import(root / "x.SSA");
    ASSERT_TRUE(ass.ok()) << ass.error();
    EXPECT_EQ(*ass, (std::vector<Cue>{make_cue(1000, 2000, "ね,ね", std::nullopt, "金", 1)}));
    // WebVTT allows times without hours: 00:01.000 is one second.
    write_file(root / "x.vtt", utf16("WEBVTT\n\n00:01.000 --> 00:02.000\nね\n", true));
    auto vtt = import(root / "x.vtt");
    ASSERT_TRUE(vtt.ok()) << vtt.error();
    EXPECT_EQ(*vtt, (std::vector<Cue>{make_cue(1000, 2000, "ね", std::nullopt, std::nullopt, 1)}));
}

TEST_F(SubtitleCommands, ImportAnswersTheCueJsonForm) {
    write_file(root / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n");
    auto r = call("import_subtitle", Json{{"path", (root / "a.srt").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The whole string is compared, so key order and the explicit nulls for an absent translation
    // and speaker are part of the contract.
    EXPECT_EQ(*r, R"([{"id":1,"start_ms":1000,"end_ms":2000,"text":"A","translation":null,"speaker":null}])");
    // A file without cues is a success with an empty list, not an error.
    write_file(root / "empty.ass", "[Script Info]\n");
    auto e = call("import_subtitle", Json{{"path", (root / "empty.ass").string()}});
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(*e, "[]");
    EXPECT_EQ(test::log_lines_from("import_subtitle").front(), "시작");
}

TEST_F(SubtitleCommands, ImportFailures) {
    // B0 is a UTF-8 continuation byte and can't start a character, so this unmarked file is not
    // UTF-8.
    write_file(root / "legacy.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xB0\xA1\n");
    write_file(root / "a.txt", kSrt);
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    // After the mark comes the unit DC00, a low surrogate with no high one before it.
    write_file(root / "bad16.srt", std::string("\xFF\xFE\x00\xDC", 4));
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 one. A reader that looked at two bytes
    // only would take this file for UTF-16, so the expected error is the one for an unsupported
    // encoding.
    std::string utf32 = "\xFF\xFE";  // UTF-32 LE with its mark
    utf32.push_back('\0');
    utf32.push_back('\0');
    for (char ch : std::string_view("1\n00:00:01,000 --> 00:00:02,000\nA\n")) utf32 += std::string(1, ch) + std::string(3, '\0');
    write_file(root / "utf32.srt", utf32);
    // A folder with a subtitle ending exists but is not a file, and gets the same answer as a
    // missing path.
    fs::create_directories(root / "folder.srt");
    struct Case {
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {Json{{"path", (root / "legacy.srt").string()}}, "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다."},
        {Json{{"path", (root / "bad16.srt").string()}}, "invalid utf-16: lone surrogate found"},
        {Json{{"path", (root / "utf32.srt").string()}}, "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다."},
        {Json{{"path", (root / "a.txt").string()}}, "지원하지 않는 파일 형식입니다 (허용: srt, ass, ssa, vtt)."},
        {Json{{"path", "a.srt"}}, "절대 경로가 필요합니다."},
        {Json{{"path", (root / "missing.srt").string()}}, "파일을 찾을 수 없습니다: " + (root / "missing.srt").string()},
        {Json{{"path", (root / "folder.srt").string()}}, "파일을 찾을 수 없습니다: " + (root / "folder.srt").string()},
        {Json::object(), "invalid args `path` for command `import_subtitle`: command import_subtitle missing required key path"},
        {Json{{"path", 5}}, "invalid args `path` for command `import_subtitle`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = call("import_subtitle", c.args);
        ASSERT_FALSE(r.ok()) << c.args.dump();
        EXPECT_EQ(r.error(), c.error);
    }
    auto lines = test::log_lines_from("import_subtitle");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "실패: invalid utf-16: lone surrogate found"), lines.end());
}

// Uses the program's own JSON form of cues, so export receives what import would have answered.
Json cues_json(const std::vector<Cue>& cues) { return Json::parse(cues_to_json(cues)); }

TEST_F(SubtitleCommands, ExportWritesByExtension) {
    std::vector<Cue> cues{make_cue(3723456, 3725999, "Hi", std::nullopt, "A", 1)};
    struct Case {
        const char* name;
        std::string want;
    };
    // 3723456 ms is 1 h, 2 min, 3 s and 456 ms. ASS has centiseconds and cuts the rest off: .456
    // becomes .45, and 5.999 s stays 5.99 where rounding would give 6.00. The speaker A is written
    // to ASS alone.
    const Case cases[] = {
        {"out.SRT", "1\n01:02:03,456 --> 01:02:05,999\nHi\n\n"},
        {"out.vtt", "WEBVTT\n\n01:02:03.456 --> 01:02:05.999\nHi\n\n"},
        {"out.Ass", std::string(ASS_HEADER) + "Dialogue: 0,1:02:03.45,1:02:05.99,Default,A,0,0,0,,Hi\n"},
    };
    for (const auto& c : cases) {
        fs::path p = root / c.name;
        // Existing content must be replaced in full, with nothing of it left before or after the
        // new text.
        write_file(p, "old content");
        auto r = call("export_subtitle", Json{{"path", p.string()}, {"cues", cues_json(cues)}, {"mode", "source"}});
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, "null");
        EXPECT_EQ(read_file(p), c.want) << c.name;
    }
    // Cues blank for the mode: WebVTT and ASS hold their header alone.
    for (const char* name : {"blank.vtt", "blank.ass"}) {
        auto r = call("export_subtitle", Json{{"path", (root / name).string()}, {"cues", cues_json(cues)},
                                              {"mode", "translation"}});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(read_file(root / "blank.vtt"), "WEBVTT\n\n");
    EXPECT_EQ(read_file(root / "blank.ass"), std::string(ASS_HEADER));
}

// A long title (Hangul or kana episode titles reach the limit) is exported as long as the file system
// takes the name itself.
TEST_F(SubtitleCommands, ExportsToANameAsLongAsTheFileSystemTakes) {
    Json one = cues_json({make_cue(0, 1000, "A", std::nullopt, std::nullopt, 1)});
    for (const char* ending : {".srt", ".vtt", ".ass"}) {
        // 255 bytes is the common limit for one file name. At that length there is no room to add
        // even one character to the name, for example for a temporary file beside it.
        for (std::size_t bytes : {234u, 244u, 255u}) {
            fs::path p = root / "out" / test::long_file_name(ending, bytes);
            fs::create_directories(p.parent_path());
            auto r = call("export_subtitle", Json{{"path", p.string()}, {"cues", one}, {"mode", "source"}});
            ASSERT_TRUE(r.ok()) << bytes << ending << ": " << r.error();
            EXPECT_NE(read_file(p).find("A\n"), std::string::npos);
            // One entry means that the export left no helper file behind. The count holds because
            // the folder is made anew and removed again in each round.
            EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
            fs::remove_all(p.parent_path());
        }
    }
}

TEST_F(SubtitleCommands, ExportFailures) {
    Json one = cues_json({make_cue(0, 1000, "A", std::nullopt, std::nullopt, 1)});
    const std::string bad_path = "내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).";
    const std::string nothing = "내보낼 자막이 없습니다. (선택한 내용이 비어 있음)";
    auto at = [&](const char* name) { return (root / name).string(); };
    struct Case {
        std::string path;
        Json cues;
        Json mode;
        std::string error;
    };
    // The order of checks shows in cases with two faults: a relative path with mode "bogus"
    // reports the path, and an empty list with mode "bogus" reports the mode. ssa can be imported
    // but not exported. ".srt" is a bare name without an ending, as std::filesystem sees it. An
    // empty cue list fails even for WebVTT and ASS, unlike cues that are merely blank for the
    // mode. A missing folder is not created, and 1500.0 is refused although it is a whole number.
    const Case cases[] = {
        {at("a.ssa"), one, "source", bad_path},
        {at("a.txt"), one, "source", bad_path},
        {at(".srt"), one, "source", bad_path},
        {at("noext"), one, "source", bad_path},
        {"a.srt", one, "bogus", bad_path},
        {at("a.srt"), Json::array(), "bogus", "지원하지 않는 내보내기 내용: bogus"},
        {at("a.srt"), Json::array(), "source", nothing},
        {at("a.vtt"), Json::array(), "source", nothing},
        {at("a.ass"), Json::array(), "source", nothing},
        {at("a.srt"), one, "translation", nothing},
        {at("missing-folder/a.srt"), one, "source",
         "파일 저장 실패 (" + at("missing-folder/a.srt") + "): No such file or directory (os error 2)"},
        {at("a.srt"), Json::parse(R"([{"id":1,"start_ms":0,"end_ms":1500.0,"text":"a"}])"), "source",
         "invalid args `cues` for command `export_subtitle`: invalid type: floating point `1500.0`, expected i64"},
        {at("a.srt"), Json::parse(R"([{"id":1,"start_ms":0,"end_ms":1500}])"), "source",
         "invalid args `cues` for command `export_subtitle`: missing field `text`"},
        {at("a.srt"), Json::object(), "source",
         "invalid args `cues` for command `export_subtitle`: invalid type: map, expected a sequence"},
        {at("a.srt"), one, nullptr,
         "invalid args `mode` for command `export_subtitle`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = call("export_subtitle", Json{{"path", c.path}, {"cues", c.cues}, {"mode", c.mode}});
        ASSERT_FALSE(r.ok()) << c.path << " " << c.mode.dump();
        EXPECT_EQ(r.error(), c.error) << c.path << " " << c.mode.dump();
    }
    // Refused exports to these two paths must not leave an empty or partial file.
    EXPECT_FALSE(fs::exists(root / "a.srt"));
    EXPECT_FALSE(fs::exists(root / "a.vtt"));
    auto lines = test::log_lines_from("export_subtitle");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "실패: " + nothing), lines.end());
    // Kept out of the table because its loop always passes a path.
    auto missing = call("export_subtitle", Json{{"cues", one}, {"mode", "source"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `path` for command `export_subtitle`: command export_subtitle missing required key path");
}

// Everything the writer produces reads back to the same cues (ASS keeps centiseconds).
TEST_F(SubtitleCommands, RoundTripThroughWriterAndReader) {
    // Times are multiples of 10 ms, so ASS loses nothing by its centiseconds. The list covers a
    // cue of zero length, an arrow broken by a space, a start at 100 hours placed before an
    // earlier cue, and speakers that hold a comma, a line break or only blanks.
    std::vector<Cue> cues{
        make_cue(0, 1230, "一行目\n二行目、カンマ, comma", "번역", "Kim"),
        make_cue(1230, 4560, "記号 > } -- > \\ 😀", std::nullopt, "Kim, Lee"),
        make_cue(4560, 4560, "同時", std::nullopt, "A\nB"),
        make_cue(360000000, 363600000, "long", std::nullopt, "  "),
        make_cue(5000, 6000, "CR\r\nline", std::nullopt, std::nullopt),
    };
    for (const char* ext : {"srt", "vtt", "ass"}) {
        fs::path p = root / (std::string("rt.") + ext);
        auto r = call("export_subtitle", Json{{"path", p.string()}, {"cues", cues_json(cues)}, {"mode", "source"}});
        ASSERT_TRUE(r.ok()) << r.error();
        auto back = import(p);
        ASSERT_TRUE(back.ok()) << back.error();
        bool ass = std::string(ext) == "ass";
        // Cues come back in order of start time, so the one at 5000 precedes the one at 100 hours.
        // Mode "source" drops the translation, and SRT and WebVTT drop the speaker. ASS fields are
        // split at commas, so a comma in a speaker becomes the full-width one and a line break
        // becomes a space; a blank speaker comes back as none.
        std::vector<Cue> want{
            make_cue(0, 1230, "一行目\n二行目、カンマ, comma", std::nullopt, ass ? Sp("Kim") : std::nullopt),
            make_cue(1230, 4560, "記号 > } -- > \\ 😀", std::nullopt, ass ? Sp("Kim， Lee") : std::nullopt),
            make_cue(4560, 4560, "同時", std::nullopt, ass ? Sp("A B") : std::nullopt),
            make_cue(5000, 6000, "CR\nline"),
            make_cue(360000000, 363600000, "long"),
        };
        // want is built without ids, so it has to be numbered in its final order before the
        // comparison.
        number_cues(want);
        EXPECT_EQ(*back, want) << ext;
    }
}

// A plain cue list is read straight from the call's text; every other form of the arguments is read
// the general way. Whatever the text, the answer and the file are those of reading it whole first.
TEST_F(SubtitleCommands, ExportFromTheCallsTextAnswersAsFromParsedArguments) {
    // These values strain a hand-written reader: quotes, a backslash and a control character that
    // JSON must escape, a negative start, the largest 64-bit end and the largest 32-bit id.
    std::vector<Cue> cues{
        make_cue(0, 1500, "一行目\n\"二行目\"", std::string("번역 \\ ,"), std::string("Kim"), 1),
        make_cue(-20, 3000, "ctl \x01 tab\t 😀", std::nullopt, std::nullopt, 2),
        make_cue(4000, 9223372036854775807, "end", std::string("  "), std::string(""), 4294967295u),
    };
    for (const char* name : {"out.ass", "out.srt"}) {
        fs::path out = root / name;
        std::string path = json_quote(out.string());
        // The arguments are joined as text, not built as Json, because a parsed object could no
        // longer show a repeated key, the spacing or the way a number was written.
        std::string plain = "{\"path\":" + path + ",\"cues\":" + cues_to_json(cues) + ",\"mode\":\"bilingual\"}";
        // Leaves the array and the object open, so each case below supplies its cue and the
        // closing brackets. Here mode comes before cues, the other way round from plain.
        std::string one_cue = "{\"path\":" + path + ",\"mode\":\"source\",\"cues\":[";
        std::vector<std::string> texts = {
            plain,
            "\xef\xbb\xbf" + plain,                                                       // a byte-order mark
            " \n" + plain + "\r\n\t",                                                     // white space around
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"a","text":"b"}]})",        // a key twice
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"a"}],"cues":[]})",        // a member twice
            one_cue + R"([1,0,5,"array form",null]]})",                                   // a cue as an array
            one_cue + R"({"id":1.0,"start_ms":0,"end_ms":5,"text":"a"}]})",
            one_cue + R"({"id":1,"start_ms":9223372036854775808,"end_ms":5,"text":"a"}]})",
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"\ud83d\ude00 \u0000 \/"}]})",
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"\ud800"}]})",
            one_cue + "{\"id\":1,\"start_ms\":0,\"end_ms\":5,\"text\":\"\xff\"}]}",         // not UTF-8
            one_cue + "{\"id\":1,\"start_ms\":0,\"end_ms\":5,\"text\":\"\xed\xa0\x80\"}]}",  // a surrogate's bytes
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"a","x":)" + std::string(200, '[') +
                std::string(200, ']') + "}]}",                                              // nested deeper than 127
            one_cue + R"({"id":1,"start_ms":0,"end_ms":5,"text":"a","x":1e400}]})",
            one_cue + R"({"start_ms":0,"end_ms":5,"text":"a"}]})",
            one_cue + R"(null]})",
            "{\"path\":" + path + ",\"mode\":\"source\",\"cues\":null}",
            "{\"path\":" + path + ",\"mode\":\"source\"}",
            "[" + plain + "]",
            plain + "x",
            "",
        };
        // Adds texts derived from the plain call to the hand-picked ones, so that agreement is not
        // tested on chosen cases alone.
        auto varied = test::argument_text_variants(plain, 300, path, 7);
        texts.insert(texts.end(), varied.begin(), varied.end());
        expect_text_answers_as_parsed("export_subtitle", texts, out);
    }
}

}  // namespace
}  // namespace vk
