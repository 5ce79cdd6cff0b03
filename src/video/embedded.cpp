#include "video/embedded.h"

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "subtitle/decode_text.h"
#include "subtitle/formats.h"
#include "subtitle/parser.h"
#include "video/probe.h"

namespace vk {

namespace {

// The first subtitle stream with that index; a stream of another kind with that index does not count.
Result<const StreamInfo*> text_stream(const VideoInfo& info, std::uint32_t stream_index) {
    for (const auto& s : info.streams) {
        if (s.index != stream_index || s.kind != "subtitle") continue;
        if (!s.text_based) return err("이미지 기반 자막(" + s.codec + ")은 지원하지 않습니다.");
        return &s;
    }
    return err("해당 자막 트랙을 찾을 수 없습니다.");
}

// FFmpeg's texts for a failed write of the output, which it reports without failing its exit code.
bool reports_write_error(std::string_view stderr_bytes) {
    for (std::string_view mark : {"Error writing trailer", "Error closing file", "av_interleaved_write_frame()",
                                  "Error submitting a packet to the muxer", "Error muxing a packet"})
        if (stderr_bytes.find(mark) != std::string_view::npos) return true;
    return false;
}

}  // namespace

Result<std::string> extract_stream(const std::filesystem::path& video, std::uint32_t stream_index,
                                   std::string_view format, const Settings& settings) {
    std::string fmt(format);
    std::vector<std::string> args = {"-v", "error", "-nostdin"};
    for (auto& a : local_input_args(settings, video)) args.push_back(std::move(a));
    args.insert(args.end(), {"-map", "0:" + std::to_string(stream_index), "-c:s", fmt, "-f", fmt, "-"});
    auto out = run_hidden(resolve_tool("ffmpeg", settings.ffmpeg_path), args, {}, MAX_EXTRACTED_SUBTITLE_BYTES);
    if (!out) return std::move(out).take_error();
    if (out->too_large)
        return err("추출된 자막이 너무 큽니다: " + std::to_string(MAX_EXTRACTED_SUBTITLE_BYTES / (1024 * 1024)) +
                   " MB를 넘었습니다.");
    if (!out->status.success()) return err("ffmpeg 자막 추출 실패: " + trimmed_stderr(out->err));
    return decode_text(out->out);
}

Status dump_stream(const std::filesystem::path& video, std::uint32_t stream_index, std::string_view encoder,
                   const std::filesystem::path& out_path, const Settings& settings) {
    // FFmpeg writes a file of its own beside the target, which replaces the target only when it is
    // whole: on a full disk FFmpeg still exits with 0 and leaves a file that ends mid-cue. The muxer
    // has the encoder's name.
    auto part = create_part_file(out_path);
    if (!part) return err("파일 저장 실패 (" + path_text(out_path) + "): " + part.error());
    std::vector<std::string> args = {"-v", "error", "-nostdin", "-y"};
    for (auto& a : local_input_args(settings, video)) args.push_back(std::move(a));
    args.insert(args.end(), {"-map", "0:" + std::to_string(stream_index), "-c:s", std::string(encoder)});
    for (auto& a : output_to_passed_file(encoder)) args.push_back(std::move(a));
    auto out = run_hidden(resolve_tool("ffmpeg", settings.ffmpeg_path), args, {part->fd()});
    if (!out) return std::move(out).take_error();
    if (!out->status.success() || reports_write_error(out->err))
        return err("ffmpeg 자막 내보내기 실패: " + trimmed_stderr(out->err));
    return commit_file(*part, out_path);
}

Result<std::vector<Cue>> extract_subtitle_cues(std::string_view video_path, std::uint32_t stream_index) {
    auto video = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    Settings settings = load_settings();
    auto info = probe_media(*video, settings);
    if (!info) return std::move(info).take_error();
    auto stream = text_stream(*info, stream_index);
    if (!stream) return std::move(stream).take_error();
    const SubtitleFormat& format = extraction_format((*stream)->codec);
    auto text = extract_stream(*video, stream_index, format.ffmpeg_encoder, settings);
    if (!text) return std::move(text).take_error();
    auto cues = parse_subtitles(*text, format.extension);
    if (!cues) return std::move(cues).take_error();
    if (cues->empty()) return err("추출된 자막이 비어 있습니다.");
    return cues;
}

Status dump_subtitle_file(std::string_view video_path, std::uint32_t stream_index, std::string_view out_path) {
    auto video = check_input_file(video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    std::filesystem::path out{std::string(out_path)};
    std::string ext = to_lower(file_extension(out));
    const SubtitleFormat* format = written_subtitle_format(ext);
    // Nor may the target be the video itself under another name or through a link.
    if (!platform::is_absolute_path(out_path) || !format || same_file(out, *video))
        return err(bad_export_target_message());
    Settings settings = load_settings();
    auto info = probe_media(*video, settings);
    if (!info) return std::move(info).take_error();
    auto stream = text_stream(*info, stream_index);
    if (!stream) return std::move(stream).take_error();
    return dump_stream(*video, stream_index, format->ffmpeg_encoder, out, settings);
}

}  // namespace vk
