/*
 * Turns a cue list into one file text. The mode name is parsed first, then the cues with nothing
 * to show in that mode are dropped, and pointers to the rest go to the writer of the format's row.
 * The pointers refer into the caller's vector, so nothing is copied before the writer appends to
 * the output.
 */
#include "subtitle/writer.h"

#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/formats.h"
#include "subtitle/formats/text_parts.h"

namespace vk {

namespace {

enum class Mode { Source, Translation, Bilingual };

// Room beyond the cues' own text: each cue's times and separators, and a header.
constexpr std::size_t kRoomPerCue = 64;
constexpr std::size_t kHeaderRoom = 1024;

bool parse_mode(std::string_view m, Mode& out) {
    if (m == "source") out = Mode::Source;
    else if (m == "translation") out = Mode::Translation;
    else if (m == "bilingual") out = Mode::Bilingual;
    else return false;
    return true;
}

// In bilingual mode one non-blank side is enough: a cue with no translation still counts through
// its text, and the other way round.
bool selected(const Cue& c, Mode mode) {
    switch (mode) {
        case Mode::Translation: return !trimmed_translation(c).empty();
        case Mode::Bilingual:
            if (!trimmed_translation(c).empty()) return true;
            return !trim(c.text).empty();
        default: return !trim(c.text).empty();
    }
}

}  // namespace

std::string cue_text(const Cue& cue, std::string_view mode, bool ass) {
    std::string out;
    append_cue_text(out, cue, mode, ass);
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
        // Both texts are counted whatever the mode, so a single-language export reserves more than
        // it needs; the sum is a reservation, not a limit.
        text_bytes += c.text.size() + (c.translation ? c.translation->size() : 0);
    }
    const SubtitleFormat* f = written_subtitle_format(format);
    if (!f) return err("지원하지 않는 내보내기 형식: " + std::string(format));

    std::string out;
    platform::reserve_large(out, text_bytes + chosen.size() * kRoomPerCue + kHeaderRoom);
    f->write(out, chosen, mode);
    return out;
}

}  // namespace vk
