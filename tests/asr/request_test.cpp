/*
 * Checks how a transcription request goes from JSON to a validated model, and how worker output
 * becomes sorted cues and result text. The helpers start from one good request and change single
 * keys, so a case shows just the field it is about. Reading, time arguments, cue building and JSON
 * writing are plain tests. The validation test needs the worker fixture, because its outcome
 * depends on which models are installed.
 */
#include <gtest/gtest.h>

#include "asr/request.h"
#include "worker/runner.h"
#include "support/worker_fixture.h"

using namespace vk;
using namespace vk::test;

namespace {

// Merges `extra` over a complete request: a new key is added and a known one is overwritten. The
// string "<remove>" deletes the key instead, since null has to stay usable as a value: a null
// `device` and an absent `job_id` give different errors.
Json req_json(Json extra = Json::object()) {
    Json j = {{"job_id", "asr-1"}, {"engine", "kana-whisper"}, {"device", "cpu"}, {"language", "ja"},
              {"video_path", "/v.mp4"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it->is_string() && it->get<std::string>() == "<remove>") j.erase(it.key());
        else j[it.key()] = *it;
    }
    return j;
}

// For cases that must be readable. A refusal is recorded as a test failure, but a default
// AsrRequest is still returned, so the caller runs on instead of dereferencing an error.
AsrRequest request(Json extra = Json::object()) {
    auto r = asr_request_from_value(req_json(std::move(extra)));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : AsrRequest{};
}

class RequestTest : public AsrTest {};

}  // namespace

TEST(AsrRequestReader, AcceptsMissingOptionalFieldsAndNamesTheFirstBadField) {
    // Where two fields are missing, the error names `engine` and not `video_path`. Optional fields
    // may be null or absent, and the unknown key `foo` is ignored. The ordinal is tested on both
    // sides of the u32 limit: 4294967295 is accepted, 4294967296 is refused.
    struct Case {
        Json value;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {req_json(), nullptr},
        {req_json({{"audio_ordinal", nullptr}, {"start_sec", nullptr}, {"end_sec", nullptr}, {"foo", 1}}), nullptr},
        {req_json({{"start_sec", 12}, {"end_sec", 12.5}, {"audio_ordinal", 4294967295u}}), nullptr},
        {req_json({{"language", ""}}), nullptr},
        {req_json({{"job_id", "<remove>"}}), "missing field `job_id`"},
        {req_json({{"engine", "<remove>"}, {"video_path", "<remove>"}}), "missing field `engine`"},
        {req_json({{"audio_ordinal", -1}}), "invalid value: integer `-1`, expected u32"},
        {req_json({{"audio_ordinal", 4294967296u}}), "invalid value: integer `4294967296`, expected u32"},
        {req_json({{"audio_ordinal", 1.5}}), "invalid type: floating point `1.5`, expected u32"},
        {req_json({{"start_sec", "3"}}), "invalid type: string \"3\", expected f64"},
        {req_json({{"device", nullptr}}), "invalid type: null, expected a string"},
        {Json("x"), "invalid type: string \"x\", expected struct AsrRequest"},
        {Json(nullptr), "invalid type: null, expected struct AsrRequest"},
        {Json(5), "invalid type: integer `5`, expected struct AsrRequest"},
    };
    for (const auto& c : cases) {
        auto r = asr_request_from_value(c.value);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.value.dump() << r.error();
        } else {
            // ASSERT rather than EXPECT, because the next line reads the error, which an accepted
            // request would not have.
            ASSERT_FALSE(r.ok()) << c.value.dump();
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // An integer 12 must arrive as the double 12.0, and an absent ordinal as nullopt rather than
    // 0.
    auto r = request({{"start_sec", 12}, {"end_sec", 12.5}, {"audio_ordinal", 2u}});
    EXPECT_EQ(r.start_sec, 12.0);
    EXPECT_EQ(r.end_sec, 12.5);
    EXPECT_EQ(r.audio_ordinal, 2u);
    EXPECT_EQ(request().audio_ordinal, std::nullopt);
}

TEST(TimeRange, ArgumentsAndNumberTexts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(time_range_args(request()), V{});
    // A start of 0 is still passed on: only an absent time leaves its flag out. Whole seconds are
    // written without a decimal point.
    EXPECT_EQ(time_range_args(request({{"start_sec", 0}, {"end_sec", 90}})), (V{"--start", "0", "--end", "90"}));
    EXPECT_EQ(time_range_args(request({{"end_sec", 12.25}})), (V{"--end", "12.25"}));
    // The text never falls into exponent form, at either end of the scale: 1e-7 and 1e21 are
    // written out digit by digit.
    struct Case {
        double v;
        const char* text;
    } cases[] = {{12, "12"}, {12.5, "12.5"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"},
                 {-3, "-3"}, {-0.5, "-0.5"}, {30, "30"}, {123456.789, "123456.789"}};
    for (const auto& c : cases) EXPECT_EQ(seconds_text(c.v), c.text);
}

TEST(SegmentsToCues, DropsMalformedAndEmptySegmentsRoundsTimesAndSorts) {
    auto cues = segments_to_cues(Json::parse(R"([
        {"start": 2, "end": 3, "text": " c ", "speaker": " A "},
        {"start": 1, "end": 4, "text": "b", "speaker": 7},
        {"start": 1.0, "end": 2.0, "text": "a"},
        {"start": "1.0", "end": 2, "text": "string start"},
        {"start": 1, "end": 2, "text": " \u3000 "},
        {"start": 1, "text": "no end"},
        {"start": 1, "end": 2, "text": 5},
        "not an object",
        {"start": 0.0625, "end": -0.0625, "text": "round", "speaker": ""},
        {"start": 0.0025, "end": 1e300, "text": "saturate", "words": [1, 2]},
        {"start": -1e300, "end": 0, "text": "low"}
    ])"));
    ASSERT_EQ(cues.size(), 6u);
    auto at = [&](std::size_t i) { return cues[i]; };
    EXPECT_EQ(at(0).text, "low");
    // Times beyond the range of int64 milliseconds are clamped to its limits instead of
    // overflowing, so -1e300 seconds sorts first.
    EXPECT_EQ(at(0).start_ms, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(at(1).text, "saturate");
    // 0.0025 s is 2.5 ms and becomes 3. Below, 62.5 becomes 63 and -62.5 becomes -63: halves round
    // away from zero.
    EXPECT_EQ(at(1).start_ms, 3);
    EXPECT_EQ(at(1).end_ms, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(at(2).text, "round");
    EXPECT_EQ(at(2).start_ms, 63);
    EXPECT_EQ(at(2).end_ms, -63);
    EXPECT_EQ(at(2).speaker, "");
    // "a" and "b" both start at 1000 ms and "b" comes first in the input, yet "a" is placed first
    // because it ends at 2000 and not 4000.
    EXPECT_EQ(at(3).text, "a");
    EXPECT_EQ(at(4).text, "b");
    EXPECT_EQ(at(4).speaker, std::nullopt);
    EXPECT_EQ(at(5).text, "c");
    // The text " c " is trimmed but the speaker keeps its spaces. A speaker that is no string,
    // like the 7 on "b", becomes nullopt, while an empty string stays empty.
    EXPECT_EQ(at(5).speaker, " A ");
    // Ids are numbered from 1 in sorted order, not in the order of the input.
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].id, i + 1);
        EXPECT_EQ(cues[i].translation, std::nullopt);
    }
    EXPECT_TRUE(segments_to_cues(Json()).empty());
    EXPECT_TRUE(segments_to_cues(Json::object()).empty());
}

TEST(TranscribeResultJson, MetaInKeyOrder) {
    auto line = parse_json_strict(R"({"b":{"z":1,"y":[2.0,{"d":1,"c":2}]},"a":"x","b2":null})");
    ASSERT_TRUE(line.ok());
    TranscribeResult r;
    // The keys of `meta` come out sorted at each depth, though the input has b, a, b2. Cue fields
    // keep their own fixed order, and 2.0 must not shrink to 2.
    r.meta = to_value(*line);
    Cue c;
    c.id = 1;
    c.start_ms = 0;
    c.end_ms = 5;
    c.text = "t";
    r.cues.push_back(c);
    EXPECT_EQ(transcribe_result_json(r),
              R"({"cues":[{"id":1,"start_ms":0,"end_ms":5,"text":"t","translation":null,"speaker":null}],)"
              R"("meta":{"a":"x","b":{"y":[2.0,{"c":2,"d":1}],"z":1},"b2":null}})");
    EXPECT_EQ(transcribe_result_json(TranscribeResult{}), R"({"cues":[],"meta":null})");
    // A repeated key keeps its last value.
    EXPECT_EQ(to_json_text(to_value(*parse_json_strict(R"({"a":1,"a":2})"))), R"({"a":2})");
}

TEST_F(RequestTest, ValidationOrder) {
    // "whisper-large-v3" is deliberately left out, so cases can pair a model that is not installed
    // with a second error and show which check comes first.
    install_model(*find_model("kana-whisper"));
    install_model(*find_model("qwen3-forced-aligner-0.6b"));
    // An unknown engine wins over a bad device, and both a bad device and a bad time range win
    // over a model that is not installed. Changing the order of the checks changes which message
    // the user gets.
    struct Case {
        Json extra;
        const char* error;  // nullptr: passes
    } cases[] = {
        {Json::object(), nullptr},
        {{{"language", ""}}, nullptr},
        {{{"language", "jpn"}}, nullptr},
        {{{"engine", "nope"}, {"device", "gpu"}}, "알 수 없는 엔진"},
        {{{"engine", ""}}, "알 수 없는 엔진"},
        {{{"engine", "Kana-whisper"}}, "알 수 없는 엔진"},
        {{{"device", "CPU"}}, "잘못된 장치/언어 값"},
        {{{"device", "gpu"}, {"engine", "whisper-large-v3"}}, "잘못된 장치/언어 값"},
        {{{"device", " cpu"}}, "잘못된 장치/언어 값"},
        {{{"language", "ja-JP"}}, "잘못된 장치/언어 값"},
        {{{"language", "JA"}}, "잘못된 장치/언어 값"},
        {{{"language", "jpnx"}}, "잘못된 장치/언어 값"},
        {{{"language", "日本"}}, "잘못된 장치/언어 값"},
        {{{"engine", "whisper-large-v3"}}, "Whisper large-v3 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요."},
        {{{"engine", "qwen3-forced-aligner-0.6b"}}, nullptr},  // the role is the caller's check
        // Times that would cut the wrong audio are refused before anything runs.
        {{{"start_sec", -1}}, "잘못된 시간 범위"},
        {{{"end_sec", -0.5}}, "잘못된 시간 범위"},
        {{{"start_sec", 10}, {"end_sec", 5}}, "잘못된 시간 범위"},
        {{{"start_sec", -1}, {"engine", "whisper-large-v3"}}, "잘못된 시간 범위"},
        {{{"start_sec", 10}, {"end_sec", 0}}, nullptr},  // an end of 0 reads to the end of the file
        {{{"start_sec", 5}, {"end_sec", 5}}, nullptr},
        {{{"start_sec", 0}, {"end_sec", 90}}, nullptr},
    };
    for (const auto& c : cases) {
        auto r = validate_asr_request(request(c.extra));
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.extra.dump() << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.extra.dump();
            EXPECT_EQ(r.error(), c.error) << c.extra.dump();
        }
    }
    // Compares pointers: a successful validation hands back the very entry that find_model
    // returns.
    EXPECT_EQ(*validate_asr_request(request()), find_model("kana-whisper"));
}
