#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the web view's own use: it listens on a random port of
// the loopback interface only, runs each connection on a thread of its own and hands every request
// to one handler. Any local process can connect, so every connection is bounded: in number, in the
// time a request head may take, and (unless bodies are accepted) in what is read at all; and idle
// connections cannot keep a request out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace vk::shell {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    // The value of a header (name in lower case), or empty.
    std::string header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this many bytes of the file, from the offset; the response closes it.
    int file_fd = -1;
    std::uint64_t file_offset = 0;
    std::uint64_t file_length = 0;
};

HttpResponse http_text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");

// A handler may take the request's body (move it out) instead of copying it.
using HttpHandler = std::function<HttpResponse(HttpRequest&)>;

struct HttpServerLimits {
    // Without bodies only GET and HEAD are served: any other method is answered 405 and a request
    // that announces a body 400, both without reading further, and the connection is closed.
    bool accept_bodies = false;
    std::size_t max_body_bytes = 0;
    // Without bodies in general, a request that would send one may still be let in: this sees its
    // head (method, target, headers) before any of the body is read and answers 0 to read the body
    // (at most max_body_bytes) or the status that turns the request away.
    std::function<int(const HttpRequest&)> admit_body;
    std::size_t max_head_bytes = 32 * 1024;
    // Connections served at once. At the cap, the connection that has waited longest for its next
    // request head is closed to make room; when every connection is busy with a request, one more is
    // answered 503 and closed at once.
    std::size_t max_connections = 64;
    // A new connection must send the first byte of its first request within this time.
    std::chrono::milliseconds first_request_timeout{2'000};
    // The whole request head must arrive within this time of its first byte.
    std::chrono::milliseconds head_timeout{10'000};
    // How long a connection may wait for the next request, or for the peer to take a response.
    std::chrono::milliseconds idle_timeout{60'000};
};

class LoopbackHttpServer {
public:
    // Binds 127.0.0.1 on a port the system picks and starts accepting.
    static Result<std::unique_ptr<LoopbackHttpServer>> start(HttpHandler handler, HttpServerLimits limits = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;

private:
    struct Shared;
    LoopbackHttpServer() = default;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
};

}  // namespace vk::shell
