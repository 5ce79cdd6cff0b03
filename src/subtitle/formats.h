#pragma once
// The subtitle file formats, one row each. A row decides everything about its format: the files of
// its extension that import reads and how, whether and how export writes it, the FFmpeg encoder that
// saves a video's subtitle stream in it, and which of a video's streams are extracted in it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"

namespace vk {

// The cues of a text with LF line ends, in file order.
using SubtitleReader = std::vector<Cue> (*)(std::string_view text);
// Appends the file text of the chosen cues, each with its text for the content mode ("source",
// "translation" or "bilingual").
using SubtitleWriter = void (*)(std::string& out, std::span<const Cue* const> cues, std::string_view mode);

struct SubtitleFormat {
    std::string_view extension;       // lower case
    SubtitleReader read;
    SubtitleWriter write;             // null for a format that is only read
    std::string_view ffmpeg_encoder;  // FFmpeg's encoder and muxer of a written format; empty otherwise
    // FFmpeg's codec names of the video subtitle streams that are extracted in this format.
    std::span<const std::string_view> codecs;
};

// In the order import lists them.
extern const std::span<const SubtitleFormat> SUBTITLE_FORMATS;

// The extensions of every row, in table order: the files import accepts.
extern const std::vector<std::string> SUBTITLE_EXTENSIONS;

// The row of a lower-case extension; none for others.
const SubtitleFormat* subtitle_format(std::string_view extension);

// The row of a lower-case extension when the format is written; none for the others.
const SubtitleFormat* written_subtitle_format(std::string_view extension);

// The format a video's text subtitle stream of this codec is extracted in: the row that names the
// codec, else SRT, which FFmpeg makes from any text subtitle codec.
const SubtitleFormat& extraction_format(std::string_view codec);

// The refusal of an export or stream save whose target is not an absolute path with a written
// format's extension; it lists the written extensions in table order.
const std::string& bad_export_target_message();

}  // namespace vk
