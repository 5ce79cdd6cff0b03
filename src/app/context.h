#pragma once
// The fixed description of the application that the window shell is built from: identity, the one
// window, the page's security policy and the page's files (generated from the web build).
#include <span>
#include <string_view>

#include "platform/result.h"
#include "shell/web_assets.h"

namespace vk {

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // the start page in the asset table
    std::string_view title;
    int width = 0, height = 0;          // initial inner size, logical pixels
    int min_width = 0, min_height = 0;  // minimum inner size
    bool decorations = false;
    bool resizable = true;
    bool file_drop = true;
};

struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowConfig window;
    // The configured policy; the shell completes media-src and connect-src with its own origins and
    // adds script-src with the hash sources when it serves a page.
    std::string_view policy;
    std::span<const web::Asset> assets;
    std::span<const web::HashSource> hashes;
};

// Builds the context; fails when the embedded page is incomplete.
Result<AppContext> application_context();

}  // namespace vk
