#pragma once
// Each subtitle format's reader and writer, defined together in the format's own file; the table of
// formats names them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"

namespace vk {

std::vector<Cue> read_srt(std::string_view text);
void write_srt(std::string& out, std::span<const Cue* const> cues, std::string_view mode);

std::vector<Cue> read_vtt(std::string_view text);
void write_vtt(std::string& out, std::span<const Cue* const> cues, std::string_view mode);

// ASS; files named .ssa are read by it too.
std::vector<Cue> read_ass(std::string_view text);
void write_ass(std::string& out, std::span<const Cue* const> cues, std::string_view mode);

}  // namespace vk
