#pragma once
// The local video server: the page's video element reads local files from
// http://127.0.0.1:<port>/<token>/<percent-encoded path>. Only files admitted to the media scope
// (lib/media_scope.h) are served, with byte ranges; every other request gets 404.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/http_server.h"

namespace vk::shell {

// A parsed Range header against a file of a known size.
struct RangeRequest {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;  // inclusive
    std::uint64_t last = 0;   // inclusive
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" select one range; an absent, malformed or multi-range
// header selects the whole file; a range that starts past the end (or an empty suffix) cannot be
// satisfied.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// The answer for one request; the token is the per-run secret of the URL.
HttpResponse serve_media_request(const HttpRequest& req, std::string_view token);

// A route of the page's own beside the videos, at one exact path: its requests go to `handler`, and
// one that would send a body is let in only when `admit` answers 0 on its head (the status it gives
// otherwise turns it away; without `admit` none is let in). Every other request that would send a
// body is refused as before.
struct PageRoute {
    std::string path;
    std::function<int(const HttpRequest&)> admit;
    HttpHandler handler;
    std::size_t max_body_bytes = 0;
};

class MediaServer {
public:
    static Result<std::unique_ptr<MediaServer>> start(std::vector<PageRoute> routes = {});
    // "http://127.0.0.1:<port>", the origin the page's policy admits for media.
    std::string origin() const { return server_->origin(); }
    // The prefix of every media URL: origin + "/" + token + "/".
    std::string url_prefix() const { return origin() + "/" + token_ + "/"; }

private:
    MediaServer() = default;
    std::unique_ptr<LoopbackHttpServer> server_;
    std::string token_;
};

}  // namespace vk::shell
