// The media probe: ffprobe's JSON condensed into VideoInfo and StreamInfo.
#include <gtest/gtest.h>

#include "lib/file_io.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "video/probe.h"

namespace vk::test {
namespace {

// Checks the way from ffprobe's JSON to the VideoInfo record in rising steps: single-value readers
// on small literals, a whole document, the record's own JSON form, the frame-size limit, then
// probe_media with a scripted ffprobe and the probe_video command with the real one. A value of an
// unexpected type or form becomes absent, while failed runs, output that does not parse and
// playlist-like formats refuse the file. doc() parses the literals and returns an empty value
// after flagging a bad one, so a typo fails its test without dereferencing an error.
OJson doc(const std::string& text) {
    auto r = parse_json_strict(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? *r : OJson();
}

TEST(ProbeReaders, NumbersFlagsTagsAndFrameRates) {
    // Numbers may come as JSON integers or as digits in a string, and both must fit 32 unsigned
    // bits. A leading plus or zero is accepted, a leading space is not, and 1920.0 is refused for
    // being a JSON float even though it is whole.
    OJson o = doc(R"({"t":"48000","n":2,"f":1920.0,"plus":"+7","lead":"01","neg":-1,"frac":"1.5","blank":" 1",
                     "empty":"","na":"N/A","b":true,"z":null,"big":"4294967296","max":"4294967295"})");
    struct NumCase {
        const char* key;
        std::optional<std::uint32_t> v;
    };
    // 4294967295 is 2^32 - 1 and fits; 4294967296 is one more and becomes absent, where a plain
    // narrowing would give 0.
    for (const NumCase& c : {NumCase{"t", 48000}, NumCase{"n", 2}, NumCase{"f", std::nullopt}, NumCase{"plus", 7},
                             NumCase{"lead", 1}, NumCase{"neg", std::nullopt}, NumCase{"frac", std::nullopt},
                             NumCase{"blank", std::nullopt}, NumCase{"empty", std::nullopt},
                             NumCase{"na", std::nullopt}, NumCase{"b", std::nullopt}, NumCase{"z", std::nullopt},
                             NumCase{"missing", std::nullopt}, NumCase{"big", std::nullopt},
                             NumCase{"max", 4294967295u}})
        EXPECT_EQ(probe_number(o, c.key), c.v) << c.key;
    EXPECT_EQ(probe_number(doc("[1]"), "index"), std::nullopt);

    // Bit rates have 64 bits: 2^64 - 1 is read from a string and from a number alike, and one more
    // is absent.
    EXPECT_EQ(probe_bit_rate(doc(R"({"bit_rate":"18446744073709551615"})")), 18446744073709551615ull);
    EXPECT_EQ(probe_bit_rate(doc(R"({"bit_rate":18446744073709551615})")), 18446744073709551615ull);
    EXPECT_EQ(probe_bit_rate(doc(R"({"bit_rate":"18446744073709551616"})")), std::nullopt);
    EXPECT_EQ(probe_bit_rate(doc(R"({"bit_rate":"N/A"})")), std::nullopt);

    // A flag is true for the integer 1 or a string that reads as 1, such as "01". JSON true and
    // 1.0 do not count, and neither do 2 or 256.
    OJson d = doc(R"({"a":1,"b":0,"c":true,"d":2,"e":"1","f":"01","g":256,"h":1.0})");
    for (auto [key, want] : std::vector<std::pair<const char*, bool>>{
             {"a", true}, {"b", false}, {"c", false}, {"d", false}, {"e", true}, {"f", true}, {"g", false},
             {"h", false}, {"missing", false}})
        EXPECT_EQ(probe_flag(d, key), want) << key;

    // The key as given is tried first, and a string there wins even when it is empty; the
    // upper-case key is used when the first is missing or not a string.
    EXPECT_EQ(probe_tag(doc(R"({"LANGUAGE":"jpn"})"), "language"), "jpn");
    EXPECT_EQ(probe_tag(doc(R"({"language":"","LANGUAGE":"jpn"})"), "language"), "");
    EXPECT_EQ(probe_tag(doc(R"({"language":5,"LANGUAGE":"jpn"})"), "language"), "jpn");
    EXPECT_EQ(probe_tag(doc(R"({"TITLE":"x"})"), "title"), "x");
    EXPECT_EQ(probe_tag(doc(R"("jpn")"), "language"), std::nullopt);

    // Each text is JSON, quotes included, so the last entry is a bare number while the others are
    // strings. A rate needs a string of exactly two parts: 30000 / 1001 = 29.97. 0/0 has no
    // quotient, and a negative rate is refused.
    for (auto [rate, want] : std::vector<std::pair<const char*, std::optional<double>>>{
             {R"("30000/1001")", 29.97002997002997},
             {R"("25/1")", 25.0},
             {R"("0/0")", std::nullopt},
             {R"("25")", std::nullopt},
             {R"("N/A")", std::nullopt},
             {R"("-25/1")", std::nullopt},
             {R"("25/1/2")", std::nullopt},
             {"25", std::nullopt}})
        EXPECT_EQ(probe_frame_rate(doc(std::string(R"({"avg_frame_rate":)") + rate + "}")), want) << rate;
}

TEST(ProbeReaders, FileNames) {
    // Trailing slashes and dot components are skipped to reach the last real name; a path that
    // ends in .. or holds only the root has none.
    EXPECT_EQ(path_file_name("/v/Film.mkv"), "Film.mkv");
    EXPECT_EQ(path_file_name("/v/Film.mkv/"), "Film.mkv");
    EXPECT_EQ(path_file_name("/v/./Film.mkv/."), "Film.mkv");
    EXPECT_EQ(path_file_name("/v/.."), "");
    EXPECT_EQ(path_file_name("/"), "");
    EXPECT_EQ(path_file_name(""), "");
}

TEST(ProbeDocument, OddDescriptionsBecomeAbsentValues) {
    OJson d = doc(R"({
      "streams": [
        {"index": 0, "codec_type": "video", "codec_name": "h264", "codec_long_name": "H.264",
         "width": 1920, "height": "1080", "avg_frame_rate": "30000/1001", "bit_rate": "5000000",
         "disposition": {"default": 1, "forced": 0}, "tags": {"LANGUAGE": "jpn", "title": "Main"}},
        {"index": 1, "codec_type": "audio", "codec_name": "aac", "channels": 2, "sample_rate": "48000",
         "disposition": {"default": true}, "language": "eng"},
        {"index": 2, "codec_type": "audio", "codec_name": "ac3", "width": 1920.0,
         "disposition": {"default": "1", "forced": 2}},
        {"index": 3, "codec_type": "data", "codec_name": "bin_data"},
        {"index": 4, "codec_type": "subtitle", "codec_name": "SubRip"},
        {"codec_type": "subtitle", "codec_name": "mov_text"},
        {"index": 6, "codec_type": "subtitle"},
        {"index": 7, "codec_type": "subtitle", "codec_name": ""},
        {"index": 8, "codec_type": "Subtitle", "codec_name": "ass"},
        {"index": 9, "codec_name": "webvtt"},
        "not an object",
        {"index": 10, "codec_type": "subtitle", "codec_name": "webvtt"}
      ],
      "format": {"duration": "12.345000", "format_name": "matroska,webm", "bit_rate": 800}
    })");
    VideoInfo info = video_info_from_probe(doc("{}"), "/no/such/dir/x.mkv");
    EXPECT_EQ(info.size_bytes, 0u);
    EXPECT_EQ(info.file_name, "x.mkv");

    info = video_info_from_probe(d, "/no/such/dir/x.mkv");
    EXPECT_EQ(info.duration_sec, 12.345);
    EXPECT_EQ(info.format_name, "matroska,webm");
    EXPECT_EQ(info.bit_rate, 800u);
    // Of the 12 entries four are dropped: the data stream, "Subtitle" with a capital, the one
    // without codec_type, and the plain string.
    ASSERT_EQ(info.streams.size(), 8u);
    std::vector<std::uint32_t> idx;
    for (const auto& s : info.streams) idx.push_back(s.index);
    // A missing index is read as 0, so two streams carry 0 here and the index cannot be taken as
    // unique for such a document. The order is that of the document.
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{0, 1, 2, 4, 0, 6, 7, 10}));

    const auto& v = info.streams[0];
    EXPECT_EQ(v.fps, 29.97002997002997);
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.height, 1080u);
    EXPECT_EQ(v.bit_rate, 5000000u);
    EXPECT_TRUE(v.is_default);
    EXPECT_FALSE(v.is_forced);
    EXPECT_EQ(v.language, "jpn");
    EXPECT_EQ(v.title, "Main");
    EXPECT_EQ(info.streams[1].sample_rate, 48000u);
    EXPECT_EQ(info.streams[1].channels, 2u);
    EXPECT_FALSE(info.streams[1].is_default);
    EXPECT_EQ(info.streams[1].language, std::nullopt);  // only tags are read
    EXPECT_EQ(info.streams[2].width, std::nullopt);
    EXPECT_TRUE(info.streams[2].is_default);
    EXPECT_FALSE(info.streams[2].is_forced);
    EXPECT_FALSE(info.streams[3].text_based);  // "SubRip" is not a listed codec name
    EXPECT_TRUE(info.streams[4].text_based);   // mov_text
    // A missing codec_name becomes "unknown", while an empty one is kept as it is.
    EXPECT_EQ(info.streams[5].codec, "unknown");
    EXPECT_FALSE(info.streams[5].text_based);
    EXPECT_EQ(info.streams[6].codec, "");
    EXPECT_TRUE(info.streams[7].text_based);  // webvtt
    EXPECT_FALSE(info.streams[0].text_based);

    // Number forms of the duration.
    for (auto [text, want] : std::vector<std::pair<const char*, std::optional<double>>>{
             {R"("N/A")", std::nullopt}, {"12.5", 12.5}, {"12", 12.0}, {R"("")", std::nullopt}, {"null", std::nullopt}})
        EXPECT_EQ(video_info_from_probe(doc(std::string(R"({"format":{"duration":)") + text + "}}"), "/x.mkv")
                      .duration_sec,
                  want)
            << text;
}

TEST(ProbeJson, CompactFormWithEveryKey) {
    VideoInfo info;
    info.path = "/v/a.mkv";
    info.file_name = "a.mkv";
    info.size_bytes = 10;
    StreamInfo s;
    s.index = 1;
    s.kind = "video";
    s.codec = "h264";
    s.fps = 25.0;
    s.width = 640;
    info.streams.push_back(s);
    std::string text = video_info_json(info);
    // The whole text is compared, which fixes the key order, null for each absent value, the lack
    // of spaces and 25.0 with its decimal.
    EXPECT_EQ(text,
              R"({"path":"/v/a.mkv","file_name":"a.mkv","size_bytes":10,"duration_sec":null,"format_name":null,)"
              R"("bit_rate":null,"streams":[{"index":1,"kind":"video","codec":"h264","codec_long":null,)"
              R"("language":null,"title":null,"width":640,"height":null,"fps":25.0,"channels":null,)"
              R"("sample_rate":null,"bit_rate":null,"is_default":false,"is_forced":false,"text_based":false}]})");

    // Read back: the same record; optional fields may be left out, required ones may not.
    auto back = video_info_from_value(*parse_json_strict(text));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, info);
    auto sparse = video_info_from_value(Json::parse(R"({"path":"/a","file_name":"a","size_bytes":1,"streams":[]})"));
    ASSERT_TRUE(sparse.ok()) << sparse.error();
    EXPECT_EQ(sparse->duration_sec, std::nullopt);
    EXPECT_EQ(video_info_from_value(Json::parse(R"({"path":"/a","file_name":"a","streams":[]})")).error(),
              "missing field `size_bytes`");
    EXPECT_EQ(video_info_from_value(Json::parse(
                  R"({"path":"/a","file_name":"a","size_bytes":1,"streams":[{"index":0,"kind":"video"}]})"))
                  .error(),
              "missing field `codec`");
    EXPECT_EQ(video_info_from_value(Json::parse("5")).error(), "invalid type: integer `5`, expected struct VideoInfo");
}

// The limit is on the pixel count, 8192 × 8192 = 67,108,864, and not on either side. So 65535 ×
// 1024 = 67,107,840 passes although it is far wider than 8192, and 8193 × 8192 = 67,117,056 is
// refused.
TEST(FrameSize, OnlyTheFirstVideoStreamFarBeyond8KIsRefused) {
    auto stream = [](const char* kind, std::optional<std::uint32_t> w, std::optional<std::uint32_t> h) {
        StreamInfo s;
        s.kind = kind;
        s.width = w;
        s.height = h;
        return s;
    };
    struct Case {
        std::vector<StreamInfo> streams;
        std::string want;  // empty: admitted
    };
    // The largest size, 4294967295 on both sides, needs its product in 64 bits: in 32 bits it
    // would wrap to 1 and the frame would pass.
    for (const Case& c : std::vector<Case>{
             {{stream("video", 7680, 4320)}, ""},
             {{stream("video", 8192, 8192)}, ""},
             {{stream("video", 65535, 1024)}, ""},
             {{stream("video", 8193, 8192)},
              "영상 해상도(8193×8192)가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다."},
             {{stream("audio", std::nullopt, std::nullopt), stream("video", 16000, 16000)},
              "영상 해상도(16000×16000)가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다."},
             {{stream("video", 4294967295u, 4294967295u)},
              "영상 해상도(4294967295×4294967295)가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다."},
             // The runs decode the first video stream alone; a size they cannot know is not judged.
             {{stream("video", 1920, 1080), stream("video", 16000, 16000)}, ""},
             {{stream("video", std::nullopt, 16000)}, ""},
             {{stream("audio", std::nullopt, std::nullopt)}, ""},
             {{}, ""},
         }) {
        VideoInfo info;
        info.streams = c.streams;
        auto st = check_frame_size(info);
        EXPECT_EQ(st ? std::string() : st.error(), c.want);
    }
}

// calls.txt lies in the test's root and grows with each run of the script, so a test can read what
// was asked, in order, or see that nothing was.
class ProbeRunTest : public InstallTest {
protected:
    // ffprobe replaced by a script that prints `out`, writes `err` and exits with `code`.
    Settings fake_probe(const std::string& out, const std::string& err, int code) {
        // The texts go to files that the script prints with cat, so quotes and newlines in them
        // need no shell escaping. The script does not act on its arguments, so it gives this same
        // answer to the demuxer query too.
        write_file(root / "probe-out.txt", out);
        write_file(root / "probe-err.txt", err);
        write_script(root / "fake-ffprobe", "#!/bin/sh\necho \"$@\" >> " + sh_quote((root / "calls.txt").string()) +
                                                "\ncat " + sh_quote((root / "probe-out.txt").string()) + "\ncat " +
                                                sh_quote((root / "probe-err.txt").string()) + " >&2\nexit " +
                                                std::to_string(code) + "\n");
        Settings s;
        s.ffprobe_path = (root / "fake-ffprobe").string();
        return s;
    }
};

TEST_F(ProbeRunTest, FailuresOfFfprobe) {
    struct Case {
        std::string out, err;
        int code;
        std::string want;
    };
    // The exit code outweighs the output: with code 1 even a parsable {} is an ffprobe error, and
    // the error text is trimmed at both ends. Column 13 in the second case is the length of
    // {"streams": [ itself.
    for (const Case& c : std::vector<Case>{
             {"", "", 0, "ffprobe 출력 파싱 실패: EOF while parsing a value at line 1 column 0"},
             {"{\"streams\": [", "", 0, "ffprobe 출력 파싱 실패: EOF while parsing a list at line 1 column 13"},
             {"", "", 1, "ffprobe 오류: "},
             {"{}", "  /x.mkv: Invalid data found when processing input\n", 1,
              "ffprobe 오류: /x.mkv: Invalid data found when processing input"},
             // The demuxer list kept a playlist or script of other files out.
             {"{\n\n}\n", "[concat @ 0x5581] Format not on whitelist 'mov,matroska'\n/x.mkv: Invalid argument\n", 1,
              "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다."},
             // Without one (this ffprobe lists no demuxers) the format's name decides.
             {R"({"format":{"format_name":"hls"},"streams":[{"index":0,"codec_type":"video"}]})", "", 0,
              "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다."},
             {R"({"format":{"format_name":"concat"}})", "", 0,
              "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다."},
         }) {
        auto r = probe_media("/x.mkv", fake_probe(c.out, c.err, c.code));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.want);
    }
    // The demuxers are asked for once; every probe reads the input as a local file only.
    const std::string probe_line =
        "-v error -print_format json -show_format -show_streams -protocol_whitelist file -i /x.mkv\n";
    std::string calls = read_file(root / "calls.txt");
    // The query line is 23 characters with its newline, so this compares the first three calls:
    // one demuxer query, then two probes. The second case rewrote the script at the same path and
    // still caused no new query, so the list is remembered between calls.
    EXPECT_EQ(calls.substr(0, 23 + probe_line.size() * 2), "-hide_banner -demuxers\n" + probe_line + probe_line);

    // An array: nothing described, yet the file facts are filled in.
    write_file(root / "v.mkv", "12345");
    // [] parses but is no object, so ffprobe adds nothing; the 5 bytes are the size of the file on
    // disk.
    auto r = probe_media(root / "v.mkv", fake_probe("[]", "", 0));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->size_bytes, 5u);
    EXPECT_EQ(r->file_name, "v.mkv");
    EXPECT_TRUE(r->streams.empty());
    EXPECT_EQ(r->format_name, std::nullopt);

    Settings missing;
    missing.ffprobe_path = (root / "none").string();
    r = probe_media(root / "v.mkv", missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (root / "none").string() + " 실행 실패: No such file or directory (os error 2)");
}

// The real ffprobe on the fixture: every kept stream carries what ffprobe reported.
TEST_F(ProbeRunTest, RealFileAgainstFfprobe) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "videos", "두 음성.mkv");
    Json raw = ffprobe_json(video);
    auto r = call("probe_video", {{"path", video.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    Json info = Json::parse(*r);
    // The raw text is checked because it shows path as the first key; 9 is the length of
    // {"path":".
    EXPECT_EQ(r->substr(0, 9), R"({"path":")");
    EXPECT_EQ(info["path"], video.string());
    EXPECT_EQ(info["file_name"], "두 음성.mkv");
    EXPECT_EQ(info["size_bytes"], fs::file_size(video));
    EXPECT_EQ(info["format_name"], raw["format"]["format_name"]);
    // ffprobe prints duration and bit rate as strings, so they are converted before being compared
    // with numbers.
    EXPECT_EQ(info["duration_sec"], std::stod(raw["format"]["duration"].get<std::string>()));
    EXPECT_EQ(info["bit_rate"], std::stoull(raw["format"]["bit_rate"].get<std::string>()));

    ASSERT_EQ(raw["streams"].size(), 6u);  // the attachment is left out
    ASSERT_EQ(info["streams"].size(), 5u);
    // Comparing by position works because the stream left out is the last of the six; one dropped
    // earlier would shift the pairs.
    for (std::size_t i = 0; i < 5; ++i) {
        const Json& s = info["streams"][i];
        const Json& p = raw["streams"][i];
        EXPECT_EQ(s["index"], p["index"]);
        EXPECT_EQ(s["kind"], p["codec_type"]);
        EXPECT_EQ(s["codec"], p["codec_name"]);
        EXPECT_EQ(s["codec_long"], p["codec_long_name"]);
        EXPECT_EQ(s["is_default"], p["disposition"]["default"] == 1);
        EXPECT_EQ(s["is_forced"], p["disposition"]["forced"] == 1);
        // value() turns a missing language into null, the form the record uses for absent. It
        // needs tags to be an object, so each of these five streams must have one.
        EXPECT_EQ(s["language"], p["tags"].value("language", Json()));
    }
    const Json& v = info["streams"][0];
    EXPECT_EQ(v["width"], 96);
    EXPECT_EQ(v["height"], 600);
    EXPECT_EQ(v["fps"], 10.0);
    const Json& a0 = info["streams"][1];
    EXPECT_EQ(a0["sample_rate"], 44100);
    EXPECT_EQ(a0["channels"], 1);
    EXPECT_EQ(a0["title"], "Main");
    EXPECT_EQ(a0["is_default"], true);
    EXPECT_EQ(info["streams"][2]["sample_rate"], 48000);
    EXPECT_EQ(info["streams"][3]["codec"], "subrip");
    EXPECT_EQ(info["streams"][3]["text_based"], true);
    EXPECT_EQ(info["streams"][4]["codec"], "ass");
    EXPECT_EQ(info["streams"][4]["text_based"], true);
    EXPECT_EQ(info["streams"][1]["text_based"], false);
}

TEST_F(ProbeRunTest, InvalidPathsAreRefusedBeforeFfprobeRuns) {
    // Only the script on disk is wanted; the returned settings are dropped, and its path is saved
    // instead for the command to pick up.
    fake_probe("{}", "", 0);
    save_tool_settings(std::nullopt, (root / "fake-ffprobe").string());
    // This one exists, so its case can only fail on the extension.
    write_file(root / "notes.txt", "x");
    struct Case {
        std::string path, want;
    };
    for (const Case& c : std::vector<Case>{
             {"relative.mkv", "절대 경로가 필요합니다."},
             {(root / "missing.mkv").string(), "파일을 찾을 수 없습니다: " + (root / "missing.mkv").string()},
             {(root / "notes.txt").string(),
              "지원하지 않는 파일 형식입니다 (허용: mkv, mp4, m4v, mov, avi, webm, ts, m2ts, wmv, flv)."},
         }) {
        auto r = call("probe_video", {{"path", c.path}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.want);
    }
    // Any start of the script, even for the demuxer query, would have made this file.
    EXPECT_FALSE(fs::exists(root / "calls.txt"));
    EXPECT_EQ(call("probe_video", Json::object()).error(),
              "invalid args `path` for command `probe_video`: command probe_video missing required key path");
}

}  // namespace
}  // namespace vk::test
