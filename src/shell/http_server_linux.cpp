#include "shell/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os_error.h"
#include "platform/system.h"

namespace vk::shell {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Bytes handed to the kernel in one call. A long answer goes out in pieces of this size: a kernel
// that does not preempt its own work would otherwise copy it into the socket for as long as the
// socket takes more, while a thread woken on the same processor (the window's) waits for it.
constexpr std::size_t kSendPiece = 256u * 1024;

bool send_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::send(fd, data, std::min(len, kSendPiece), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_file(int sock, int file, std::uint64_t offset, std::uint64_t length) {
    off_t off = static_cast<off_t>(offset);
    while (length > 0) {
        std::size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(length);
        ssize_t n = ::sendfile(sock, file, &off, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Waits until the socket has data or the deadline passes; false on time-out or error.
bool wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r > 0) return true;
    }
}

// Appends what the peer sends next to the buffer; false at its end, on an error or past the deadline.
bool receive(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        if (!wait_readable(fd, deadline)) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Reads one request; false when the peer closed, timed out or sent something unusable. The wait for
// a request's first byte is bounded by the first-request time on a new connection and by the idle
// time after that, the whole head by the head time from there. `head_read` is called once the head
// is complete.
bool read_request(int fd, const HttpServerLimits& limits, bool first, std::string& buffer, HttpRequest& req,
                  int& error_status, const std::function<void()>& head_read) {
    std::size_t header_end;
    Clock::time_point deadline = Clock::now() + (first ? limits.first_request_timeout : limits.idle_timeout);
    bool head_started = !buffer.empty();
    if (head_started) deadline = Clock::now() + limits.head_timeout;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > limits.max_head_bytes) {
            error_status = 431;
            return false;
        }
        if (!receive(fd, buffer, deadline)) return false;
        if (!head_started) {
            head_started = true;
            deadline = Clock::now() + limits.head_timeout;
        }
    }
    head_read();
    std::string_view head(buffer.data(), header_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::size_t sp1 = request_line.find(' ');
    std::size_t sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) {
        error_status = 400;
        return false;
    }
    req = HttpRequest{};
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            req.headers.emplace_back(lower(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1))));
        pos = end + 2;
    }
    buffer.erase(0, header_end + 4);
    std::string length_text = req.header("content-length");
    bool bodies = limits.accept_bodies;
    if (!bodies && req.method != "GET" && req.method != "HEAD") {
        error_status = limits.admit_body ? limits.admit_body(req) : 405;
        if (error_status != 0) return false;
        bodies = true;
    }
    if (!req.header("transfer-encoding").empty()) {
        error_status = 400;  // no client of ours sends chunked bodies
        return false;
    }
    std::size_t length = 0;
    if (!length_text.empty()) {
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), v);
        if (ec != std::errc() || end != length_text.data() + length_text.size()) {
            error_status = 400;
            return false;
        }
        if (v > (bodies ? limits.max_body_bytes : 0)) {
            error_status = bodies ? 413 : 400;
            return false;
        }
        length = static_cast<std::size_t>(v);
    }
    // A large body is received into room made once for all of it, and handed over without a copy
    // when nothing follows it.
    if (buffer.size() < length) platform::reserve_large(buffer, length);
    while (buffer.size() < length)
        if (!receive(fd, buffer, Clock::now() + limits.idle_timeout)) return false;
    if (buffer.size() == length) {
        req.body = std::move(buffer);
        buffer = std::string();
    } else {
        req.body = buffer.substr(0, length);
        buffer.erase(0, length);
    }
    return true;
}

bool write_response(int fd, const HttpRequest& req, HttpResponse& res, bool keep_alive) {
    std::uint64_t length = res.file_fd >= 0 ? res.file_length : res.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (res.status == 405) head += "Allow: GET, HEAD\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    bool ok = send_all(fd, head.data(), head.size());
    if (ok && req.method != "HEAD") {
        if (res.file_fd >= 0) ok = send_file(fd, res.file_fd, res.file_offset, res.file_length);
        else ok = send_all(fd, res.body.data(), res.body.size());
    }
    if (res.file_fd >= 0) {
        ::close(res.file_fd);
        res.file_fd = -1;
    }
    return ok;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return v;
    return {};
}

HttpResponse http_text(int status, std::string body, std::string content_type) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

struct LoopbackHttpServer::Shared : std::enable_shared_from_this<LoopbackHttpServer::Shared> {
    HttpHandler handler;
    HttpServerLimits limits;
    int listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // The open connections, by a number of their own. One that waits for a request head (its first
    // or the next) can be closed to make room for a new one; one that is in a request cannot.
    struct Connection {
        int fd;
        bool waiting;
        Clock::time_point waiting_since;
        bool closing;  // made to give way: no longer counted
    };
    std::mutex connections_mutex;
    std::map<std::uint64_t, Connection> open;
    std::uint64_t next_id = 0;
    std::size_t counted = 0;  // open connections not closing

    void set_waiting(std::uint64_t id, bool waiting) {
        std::lock_guard lk(connections_mutex);
        Connection& c = open.at(id);
        if (c.waiting == waiting) return;
        c.waiting = waiting;
        c.waiting_since = Clock::now();
    }

    // Takes a new connection into the count; at the cap, the one that has waited longest for its
    // request head is shut down (its thread sees the end and closes it). None when all are busy.
    std::optional<std::uint64_t> admit(int fd) {
        std::lock_guard lk(connections_mutex);
        if (counted >= limits.max_connections) {
            Connection* oldest = nullptr;
            for (auto& [id, c] : open)
                if (c.waiting && !c.closing && (!oldest || c.waiting_since < oldest->waiting_since)) oldest = &c;
            if (!oldest) return std::nullopt;
            oldest->closing = true;
            ::shutdown(oldest->fd, SHUT_RDWR);
            --counted;
        }
        std::uint64_t id = next_id++;
        open.emplace(id, Connection{fd, true, Clock::now(), false});
        ++counted;
        return id;
    }

    // Forgets a connection; the caller closes its descriptor afterwards, so that no shutdown can
    // reach a descriptor number that was reused.
    void release(std::uint64_t id) {
        std::lock_guard lk(connections_mutex);
        auto it = open.find(id);
        if (it == open.end()) return;
        if (!it->second.closing) --counted;
        open.erase(it);
    }

    void serve_connection(std::uint64_t id, int fd) {
        // File bodies go out with sendfile, which has no MSG_NOSIGNAL: a player that hangs up in the
        // middle of a file would raise SIGPIPE and end the program. Blocked on this connection's
        // thread, the signal stays pending here (and goes with the thread) while the write fails.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // A peer that stops taking a response does not hold the thread forever either.
        auto idle_ms = limits.idle_timeout.count();
        timeval tv{static_cast<time_t>(idle_ms / 1000), static_cast<suseconds_t>(idle_ms % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string buffer;
        for (bool first = true; !stopping; first = false) {
            HttpRequest req;
            int error_status = 0;
            set_waiting(id, true);
            if (!read_request(fd, limits, first, buffer, req, error_status, [&] { set_waiting(id, false); })) {
                if (error_status) {
                    HttpResponse res = http_text(error_status, reason(error_status));
                    write_response(fd, req, res, false);
                    linger_close(fd);
                }
                break;
            }
            bool keep_alive = lower(req.header("connection")) != "close";
            HttpResponse res;
            try {
                res = handler(req);
            } catch (...) {
                res = http_text(500, "internal error");
            }
            if (!write_response(fd, req, res, keep_alive) || !keep_alive) break;
        }
    }

    // After an error answer the peer may still be sending what was not read; closing with unread data
    // would reset the connection and could lose the answer. Discard a little, briefly, then close.
    static void linger_close(int fd) {
        ::shutdown(fd, SHUT_WR);
        std::string discard;
        std::size_t total = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(500);
        while (total < 1024 * 1024 && receive(fd, discard, deadline)) {
            total += discard.size();
            discard.clear();
        }
    }

    // Turns a connection away without a thread: a short answer if the socket takes it at once.
    static void refuse(int fd) {
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    void accept_loop(int fd) {
        // Out of descriptors or memory, accept fails at once for as long as a connection waits in the
        // backlog: wait before the next try instead of spinning.
        auto backoff = std::chrono::milliseconds(0);
        for (;;) {
            int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (stopping) {
                if (conn >= 0) ::close(conn);
                return;
            }
            if (conn < 0) {
                int e = errno;
                if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
                if (e != EMFILE && e != ENFILE && e != ENOBUFS && e != ENOMEM) return;
                backoff = backoff.count() == 0 ? std::chrono::milliseconds(10) : std::min(backoff * 2, std::chrono::milliseconds(1000));
                for (auto slept = std::chrono::milliseconds(0); slept < backoff && !stopping; slept += std::chrono::milliseconds(10))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            backoff = std::chrono::milliseconds(0);
            std::optional<std::uint64_t> id;
            try {
                id = admit(conn);
            } catch (...) {
            }
            if (!id) {
                refuse(conn);
                continue;
            }
            try {
                std::thread([self = shared_from_this(), id = *id, conn] {
                    try {
                        self->serve_connection(id, conn);
                    } catch (...) {
                        // out of memory while serving: this connection ends, not the process
                    }
                    self->release(id);
                    ::close(conn);
                }).detach();
            } catch (...) {
                // No thread for it: close it rather than end the process.
                release(*id);
                ::close(conn);
            }
        }
    }
};

Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(HttpHandler handler, HttpServerLimits limits) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(platform::os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int e = errno;
        ::close(fd);
        return err(platform::os_error_text(e));
    }
    std::unique_ptr<LoopbackHttpServer> server(new LoopbackHttpServer());
    server->port_ = ntohs(addr.sin_port);
    auto shared = std::make_shared<Shared>();
    shared->handler = std::move(handler);
    shared->limits = limits;
    shared->listen_fd = fd;
    // The acceptor holds the shared state only through the server's lifetime (joined in the
    // destructor); connection threads keep their own reference.
    shared->acceptor = std::thread([raw = shared.get(), fd] { raw->accept_loop(fd); });
    server->shared_ = std::move(shared);
    return server;
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (!shared_) return;
    shared_->stopping = true;
    ::shutdown(shared_->listen_fd, SHUT_RDWR);
    if (shared_->acceptor.joinable()) shared_->acceptor.join();
    ::close(shared_->listen_fd);
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace vk::shell
