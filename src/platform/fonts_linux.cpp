#include "platform/fonts.h"

#include <cstdlib>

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

// The page's font lists (ui/src/styles.css) start with Windows families. Each family the web view
// does not find costs it a full font match for every size and weight of text before it tries the
// next family of the list; and to tell a family it may take from a mere fallback, the view tests every
// family of the configured request, one font match each (some 45 microseconds apiece), where the
// system's configuration adds over a hundred defaults to every request. Here a request for a family
// of the lists names only the families it may be answered with, all bound strongly:
// - a Windows family, itself and the families that follow it in the lists, in their order: where one
//   of them is installed the view takes it at the first family, which is the face it would have
//   reached anyway; an installed Windows family still comes first;
// - any other family of the lists, and the toolkit's default interface family (which `system-ui`
//   names where the desktop sets no other), itself alone: the view takes or refuses the same face as
//   before after one test. Where that interface family is missing the view goes on to "Segoe UI" and
//   reaches the same face.
constexpr const char* kPageFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test qual="first" name="family"><string>Segoe UI</string></test>
    <edit name="family" mode="assign_replace" binding="strong">
      <string>Segoe UI</string><string>Malgun Gothic</string><string>Noto Sans CJK KR</string><string>Noto Sans CJK JP</string>
    </edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Cascadia Mono</string></test>
    <edit name="family" mode="assign_replace" binding="strong">
      <string>Cascadia Mono</string><string>Consolas</string><string>D2Coding</string><string>Malgun Gothic</string>
      <string>Noto Sans Mono CJK KR</string><string>Noto Sans Mono CJK JP</string>
    </edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Consolas</string></test>
    <edit name="family" mode="assign_replace" binding="strong">
      <string>Consolas</string><string>D2Coding</string><string>Malgun Gothic</string>
      <string>Noto Sans Mono CJK KR</string><string>Noto Sans Mono CJK JP</string>
    </edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Cantarell</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Cantarell</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Malgun Gothic</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Malgun Gothic</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Noto Sans CJK KR</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Noto Sans CJK KR</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Noto Sans CJK JP</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Noto Sans CJK JP</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>D2Coding</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>D2Coding</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Noto Sans Mono CJK KR</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Noto Sans Mono CJK KR</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>Noto Sans Mono CJK JP</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>Noto Sans Mono CJK JP</string></edit>
  </match>
</fontconfig>
)";

}  // namespace

std::string_view subtitle_font_config() { return kFontsConf; }

std::optional<std::string_view> page_font_config() {
    // A configuration the user chose stays theirs.
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        if (const char* v = std::getenv(name); v && *v) return std::nullopt;
    }
    return kPageFontsConf;
}

std::vector<std::pair<std::string, std::string>> font_config_environment(const std::filesystem::path& file) {
    return {{"FONTCONFIG_FILE", file.string()}};
}

}  // namespace vk::platform
