#include "platform/fonts.h"

#include <cstdlib>
#include <span>
#include <string>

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

// The Windows families' requests, each the family asked for and then the families that may answer it:
constexpr std::string_view kSegoe[] = {"Segoe UI", "Malgun Gothic", "Noto Sans CJK KR", "Noto Sans CJK JP"};
constexpr std::string_view kCascadia[] = {"Cascadia Mono", "Consolas", "D2Coding", "Malgun Gothic",
                                          "Noto Sans Mono CJK KR", "Noto Sans Mono CJK JP"};
constexpr std::string_view kConsolas[] = {"Consolas", "D2Coding", "Malgun Gothic", "Noto Sans Mono CJK KR",
                                          "Noto Sans Mono CJK JP"};
constexpr std::span<const std::string_view> kPageRequests[] = {kSegoe, kCascadia, kConsolas};
// The families requested alone:
constexpr std::string_view kPageFamiliesAlone[] = {"Cantarell", "Malgun Gothic", "Noto Sans CJK KR", "Noto Sans CJK JP",
                                                  "D2Coding", "Noto Sans Mono CJK KR", "Noto Sans Mono CJK JP"};

// One rule: a request whose first family is `families[0]` names `families` and nothing else.
void add_page_request(std::string& conf, std::span<const std::string_view> families) {
    conf += "  <match target=\"pattern\">\n    <test qual=\"first\" name=\"family\"><string>";
    conf += families.front();
    conf += "</string></test>\n    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\">";
    for (std::string_view f : families) {
        conf += "<string>";
        conf += f;
        conf += "</string>";
    }
    conf += "</edit>\n  </match>\n";
}

std::string page_fonts_conf() {
    std::string conf =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
    for (auto families : kPageRequests) add_page_request(conf, families);
    for (const std::string_view& family : kPageFamiliesAlone) add_page_request(conf, {&family, 1});
    conf += "</fontconfig>\n";
    return conf;
}

}  // namespace

std::string_view subtitle_font_config() { return kFontsConf; }

std::optional<std::string_view> page_font_config() {
    // A configuration the user chose stays theirs.
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        if (const char* v = std::getenv(name); v && *v) return std::nullopt;
    }
    static const std::string conf = page_fonts_conf();
    return conf;
}

std::vector<std::pair<std::string, std::string>> font_config_environment(const std::filesystem::path& file) {
    return {{"FONTCONFIG_FILE", file.string()}};
}

}  // namespace vk::platform
