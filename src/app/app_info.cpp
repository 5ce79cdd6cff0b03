#include "app/app_info.h"

#include "envsetup/ffmpeg_local.h"
#include "ffmpeg/tools.h"
#include "lib/version.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/text.h"

namespace vk {

std::optional<std::string> tool_version(std::string_view tool, const Settings& settings) {
    const auto& setting = tool == "ffmpeg" ? settings.ffmpeg_path : settings.ffprobe_path;
    auto out = run_hidden(resolve_tool(tool, setting), {"-version"});
    if (!out || !out->status.success()) return std::nullopt;
    return first_line(utf8_lossy(out->out));
}

std::string app_info_json() {
    Settings s = load_settings();
    std::string data = path_text(data_dir());
    auto ffmpeg = tool_version("ffmpeg", s);
    auto ffprobe = tool_version("ffprobe", s);
    // On this platform FFmpeg normally comes from the system's packages: both programs on the
    // search path count as installed, so the page only starts its own install when none exists.
    bool local = has_local_ffmpeg(local_ffmpeg_dir()) ||
                 (platform::found_on_search_path("ffmpeg") && platform::found_on_search_path("ffprobe"));
    bool override_set = s.ffmpeg_path && !s.ffmpeg_path->empty();
    OJson j = OJson::object();
    j["version"] = APP_VERSION;
    j["data_dir"] = data;
    j["ffmpeg"] = ffmpeg ? OJson(*ffmpeg) : OJson(nullptr);
    j["ffprobe"] = ffprobe ? OJson(*ffprobe) : OJson(nullptr);
    j["ffmpeg_local"] = local;
    j["ffmpeg_override"] = override_set;
    return to_json_text(j);
}

}  // namespace vk
