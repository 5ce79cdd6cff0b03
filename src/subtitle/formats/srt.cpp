// SubRip: numbered blocks, a comma before the milliseconds, no markup escaped.
#include "subtitle/formats/cue_blocks.h"
#include "subtitle/formats/readers_writers.h"

namespace vk {

namespace {

constexpr CueBlockRules kSrt{
    .empty_line_ends_cue = false,
    .note_blocks = false,
    .character_references = false,
    .header = "",
    .numbered = true,
    .fraction_separator = ',',
};

}  // namespace

std::vector<Cue> read_srt(std::string_view text) { return read_cue_blocks(text, kSrt); }

void write_srt(std::string& out, std::span<const Cue* const> cues, std::string_view mode) {
    write_cue_blocks(out, cues, mode, kSrt);
}

}  // namespace vk
