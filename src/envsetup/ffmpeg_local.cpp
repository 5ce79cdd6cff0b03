/*
 * Locates the program's own FFmpeg folder and counts it as installed only when ffmpeg and ffprobe
 * are both there.
 */
#include "envsetup/ffmpeg_local.h"

#include "lib/file_io.h"
#include "platform/system.h"

namespace vk {

std::filesystem::path local_ffmpeg_dir() { return exe_dir() / "ffmpeg" / "bin"; }

bool has_local_ffmpeg(const std::filesystem::path& folder) {
    return exists_as_file(folder / platform::program_file_name("ffmpeg")) &&
           exists_as_file(folder / platform::program_file_name("ffprobe"));
}

}  // namespace vk
