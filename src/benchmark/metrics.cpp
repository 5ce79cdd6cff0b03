/*
 * Scores recognised cues against reference cues by text and by time. For text, both sides are
 * normalised to lower-case letters and digits, the edit distance is taken over characters or
 * words, and it is divided by the reference's length. For time, each reference cue is paired with
 * the hypothesis cue that overlaps it most. A measure without anything to compare against is
 * answered as none, so callers must tell that apart from a perfect 0.
 */
#include "benchmark/metrics.h"

#include <algorithm>
#include <unordered_map>

#include "lib/text.h"
#include "lib/unicode.h"

namespace vk {

std::string join_cue_texts(const std::vector<Cue>& cues) {
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // The separator depends on position, so a blank cue in the middle leaves two spaces in a
        // row.
        if (i) out.push_back(' ');
        out += trim(cues[i].text);
    }
    return out;
}

// Removes bracketed text with its brackets, nested ones included: "a(b(c)d)e" becomes "ae". Both
// bracket widths share one depth, so either closes the other. An unclosed bracket drops the rest
// of the text, and a stray closing one is dropped by itself.
std::string strip_annotations(std::string_view text) {
    std::string out;
    std::int32_t depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = next_code_point(text, i);
        if (c == U'(' || c == U'（') {
            if (depth < INT32_MAX) ++depth;
        } else if (c == U')' || c == U'）') {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::vector<std::string> reference_cue_texts(const std::vector<Cue>& cues, bool strip) {
    std::vector<std::string> out;
    for (const auto& c : cues) {
        // Stripping happens before the blank test, so a cue that is nothing but an annotation
        // disappears.
        std::string kept = strip ? strip_annotations(c.text) : c.text;
        std::string_view t = trim(kept);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::string reference_text(const std::vector<Cue>& cues, bool strip) {
    std::string out;
    for (const auto& t : reference_cue_texts(cues, strip)) {
        if (!out.empty()) out.push_back(' ');
        out += t;
    }
    return out;
}

// Spaces and punctuation vanish, so "Hello, World!" becomes "helloworld" and spacing does not
// affect the character rate. Lower-casing goes through an append because one character may become
// several.
std::u32string normalize_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        if (is_alphanumeric(c)) append_lower(out, c);
    }
    return out;
}

// Splits at white space first and normalises each piece after, so "it's -- OK" gives "its" and
// "ok"; the dashes normalise to nothing and make no word.
std::vector<std::string> word_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0, word_start = 0;
    auto flush = [&](std::size_t end) {
        if (end > word_start) {
            std::string w = utf8_of(normalize_chars(text.substr(word_start, end - word_start)));
            if (!w.empty()) out.push_back(std::move(w));
        }
    };
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = next_code_point(text, i);
        if (is_white_space(c)) {
            flush(start);
            word_start = i;
        }
    }
    // The last word has no white space after it to end it.
    flush(text.size());
    return out;
}

// Myers' bit-vector algorithm in Hyyrö's block form: a's positions are the rows, 64 to a word; each
// item of b advances every block by one column, the horizontal delta at a block's last row carried
// into the next block. Only the score of the last row is kept.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
    const std::size_t m = a.size(), n = b.size();
    if (m == 0) return n;
    if (n == 0) return m;
    // Rounded up: 64 rows fit one block and 65 need two.
    const std::size_t blocks = (m + 63) / 64;
    // For each character of a, a bit mask of the rows where it stands. Characters of b that a
    // lacks use the all-zero column below.
    std::unordered_map<char32_t, std::vector<std::uint64_t>> peq;
    for (std::size_t i = 0; i < m; ++i) {
        auto& bits = peq[a[i]];
        if (bits.empty()) bits.assign(blocks, 0);
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    const std::vector<std::uint64_t> none(blocks, 0);
    // Vertical differences between neighbouring rows: a bit in pv means plus one, in mv minus one.
    // Before the first column each row costs one more than the row above, so pv is all ones and
    // the score starts at m.
    std::vector<std::uint64_t> pv(blocks, ~std::uint64_t{0}), mv(blocks, 0);
    const std::uint64_t last_bit = std::uint64_t{1} << ((m - 1) % 64);
    const std::uint64_t high_bit = std::uint64_t{1} << 63;
    std::size_t score = m;
    for (std::size_t j = 0; j < n; ++j) {
        auto it = peq.find(b[j]);
        const std::vector<std::uint64_t>& eq_col = it == peq.end() ? none : it->second;
        int hin = 1;  // the top row grows by one per column
        for (std::size_t k = 0; k < blocks; ++k) {
            std::uint64_t eq = eq_col[k];
            std::uint64_t p = pv[k], mm = mv[k];
            std::uint64_t hin_neg = hin < 0 ? 1 : 0;
            // Taken before the carry from the block above is merged into eq, because the vertical
            // update below needs the plain matches.
            std::uint64_t xv = eq | mm;
            eq |= hin_neg;
            // The addition's carry runs upwards through consecutive set bits of p, spreading a
            // match down a run of rows in one step.
            std::uint64_t xh = (((eq & p) + p) ^ p) | eq;
            std::uint64_t ph = mm | ~(xh | p);
            std::uint64_t mh = p & xh;
            // The last block may be partly used, so its delta is read at row m - 1 and not at bit
            // 63. The unused higher bits cannot disturb it, as carries and shifts move upwards
            // only.
            std::uint64_t out_bit = k + 1 == blocks ? last_bit : high_bit;
            int hout = (ph & out_bit ? 1 : 0) - (mh & out_bit ? 1 : 0);
            ph <<= 1;
            mh <<= 1;
            // The shift frees the lowest bit, which takes the delta handed down by the block
            // above.
            mh |= hin_neg;
            ph |= hin > 0 ? 1 : 0;
            pv[k] = mh | ~(xv | ph);
            mv[k] = ph & xv;
            hin = hout;
        }
        // After the last block, hin is the change in the bottom row. For "ab" against "b" the
        // score starts at 2, the single column gives -1, and the distance is 1.
        score = static_cast<std::size_t>(static_cast<std::int64_t>(score) + hin);
    }
    return score;
}

std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Words become numbers (equal texts, equal numbers), so the bit-parallel form applies.
    std::unordered_map<std::string_view, char32_t> ids;
    auto encode = [&](const std::vector<std::string>& words) {
        std::u32string out;
        out.reserve(words.size());
        for (const auto& w : words) {
            // The size is read before the insertion, so new words get 0, 1, 2 and so on, and known
            // words keep their number: "the cat the" becomes 0, 1, 0. Both lists must use the same
            // map, whose keys are views into the callers' strings.
            auto [it, added] = ids.emplace(w, static_cast<char32_t>(ids.size()));
            out.push_back(it->second);
        }
        return out;
    };
    std::u32string ea = encode(a);
    std::u32string eb = encode(b);
    return edit_distance(ea, eb);
}

// The rate can exceed 1: "ab" against "abcdef" needs four insertions over two characters, giving
// 2. An empty reference returns early, which also avoids a division by zero.
std::optional<double> char_error_rate(std::string_view reference, std::string_view hypothesis) {
    std::u32string r = normalize_chars(reference);
    if (r.empty()) return std::nullopt;
    std::u32string h = normalize_chars(hypothesis);
    return static_cast<double>(edit_distance(r, h)) / static_cast<double>(r.size());
}

// For "a b c d" against "a x c", one substitution and one deletion over four words give 0.5.
std::optional<double> word_error_rate(std::string_view reference, std::string_view hypothesis) {
    auto r = word_tokens(reference);
    if (r.empty()) return std::nullopt;
    auto h = word_tokens(hypothesis);
    return static_cast<double>(edit_distance(r, h)) / static_cast<double>(r.size());
}

std::optional<TimestampErrors> timestamp_errors(const std::vector<Cue>& reference, const std::vector<Cue>& hypothesis) {
    // Cue times come from the page and may be any 64-bit value: differences are taken in 128 bits.
    using Wide = __int128;
    double start_sum = 0, end_sum = 0;
    std::uint64_t matched = 0;
    for (const auto& r : reference) {
        const Cue* best = nullptr;
        Wide best_overlap = 0;
        for (const auto& h : hypothesis) {
            Wide overlap = Wide(std::min(h.end_ms, r.end_ms)) - Wide(std::max(h.start_ms, r.start_ms));
            // Cues that merely touch have an overlap of 0 and do not match. On a tie the later cue
            // in the list wins.
            if (overlap > 0 && overlap >= best_overlap) {
                best = &h;
                best_overlap = overlap;
            }
        }
        // Reference cues without a partner are left out of the averages; the matched count shows
        // how many remained. One hypothesis cue may serve several reference cues.
        if (!best) continue;
        Wide ds = Wide(r.start_ms) - Wide(best->start_ms);
        Wide de = Wide(r.end_ms) - Wide(best->end_ms);
        // For a reference of 1000 to 3000 and a best match of 1400 to 3200, this adds 400 to the
        // start sum and 200 to the end sum.
        start_sum += static_cast<double>(ds < 0 ? -ds : ds);
        end_sum += static_cast<double>(de < 0 ? -de : de);
        ++matched;
    }
    if (matched == 0) return std::nullopt;
    return TimestampErrors{start_sum / static_cast<double>(matched), end_sum / static_cast<double>(matched), matched};
}

}  // namespace vk
