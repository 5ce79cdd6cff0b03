// The page's font configuration, read by the real fontconfig over the faces installed here.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/fonts.h"
#include "support/runtime_fixtures.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

using ConfigPtr = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;
using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

ConfigPtr load(const fs::path& file) {
    ConfigPtr config(FcConfigCreate(), &FcConfigDestroy);
    if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config.get()))
        return {nullptr, &FcConfigDestroy};
    return config;
}

std::string family_of(FcPattern* pattern, int i = 0) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, i, &name) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(name);
}

// The face a request for `family` ends at, and whether that face's family is bound to the request
// strongly (not merely a default fallback): the web view takes a face for a family of its list only then.
struct Lookup {
    std::string face;
    bool strong = false;
};

PatternPtr request(FcConfig* config, const std::string& family) {
    PatternPtr pattern(FcPatternCreate(), &FcPatternDestroy);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// How many families a request for `family` names once configured: the view tests each of them.
int families_in_request(FcConfig* config, const std::string& family) {
    PatternPtr pattern = request(config, family);
    int n = 0;
    while (!family_of(pattern.get(), n).empty()) ++n;
    return n;
}

Lookup look_up(FcConfig* config, const std::string& family) {
    PatternPtr pattern = request(config, family);
    FcResult result;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result), &FcPatternDestroy);
    Lookup out;
    if (!match) return out;
    out.face = family_of(match.get());
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type == FcTypeString && out.face == reinterpret_cast<const char*>(value.u.s)) {
            out.strong = binding != FcValueBindingWeak;
            break;
        }
    }
    return out;
}

TEST(PageFonts, WindowsFamiliesTakeTheNextInstalledFamilyOfTheirList) {
    auto text = platform::page_font_config();
    ASSERT_TRUE(text) << "a font configuration of the user's own is set";
    fs::path file = make_temp_dir() / "fonts.conf";
    write_file(file, *text);
    auto env = platform::font_config_environment(file);
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].first, "FONTCONFIG_FILE");
    EXPECT_EQ(env[0].second, file.string());
    ConfigPtr config = load(file);
    ASSERT_TRUE(config);
    ConfigPtr system = load("/etc/fonts/fonts.conf");
    ASSERT_TRUE(system);

    struct Case {
        const char* family;
        const char* face;
    } cases[] = {
        {"Segoe UI", "Noto Sans CJK KR"},
        {"Cascadia Mono", "D2Coding"},
        {"Consolas", "D2Coding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        Lookup page = look_up(config.get(), c.family);
        EXPECT_EQ(page.face, c.face);
        EXPECT_TRUE(page.strong);
        // Without the configuration the same request ends at a default the view would refuse.
        EXPECT_FALSE(look_up(system.get(), c.family).strong);
    }
    // Each family of the lists is requested with the few families that may answer it, and the view
    // takes (or refuses) the same face as it would with the system's long list of defaults.
    const auto taken = [](const Lookup& l) { return l.strong ? l.face : std::string(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_LE(families_in_request(config.get(), c.family), 6);
        EXPECT_GT(families_in_request(system.get(), c.family), 20);
    }
    for (const char* family : {"Malgun Gothic", "Noto Sans CJK KR", "Noto Sans CJK JP", "D2Coding", "Noto Sans Mono CJK KR",
                               "Noto Sans Mono CJK JP", "Cantarell"}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(families_in_request(config.get(), family), 1);
        EXPECT_GT(families_in_request(system.get(), family), 20);
        EXPECT_EQ(taken(look_up(config.get(), family)), taken(look_up(system.get(), family)));
    }
    EXPECT_EQ(look_up(config.get(), "Noto Sans CJK KR").face, "Noto Sans CJK KR");
    EXPECT_EQ(look_up(config.get(), "Malgun Gothic").strong, false);
    // Everything else stays as the system configures it.
    for (const char* family : {"DejaVu Sans", "sans-serif", "monospace"}) {
        SCOPED_TRACE(family);
        Lookup page = look_up(config.get(), family);
        Lookup plain = look_up(system.get(), family);
        EXPECT_EQ(page.face, plain.face);
        EXPECT_EQ(page.strong, plain.strong);
        EXPECT_EQ(families_in_request(config.get(), family), families_in_request(system.get(), family));
    }
}

TEST(PageFonts, NoneWhenTheUserChoseAConfiguration) {
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        SCOPED_TRACE(name);
        ScopedEnv chosen;
        chosen.set(name, "/home/someone/fonts");
        EXPECT_FALSE(platform::page_font_config());
    }
}

}  // namespace
}  // namespace vk::test
