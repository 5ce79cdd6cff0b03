#include "shell/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/os_error.h"

namespace vk::platform {

namespace {

constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
constexpr std::size_t kMaxBodyBytes = 256u * 1024 * 1024;
constexpr int kIdleSeconds = 60;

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
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

bool send_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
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

// Reads one request; false when the peer closed, timed out or sent something unusable.
bool read_request(int fd, std::string& buffer, HttpRequest& req, int& error_status) {
    std::size_t header_end;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeaderBytes) {
            error_status = 400;
            return false;
        }
        char chunk[8192];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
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
    if (!req.header("transfer-encoding").empty()) {
        error_status = 400;  // no client of ours sends chunked bodies
        return false;
    }
    std::size_t length = 0;
    if (!length_text.empty()) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(length_text.c_str(), &end, 10);
        if (*end != '\0' || v > kMaxBodyBytes) {
            error_status = v > kMaxBodyBytes ? 413 : 400;
            return false;
        }
        length = static_cast<std::size_t>(v);
    }
    while (buffer.size() < length) {
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

bool write_response(int fd, const HttpRequest& req, HttpResponse& res, bool keep_alive) {
    std::uint64_t length = res.file_fd >= 0 ? res.file_length : res.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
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

struct LoopbackHttpServer::Shared {
    HttpHandler handler;
    int listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    void serve_connection(int fd) {
        timeval tv{kIdleSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string buffer;
        while (!stopping) {
            HttpRequest req;
            int error_status = 0;
            if (!read_request(fd, buffer, req, error_status)) {
                if (error_status) {
                    HttpResponse res = http_text(error_status, reason(error_status));
                    write_response(fd, req, res, false);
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
        ::close(fd);
    }
};

Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(HttpHandler handler) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int e = errno;
        ::close(fd);
        return err(os_error_text(e));
    }
    std::unique_ptr<LoopbackHttpServer> server(new LoopbackHttpServer());
    server->port_ = ntohs(addr.sin_port);
    auto shared = std::make_shared<Shared>();
    shared->handler = std::move(handler);
    shared->listen_fd = fd;
    std::weak_ptr<Shared> weak = shared;
    shared->acceptor = std::thread([weak, fd] {
        for (;;) {
            int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            auto self = weak.lock();
            if (!self || self->stopping) {
                if (conn >= 0) ::close(conn);
                return;
            }
            if (conn < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
                return;
            }
            std::thread([self, conn] { self->serve_connection(conn); }).detach();
        }
    });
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

}  // namespace vk::platform
