#pragma once
// Installing FFmpeg into ffmpeg/bin beside the executable from a verified archive.
#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

// The work of setup_ffmpeg: nothing when both programs are installed; otherwise download, verify
// and unpack the two programs. Progress on "setup-progress" under "setup-ffmpeg"; log source
// "ffmpeg". A second install while one runs is refused.
Status install_ffmpeg(const AppHandlePtr& app, Jobs& jobs);

}  // namespace vk
