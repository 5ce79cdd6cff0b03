// The web view's font configuration file: kept in the program's folder, replaced only when it differs,
// and left to the user when they chose one of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fonts.h"
#include "shell/gtk_webkit_shell.h"
#include "support/runtime_fixtures.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// The variable as use_page_fonts left it; none when unset or empty.
std::optional<std::string> configured_file() {
    const char* v = std::getenv("FONTCONFIG_FILE");
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

TEST(PageFonts, FileIsRewrittenWhenItDiffersAndLeftAloneWhenTheUserChoseAConfiguration) {
    fs::path dir = make_temp_dir();
    fs::path conf = dir / "webview" / "fonts.conf";
    const std::string page(*platform::page_font_config());
    {
        ScopedEnv unset;  // brings the variable back as it was
        unset.set("FONTCONFIG_FILE", "");
        shell::use_page_fonts(dir / "webview");  // the folder is made
        EXPECT_EQ(configured_file(), conf.string());
        EXPECT_EQ(read_file(conf), page);
    }
    {
        ScopedEnv unset;
        unset.set("FONTCONFIG_FILE", "");
        write_file(conf, "<fontconfig/>");
        shell::use_page_fonts(dir / "webview");
        EXPECT_EQ(configured_file(), conf.string());
        EXPECT_EQ(read_file(conf), page);
    }
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"}) {
        SCOPED_TRACE(name);
        ScopedEnv chosen;
        chosen.set(name, (dir / "mine").string());
        shell::use_page_fonts(dir / "other");
        EXPECT_FALSE(fs::exists(dir / "other"));
        if (std::string(name) == "FONTCONFIG_FILE") {
            EXPECT_EQ(configured_file(), (dir / "mine").string());
        }
    }
}

TEST(PageFonts, NothingWhenTheFileCannotBeWritten) {
    fs::path dir = make_temp_dir();
    write_file(dir / "webview", "a file where the folder should be");
    ScopedEnv unset;
    unset.set("FONTCONFIG_FILE", "");
    shell::use_page_fonts(dir / "webview");
    EXPECT_EQ(configured_file(), std::nullopt);
}

// Another account that may write into the folder plants a link at the name the file's replacement
// once had: the user's own file it points at is never written through.
TEST(PageFonts, APlantedLinkAtTheOldTemporaryNameIsNeverWrittenThrough) {
    fs::path dir = make_temp_dir();
    const std::string page(*platform::page_font_config());
    fs::path victim = dir / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(dir / "webview");
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "webview" / "fonts.conf.tmp").c_str()), 0);
    ScopedEnv unset;
    unset.set("FONTCONFIG_FILE", "");
    shell::use_page_fonts(dir / "webview");
    EXPECT_EQ(configured_file(), (dir / "webview" / "fonts.conf").string());
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(read_file(dir / "webview" / "fonts.conf"), page);
    EXPECT_TRUE(fs::is_symlink(dir / "webview" / "fonts.conf.tmp"));
}

}  // namespace
}  // namespace vk::test
