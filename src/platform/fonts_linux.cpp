#include "platform/fonts.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace vk::platform {

namespace {

// The system's configuration first, then the burn-in style's family mapped onto a Korean-capable one
// so that Hangul never needs a glyph fallback.
constexpr const char* kFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="same">
    <family>Malgun Gothic</family>
    <prefer>
      <family>Noto Sans CJK KR</family>
      <family>Noto Sans KR</family>
      <family>NanumGothic</family>
    </prefer>
  </alias>
</fontconfig>
)";

std::mutex g_conf_mutex;

}  // namespace

std::vector<std::pair<std::string, std::string>> subtitle_font_environment(const std::filesystem::path& config_dir) {
    std::filesystem::path conf = config_dir / "fonts.conf";
    std::lock_guard lk(g_conf_mutex);
    std::string current;
    {
        std::ifstream in(conf, std::ios::binary);
        if (in) current.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (current != kFontsConf) {
        std::error_code ec;
        std::filesystem::create_directories(config_dir, ec);
        std::filesystem::path tmp = conf;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << kFontsConf;
            if (!out.flush()) return {};
        }
        std::filesystem::rename(tmp, conf, ec);
        if (ec) return {};
    }
    return {{"FONTCONFIG_FILE", conf.string()}};
}

}  // namespace vk::platform
