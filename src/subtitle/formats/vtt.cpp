// WebVTT: a "WEBVTT" header, blocks without numbers, a point before the milliseconds, NOTE comments
// and character references.
#include "subtitle/formats/cue_blocks.h"
#include "subtitle/formats/readers_writers.h"

namespace vk {

namespace {

constexpr CueBlockRules kVtt{
    .empty_line_ends_cue = true,
    .note_blocks = true,
    .character_references = true,
    .header = "WEBVTT\n\n",
    .numbered = false,
    .fraction_separator = '.',
};

}  // namespace

std::vector<Cue> read_vtt(std::string_view text) { return read_cue_blocks(text, kVtt); }

void write_vtt(std::string& out, std::span<const Cue* const> cues, std::string_view mode) {
    write_cue_blocks(out, cues, mode, kVtt);
}

}  // namespace vk
