/*
 * Serves local video files over the loopback HTTP server, beside routes of the page's own. A
 * request goes to the route whose path it names exactly; a GET or HEAD for any other path passes
 * the token check, percent decoding, link resolution, the scope check and the open, and a failure
 * at each of these gives the same 404. The Range header then picks the bytes, and the response
 * carries an open descriptor that write_response sends from and closes. Handlers run on the
 * connections' threads, possibly several at once; the token and the route list they share stay
 * unchanged after start.
 */
#include "shell/media_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "lib/media_scope.h"
#include "platform/random.h"
#include "shell/web_assets.h"

namespace vk::shell {

namespace {

// The whole text must be digits: a sign, a space, a trailing letter or a value past 64 bits gives
// none, so "12x" is not read as 12.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Looks at each byte even after a difference, so that the time taken does not tell how much of a
// guess was right; only a wrong length returns early.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string video_type(std::string_view path) {
    std::size_t dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Row {
        std::string_view ext, type;
    };
    static constexpr Row kTypes[] = {
        {"mp4", "video/mp4"},       {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
        {"webm", "video/webm"},     {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
        {"ts", "video/mp2t"},       {"m2ts", "video/mp2t"},      {"wmv", "video/x-ms-wmv"},
        {"flv", "video/x-flv"},
    };
    for (const auto& row : kTypes)
        if (row.ext == ext) return std::string(row.type);
    return "application/octet-stream";
}

HttpResponse not_found() { return http_text(404, "not found"); }

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
    RangeRequest whole;
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) return whole;
    std::string_view ranges = header.substr(kUnit.size());
    if (ranges.find(',') != std::string_view::npos) return whole;
    std::size_t dash = ranges.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
    RangeRequest r;
    r.kind = RangeRequest::Kind::Partial;
    if (a.empty()) {
        auto n = read_number(b);
        if (!n) return whole;
        // Also keeps size - 1 below from wrapping on an empty file.
        if (*n == 0 || size == 0) return {RangeRequest::Kind::Unsatisfiable};
        // A suffix longer than the file takes all of it: of 1000 bytes, "-200" gives 800 to 999
        // and "-5000" gives 0 to 999.
        r.first = *n >= size ? 0 : size - *n;
        r.last = size - 1;
        return r;
    }
    auto first = read_number(a);
    if (!first) return whole;
    std::optional<std::uint64_t> last;
    if (!b.empty()) {
        last = read_number(b);
        if (!last || *last < *first) return whole;
    }
    if (*first >= size) return {RangeRequest::Kind::Unsatisfiable};
    r.first = *first;
    // An end past the file is cut back: "900-5000" of 1000 bytes gives 900 to 999. The check above
    // has turned away an empty file, so size - 1 cannot wrap.
    r.last = last && *last < size - 1 ? *last : size - 1;
    return r;
}

HttpResponse serve_media_request(const HttpRequest& req, std::string_view token) {
    if (req.method != "GET" && req.method != "HEAD") {
        HttpResponse r = http_text(405, "method not allowed");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    std::string_view target = req.target;
    target = target.substr(0, target.find_first_of("?#"));
    if (target.size() < 2 || target[0] != '/') return not_found();
    target.remove_prefix(1);
    std::size_t slash = target.find('/');
    if (slash == std::string_view::npos || !same_secret(target.substr(0, slash), token)) return not_found();
    // The page encodes the path's own slashes, so "%2Fv%2Fa.mp4" follows the token's slash and
    // decodes to the absolute "/v/a.mp4".
    std::string path = web::percent_decode(target.substr(slash + 1));
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return not_found();
    std::error_code ec;
    // Links and dot-dot parts are resolved before the scope is asked, so that a link is judged by
    // the file it leads to.
    auto real = std::filesystem::canonical(path, ec);
    if (ec || !media_file_allowed(real)) return not_found();
    // The resolved name is opened without following a link that may have replaced it since, and
    // without waiting: a FIFO put in its place would hold the open until a writer came. Only a
    // regular file is served.
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return not_found();
    struct stat st {};
    // Asked of the open descriptor, not of the name, so type and size belong to the very file that
    // is sent.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_found();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto size = static_cast<std::uint64_t>(st.st_size);
    HttpResponse r;
    r.headers.emplace_back("Content-Type", video_type(path));
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Cache-Control", "no-store");
    RangeRequest range = parse_range(req.header("range"), size);
    if (range.kind == RangeRequest::Kind::Unsatisfiable) {
        ::close(fd);
        HttpResponse u = http_text(416, "range not satisfiable");
        u.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return u;
    }
    // From here the response owns the descriptor, and write_response closes it even for HEAD; the
    // returns above close it themselves.
    r.file_fd = fd;
    if (range.kind == RangeRequest::Kind::Partial) {
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" + std::to_string(size));
        r.file_offset = range.first;
        r.file_length = range.last - range.first + 1;
    } else {
        r.file_length = size;
    }
    return r;
}

Result<std::unique_ptr<MediaServer>> MediaServer::start(std::vector<PageRoute> routes) {
    std::unique_ptr<MediaServer> m(new MediaServer());
    m->token_ = platform::random_hex(16);
    // Both lambdas given to the server keep this list alive, and the pointers route_of returns
    // point into it.
    auto shared = std::make_shared<const std::vector<PageRoute>>(std::move(routes));
    auto route_of = [shared](const HttpRequest& req) -> const PageRoute* {
        std::string_view path = std::string_view(req.target).substr(0, req.target.find_first_of("?#"));
        for (const auto& r : *shared)
            if (r.path == path) return &r;
        return nullptr;
    };
    HttpServerLimits limits;
    // The server has one limit for all bodies, so it takes the largest; a route that wants less
    // must refuse in its own admit.
    for (const auto& r : *shared) limits.max_body_bytes = std::max(limits.max_body_bytes, r.max_body_bytes);
    if (!shared->empty())
        limits.admit_body = [route_of](const HttpRequest& head) {
            const PageRoute* r = route_of(head);
            return r && r->admit ? r->admit(head) : 405;
        };
    auto server = LoopbackHttpServer::start(
        [token = m->token_, route_of](HttpRequest& req) {
            const PageRoute* r = route_of(req);
            return r ? r->handler(req) : serve_media_request(req, token);
        },
        limits);
    if (!server) return std::move(server).take_error();
    m->server_ = std::move(*server);
    return m;
}

}  // namespace vk::shell
