// The loopback server against local clients that do not play along: bodies it never asked for,
// heads trickled byte by byte, more connections than it serves, no descriptors, no threads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/http_server.h"
#include "shell/media_server.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using shell::HttpRequest;
using shell::HttpResponse;
using shell::HttpServerLimits;
using shell::LoopbackHttpServer;

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const std::string& text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads until the peer closes or `limit` passes; `closed` tells which.
std::string read_until_close(int fd, std::chrono::milliseconds limit, bool& closed) {
    std::string all;
    auto deadline = Clock::now() + limit;
    closed = false;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (::poll(&p, 1, left < 1 ? 1 : left) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// One response on a kept-alive connection: reads up to the end of its head (our answers here carry
// no body).
std::string read_head(int fd, std::chrono::milliseconds limit) {
    std::string all;
    auto deadline = Clock::now() + limit;
    while (all.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

HttpResponse empty_ok(const HttpRequest&) {
    HttpResponse r;
    r.status = 204;
    return r;
}

std::unique_ptr<LoopbackHttpServer> start(HttpServerLimits limits = {}) {
    auto s = LoopbackHttpServer::start(empty_ok, limits);
    EXPECT_TRUE(s.ok());
    return std::move(*s);
}

TEST(LoopbackHttpServer, NoBodyIsReadWhenBodiesAreNotAccepted) {
    // The real video server: it answers at once instead of waiting for (and buffering) a body.
    auto media = shell::MediaServer::start();
    ASSERT_TRUE(media.ok()) << media.error();
    std::string origin = (*media)->origin();
    auto port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    struct Case {
        std::string head;
        std::string status;
    } cases[] = {
        {"POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 268435456\r\n\r\n", "HTTP/1.1 405 "},
        {"PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 405 "},
        {"GET /x HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_text(fd, c.head);
        send_text(fd, std::string(100000, 'x'));  // a start of the body, never read
        bool closed = false;
        auto start = Clock::now();
        // Refused at once: far sooner than any of the server's waits for a quiet peer would close it.
        std::string reply = read_until_close(fd, 30s, closed);
        EXPECT_TRUE(closed) << c.head;
        EXPECT_LT(Clock::now() - start, 20s) << "the refusal waited for the body: " << c.head;
        EXPECT_EQ(reply.substr(0, c.status.size()), c.status) << c.head << reply;
        ::close(fd);
    }
    // A plain GET on the same server still works (404: no such file admitted).
    int fd = connect_to(port);
    send_text(fd, "GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(read_until_close(fd, 5s, closed).substr(0, 13), "HTTP/1.1 404 ");
    ::close(fd);
}

TEST(LoopbackHttpServer, AHeadTrickledByteByByteIsCutOff) {
    HttpServerLimits limits;
    limits.head_timeout = 600ms;
    auto server = start(limits);
    int fd = connect_to(server->port());
    ASSERT_GE(fd, 0);
    const std::string head = "GET /slow HTTP/1.1\r\nHost: a\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    // A byte every tenth of a second at most: the whole head takes 26 s, far beyond the head's time.
    bool closed = false;
    std::size_t sent = 0;
    while (sent < head.size()) {
        send_text(fd, head.substr(sent++, 1));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            if (::recv(fd, buf, sizeof buf, 0) <= 0) {
                closed = true;
                break;
            }
        }
    }
    EXPECT_TRUE(closed) << "the connection was not cut while its head came in, after " << sent << " bytes";
    ::close(fd);

    // A head sent in one piece is served on the same server.
    fd = connect_to(server->port());
    send_text(fd, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(read_until_close(fd, 5s, closed).substr(0, 13), "HTTP/1.1 204 ");
    ::close(fd);
}

// Bodies on one kept-alive connection, each sent whole, in pieces, or in one write with the next
// request: every handler sees exactly its own body, even when the one before took it away.
TEST(LoopbackHttpServer, EachRequestOnAConnectionGetsItsOwnBody) {
    HttpServerLimits limits;
    limits.accept_bodies = true;
    limits.max_body_bytes = 4 << 20;
    std::mutex m;
    std::vector<std::string> seen;
    auto s = LoopbackHttpServer::start(
        [&](HttpRequest& req) {
            std::lock_guard lk(m);
            seen.push_back(std::move(req.body));
            return empty_ok(req);
        },
        limits);
    ASSERT_TRUE(s.ok());
    auto post = [](const std::string& body) {
        return "POST /b HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    std::string big(3 << 20, 'x');
    for (std::size_t k = 0; k < big.size(); k += 7919) big[k] = static_cast<char>('a' + k % 26);
    const std::vector<std::string> bodies = {"first", big, "", "after the large one", "last"};
    int fd = connect_to((*s)->port());
    ASSERT_GE(fd, 0);
    send_text(fd, post(bodies[0]));
    EXPECT_EQ(read_head(fd, 10s).substr(0, 13), "HTTP/1.1 204 ");
    std::string second = post(bodies[1]);  // in pieces, as a large body arrives
    for (std::size_t k = 0; k < second.size(); k += 1 << 20) send_text(fd, second.substr(k, 1 << 20));
    EXPECT_EQ(read_head(fd, 10s).substr(0, 13), "HTTP/1.1 204 ");
    send_text(fd, post(bodies[2]) + post(bodies[3]) + post(bodies[4]));  // pipelined
    std::string rest;
    bool closed = false;
    for (auto until = Clock::now() + 10s; Clock::now() < until;) {
        std::size_t heads = 0;
        for (std::size_t at = 0; (at = rest.find("HTTP/1.1 204 ", at)) != std::string::npos; ++at) ++heads;
        if (heads == 3) break;
        rest += read_until_close(fd, 100ms, closed);
        if (closed) break;
    }
    ::close(fd);
    std::lock_guard lk(m);
    EXPECT_EQ(seen, bodies);
}

// Keeps the requests for /hold in the handler until it opens.
class Gate {
public:
    void pass() {
        std::unique_lock lk(m_);
        ++inside_;
        cv_.notify_all();
        cv_.wait(lk, [&] { return open_; });
    }
    void wait_inside(int n) {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return inside_ >= n; });
    }
    void open() {
        std::lock_guard lk(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int inside_ = 0;
    bool open_ = false;
};

std::unique_ptr<LoopbackHttpServer> start_gated(const std::shared_ptr<Gate>& gate, HttpServerLimits limits) {
    auto s = LoopbackHttpServer::start(
        [gate](const HttpRequest& req) {
            if (req.target == "/hold") gate->pass();
            return empty_ok(req);
        },
        limits);
    EXPECT_TRUE(s.ok());
    return std::move(*s);
}

// Nothing has come from the server on this connection, not even its end.
bool quiet(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

// What the server does at once, or after its 2 s wait for a new connection's first byte, allowed
// generously; the limits that would otherwise close a connection are minutes long in these tests.
constexpr auto kServerBound = 30s;

TEST(LoopbackHttpServer, ConnectionsBeyondTheCapAreTurnedAwayWhileAllAreBusy) {
    HttpServerLimits limits;
    limits.max_connections = 4;
    auto gate = std::make_shared<Gate>();
    auto server = start_gated(gate, limits);
    // Four connections, each in a request that the handler holds.
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        int fd = connect_to(server->port());
        ASSERT_GE(fd, 0);
        send_text(fd, "GET /hold HTTP/1.1\r\nHost: a\r\n\r\n");
        held.push_back(fd);
    }
    gate->wait_inside(4);
    int extra = connect_to(server->port());
    ASSERT_GE(extra, 0);
    bool closed = false;
    std::string reply = read_until_close(extra, 60s, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply.substr(0, 13), "HTTP/1.1 503 ") << reply;
    ::close(extra);

    // Every held request is answered in full; once they wait for their next request, a new
    // connection is served in place of one of them.
    gate->open();
    for (int fd : held) EXPECT_EQ(read_head(fd, 60s).substr(0, 13), "HTTP/1.1 204 ");
    bool served = false;
    for (auto until = Clock::now() + 60s; !served && Clock::now() < until;) {
        int fd = connect_to(server->port());
        send_text(fd, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        served = read_until_close(fd, 60s, closed).substr(0, 13) == "HTTP/1.1 204 ";
        ::close(fd);
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
    for (int h : held) ::close(h);
}

// Connections that hold a place without asking anything (a silent one, one that trickles its head,
// one kept open after its answer) cannot keep a request out: at the cap the one that has waited
// longest for its request head is closed; a connection in a request never is.
TEST(LoopbackHttpServer, IdleConnectionsGiveWayOldestFirst) {
    HttpServerLimits limits;
    limits.max_connections = 4;
    limits.first_request_timeout = 10min;  // only the cap closes anything here
    limits.head_timeout = 10min;
    limits.idle_timeout = 10min;
    auto gate = std::make_shared<Gate>();
    auto server = start_gated(gate, limits);

    int busy = connect_to(server->port());
    send_text(busy, "GET /hold HTTP/1.1\r\nHost: a\r\n\r\n");
    gate->wait_inside(1);
    int silent = connect_to(server->port());
    int partial = connect_to(server->port());
    send_text(partial, "GET / HTTP/1.1\r\nHost:");
    int kept = connect_to(server->port());
    send_text(kept, kGet);
    ASSERT_EQ(read_head(kept, 60s).substr(0, 13), "HTTP/1.1 204 ");

    // Each new connection is served in place of the one that has waited longest: the silent one,
    // then the one that trickles its head.
    std::vector<int> newer;
    for (int expected_gone : {silent, partial}) {
        const char* which = expected_gone == silent ? "silent" : "trickling";
        int fd = connect_to(server->port());
        ASSERT_GE(fd, 0);
        send_text(fd, kGet);
        ASSERT_EQ(read_head(fd, kServerBound).substr(0, 13), "HTTP/1.1 204 ")
            << "a new connection at the cap was not served within " << kServerBound.count()
            << " s: the " << which << " connection kept its place";
        newer.push_back(fd);
        bool closed = false;
        EXPECT_EQ(read_until_close(expected_gone, kServerBound, closed), "");
        EXPECT_TRUE(closed) << "the " << which << " connection was still open " << kServerBound.count()
                            << " s after a newer one took its place";
    }
    // The one kept open after its answer goes as well once newer ones come (it counts as waiting
    // from the moment the server has finished its answer).
    for (int i = 0; i < 4; ++i) {
        int fd = connect_to(server->port());
        ASSERT_GE(fd, 0);
        send_text(fd, kGet);
        ASSERT_EQ(read_head(fd, kServerBound).substr(0, 13), "HTTP/1.1 204 ")
            << "new connection " << i << " at the cap was not served within " << kServerBound.count() << " s";
        newer.push_back(fd);
    }
    bool closed = false;
    EXPECT_EQ(read_until_close(kept, kServerBound, closed), "");
    EXPECT_TRUE(closed) << "the connection kept open after its answer was still open " << kServerBound.count()
                        << " s after newer ones came";
    EXPECT_TRUE(quiet(newer.back()));

    // The request in the handler all along is answered.
    EXPECT_TRUE(quiet(busy));
    gate->open();
    EXPECT_EQ(read_head(busy, 60s).substr(0, 13), "HTTP/1.1 204 ");
    for (int fd : {busy, silent, partial, kept}) ::close(fd);
    for (int fd : newer) ::close(fd);
}

TEST(LoopbackHttpServer, ANewConnectionThatSendsNothingIsClosed) {
    HttpServerLimits limits;  // the first request's byte within the default time
    limits.idle_timeout = 10min;
    auto server = start(limits);
    int kept = connect_to(server->port());
    send_text(kept, kGet);
    ASSERT_EQ(read_head(kept, 60s).substr(0, 13), "HTTP/1.1 204 ");
    int silent = connect_to(server->port());
    ASSERT_GE(silent, 0);
    bool closed = false;
    EXPECT_EQ(read_until_close(silent, kServerBound, closed), "");
    EXPECT_TRUE(closed) << "a new connection that sent nothing was still open after " << kServerBound.count() << " s";
    // A connection that has asked before may wait for its next request much longer.
    EXPECT_TRUE(quiet(kept));
    send_text(kept, kGet);
    EXPECT_EQ(read_head(kept, 60s).substr(0, 13), "HTTP/1.1 204 ");
    ::close(silent);
    ::close(kept);
}

// CPU time of the whole process, user and system.
double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

[[noreturn]] void child_fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Out of descriptors, a waiting connection makes every accept fail at once: the acceptor must wait
// between tries rather than spin, and serve the connection once descriptors are free again.
void descriptors_run_out() {
    auto server = start();
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = 256;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) child_fail("setrlimit");
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) child_fail("connect");
    std::this_thread::sleep_for(100ms);
    double before = cpu_seconds();
    std::this_thread::sleep_for(1s);
    double used = cpu_seconds() - before;
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    if (used > 0.25) {
        std::fprintf(stderr, "acceptor used %.2f s of CPU in 1 s\n", used);
        std::_Exit(1);
    }
    send_text(client, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    bool closed = false;
    if (read_until_close(client, 5s, closed).substr(0, 13) != "HTTP/1.1 204 ") child_fail("not served afterwards");
    std::_Exit(0);
}

// No thread can be started for a connection: it is closed, the process goes on, and later
// connections are served again.
void threads_run_out() {
    auto server = start();
    bool closed = false;
    auto get = [&] {
        int fd = connect_to(server->port());
        send_text(fd, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        std::string reply = read_until_close(fd, 5s, closed);
        ::close(fd);
        return reply;
    };
    // A first connection, kept open: the acceptor is warmed up, and no ended thread leaves a stack
    // behind that a new thread could reuse without asking for memory.
    int warm = connect_to(server->port());
    send_text(warm, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    if (read_head(warm, 5s).substr(0, 13) != "HTTP/1.1 204 ") child_fail("first request");
    long vm_kb = 0;
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) vm_kb = std::atol(line.c_str() + 7);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rlimit old{};
    ::getrlimit(RLIMIT_AS, &old);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(vm_kb + 2048) * 1024;  // less than one thread's stack
    if (::setrlimit(RLIMIT_AS, &low) != 0) child_fail("setrlimit");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) child_fail("connect");
    send_text(fd, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    std::string reply = read_until_close(fd, 5s, closed);
    ::setrlimit(RLIMIT_AS, &old);
    ::close(fd);
    if (!closed) child_fail("connection without a thread was left open");
    ::close(warm);
    if (get().substr(0, 13) != "HTTP/1.1 204 ") child_fail("not served afterwards");
    std::_Exit(0);
}

TEST(LoopbackHttpServerDeathTest, BacksOffWhileDescriptorsRunOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(descriptors_run_out(), ::testing::ExitedWithCode(0), "");
}

TEST(LoopbackHttpServerDeathTest, ClosesAConnectionThatGetsNoThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(threads_run_out(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vk::test
