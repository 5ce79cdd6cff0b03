#include "subtitle/writer.h"

#include <charconv>
#include <cstdint>

#include "lib/text.h"
#include "platform/system.h"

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

constexpr std::string_view kAssSourceOverride = "{\\fs40\\c&HCCCCCC&}";

enum class Mode { Source, Translation, Bilingual };
enum class Format { Srt, Vtt, Ass };

bool parse_mode(std::string_view m, Mode& out) {
    if (m == "source") out = Mode::Source;
    else if (m == "translation") out = Mode::Translation;
    else if (m == "bilingual") out = Mode::Bilingual;
    else return false;
    return true;
}

std::string_view trimmed_translation(const Cue& c) {
    return c.translation ? trim(*c.translation) : std::string_view();
}

// Appends the cue's text for the mode (`mode` already known to be one of the three in the fast
// path; any other value shows the text as stored).
void append_cue_text(std::string& out, const Cue& c, std::string_view mode, bool ass) {
    std::string_view tr = trimmed_translation(c);
    if (mode == "translation") {
        out += tr;
    } else if (mode == "bilingual" && !tr.empty()) {
        out += tr;
        out.push_back('\n');
        if (ass) out += kAssSourceOverride;
        out += c.text;
    } else {
        out += c.text;
    }
}

bool selected(const Cue& c, Mode mode) {
    switch (mode) {
        case Mode::Translation: return !trimmed_translation(c).empty();
        case Mode::Bilingual:
            if (!trimmed_translation(c).empty()) return true;
            return !trim(c.text).empty();
        default: return !trim(c.text).empty();
    }
}

void append_num(std::string& out, std::uint64_t v, int min_digits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < min_digits; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

// A clock time; zero or less is written as 0. `ass`: hours without padding and centiseconds.
void append_clock(std::string& out, std::int64_t t_ms, char frac_sep, bool ass) {
    std::uint64_t t = t_ms <= 0 ? 0 : static_cast<std::uint64_t>(t_ms);
    std::uint64_t ms = t % 1000;
    append_num(out, t / 3600000, ass ? 1 : 2);
    out.push_back(':');
    append_num(out, (t / 60000) % 60, 2);
    out.push_back(':');
    append_num(out, (t / 1000) % 60, 2);
    out.push_back(frac_sep);
    if (ass) append_num(out, ms / 10, 2);
    else append_num(out, ms, 3);
}

// Text of an ASS Dialogue line: every line break becomes "\N". A carriage return (alone or before a
// line feed) would end the Dialogue line when the file is read, so it counts as a line break too.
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

// What a character of the text becomes in an SRT or WebVTT block, when it is not written as it is.
// NUL, at which FFmpeg stops reading the file, becomes U+FFFD (WebVTT's own rule for it). In WebVTT
// "&", "<" and ">" are written as the character references that a reader decodes back to them, so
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

// Text of an SRT or WebVTT block. A blank line ends a block in both formats, so every run of line
// breaks (line feeds and carriage returns) becomes one line feed, and none opens or closes the text.
void append_block_text(std::string& out, std::string_view text, bool vtt) {
    auto special = [vtt](char ch) {
        return ch == '\r' || ch == '\n' || ch == '\0' || (vtt && (ch == '&' || ch == '<' || ch == '>'));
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

std::string cue_text(const Cue& cue, std::string_view mode, bool ass) {
    std::string out;
    append_cue_text(out, cue, mode, ass);
    return out;
}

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

Result<std::string> write_subtitles(const std::vector<Cue>& cues, std::string_view mode, std::string_view format) {
    Mode m;
    if (!parse_mode(mode, m)) return err("지원하지 않는 내보내기 내용: " + std::string(mode));
    std::vector<const Cue*> chosen;
    chosen.reserve(cues.size());
    std::size_t text_bytes = 0;
    for (const auto& c : cues) {
        if (!selected(c, m)) continue;
        chosen.push_back(&c);
        text_bytes += c.text.size() + (c.translation ? c.translation->size() : 0);
    }
    Format f;
    if (format == "srt") f = Format::Srt;
    else if (format == "vtt") f = Format::Vtt;
    else if (format == "ass") f = Format::Ass;
    else return err("지원하지 않는 내보내기 형식: " + std::string(format));

    std::string out, text;
    platform::reserve_large(out, text_bytes + chosen.size() * 64 + ASS_HEADER.size());
    switch (f) {
        case Format::Srt: {
            std::uint64_t k = 0;
            for (const Cue* c : chosen) {
                append_num(out, ++k, 1);
                out.push_back('\n');
                append_clock(out, c->start_ms, ',', false);
                out += " --> ";
                append_clock(out, c->end_ms, ',', false);
                out.push_back('\n');
                text.clear();
                append_cue_text(text, *c, mode, false);
                append_block_text(out, text, false);
                out += "\n\n";
            }
            break;
        }
        case Format::Vtt:
            out += "WEBVTT\n\n";
            for (const Cue* c : chosen) {
                append_clock(out, c->start_ms, '.', false);
                out += " --> ";
                append_clock(out, c->end_ms, '.', false);
                out.push_back('\n');
                text.clear();
                append_cue_text(text, *c, mode, false);
                append_block_text(out, text, true);
                out += "\n\n";
            }
            break;
        case Format::Ass: {
            out += ASS_HEADER;
            for (const Cue* c : chosen) {
                out += "Dialogue: 0,";
                append_clock(out, c->start_ms, '.', true);
                out.push_back(',');
                append_clock(out, c->end_ms, '.', true);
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
            break;
        }
    }
    return out;
}

}  // namespace vk
