/*
 * Wraps ICU to decode UTF-8, look up character properties, lower-case and trim. Everything that
 * reads UTF-8 goes through next_or_invalid, whose negative result lets each caller choose:
 * next_code_point substitutes U+FFFD, to_lower copies the bytes, and trimming stops. ASCII takes
 * short paths that skip the ICU lookups.
 */
#include "lib/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "lib/text.h"

namespace vk {

namespace {

// Decodes at s[i], moving i on; a negative result marks an invalid sequence.
int32_t next_or_invalid(std::string_view s, std::size_t& i) {
    int32_t c;
    const char* p = s.data();
    std::size_t n = s.size();
    // The macro reads p[i] without checking first, so i must be below n on entry. It advances i
    // even when the bytes are invalid.
    U8_NEXT(p, i, n, c);
    return c;
}

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& i) {
    int32_t c = next_or_invalid(s, i);
    return c < 0 ? REPLACEMENT_CHAR : static_cast<char32_t>(c);
}

std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
    return out;
}

std::string utf8_of(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) append_utf8(out, c);
    return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_number(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

void append_lower(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return;
    }
    auto uc = static_cast<UChar32>(c);
    // Characters that lower-casing leaves alone skip the conversion to UTF-16 and back.
    if (!u_hasBinaryProperty(uc, UCHAR_CHANGES_WHEN_LOWERCASED)) {
        out.push_back(c);
        return;
    }
    // The root locale applies no language rule; a lone character gives the context rules
    // (final sigma) nothing to look at.
    UChar src[2];
    int32_t src_len = 0;
    // Two units are enough for one code point. The macro does not check its input: U+10400 is
    // stored as the pair D801 DC00.
    U16_APPEND_UNSAFE(src, src_len, uc);
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t dst_len = u_strToLower(dst, 8, src, src_len, "", &status);
    // If ICU reports an error, the character is kept as it was rather than lost.
    if (U_FAILURE(status)) {
        out.push_back(c);
        return;
    }
    for (int32_t k = 0; k < dst_len;) {
        // Joins surrogate pairs again, so U+10400 yields the single code point U+10428 and not two
        // halves.
        UChar32 low;
        U16_NEXT(dst, k, dst_len, low);
        out.push_back(static_cast<char32_t>(low));
    }
}

void append_lower_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    std::u32string low;
    append_lower(low, c);
    for (char32_t l : low) append_utf8(out, l);
}

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        int32_t c = next_or_invalid(s, i);
        // i has already moved past the bad bytes, so start is needed to copy them as they were.
        if (c < 0) out.append(s.substr(start, i - start));
        else append_lower_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

namespace {
// White_Space among ASCII: tab, line feed, vertical tab, form feed, carriage return and space.
bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
}  // namespace

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {  // the common case, without a property lookup
            if (!ascii_white_space(b)) break;
            ++i;
            continue;
        }
        // Decoding moves a copy, so i still points at the character when it turns out not to be
        // white space.
        std::size_t next = i;
        int32_t c = next_or_invalid(s, next);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        i = next;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (!ascii_white_space(b)) break;
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && is_cont(static_cast<unsigned char>(s[start]))) --start;
        // start has stepped back over at most three continuation bytes to a possible lead byte.
        // For U+3000 (E3 80 80) at the end it lands on E3.
        std::size_t next = start;
        int32_t c = next_or_invalid(s.substr(0, end), next);
        // next falls short of end when stray continuation bytes follow a complete character; the
        // tail is then invalid and trimming stops.
        if (c < 0 || next != end || !is_white_space(static_cast<char32_t>(c))) break;
        end = start;
    }
    return s.substr(0, end);
}

// The result is a view into the caller's text, valid only as long as that text; a text of nothing
// but white space gives an empty view.
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace vk
