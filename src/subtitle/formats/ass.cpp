// Advanced SubStation Alpha: Dialogue lines under "[Events]", their columns named by the Format line,
// override blocks in braces. The file is written with a fixed header and one style.
#include <optional>

#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/formats/readers_writers.h"
#include "subtitle/formats/text_parts.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"

namespace vk {

const std::string_view ASS_HEADER =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Malgun Gothic,56,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,0,0,0,0,100,100,0,0,1,2,1,2,20,"
    "20,40,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// Override blocks: one flag, braces are not nested. The text of a vector drawing (between an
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

std::size_t count_dialogue_lines(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("Dialogue:"); at != npos; at = text.find("Dialogue:", at + 9)) ++n;
    return n;
}

// Text of a Dialogue line: every line break becomes "\N". A carriage return (alone or before a line
// feed) would end the Dialogue line when the file is read, so it counts as a line break too.
void append_ass_text(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch != '\r' && ch != '\n') continue;
        out.append(text.data() + run, i - run);
        out += "\\N";
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

std::string ass_speaker_field(std::string_view speaker) {
    std::string out;
    out.reserve(speaker.size());
    for (std::size_t i = 0; i < speaker.size(); ++i) {
        char ch = speaker[i];
        if (ch == ',') {
            out += "\xEF\xBC\x8C";  // U+FF0C FULLWIDTH COMMA
        } else if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && i + 1 < speaker.size() && speaker[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::vector<Cue> read_ass(std::string_view text) {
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

void write_ass(std::string& out, std::span<const Cue* const> cues, std::string_view mode) {
    const ClockStyle clock{1, '.', 2};
    out += ASS_HEADER;
    std::string text;
    for (const Cue* c : cues) {
        out += "Dialogue: 0,";
        append_clock(out, c->start_ms, clock);
        out.push_back(',');
        append_clock(out, c->end_ms, clock);
        out += ",Default,";
        if (c->speaker) {
            const std::string& s = *c->speaker;
            if (s.find_first_of(",\r\n") == std::string::npos) out += s;
            else out += ass_speaker_field(s);
        }
        out += ",0,0,0,,";
        text.clear();
        append_cue_text(text, *c, mode, true);
        append_ass_text(out, text);
        out.push_back('\n');
    }
}

}  // namespace vk
