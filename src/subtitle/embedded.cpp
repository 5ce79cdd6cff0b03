/*
 * Takes a text subtitle stream out of a video by running FFmpeg, either as parsed cues or as a
 * file on disk. Both public routes check the paths, load the settings, probe the video and let
 * text_stream approve the stream before FFmpeg is started for it. The cue route then reads
 * FFmpeg's standard output, decodes it and parses it; the file route lets FFmpeg write the target
 * itself.
 */
#include "subtitle/embedded.h"

#include "ffmpeg/tools.h"
#include "lib/paths.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/decode_text.h"
#include "subtitle/parser.h"
#include "video/probe.h"

namespace vk {

namespace {

// The first subtitle stream with that index; a stream of another kind with that index does not count.
Result<const StreamInfo*> text_stream(const VideoInfo& info, std::uint32_t stream_index) {
    for (const auto& s : info.streams) {
        if (s.index != stream_index || s.kind != "subtitle") continue;
        if (!s.text_based) return err("이미지 기반 자막(" + s.codec + ")은 지원하지 않습니다.");
        // The pointer leads into the caller's info, which has to outlive it.
        return &s;
    }
    return err("해당 자막 트랙을 찾을 수 없습니다.");
}

}  // namespace

Result<std::string> extract_stream(const std::filesystem::path& video, std::uint32_t stream_index,
                                   std::string_view format, const Settings& settings) {
    std::string fmt(format);
    // One name serves as both encoder and muxer, so it must be valid as each, as srt and ass are.
    // The muxer has to be named because output to "-" has no extension to infer it from. The map
    // "0:2" means stream 2 of the first input counted over all kinds, not the third subtitle
    // track.
    auto out = run_hidden(resolve_tool("ffmpeg", settings.ffmpeg_path),
                          {"-v", "error", "-nostdin", "-i", video.native(), "-map", "0:" + std::to_string(stream_index),
                           "-c:s", fmt, "-f", fmt, "-"});
    if (!out) return std::move(out).take_error();
    if (!out->status.success()) return err("ffmpeg 자막 추출 실패: " + trimmed_stderr(out->err));
    return decode_text(out->out);
}

Status dump_stream(const std::filesystem::path& video, std::uint32_t stream_index, std::string_view encoder,
                   const std::filesystem::path& out_path, const Settings& settings) {
    // No muxer is given, so FFmpeg infers it from the extension of out_path, which therefore has
    // to fit the encoder. With -nostdin nobody can answer an overwrite question, so -y settles it:
    // an existing file is replaced.
    auto out = run_hidden(resolve_tool("ffmpeg", settings.ffmpeg_path),
                          {"-v", "error", "-nostdin", "-y", "-i", video.native(), "-map",
                           "0:" + std::to_string(stream_index), "-c:s", std::string(encoder), out_path.native()});
    if (!out) return std::move(out).take_error();
    if (!out->status.success()) return err("ffmpeg 자막 내보내기 실패: " + trimmed_stderr(out->err));
    return {};
}

Result<std::vector<Cue>> extract_subtitle_cues(std::string_view video_path, std::uint32_t stream_index) {
    auto video = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    Settings settings = load_settings();
    auto info = probe_media(*video, settings);
    if (!info) return std::move(info).take_error();
    auto stream = text_stream(*info, stream_index);
    if (!stream) return std::move(stream).take_error();
    // ASS and SSA streams stay in ASS form; FFmpeg converts other text codecs to SRT. The same
    // string then selects the parser, so the two cannot disagree.
    std::string format = ((*stream)->codec == "ass" || (*stream)->codec == "ssa") ? "ass" : "srt";
    auto text = extract_stream(*video, stream_index, format, settings);
    if (!text) return std::move(text).take_error();
    auto cues = parse_subtitles(*text, format);
    if (!cues) return std::move(cues).take_error();
    if (cues->empty()) return err("추출된 자막이 비어 있습니다.");
    return cues;
}

Status dump_subtitle_file(std::string_view video_path, std::uint32_t stream_index, std::string_view out_path) {
    auto video = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    std::filesystem::path out{std::string(out_path)};
    std::string ext = to_lower(file_extension(out));
    // The extension and the encoder name differ for vtt, which needs webvtt. Other extensions, ssa
    // among them, leave the encoder empty and are refused before the video is probed.
    std::string encoder = ext == "srt" ? "srt" : ext == "ass" ? "ass" : ext == "vtt" ? "webvtt" : "";
    if (!platform::is_absolute_path(out_path) || encoder.empty())
        return err("내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).");
    Settings settings = load_settings();
    auto info = probe_media(*video, settings);
    if (!info) return std::move(info).take_error();
    auto stream = text_stream(*info, stream_index);
    if (!stream) return std::move(stream).take_error();
    return dump_stream(*video, stream_index, encoder, out, settings);
}

}  // namespace vk
