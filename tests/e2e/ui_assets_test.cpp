// The application context with the page files embedded from the real web build.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/context.h"

namespace vk {
namespace {

// Pins the built-in identity, window geometry and policy as exact values, so a version bump or a
// changed window size has to be made here too.
TEST(AppContext, DescribesTheAppAndItsOneWindow) {
    auto c = application_context();
    // Fatal on failure, because the checks below read through the result.
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->product_name, "Velkora");
    EXPECT_EQ(c->version, "0.13.2");
    EXPECT_EQ(c->identifier, "com.velkora.app");
    EXPECT_EQ(c->window.label, "main");
    EXPECT_EQ(c->window.title, "벨코라 Velkora");
    EXPECT_EQ(c->window.page, "index.html");
    EXPECT_EQ(std::pair(c->window.width, c->window.height), std::pair(1280, 800));
    EXPECT_EQ(std::pair(c->window.min_width, c->window.min_height), std::pair(960, 600));
    EXPECT_FALSE(c->window.decorations);
    // Compared as one exact string, so even reordering directives fails.
    EXPECT_EQ(c->policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; connect-src");
}

// Unpacks each embedded file, sorts it by path into page, script or style sheet, then checks the
// page's markup and the policy hashes against those unpacked bytes.
TEST(AppContext, EmbedsThePageScriptAndStyleSheetWithTheHashesOfItsScripts) {
    auto c = application_context();
    ASSERT_TRUE(c.ok());
    // With exactly three files and unknown paths rejected below, a duplicate kind leaves another
    // kind's variable empty, and a later check fails on it.
    ASSERT_EQ(c->assets.size(), 3u);
    std::string page, script_path, style_path, script;
    for (const auto& a : c->assets) {
        auto bytes = web::brotli_decompress(a.stored);
        ASSERT_TRUE(bytes.ok()) << a.path;
        std::string path(a.path);
        if (path == "/index.html") page = *bytes;
        else if (std::regex_match(path, std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.js"))) script_path = path, script = *bytes;
        else if (std::regex_match(path, std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.css"))) style_path = path;
        else ADD_FAILURE() << "unexpected file " << path;
    }
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<html lang=\"ko\">"), std::string::npos);
    EXPECT_NE(page.find("<title>벨코라 Velkora</title>"), std::string::npos);
    // The style sheet, which the first screen waits for, is asked for before the script.
    auto script_at = page.find("<script type=\"module\" crossorigin src=\"" + script_path + "\"></script>");
    auto style_at = page.find("<link rel=\"stylesheet\" crossorigin href=\"" + style_path + "\">");
    // Both must be found before the order is compared: npos is the largest value, so a missing
    // script tag would pass as coming after the style sheet.
    ASSERT_NE(script_at, std::string::npos);
    ASSERT_NE(style_at, std::string::npos);
    EXPECT_LT(style_at, script_at) << "the page asks for its script before its style sheet";
    // The first screen stands in the page, inert until the script replaces it with the live one.
    EXPECT_NE(page.find("<div id=\"root\"><div class=\"shell\" inert=\"\">"), std::string::npos);
    EXPECT_NE(page.find("<h1>자막 추출</h1>"), std::string::npos);

    // The theme's script in the head and the one that swaps in the dark first screen.
    auto inline_scripts = web::inline_scripts(page);
    ASSERT_EQ(inline_scripts.size(), 2u);
    // Two inline scripts plus the external one.
    ASSERT_EQ(c->hashes.size(), 3u);
    std::vector<std::string> inline_hashes;
    for (const auto& h : c->hashes) {
        EXPECT_EQ(h.kind, web::HashKind::Script);
        // A quoted 'sha256-…' source: 2 quotes, 7 characters of prefix and 44 of base64 for 32
        // bytes make 53.
        EXPECT_EQ(h.source.size(), 53u);
        // An empty scope marks the external script's hash, which is tied to no page; inline hashes
        // carry their page's path.
        if (h.scope.empty()) EXPECT_EQ(h.source, web::sha256_source(script));
        else {
            EXPECT_EQ(h.scope, "/index.html");
            inline_hashes.emplace_back(h.source);
        }
    }
    // The comparison is ordered, so the table must list inline hashes in the order the scripts
    // stand in the page.
    EXPECT_EQ(inline_hashes, (std::vector<std::string>{web::sha256_source(inline_scripts[0]),
                                                       web::sha256_source(inline_scripts[1])}));
    // The root and the extensionless name both resolve to the page, while a full path finds its
    // own file.
    EXPECT_EQ(web::find_asset(c->assets, "/")->path, "/index.html");
    EXPECT_EQ(web::find_asset(c->assets, "/index")->path, "/index.html");
    EXPECT_EQ(web::find_asset(c->assets, style_path)->path, style_path);
}

}  // namespace
}  // namespace vk
