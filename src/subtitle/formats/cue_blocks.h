#pragma once
// The reader and the writer that SRT and WebVTT share: both keep one cue per block of lines, cut at
// empty lines, whose timing line holds "-->". Each format gives its own rules.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"

namespace vk {

struct CueBlockRules {
    // Reading. Without it a block without an arrow continues the open cue's text (SRT files that put
    // an empty line between the lines of one cue), and an empty line ends a cue only when a timed
    // block follows.
    bool empty_line_ends_cue;
    bool note_blocks;           // a block whose first line begins with "NOTE" is a comment
    bool character_references;  // "&amp;", "&lt;", "&gt;" … stand for characters; "&", "<", ">" are written so
    // Writing.
    std::string_view header;    // before the first cue
    bool numbered;              // a line with the cue's number (from 1) before its timing line
    char fraction_separator;    // before the clock's milliseconds
};

// The cues of a text with LF line ends, in file order.
std::vector<Cue> read_cue_blocks(std::string_view text, const CueBlockRules& rules);

// Appends the header and a block per cue: its timing line, its text for the mode, an empty line.
void write_cue_blocks(std::string& out, std::span<const Cue* const> cues, std::string_view mode,
                      const CueBlockRules& rules);

}  // namespace vk
