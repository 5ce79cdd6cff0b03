#include "subtitle/formats/cue_blocks.h"

#include <algorithm>
#include <optional>

#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/formats/text_parts.h"
#include "subtitle/parser.h"

namespace vk {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

void add_cue(const Timing& timing, std::string_view body, const CueBlockRules& rules, std::vector<Cue>& out) {
    std::string text = strip_tags(body);
    if (rules.character_references) text = decode_references(std::move(text));
    text = finish_text(std::move(text));
    if (text.empty()) return;
    Cue c;
    c.start_ms = timing.start;
    c.end_ms = timing.end;
    c.text = std::move(text);
    out.push_back(std::move(c));
}

// Reads the blocks of a text (cut at empty lines) in file order. The last cue read stays open until
// the next cue starts. Where an empty line does not end the cue, a block without an arrow continues
// the open cue's text after a line break, and a block holding a number alone is the next cue's
// number when a block with an arrow (or the end of the text) follows it, and text otherwise.
class CueBlockReader {
public:
    CueBlockReader(const CueBlockRules& rules, std::vector<Cue>& out) : rules_(rules), out_(out) {}

    void block(std::string_view block) {
        if (block.empty()) return;
        if (!rules_.empty_line_ends_cue && block.find("-->") == npos) {
            if (trim(block).empty()) return;
            if (!number_.empty()) continue_cue(number_);
            number_ = {};
            if (is_number_line(block)) number_ = block;
            else continue_cue(block);
            return;
        }
        number_ = {};
        read_timed_block(block);
        if (rules_.empty_line_ends_cue) close();
    }

    void finish() { close(); }

private:
    void read_timed_block(std::string_view block) {
        if (rules_.note_blocks && starts_with(block, "NOTE")) return;  // the first line begins with NOTE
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
        if (timing_) add_cue(*timing_, joined_ ? std::string_view(text_) : body_, rules_, out_);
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

    CueBlockRules rules_;
    std::vector<Cue>& out_;
    std::optional<Timing> timing_;  // the open cue's times; none when no cue is open
    std::string_view body_;         // its text as the block holds it
    std::string text_;              // its text with the blocks that continue it, once there are any
    bool joined_ = false;
    std::string_view number_;       // a lone number whose meaning the next block tells
};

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

// What a character of a cue's text becomes in a block, when it is not written as it is. NUL, at
// which FFmpeg stops reading the file, becomes U+FFFD (WebVTT's own rule for it). With character
// references "&", "<" and ">" are written as the references that a reader decodes back to them, so
// "AT&amp;T" stays that text and "<3" opens no tag.
std::string_view block_escape(char ch) {
    switch (ch) {
        case '\0': return "\xEF\xBF\xBD";
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return {};
    }
}

// Text of a block. A blank line ends a block, so every run of line breaks (line feeds and carriage
// returns) becomes one line feed, and none opens or closes the text.
void append_block_text(std::string& out, std::string_view text, bool references) {
    auto special = [references](char ch) {
        return ch == '\r' || ch == '\n' || ch == '\0' || (references && (ch == '&' || ch == '<' || ch == '>'));
    };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    while (i < text.size()) {
        std::size_t at = i;
        while (at < text.size() && !special(text[at])) ++at;
        out.append(text.data() + i, at - i);
        i = at;
        if (i == text.size()) break;
        if (text[i] != '\r' && text[i] != '\n') {
            out += block_escape(text[i++]);
            continue;
        }
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        if (i < text.size()) out.push_back('\n');
    }
}

}  // namespace

std::vector<Cue> read_cue_blocks(std::string_view text, const CueBlockRules& rules) {
    std::vector<Cue> out;
    platform::reserve_large(out, count_timed_blocks(text));
    CueBlockReader reader(rules, out);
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

void write_cue_blocks(std::string& out, std::span<const Cue* const> cues, std::string_view mode,
                      const CueBlockRules& rules) {
    const ClockStyle clock{2, rules.fraction_separator, 3};
    out += rules.header;
    std::string text;
    std::uint64_t k = 0;
    for (const Cue* c : cues) {
        if (rules.numbered) {
            append_num(out, ++k, 1);
            out.push_back('\n');
        }
        append_clock(out, c->start_ms, clock);
        out += " --> ";
        append_clock(out, c->end_ms, clock);
        out.push_back('\n');
        text.clear();
        append_cue_text(text, *c, mode, false);
        append_block_text(out, text, rules.character_references);
        out += "\n\n";
    }
}

}  // namespace vk
