#include <gtest/gtest.h>

#include "subtitle/decode_text.h"

namespace vk {
namespace {

const char* kUtf16Err = "invalid utf-16: lone surrogate found";
const char* kEncErr = "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다.";

TEST(DecodeText, DecodesByByteOrderMarkAndRefusesOtherEncodings) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string text;   // expected text when error is empty
        std::string error;
    };
    const Case cases[] = {
        {""s, ""s, ""},
        {"\xEF\xBB\xBF"s, ""s, ""},
        {"\xFF\xFE"s, ""s, ""},
        {"\xFF\xFE\x41"s, ""s, ""},
        {"\xFF\xFE\x41\x00"s, "A"s, ""},
        {"\xFE\xFF\x00\x41"s, "A"s, ""},
        {"\xFF\xFE\x41\x00\x42"s, "A"s, ""},
        {"\xEF\xBB\xBF\xFF\xFE\x41\x00"s, "A"s, ""},
        {"\xFF\xFE\x3D\xD8"s, ""s, kUtf16Err},
        {"\xFF\xFE\x00\xDC"s, ""s, kUtf16Err},
        {"\xFF\xFE\x3D\xD8\x41\x00"s, ""s, kUtf16Err},
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"s, ""},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"s, ""},
        {"\xFF\xFE\xFF\xFE\x5C\xD5"s, "\xEF\xBB\xBF\xED\x95\x9C"s, ""},  // second mark stays
        // The UTF-32 LE mark is no UTF-16 text that starts with a NUL.
        {"\xFF\xFE\x00\x00"s, ""s, kEncErr},
        {"\xFF\xFE\x00\x00\x31\x00\x00\x00\x0A\x00\x00\x00"s, ""s, kEncErr},
        {"\xEF\xBB\xBF\xFF\xFE\x00\x00"s, ""s, kEncErr},
        {"\xFF\xFE\x00"s, ""s, ""},
        {"\xFF\xFE\x00\x01"s, "\xC4\x80"s, ""},
        {"\xFF"s, ""s, kEncErr},
        {"\xB0\xA1"s, ""s, kEncErr},
        {"\xC0\xAF"s, ""s, kEncErr},          // overlong
        {"\xED\xA0\x80"s, ""s, kEncErr},      // encoded surrogate
        {"\xF4\x90\x80\x80"s, ""s, kEncErr},  // above U+10FFFF
        {"\xE3\x81"s, ""s, kEncErr},          // truncated
        {"A\x00B\x00"s, "A\x00B\x00"s, ""},   // UTF-16 without a mark is not guessed
        {"\xEF\xBB\xBF\xEF\xBB\xBFx"s, "\xEF\xBB\xBFx"s, ""},
        {"a\r\nb\x00 "s, "a\r\nb\x00 "s, ""},
    };
    for (const auto& c : cases) {
        // The owning form answers exactly as the viewing one.
        for (auto r : {decode_text(c.in), decode_owned_text(std::string(c.in))}) {
            if (c.error.empty()) {
                ASSERT_TRUE(r.ok()) << testing::PrintToString(c.in) << ": " << r.error();
                EXPECT_EQ(*r, c.text) << testing::PrintToString(c.in);
            } else {
                ASSERT_FALSE(r.ok()) << testing::PrintToString(c.in);
                EXPECT_EQ(r.error(), c.error) << testing::PrintToString(c.in);
            }
        }
    }
}

}  // namespace
}  // namespace vk
