#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/media_scope.h"
#include "shell/media_server.h"
#include "shell/shell_bridge.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

using shell::RangeRequest;
using K = RangeRequest::Kind;

TEST(MediaRange, ParsesOneByteRangeAgainstTheFileSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        K kind;
        std::uint64_t first, last;
    } cases[] = {
        {"", 1000, K::Whole, 0, 0},
        {"bytes=0-", 1000, K::Partial, 0, 999},
        {"bytes=0-0", 1000, K::Partial, 0, 0},
        {"bytes=100-199", 1000, K::Partial, 100, 199},
        {"bytes=900-5000", 1000, K::Partial, 900, 999},
        {"bytes=999-", 1000, K::Partial, 999, 999},
        {"bytes=-100", 1000, K::Partial, 900, 999},
        {"bytes=-5000", 1000, K::Partial, 0, 999},
        {"bytes=1000-", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=1000-1001", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
        {"bytes=5-2", 1000, K::Whole, 0, 0},
        {"bytes=a-b", 1000, K::Whole, 0, 0},
        {"bytes=+1-2", 1000, K::Whole, 0, 0},
        {"bytes= 1-2", 1000, K::Whole, 0, 0},
        {"bytes=1-2,5-6", 1000, K::Whole, 0, 0},
        {"items=1-2", 1000, K::Whole, 0, 0},
        {"bytes=-", 1000, K::Whole, 0, 0},
        {"bytes=18446744073709551616-", 1000, K::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        RangeRequest r = shell::parse_range(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        if (c.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// A connection to the server on the loopback port. A reply that never comes fails the test instead
// of holding it.
int connect_local(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Reads one whole answer, up to the peer's close, and closes the connection.
Reply read_reply(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    Reply r;
    std::size_t end = all.find("\r\n\r\n");
    r.head = all.substr(0, end);
    r.body = end == std::string::npos ? "" : all.substr(end + 4);
    if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
    return r;
}

Reply http_get(std::uint16_t port, const std::string& target, const std::string& extra = "",
               const std::string& method = "GET", const std::string& body = "") {
    int fd = connect_local(port);
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n" + body;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    return read_reply(fd);
}

std::string encode(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
        else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

TEST(MediaServer, ServesAdmittedFilesWithRangesAndNothingElse) {
    fs::path dir = make_temp_dir("vk-media");
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    write_file(dir / "영상 1.mp4", content);
    write_file(dir / "private.mp4", "secret");
    fs::create_symlink(dir / "private.mp4", dir / "link.mp4");
    allow_media_file(dir / "영상 1.mp4");

    auto server = shell::MediaServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    std::string prefix = (*server)->url_prefix();
    ASSERT_EQ(prefix.rfind("http://127.0.0.1:", 0), 0u);
    std::string rest = prefix.substr(std::string("http://127.0.0.1:").size());
    auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
    std::string base = rest.substr(rest.find('/'));  // "/<token>/"
    ASSERT_EQ(base.size(), 2u + 32u);

    std::string clip = base + encode((dir / "영상 1.mp4").string());
    Reply whole = http_get(port, clip);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);
    EXPECT_NE(whole.head.find("Accept-Ranges: bytes"), std::string::npos);
    EXPECT_NE(whole.head.find("Content-Type: video/mp4"), std::string::npos);

    Reply part = http_get(port, clip, "Range: bytes=100-199\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, content.substr(100, 100));
    EXPECT_NE(part.head.find("Content-Range: bytes 100-199/5000"), std::string::npos);

    Reply tail = http_get(port, clip, "Range: bytes=-10\r\n");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, content.substr(4990));

    Reply past = http_get(port, clip, "Range: bytes=5000-\r\n");
    EXPECT_EQ(past.status, 416);
    EXPECT_NE(past.head.find("Content-Range: bytes */5000"), std::string::npos);

    Reply head = http_get(port, clip, "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_NE(head.head.find("Content-Length: 5000"), std::string::npos);
    EXPECT_EQ(head.body, "");

    EXPECT_EQ(http_get(port, clip, "", "POST").status, 405);

    std::string wrong_token = "/" + std::string(32, '0') + "/" + encode((dir / "영상 1.mp4").string());
    std::string not_found[] = {
        wrong_token,
        "/" + encode((dir / "영상 1.mp4").string()),
        base + encode((dir / "private.mp4").string()),
        base + encode((dir / "link.mp4").string()),
        base + encode((dir / "sub" / ".." / "private.mp4").string()),
        base + encode("relative.mp4"),
        base,
        "/",
    };
    for (const auto& target : not_found) EXPECT_EQ(http_get(port, target).status, 404) << target;
    fs::remove_all(dir);
}

// A player drops a request as soon as it has what it needs, often in the middle of a large file.
// The program goes on, and so does the server.
TEST(MediaServer, AClientThatHangsUpMidFileEndsOnlyItsConnection) {
    fs::path dir = make_temp_dir("vk-media");
    fs::path big = dir / "긴 영상.mp4";
    write_file(big, "");
    fs::resize_file(big, 256u << 20);
    allow_media_file(big);
    auto server = shell::MediaServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    std::string rest = (*server)->url_prefix().substr(std::string("http://127.0.0.1:").size());
    auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
    std::string clip = rest.substr(rest.find('/')) + encode(big.string());

    for (int round = 0; round < 5; ++round) {
        int fd = connect_local(port);
        std::string req = "GET " + clip + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[65536];
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, -1), 1);  // no time limit: a busy machine may delay the answer
        EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
        ::close(fd);
        // the server keeps writing into the closed connection for a moment
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Reply part = http_get(port, clip, "Range: bytes=0-9\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, std::string(10, '\0'));
    fs::remove_all(dir);
}

// The page's routes beside the videos: the run's drop for large arguments and its pick-up for large
// replies.
struct DropServer {
    std::shared_ptr<shell::ArgumentDrop> drop =
        std::make_shared<shell::ArgumentDrop>("k3y", "velkora://localhost", 1 << 20);
    std::shared_ptr<shell::AnswerPickup> answers =
        std::make_shared<shell::AnswerPickup>("k3y", "velkora://localhost", 1 << 20);
    std::unique_ptr<shell::MediaServer> server;
    std::uint16_t port = 0;
    DropServer() {
        std::vector<shell::PageRoute> routes;
        routes.push_back({std::string(shell::ArgumentDrop::PATH),
                          [d = drop](const shell::HttpRequest& h) { return d->admit(h); },
                          [d = drop](shell::HttpRequest& r) { return d->receive(r); }, drop->max_bytes()});
        routes.push_back({std::string(shell::AnswerPickup::PATH), nullptr,
                          [a = answers](shell::HttpRequest& r) { return a->hand_out(r); }, 0});
        auto started = shell::MediaServer::start(std::move(routes));
        EXPECT_TRUE(started.ok());
        server = std::move(*started);
        std::string origin = server->origin();
        port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    }
};

std::string post_head(const std::string& target, const std::string& origin, std::size_t length) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nOrigin: " + origin +
           "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Without the run's key, from another origin or too large, a post is answered on its head: the
// server does not wait for a body that never comes. The videos still take no bodies at all.
TEST(MediaServer, ThePagesDropRefusesOnTheHeadAndKeepsTheRest) {
    DropServer s;
    struct Case {
        std::string target, origin;
        std::size_t length;
        int status;
    } refused[] = {
        {"/__vk/args?key=guess", "velkora://localhost", 10, 403},
        {"/__vk/args?key=k3y", "http://evil.example", 10, 403},
        {"/__vk/args?key=k3y", "velkora://localhost", (1u << 20) + 1, 413},
        {"/__vk/args?key=k3y", "velkora://localhost", 256u << 20, 413},
        {"/" + std::string(32, '0') + "/x.mp4", "velkora://localhost", 10, 405},
    };
    for (const auto& c : refused) {
        int fd = connect_local(s.port);
        std::string head = post_head(c.target, c.origin, c.length);
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);  // and no body
        EXPECT_EQ(read_reply(fd).status, c.status) << c.target << " " << c.origin << " " << c.length;
    }
    EXPECT_EQ(http_get(s.port, "/__vk/args?key=k3y", "Origin: velkora://localhost\r\n").status, 404);

    std::string body = R"({"project":{"name":"큰 프로젝트"}})";
    Reply ok = http_get(s.port, "/__vk/args?key=k3y",
                        "Origin: velkora://localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", "POST", body);
    ASSERT_EQ(ok.status, 200) << ok.head;
    EXPECT_NE(ok.head.find("Access-Control-Allow-Origin: velkora://localhost"), std::string::npos);
    EXPECT_EQ(s.drop->take(ok.body), std::optional<std::string>(body));
}

// A reply waiting beside the window goes to the page's GET with the run's key, once; nothing else
// gets it, and its route takes no bodies.
TEST(MediaServer, ThePagesRepliesGoOnlyToThePageOnce) {
    DropServer s;
    std::string reply = "{\"ok\":true,\"value\":\"" + std::string(shell::AnswerPickup::BESIDE_BYTES, 'r') + "\"}";
    std::string held = reply;
    std::string ticket = Json::parse(*s.answers->hold(held))["beside"].get<std::string>();
    std::string target = "/__vk/answer?key=k3y&ticket=" + ticket;
    EXPECT_EQ(http_get(s.port, target).status, 403);
    EXPECT_EQ(http_get(s.port, "/__vk/answer?key=guess&ticket=" + ticket, "Origin: velkora://localhost\r\n").status, 403);
    EXPECT_EQ(http_get(s.port, target, "Origin: velkora://localhost\r\nContent-Length: 2\r\n", "POST", "{}").status, 405);

    Reply got = http_get(s.port, target, "Origin: velkora://localhost\r\n");
    ASSERT_EQ(got.status, 200) << got.head;
    EXPECT_EQ(got.body, reply);
    EXPECT_NE(got.head.find("Access-Control-Allow-Origin: velkora://localhost"), std::string::npos);
    EXPECT_EQ(http_get(s.port, target, "Origin: velkora://localhost\r\n").status, 404);
}

// Two calls leaving their arguments at once, each in pieces, get their own tickets.
TEST(MediaServer, ThePagesDropTakesTwoPostsAtOnce) {
    DropServer s;
    std::string bodies[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = connect_local(s.port);
        std::string head = post_head("/__vk/args?key=k3y", "velkora://localhost", bodies[i].size());
        ::send(fds[i], head.data(), head.size(), MSG_NOSIGNAL);
    }
    for (std::size_t at = 0; at < 300000; at += 50000)
        for (int i = 0; i < 2; ++i)
            if (at < bodies[i].size()) ::send(fds[i], bodies[i].data() + at, 50000, MSG_NOSIGNAL);
    for (int i = 0; i < 2; ++i) {
        Reply r = read_reply(fds[i]);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(s.drop->take(r.body), std::optional<std::string>(bodies[i]));
    }
}

// The program closes while a call's arguments are on their way: the post in flight finishes against
// the drop it started with (which it keeps alive), and nothing else happens.
TEST(MediaServer, ThePagesDropOutlivesAPostCaughtByTheServersEnd) {
    auto s = std::make_unique<DropServer>();
    std::weak_ptr<shell::ArgumentDrop> watched = s->drop;
    std::string body(100000, 'x');
    int fd = connect_local(s->port);
    std::string head = post_head("/__vk/args?key=k3y", "velkora://localhost", body.size());
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::send(fd, body.data(), body.size() / 2, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server is reading the body
    s.reset();
    ::send(fd, body.data() + body.size() / 2, body.size() - body.size() / 2, MSG_NOSIGNAL);
    Reply r = read_reply(fd);
    EXPECT_TRUE(r.status == 200 || r.status == 0) << r.head;
    // Once that connection is done nothing holds the drop any more.
    for (int i = 0; i < 1200 && !watched.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(watched.expired());
}

// The server's port and the URL path of a file, from a running server's prefix.
std::pair<std::uint16_t, std::string> port_and_target(const shell::MediaServer& server, const fs::path& file) {
    std::string rest = server.url_prefix().substr(std::string("http://127.0.0.1:").size());
    auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
    return {port, rest.substr(rest.find('/')) + encode(file.string())};
}

// Any local process may open connections without the token and leave them idle, silent or after an
// answer; the player's request is still served.
TEST(MediaServer, IdleConnectionsDoNotLockThePlayerOut) {
    fs::path dir = make_temp_dir("vk-media");
    write_file(dir / "clip.mp4", "0123456789");
    allow_media_file(dir / "clip.mp4");
    auto server = shell::MediaServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    auto [port, clip] = port_and_target(**server, dir / "clip.mp4");

    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) {
        int fd = connect_local(port);
        if (i % 2 == 1) {
            std::string req = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
            std::string head;
            char buf[1024];
            ssize_t n;
            while (head.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                head.append(buf, static_cast<std::size_t>(n));
            EXPECT_EQ(head.substr(0, 13), "HTTP/1.1 404 ") << i;
        }
        idle.push_back(fd);
    }
    Reply r = http_get(port, clip);
    EXPECT_EQ(r.status, 200) << "the player's request was not served beside 80 idle connections (status 0: no "
                                "answer within the connection's 120 s)";
    EXPECT_EQ(r.body, "0123456789");
    for (int fd : idle) ::close(fd);
    fs::remove_all(dir);
}

// A served file replaced by a FIFO: the open does not wait for a writer, and it is no file to serve.
TEST(MediaServer, AFifoInPlaceOfAFileIsNotServed) {
    fs::path dir = make_temp_dir("vk-media");
    fs::path file = dir / "clip.mp4";
    write_file(file, "0123456789");
    allow_media_file(file);
    auto server = shell::MediaServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    auto [port, clip] = port_and_target(**server, file);
    ASSERT_EQ(http_get(port, clip).status, 200);

    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(http_get(port, clip).status, 404);
    EXPECT_EQ(http_get(port, clip, "Range: bytes=0-1\r\n").status, 404);
    // Should a reader still wait in the open, a writer lets it go before the folder goes.
    int w = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    fs::remove(file);
    write_file(file, "again");
    EXPECT_EQ(http_get(port, clip).body, "again");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vk::test
