/*
 * Checks the helpers that serve a built web page from a table of brotli-compressed files. The
 * lookup test builds a small Table, which compresses its files and lists them as assets, then asks
 * find_asset for request paths. The other tests call one helper each on literal input: the brotli
 * pair, content types, script hashes, inline script extraction and the page policy. In the
 * program's terms, inline_scripts yields text of the kind sha256_source hashes, and page_policy
 * takes such hash sources, but here each step is checked alone with made-up hashes.
 */
#include <string>
#include <vector>

#include "shell/web_assets.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

using web::Asset;

// stored is filled completely before the first asset is made, and reserve rules out a reallocation
// on the way, so no string moves once an asset has been built from it. Both loops walk the list in
// the same order, which lets i pair each path with its own compressed bytes.
struct Table {
    std::vector<std::string> stored;
    std::vector<Asset> assets;
    Table(std::initializer_list<std::pair<const char*, const char*>> files) {
        stored.reserve(files.size());
        for (const auto& f : files) stored.push_back(web::brotli_compress(f.second));
        std::size_t i = 0;
        for (const auto& f : files) assets.push_back({f.first, stored[i++]});
    }
};

TEST(WebAssets, RequestPathsResolveToTableEntriesOrTheStartPage) {
    Table t({{"/index.html", "<html>start</html>"},
             {"/assets/index-D5CwUUTM.css", "body{}"},
             {"/assets/index-B8Xu2dYD.js", "run()"},
             {"/docs.html", "docs"},
             {"/guide/index.html", "guide"},
             {"/a b.js", "spaced"}});
    // An unknown path gives the start page, not null. Otherwise a name may be matched with .html
    // added (/docs), as a folder's index.html (/guide), without a trailing slash, or after
    // percent-decoding: %61 is 'a', so /%61ssets finds /assets.
    struct Case {
        const char* request;
        const char* expected;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index", "/index.html"},
        {"/index.html", "/index.html"},
        {"/nowhere/at/all", "/index.html"},
        {"/assets/index-D5CwUUTM.css", "/assets/index-D5CwUUTM.css"},
        {"/assets/index-B8Xu2dYD.js/", "/assets/index-B8Xu2dYD.js"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/a%20b.js", "/a b.js"},
        {"/%61ssets/index-D5CwUUTM.css", "/assets/index-D5CwUUTM.css"},
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const Asset* a = web::find_asset(t.assets, c.request);
        ASSERT_NE(a, nullptr) << c.request;
        EXPECT_EQ(a->path, c.expected) << c.request;
    }
    // subspan(1) drops /index.html, the first entry. With no start page left to fall back on, the
    // lookup has to answer null.
    EXPECT_EQ(web::find_asset(std::span<const Asset>(t.assets).subspan(1), "/"), nullptr);
}

TEST(WebAssets, StoredFilesAreBrotliStreams) {
    std::string text;
    // The lines take 38890 bytes, so the compressed form must stay below 9722.
    for (int i = 0; i < 2000; ++i) text += "벨코라 line " + std::to_string(i) + "\n";
    std::string stored = web::brotli_compress(text);
    EXPECT_LT(stored.size(), text.size() / 4);
    auto back = web::brotli_decompress(stored);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, text);
    EXPECT_EQ(*web::brotli_decompress(web::brotli_compress("")), "");
    EXPECT_FALSE(web::brotli_decompress("not brotli at all").ok());
    // Half a stream must be an error, not a shortened text passed off as whole.
    EXPECT_FALSE(web::brotli_decompress(stored.substr(0, stored.size() / 2)).ok());
}

TEST(WebAssets, ContentTypesByKind) {
    EXPECT_EQ(web::content_type_for("/index.html"), "text/html");
    EXPECT_EQ(web::content_type_for("/assets/index-B8Xu2dYD.js"), "text/javascript");
    // The ending is matched without regard to case; a path with no ending gets the generic binary
    // type.
    EXPECT_EQ(web::content_type_for("/assets/index-D5CwUUTM.CSS"), "text/css");
    EXPECT_EQ(web::content_type_for("/blob"), "application/octet-stream");
}

TEST(WebAssets, HashSourcesAreSha256InStandardBase64) {
    // Known digests: SHA-256 of "" and of "abc".
    EXPECT_EQ(web::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(web::sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // A digest of 32 bytes is 44 base64 characters; with the 7 of "sha256-" and two quotes that
    // makes 53 for any input.
    EXPECT_EQ(web::sha256_source("x").size(), 53u);
}

TEST(WebAssets, InlineScriptsAreTakenExactlyBetweenTheirTags) {
    std::string html =
        "<!doctype html><html><head>\n"
        "    <script>\n      let a = 1;\n    </script>\n"
        "    <script type=\"module\" crossorigin src=\"/assets/index-B8Xu2dYD.js\"></script>\n"
        "    <SCRIPT data-x>b()</SCRIPT>\n"
        "    <script data-src=\"x\">c()</script>\n"
        "</head><body><div id=\"root\"></div></body></html>";
    // Three of the four scripts count: the one with src has no inline code, while data-src is a
    // different attribute and must not exclude its script. White space and line breaks stay,
    // because a browser hashes the exact text between the tags.
    auto scripts = web::inline_scripts(html);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "\n      let a = 1;\n    ");
    EXPECT_EQ(scripts[1], "b()");
    EXPECT_EQ(scripts[2], "c()");
}

TEST(WebAssets, PagePolicyCompletesDirectivesAndAddsScriptHashesOfThePage) {
    const std::string policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; connect-src";
    // An empty path applies to any page, a named one to that page alone. The style hash must stay
    // out of the result: a hash in style-src makes browsers ignore 'unsafe-inline'.
    std::vector<web::HashSource> hashes = {
        {"", web::HashKind::Script, "'sha256-AAA'"},
        {"/index.html", web::HashKind::Script, "'sha256-BBB'"},
        {"/other.html", web::HashKind::Script, "'sha256-CCC'"},
        {"", web::HashKind::Style, "'sha256-DDD'"},
    };
    // The empty addition adds no source, so the bare connect-src is completed with 'none'. The
    // policy has no script-src, so one is appended with 'self' and the matching hashes.
    std::vector<web::PolicyAddition> adds = {{"media-src", "http://127.0.0.1:4000"}, {"connect-src", ""}};
    EXPECT_EQ(web::page_policy(policy, adds, hashes, "/index.html"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "media-src 'self' http://127.0.0.1:4000; connect-src 'none'; "
              "script-src 'self' 'sha256-AAA' 'sha256-BBB'");
    // Once connect-src has a real source, 'none' must not appear, since it is valid only by
    // itself.
    std::vector<web::PolicyAddition> host = {{"connect-src", "http://127.0.0.1:5000"}};
    EXPECT_EQ(web::page_policy(policy, host, hashes, "/other.html"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; "
              "connect-src http://127.0.0.1:5000; script-src 'self' 'sha256-AAA' 'sha256-CCC'");
}

}  // namespace
}  // namespace vk::test
