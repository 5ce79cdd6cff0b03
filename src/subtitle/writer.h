#pragma once
// Subtitle file text from cues, by the writer of a written format's row, in three content modes.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

// The fixed start of every ASS file: script info, the one "Default" style, the events format line.
extern const std::string_view ASS_HEADER;

// The text a cue shows in a content mode ("source", "translation", "bilingual"): the translation
// (trimmed) for "translation"; for "bilingual" the trimmed translation, a line feed and the text,
// with a smaller grey override before the text in the ASS form; the text as stored otherwise.
std::string cue_text(const Cue& cue, std::string_view mode, bool ass);

// The Name field of an ASS Dialogue line for a speaker. The field cannot hold a comma (it would
// shift the columns) nor a line break (it would end the line): a comma is written as a full-width
// comma, a line break as a space. Other speakers are written unchanged.
std::string ass_speaker_field(std::string_view speaker);

// The file text for a cue list in a content mode and a format (the lower-case extension of a written
// format's row: "srt", "vtt", "ass"). Cues whose text for the mode is blank are left out. LF line
// ends, no byte-order mark. In SRT and WebVTT a NUL is written as U+FFFD, and WebVTT writes "&", "<"
// and ">" as "&amp;", "&lt;" and "&gt;".
// Errors: "지원하지 않는 내보내기 내용: {mode}", "지원하지 않는 내보내기 형식: {format}".
Result<std::string> write_subtitles(const std::vector<Cue>& cues, std::string_view mode, std::string_view format);

}  // namespace vk
