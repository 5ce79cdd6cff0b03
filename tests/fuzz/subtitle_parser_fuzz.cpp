// libFuzzer target for the subtitle reader: any bytes, read as SRT, WebVTT and ASS (raw and after
// decoding), must give well-formed cue lists, and ASS and WebVTT cues must survive our writer and
// reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lib/text.h"
#include "subtitle/cue.h"
#include "subtitle/decode_text.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"

using namespace vk;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void check_list(const std::vector<Cue>& cues) {
    for (std::size_t k = 0; k < cues.size(); ++k) {
        const Cue& c = cues[k];
        require(c.id == k + 1);
        require(!c.text.empty() && trim(c.text).size() == c.text.size());
        require(c.text.find('\r') == std::string::npos);
        require(!c.translation);
        if (k > 0) {
            const Cue& p = cues[k - 1];
            require(p.start_ms < c.start_ms || (p.start_ms == c.start_ms && p.end_ms <= c.end_ms));
        }
    }
}

// Our output of the cues in the format reads back to the same cues.
void require_round_trip(std::vector<Cue> cues, const char* format) {
    sort_and_number_cues(cues);
    auto text = write_subtitles(cues, "source", format);
    require(text.ok());
    auto back = parse_subtitles(*text, format);
    require(back.ok());
    require(*back == cues);
}

// Our ASS output of parsed cues (times made writable: not negative, whole centiseconds) reads back
// to the same texts, and to the same speakers with only the stand-ins for commas.
void check_ass_round_trip(std::vector<Cue> cues) {
    for (auto& c : cues) {
        c.start_ms = c.start_ms <= 0 ? 0 : c.start_ms - c.start_ms % 10;
        c.end_ms = c.end_ms <= 0 ? 0 : c.end_ms - c.end_ms % 10;
        if (c.speaker) c.speaker = ass_speaker_field(*c.speaker);
    }
    require_round_trip(std::move(cues), "ass");
}

// Our WebVTT output of parsed WebVTT cues (times not negative) reads back to the same cues: "&", "<"
// and ">" come back from their references, a NUL as U+FFFD, and an empty line (left where markup
// filled a line) is written away. Braces are left out: WebVTT has no way to write "{x}" that a
// reader of override blocks keeps.
void check_vtt_round_trip(std::vector<Cue> cues) {
    for (auto& c : cues) {
        if (c.text.find('{') != std::string::npos) return;
        c.start_ms = std::max<std::int64_t>(c.start_ms, 0);
        c.end_ms = std::max<std::int64_t>(c.end_ms, 0);
        for (std::size_t at = c.text.find('\0'); at != std::string::npos; at = c.text.find('\0', at))
            c.text.replace(at, 1, "\uFFFD");
        for (std::size_t at = c.text.find("\n\n"); at != std::string::npos; at = c.text.find("\n\n", at))
            c.text.erase(at, 1);
    }
    require_round_trip(std::move(cues), "vtt");
}

void parse_all(std::string_view text) {
    for (const char* format : {"srt", "vtt", "ass"}) {
        auto cues = parse_subtitles(text, format);
        require(cues.ok());
        check_list(*cues);
        for (const char* out : {"srt", "vtt", "ass"}) require(write_subtitles(*cues, "bilingual", out).ok());
        if (format == std::string_view("ass")) check_ass_round_trip(std::move(*cues));
        else if (format == std::string_view("vtt")) check_vtt_round_trip(std::move(*cues));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)parse_time(bytes);
    parse_all(bytes);
    if (auto text = decode_text(bytes); text.ok()) parse_all(*text);
    return 0;
}
