/*
 * Holds the table of subtitle formats and answers lookups in it by extension or codec. The import
 * list, the export check and the refusal message are derived from the rows, so a changed row
 * changes them together.
 */
#include "subtitle/formats.h"

#include <algorithm>
#include <array>

#include "subtitle/formats/readers_writers.h"

namespace vk {

namespace {

constexpr std::string_view kAssCodecs[] = {"ass", "ssa"};

// The ssa row has no writer and no codecs: SSA files are read by the ASS reader, and SSA streams
// are claimed by the ass row.
constexpr std::array<SubtitleFormat, 4> kFormats = {{
    {"srt", read_srt, write_srt, "srt", {}},
    {"ass", read_ass, write_ass, "ass", kAssCodecs},
    {"ssa", read_ass, nullptr, "", {}},
    {"vtt", read_vtt, write_vtt, "webvtt", {}},
}};

}  // namespace

constinit const std::span<const SubtitleFormat> SUBTITLE_FORMATS = kFormats;

const std::vector<std::string> SUBTITLE_EXTENSIONS = [] {
    std::vector<std::string> out;
    for (const auto& f : SUBTITLE_FORMATS) out.emplace_back(f.extension);
    return out;
}();

const SubtitleFormat* subtitle_format(std::string_view extension) {
    for (const auto& f : SUBTITLE_FORMATS)
        if (f.extension == extension) return &f;
    return nullptr;
}

const SubtitleFormat* written_subtitle_format(std::string_view extension) {
    const SubtitleFormat* f = subtitle_format(extension);
    return f && f->write ? f : nullptr;
}

const SubtitleFormat& extraction_format(std::string_view codec) {
    for (const auto& f : SUBTITLE_FORMATS)
        if (std::ranges::find(f.codecs, codec) != f.codecs.end()) return f;
    // Relies on the srt row being in the table, since the lookup's result is dereferenced
    // unchecked. A codec such as subrip, which no row names, ends here.
    return *subtitle_format("srt");
}

const std::string& bad_export_target_message() {
    // Built once, on the first call; the present rows give "srt, ass, vtt".
    static const std::string text = [] {
        std::string list;
        for (const auto& f : SUBTITLE_FORMATS) {
            if (!f.write) continue;
            if (!list.empty()) list += ", ";
            list += f.extension;
        }
        return "내보내기 경로/형식이 올바르지 않습니다 (" + list + ").";
    }();
    return text;
}

}  // namespace vk
