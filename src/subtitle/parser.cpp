#include "subtitle/parser.h"

#include "lib/text.h"
#include "subtitle/formats.h"

namespace vk {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// An optional "+" or "-", one or more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        std::int64_t d = c - '0';
        if (__builtin_mul_overflow(v, std::int64_t{10}, &v)) return std::nullopt;
        // Negative numbers are gathered below zero so that the smallest value fits.
        if (neg ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v)) return std::nullopt;
    }
    return v;
}

// Replaces CR LF and lone CR by LF; a view of the input when it holds no CR.
std::string_view normalise_line_ends(std::string_view text, std::string& storage) {
    std::size_t cr = text.find('\r');
    if (cr == npos) return text;
    storage.reserve(text.size());
    storage.assign(text.substr(0, cr));
    for (std::size_t i = cr; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            storage.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            storage.push_back(c);
        }
    }
    return storage;
}

}  // namespace

std::optional<std::int64_t> parse_time(std::string_view text) {
    std::string_view t = trim(text);
    // Parts are cut at ":"; the last one holds the seconds and the fraction after "." or ",".
    std::size_t colon = t.rfind(':');
    std::string_view last = colon == npos ? t : t.substr(colon + 1);
    std::size_t dot = last.find_first_of(".,");
    std::string_view secs_text = dot == npos ? last : last.substr(0, dot);
    std::string_view frac = dot == npos ? std::string_view("0") : last.substr(dot + 1);
    char ms_digits[3] = {'0', '0', '0'};
    for (std::size_t k = 0; k < 3 && k < frac.size(); ++k) ms_digits[k] = frac[k];
    auto ms = parse_i64(std::string_view(ms_digits, 3));
    if (!ms) return std::nullopt;
    auto secs = parse_i64(secs_text);
    if (!secs) return std::nullopt;
    std::int64_t total;
    if (__builtin_mul_overflow(*secs, std::int64_t{1000}, &total)) return std::nullopt;
    if (__builtin_add_overflow(total, *ms, &total)) return std::nullopt;

    // The other parts from right to left: minutes, hours, then 60 times the factor each.
    std::int64_t factor = 60000;
    bool factor_overflow = false;
    std::size_t end = colon;
    while (end != npos) {
        std::size_t prev = end == 0 ? npos : t.rfind(':', end - 1);
        std::size_t begin = prev == npos ? 0 : prev + 1;
        auto v = parse_i64(trim(t.substr(begin, end - begin)));
        if (!v) return std::nullopt;
        if (*v != 0) {
            std::int64_t product;
            if (factor_overflow || __builtin_mul_overflow(*v, factor, &product)) return std::nullopt;
            if (__builtin_add_overflow(total, product, &total)) return std::nullopt;
        }
        if (!factor_overflow && __builtin_mul_overflow(factor, std::int64_t{60}, &factor)) factor_overflow = true;
        end = prev;
    }
    return total;
}

Result<std::vector<Cue>> parse_subtitles(std::string_view text, std::string_view format) {
    const SubtitleFormat* f = subtitle_format(format);
    if (!f) return err("지원하지 않는 자막 형식: " + std::string(format));
    std::string storage;
    std::vector<Cue> cues = f->read(normalise_line_ends(text, storage));
    sort_and_number_cues(cues);
    return cues;
}

}  // namespace vk
