/*
 * Cleans the text that subtitle readers extract and formats cue text and times for the writers.
 * The functions share no state: the append functions only add to the caller's string, so one
 * buffer can collect a whole file. append_clock builds each numeric field with append_num.
 */
#include "subtitle/formats/text_parts.h"

#include <charconv>

#include "lib/text.h"

namespace vk {

namespace {

constexpr std::string_view kAssSourceOverride = "{\\fs40\\c&HCCCCCC&}";

}  // namespace

// (One pass does what three replacements in a row would: the three pairs cannot overlap.)
std::string finish_text(std::string s) {
    std::size_t at = s.find('\\');
    if (at != std::string::npos) {
        // Each pair shrinks to one character, so w never passes r and the rewrite is safe in
        // place. A backslash that ends the text is kept.
        std::size_t w = at;
        for (std::size_t r = at; r < s.size();) {
            char next = r + 1 < s.size() ? s[r + 1] : '\0';
            if (s[r] == '\\' && (next == 'N' || next == 'n' || next == 'h')) {
                s[w++] = next == 'h' ? ' ' : '\n';
                r += 2;
            } else {
                s[w++] = s[r++];
            }
        }
        s.resize(w);
    }
    std::string_view t = trim(s);
    if (t.size() == s.size()) return s;
    return std::string(t);
}

std::string_view trimmed_translation(const Cue& c) {
    return c.translation ? trim(*c.translation) : std::string_view();
}

// Any mode other than the three shows the text as stored.
void append_cue_text(std::string& out, const Cue& c, std::string_view mode, bool ass) {
    std::string_view tr = trimmed_translation(c);
    if (mode == "translation") {
        out += tr;
    } else if (mode == "bilingual" && !tr.empty()) {
        // An empty translation falls through to the source alone, without a leading blank line.
        out += tr;
        out.push_back('\n');
        if (ass) out += kAssSourceOverride;
        out += c.text;
    } else {
        out += c.text;
    }
}

void append_num(std::string& out, std::uint64_t v, int min_digits) {
    // The largest 64-bit value has 20 digits, so to_chars always fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < min_digits; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

void append_clock(std::string& out, std::int64_t t_ms, ClockStyle style) {
    std::uint64_t t = t_ms <= 0 ? 0 : static_cast<std::uint64_t>(t_ms);
    std::uint64_t ms = t % 1000;
    append_num(out, t / 3600000, style.hour_digits);
    out.push_back(':');
    append_num(out, (t / 60000) % 60, 2);
    out.push_back(':');
    append_num(out, (t / 1000) % 60, 2);
    out.push_back(style.fraction_separator);
    // With two digits, 1059 ms leaves 59, cut to 5 and padded to "05"; cutting never carries into
    // the seconds.
    for (int d = style.fraction_digits; d < 3; ++d) ms /= 10;
    append_num(out, ms, style.fraction_digits);
}

}  // namespace vk
