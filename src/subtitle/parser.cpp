#include "subtitle/parser.h"

#include <algorithm>

#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/formats.h"

namespace vk {

const std::vector<std::string> SUBTITLE_EXTENSIONS = [] {
    std::vector<std::string> out;
    for (const auto& f : SUBTITLE_FORMATS) out.emplace_back(f.extension);
    return out;
}();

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

// "\N" and "\n" are line breaks, "\h" a hard space; then white space goes at both ends. (One pass
// does what three replacements in a row would: the three pairs cannot overlap.)
std::string finish_text(std::string s) {
    std::size_t at = s.find('\\');
    if (at != std::string::npos) {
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

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Where the markup that opens at s[i] ends (the index of its closing character), or npos when the
// "<" or "{" there opens none. A tag is "<", an optional "/", a letter, then anything but "<", ">" and
// a line break up to ">" (<i>, </i>, <font color="red">, <c.yellow>, <v Kim>); or a timestamp tag of
// digits, ":" and "." (<00:01.000>). An override block is "{" up to the next "}" on the same line
// without another "{". So "2<3 and 5>4" or a "<" that never closes is text, not markup.
std::size_t markup_end(std::string_view s, std::size_t i) {
    std::size_t k = i + 1;
    if (s[i] == '{') {
        for (; k < s.size(); ++k) {
            if (s[k] == '}') return k;
            if (s[k] == '{' || s[k] == '\n') return npos;
        }
        return npos;
    }
    bool closing = k < s.size() && s[k] == '/';
    if (closing) ++k;
    if (k >= s.size()) return npos;
    if (ascii_letter(s[k])) {
        for (++k; k < s.size(); ++k) {
            if (s[k] == '>') return k;
            if (s[k] == '<' || s[k] == '\n') return npos;
        }
        return npos;
    }
    if (closing || !ascii_digit(s[k])) return npos;
    for (++k; k < s.size(); ++k) {
        if (s[k] == '>') return k;
        if (!ascii_digit(s[k]) && s[k] != ':' && s[k] != '.') return npos;
    }
    return npos;
}

// SRT/WebVTT markup: tags in angle brackets and override blocks in braces.
std::string strip_tags(std::string_view s) {
    if (s.find_first_of("<{") == npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<' || s[i] == '{') {
            std::size_t end = markup_end(s, i);
            if (end != npos) {
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// WebVTT's character references for the characters markup reserves and for the spacing and
// direction marks; any other "&" stays as written.
std::string decode_references(std::string s) {
    if (s.find('&') == npos) return s;
    struct Ref {
        std::string_view name, text;
    };
    static constexpr Ref kRefs[] = {{"&amp;", "&"},          {"&lt;", "<"},           {"&gt;", ">"},
                                    {"&nbsp;", "\u00A0"}, {"&lrm;", "\u200E"}, {"&rlm;", "\u200F"}};
    std::string out;
    out.reserve(s.size());
    std::string_view rest = s;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        out.append(rest.substr(0, amp));
        if (amp == npos) break;
        rest.remove_prefix(amp);
        const Ref* hit = nullptr;
        for (const auto& ref : kRefs)
            if (rest.starts_with(ref.name)) hit = &ref;
        out.append(hit ? hit->text : "&");
        rest.remove_prefix(hit ? hit->name.size() : 1);
    }
    return out;
}

// Whether drawing mode is on after an override block's tags: its last "\p" tag decides ("\p1" and
// above draw, "\p0", "\p" alone and a negative scale end the drawing); a block without one leaves
// the mode as it was. "\pos" and "\pbo" are other tags.
bool drawing_after(std::string_view block, bool drawing) {
    for (std::size_t at = block.find("\\p"); at != npos; at = block.find("\\p", at + 2)) {
        std::size_t k = at + 2;
        if (k < block.size() && ascii_letter(block[k])) continue;
        while (k < block.size() && (block[k] == ' ' || block[k] == '\t')) ++k;
        bool negative = k < block.size() && block[k] == '-';
        if (k < block.size() && (block[k] == '+' || block[k] == '-')) ++k;
        bool nonzero = false;
        for (; k < block.size() && ascii_digit(block[k]); ++k) nonzero = nonzero || block[k] != '0';
        drawing = nonzero && !negative;
    }
    return drawing;
}

// ASS override blocks: one flag, braces are not nested. The text of a vector drawing (between an
// override that sets "\p1" or more and the one that sets "\p0") is shapes, not words, and goes too.
std::string strip_overrides(std::string_view s) {
    if (s.find('{') == npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    bool inside = false, drawing = false;
    std::size_t block_start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '{') {
            if (!inside) block_start = i + 1;
            inside = true;
        } else if (c == '}' && inside) {
            inside = false;
            drawing = drawing_after(s.substr(block_start, i - block_start), drawing);
        } else if (!inside && !drawing) {
            out.push_back(c);
        }
    }
    return out;
}

// Whether a Unicode white-space character starts at the front of s.
bool space_at_front(std::string_view s) { return !s.empty() && trim_start(s).size() != s.size(); }

// The first run of characters other than white space.
std::string_view first_word(std::string_view s) {
    s = trim_start(s);
    std::size_t i = 0;
    while (i < s.size()) {
        if (space_at_front(s.substr(i))) break;
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// The end time in the first word after the arrow. Cue settings written straight after it
// ("00:01.000line:40%") are cut off: once the fraction has begun, only its digits belong to the time.
std::string_view end_time_text(std::string_view word) {
    std::size_t k = 0;
    if (k < word.size() && (word[k] == '+' || word[k] == '-')) ++k;
    bool fraction = false;
    for (; k < word.size(); ++k) {
        char ch = word[k];
        if (ascii_digit(ch)) continue;
        if (fraction || (ch != ':' && ch != '.' && ch != ',')) break;
        fraction = ch != ':';
    }
    return fraction ? word.substr(0, k) : word;
}

// The start and end time of a timing line: the text before its first "-->" and the end time at the
// start of the first word after it; none when the line has no arrow or either time does not read.
struct Timing {
    std::int64_t start, end;
};
std::optional<Timing> read_timing(std::string_view line) {
    std::size_t arrow = line.find("-->");
    if (arrow == npos) return std::nullopt;
    auto start = parse_time(line.substr(0, arrow));
    if (!start) return std::nullopt;
    auto end = parse_time(end_time_text(first_word(line.substr(arrow + 3))));
    if (!end) return std::nullopt;
    return Timing{*start, *end};
}

// A line that holds a cue number alone.
bool is_number_line(std::string_view line) {
    line = trim(line);
    if (line.empty()) return false;
    for (char c : line)
        if (!ascii_digit(c)) return false;
    return true;
}

void add_srt_vtt_cue(const Timing& timing, std::string_view body, bool vtt, std::vector<Cue>& out) {
    std::string text = strip_tags(body);
    if (vtt) text = decode_references(std::move(text));
    text = finish_text(std::move(text));
    if (text.empty()) return;
    Cue c;
    c.start_ms = timing.start;
    c.end_ms = timing.end;
    c.text = std::move(text);
    out.push_back(std::move(c));
}

// Reads the blocks of an SRT or WebVTT text (cut at empty lines) in file order. The last cue read
// stays open until the next cue starts: some SRT files put an empty line between the lines of one
// cue, so an SRT block without an arrow continues the open cue's text after a line break. A block
// holding a number alone is the next cue's number when a block with an arrow (or the end of the
// text) follows it, and text otherwise. In WebVTT an empty line always ends the cue.
class SrtVttReader {
public:
    SrtVttReader(bool vtt, std::vector<Cue>& out) : vtt_(vtt), out_(out) {}

    void block(std::string_view block) {
        if (block.empty()) return;
        if (!vtt_ && block.find("-->") == npos) {
            if (trim(block).empty()) return;
            if (!number_.empty()) continue_cue(number_);
            number_ = {};
            if (is_number_line(block)) number_ = block;
            else continue_cue(block);
            return;
        }
        number_ = {};
        read_timed_block(block);
        if (vtt_) close();
    }

    void finish() { close(); }

private:
    void read_timed_block(std::string_view block) {
        if (vtt_ && starts_with(block, "NOTE")) return;  // the first line begins with NOTE
        std::size_t arrow = block.find("-->");
        if (arrow == npos) return;
        std::size_t line_start = block.rfind('\n', arrow);
        line_start = line_start == npos ? 0 : line_start + 1;
        std::size_t line_end = block.find('\n', arrow);
        // An unusable first timing line still ends the open cue: what follows belongs to its block.
        open(read_timing(block.substr(line_start, line_end == npos ? npos : line_end - line_start)));
        std::size_t body_start = line_end == npos ? block.size() : line_end + 1;
        // Files that leave out the empty line between cues: a later line that reads as a timing line
        // starts the next cue, and a cue number on the line just before it goes with it.
        std::size_t previous = npos;  // where the body's previous line starts
        for (std::size_t pos = body_start; pos < block.size();) {
            std::size_t nl = block.find('\n', pos);
            std::size_t end = nl == npos ? block.size() : nl;
            std::optional<Timing> next = read_timing(block.substr(pos, end - pos));
            if (!next) {
                previous = pos;
                pos = end + 1;
                continue;
            }
            std::size_t body_end = pos;
            if (previous != npos && is_number_line(block.substr(previous, pos - 1 - previous))) body_end = previous;
            body_ = block.substr(body_start, body_end - body_start);
            open(next);
            body_start = std::min(end + 1, block.size());
            previous = npos;
            pos = body_start;
        }
        body_ = block.substr(body_start);
    }

    // Ends the open cue and opens one with this timing (none: the text that follows is dropped).
    void open(std::optional<Timing> timing) {
        close();
        timing_ = timing;
    }

    void close() {
        if (timing_) add_srt_vtt_cue(*timing_, joined_ ? std::string_view(text_) : body_, vtt_, out_);
        timing_.reset();
        body_ = {};
        text_.clear();
        joined_ = false;
    }

    void continue_cue(std::string_view more) {
        if (!timing_) return;
        if (!joined_) text_.assign(body_);
        joined_ = true;
        // Extra line feeds of a longer run of empty lines open the block; the join is one line break.
        std::size_t first = more.find_first_not_of('\n');
        text_.push_back('\n');
        text_.append(more.substr(first == npos ? more.size() : first));
    }

    bool vtt_;
    std::vector<Cue>& out_;
    std::optional<Timing> timing_;  // the open cue's times; none when no cue is open
    std::string_view body_;         // its text as the block holds it
    std::string text_;              // its text with the blocks that continue it, once there are any
    bool joined_ = false;
    std::string_view number_;       // a lone number whose meaning the next block tells
};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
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

// How many blocks hold an arrow: room for the cues without growing the list while reading.
std::size_t count_timed_blocks(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (true) {
        std::size_t arrow = text.find("-->", pos);
        if (arrow == npos) return n;
        ++n;
        std::size_t sep = text.find("\n\n", arrow);
        if (sep == npos) return n;
        pos = sep + 2;
    }
}

std::size_t count_dialogue_lines(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("Dialogue:"); at != npos; at = text.find("Dialogue:", at + 9)) ++n;
    return n;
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

std::vector<Cue> parse_srt_vtt(std::string_view text, bool vtt) {
    std::vector<Cue> out;
    platform::reserve_large(out, count_timed_blocks(text));
    SrtVttReader reader(vtt, out);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t sep = text.find("\n\n", pos);
        if (sep == npos) {
            reader.block(text.substr(pos));
            break;
        }
        reader.block(text.substr(pos, sep - pos));
        pos = sep + 2;
    }
    reader.finish();
    return out;
}

std::vector<Cue> parse_ass(std::string_view text) {
    std::vector<Cue> out;
    platform::reserve_large(out, count_dialogue_lines(text));
    bool events = false;
    // Column layout of the events; the defaults fit the standard Format line. col_name is npos when
    // the events have no Name column.
    std::size_t ncols = 10, col_start = 1, col_end = 2, col_text = 9, col_name = 4;
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw = nl == npos ? text.substr(pos) : text.substr(pos, nl - pos);
        pos = nl == npos ? text.size() + 1 : nl + 1;
        std::string_view line = trim(raw);
        if (line.empty()) continue;
        if (line[0] == '[') {
            events = ascii_iequal(line, "[Events]");
            continue;
        }
        if (!events) continue;
        if (starts_with(line, "Format:")) {
            std::string_view rest = line.substr(7);
            std::size_t n = 0;
            std::optional<std::size_t> s, e, t, nm, actor;
            std::size_t b = 0;
            while (true) {
                std::size_t comma = rest.find(',', b);
                std::string_view raw_name = rest.substr(b, comma == npos ? npos : comma - b);
                std::string name = to_lower(trim(raw_name));
                if (!s && name == "start") s = n;
                if (!e && name == "end") e = n;
                if (!t && name == "text") t = n;
                if (!nm && name == "name") nm = n;
                if (!actor && name == "actor") actor = n;
                ++n;
                if (comma == npos) break;
                b = comma + 1;
            }
            ncols = n;
            col_start = s.value_or(1);
            col_end = e.value_or(2);
            col_text = t.value_or(n - 1);
            // Without a Name (or Actor) column no field holds the speaker: a fixed position could
            // fall on the text or another field. The text itself is never the speaker.
            col_name = nm ? *nm : actor.value_or(npos);
            if (col_name == col_text) col_name = npos;
            continue;
        }
        if (!starts_with(line, "Dialogue:")) continue;
        std::string_view rest = trim_start(line.substr(9));
        fields.clear();
        std::size_t b = 0;
        while (fields.size() + 1 < ncols) {
            std::size_t comma = rest.find(',', b);
            if (comma == npos) break;
            fields.push_back(rest.substr(b, comma - b));
            b = comma + 1;
        }
        fields.push_back(rest.substr(b));  // the last field keeps the rest, commas included
        if (fields.size() < ncols) continue;
        // A column that the Format line placed outside the fields gives nothing.
        if (col_start >= fields.size() || col_end >= fields.size() || col_text >= fields.size()) continue;
        auto start = parse_time(fields[col_start]);
        if (!start) continue;
        auto end = parse_time(fields[col_end]);
        if (!end) continue;
        std::string cue_text = finish_text(strip_overrides(fields[col_text]));
        if (cue_text.empty()) continue;
        Cue c;
        c.start_ms = *start;
        c.end_ms = *end;
        c.text = std::move(cue_text);
        if (col_name < fields.size()) {
            std::string_view speaker = trim(fields[col_name]);
            if (!speaker.empty()) c.speaker = std::string(speaker);
        }
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::vector<Cue>> parse_subtitles(std::string_view text, std::string_view format) {
    std::string storage;
    std::vector<Cue> cues;
    if (format == "srt") cues = parse_srt_vtt(normalise_line_ends(text, storage), false);
    else if (format == "vtt") cues = parse_srt_vtt(normalise_line_ends(text, storage), true);
    else if (format == "ass" || format == "ssa") cues = parse_ass(normalise_line_ends(text, storage));
    else return err("지원하지 않는 자막 형식: " + std::string(format));
    sort_and_number_cues(cues);
    return cues;
}

}  // namespace vk
