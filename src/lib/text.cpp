/*
 * Checks, repairs, measures, cuts and formats UTF-8 text, and converts between text and numbers.
 * Two readers apply the same UTF-8 rules: utf8_seq reports how long a good or bad run is, which
 * utf8_lossy needs, while is_valid_utf8 only answers yes or no. The counting and cutting functions
 * don't decode; they look for bytes that are not continuation bytes, so they rely on valid input.
 * The only state kept between calls is the numeric locale made once in read_decimal.
 */
#include "lib/text.h"

#include <locale.h>
#include <wctype.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace vk {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are invalid.
// On an invalid sequence, *bad gets the length of the maximal invalid prefix (at least 1).
std::size_t utf8_seq(std::string_view s, std::size_t i, std::size_t* bad, char32_t* cp_out = nullptr) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = s.size();
    if (c < 0x80) {
        if (cp_out) *cp_out = c;
        return 1;
    }
    std::size_t need;
    char32_t cp;
    // Bounds for the second byte only. E0 and F0 raise the lower bound to refuse overlong forms,
    // ED lowers the upper one to refuse surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
    else if (c == 0xE0) { need = 2; cp = c & 0x0F; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) { need = 2; cp = c & 0x0F; }
    else if (c == 0xED) { need = 2; cp = c & 0x0F; hi = 0x9F; }
    else if (c == 0xF0) { need = 3; cp = c & 0x07; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) { need = 3; cp = c & 0x07; }
    else if (c == 0xF4) { need = 3; cp = c & 0x07; hi = 0x8F; }
    else { *bad = 1; return 0; }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // The text ends inside the sequence. E2 82 at the end gives a bad length of 2, so both
        // bytes become one replacement character.
        if (i + k >= n) { *bad = k; return 0; }
        unsigned char d = b(i + k);
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        // The offending byte is not counted as bad, since it may start a character itself: in E2
        // 41 only E2 is invalid and the "A" is read next.
        if (d < l || d > h) { *bad = k; return 0; }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp_out) *cp_out = cp;
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    // The well-formed sequences of Unicode's table 3-7, as utf8_seq reads them, in one tight loop.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    while (i < n) {
        // Plain ASCII, eight bytes at a time: most of a large JSON or subtitle file.
        while (i + 8 <= n) {
            // memcpy reads the word without needing p + i to be aligned.
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A set high bit means some byte of the eight is not ASCII. i stays put, so the code
            // below steps to that byte one at a time.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        // The eight-byte loop can end exactly at the end of the text, where p[i] would be out of
        // bounds.
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xC2) {
            // 80 to BF are continuation bytes with no lead, and C0 and C1 could only start
            // overlong forms.
            return false;
        } else if (c < 0xE0) {
            if (i + 1 >= n || !cont(i + 1)) return false;
            i += 2;
        } else if (c < 0xF0) {
            if (i + 2 >= n || !cont(i + 2)) return false;
            // The second byte has no cont test above because each of the ranges below already
            // implies it.
            unsigned char d = p[i + 1];
            if (c == 0xE0 ? (d < 0xA0 || d > 0xBF) : c == 0xED ? (d < 0x80 || d > 0x9F) : (d & 0xC0) != 0x80) return false;
            i += 3;
        } else if (c < 0xF5) {
            if (i + 3 >= n || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char d = p[i + 1];
            if (c == 0xF0 ? (d < 0x90 || d > 0xBF) : c == 0xF4 ? (d < 0x80 || d > 0x8F) : (d & 0xC0) != 0x80) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0, bad = 0;
    while (i < s.size()) {
        auto len = utf8_seq(s, i, &bad);
        if (len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // U+FFFD takes three bytes, so the result can outgrow the reserved size. utf8_seq sets
            // bad to at least 1 on failure, which keeps the loop moving.
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

static bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if (!is_cont(c)) ++n;
    return n;
}

std::string cut_chars(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_cont(static_cast<unsigned char>(s[i]))) {
            // The cut waits for the start of character n + 1, so the continuation bytes of
            // character n are kept: two characters of "가나다" end at byte 6.
            if (seen == n) return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

std::string tail_chars(std::string_view s, std::size_t n) {
    // Without this, seen would never equal 0 after its increment and the whole text would come
    // back.
    if (n == 0) return {};
    std::size_t seen = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (!is_cont(static_cast<unsigned char>(s[i]))) {
            if (++seen == n) return std::string(s.substr(i));
        }
    }
    return std::string(s);
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For U+AC00 the three bytes are EA B0 80. The value is not checked here, so callers must
        // pass a Unicode scalar value.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string file_name_part(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = next_code_point(s, i);
        bool plain = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    return out;
}

std::string first_line(std::string_view s) {
    auto nl = s.find('\n');
    std::string_view line = nl == std::string_view::npos ? s : s.substr(0, nl);
    // A carriage return is dropped only as part of a line ending; one at the end of a text without
    // a line feed stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up don't compare as negative and get escaped as
        // control characters; UTF-8 passes through unchanged.
        auto c = static_cast<unsigned char>(ch);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == 0) out += "\\0";
        else if (c < 0x20 || c == 0x7f) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else out.push_back(ch);
    }
    return out + "\"";
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
    // The size test comes first because the subtraction would wrap around for a shorter text.
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::optional<double> read_decimal(std::string_view s) {
    if (s.empty() || s[0] == '+') return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The end pointer is meaningful for an out-of-range number too, so trailing characters, as in
    // "1.5x", are refused before the error code is looked at.
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc()) return v;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;
    // from_chars leaves the value alone out of range; strtod in the "C" locale rounds it.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // strtod_l needs a terminated string, hence the copy. "1e999" gives infinity here.
    return strtod_l(std::string(s).c_str(), nullptr, c_locale);
}

std::string fixed_decimal(double v, int digits) {
    // The largest double has 309 digits before the point, so with a sign and the point there is
    // room for up to 89 digits after it.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

}  // namespace vk
