#include "app/context.h"

#include <cstdlib>

#include "lib/version.h"

namespace vk {

namespace generated {
// Written at build time from the web UI's build output (src/app/embed_ui.cpp).
extern const web::Asset UI_ASSETS[];
extern const std::size_t UI_ASSET_COUNT;
extern const web::HashSource UI_HASHES[];
extern const std::size_t UI_HASH_COUNT;
}  // namespace generated

Result<AppContext> application_context() {
    // Lets the tests see how the program ends when the context cannot be built.
    if (const char* v = std::getenv("VELKORA_TEST_FAIL_CONTEXT"); v && *v)
        return err("the context construction was made to fail for a test");

    AppContext c;
    c.product_name = "Velkora";
    c.version = APP_VERSION;
    c.identifier = "com.velkora.app";
    c.window = WindowConfig{"main", "index.html", "벨코라 Velkora", 1280, 800, 960, 600, false, true, true};
    c.policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; connect-src";
    c.assets = {generated::UI_ASSETS, generated::UI_ASSET_COUNT};
    c.hashes = {generated::UI_HASHES, generated::UI_HASH_COUNT};

    bool has_page = false;
    for (const auto& a : c.assets)
        if (a.path == "/index.html") has_page = true;
    if (!has_page) return err("the embedded web UI has no /index.html");
    return c;
}

}  // namespace vk
