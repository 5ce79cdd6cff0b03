// Test-only host for the browser tests: serves the embedded page on 127.0.0.1 the way the desktop
// shell serves it (same asset table, same policy with this host's origins) and carries the page
// bridge over loopback HTTP to the real backend: POST /__vk/invoke for calls, GET /__vk/events
// (long poll) for events, GET /__vk/bridge.js for the page script that the browser injects.
//   velkora_test_host <installation folder> [project path] [--ffmpeg-source URL SHA256 CA_FILE]
//   [--runtime-sources FILE]
// The project path is what the desktop program gets as its command-line argument; the FFmpeg
// source points the FFmpeg install at a local HTTPS server whose CA file is trusted.
// The runtime sources: a JSON object (python_url, python_sha256, get_pip_url, get_pip_sha256,
// torch_index_url, extra_ca_file) pointing the environment set-up at a local HTTPS server.
// Prints "READY <origin>" once it listens; ends when its standard input closes.
// API keys live in memory here, and the remote services are pointed as support/test_services.h says.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <mutex>

#include "app/commands.h"
#include "app/context.h"
#include "download/runtime_sources.h"
#include "lib/version.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "platform/random.h"
#include "platform/system.h"
#include "shell/http_server.h"
#include "shell/media_server.h"
#include "shell/shell_bridge.h"
#include "support/test_services.h"

using namespace vk;
using namespace vk::platform;
using namespace vk::shell;

namespace {

// Events wait here until the page's next poll collects them.
class QueueHandle : public AppHandle {
public:
    void emit(std::string_view event, const std::string& payload) override {
        std::lock_guard lk(mutex_);
        events_.emplace_back(std::string(event), payload);
        cv_.notify_all();
    }
    // Events numbered from `next` on; a negative `next` only tells where the queue ends.
    std::string poll(long long next) {
        std::unique_lock lk(mutex_);
        long long end = static_cast<long long>(events_.size());
        if (next >= 0 && next >= end)
            cv_.wait_for(lk, std::chrono::seconds(20), [&] { return static_cast<long long>(events_.size()) > next; });
        end = static_cast<long long>(events_.size());
        OJson list = OJson::array();
        for (long long i = next < 0 ? end : next; i < end; ++i)
            list.push_back(OJson::array({events_[i].first, events_[i].second}));
        OJson out = OJson::object();
        out["next"] = end;
        out["events"] = std::move(list);
        return to_json_text(out);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<std::string, std::string>> events_;
};

// A stand-in for the window: it keeps a maximised flag that the two toggles flip (each flip is
// announced as the real window announces a size change) and counts every operation, which
// GET /__vk/test-window answers. Dialogs answer as cancelled.
class HostOps : public ShellOps {
public:
    explicit HostOps(std::shared_ptr<QueueHandle> events) : events_(std::move(events)) {}

    void run(std::string_view op, const Json&, std::function<void(const CommandResult&)> respond) override {
        bool maximized = false;
        bool resized = op == "window.toggle_maximize" || op == "window.internal_toggle_maximize";
        {
            std::lock_guard lk(mutex_);
            counts_[std::string(op)] += 1;
            if (resized) maximized_ = !maximized_;
            maximized = maximized_;
        }
        if (resized) events_->emit("shell:resized", maximized ? R"({"width":1600,"height":1000})" : R"({"width":1280,"height":800})");
        respond(std::string(op == "window.is_maximized" ? (maximized ? "true" : "false") : "null"));
    }

    std::string counts() {
        std::lock_guard lk(mutex_);
        OJson out = OJson::object();
        for (const auto& [op, n] : counts_) out[op] = n;
        return to_json_text(out);
    }

private:
    std::shared_ptr<QueueHandle> events_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    bool maximized_ = false;
};

Result<void> point_runtime_sources(const std::filesystem::path& file) {
    auto text = read_file_bytes(file);
    if (!text) return err(text.error());
    auto j = parse_json_strict(*text);
    if (!j) return err(j.error());
    RuntimeSources s = runtime_sources();
    auto text_of = [&](const char* key) { return j->contains(key) ? (*j)[key].get<std::string>() : std::string(); };
    for (auto& p : s.python) {
        p.url = text_of("python_url");
        p.sha256 = text_of("python_sha256");
    }
    s.get_pip_url = text_of("get_pip_url");
    s.get_pip_sha256 = text_of("get_pip_sha256");
    s.torch_index_url = text_of("torch_index_url");
    s.extra_ca_file = text_of("extra_ca_file");
    set_runtime_sources(std::move(s));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> program_args = {argv[0]};
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--ffmpeg-source" && i + 3 < argc) {
            RuntimeSources sources = runtime_sources();
            sources.ffmpeg_url = argv[i + 1];
            sources.ffmpeg_sha256 = argv[i + 2];
            sources.extra_ca_file = argv[i + 3];
            set_runtime_sources(std::move(sources));
            i += 3;
        } else if (std::string_view(argv[i]) == "--runtime-sources" && i + 1 < argc) {
            if (auto pointed = point_runtime_sources(argv[i + 1]); !pointed) {
                std::fprintf(stderr, "%s\n", pointed.error().c_str());
                return 2;
            }
            i += 1;
        } else {
            program_args.push_back(argv[i]);
        }
    }
    if (argc < 2 || program_args.size() > 2) {
        std::fprintf(stderr,
                     "usage: velkora_test_host <installation folder> [project path] "
                     "[--ffmpeg-source URL SHA256 CA_FILE] [--runtime-sources FILE]\n");
        return 2;
    }
    set_process_arguments(static_cast<int>(program_args.size()), program_args.data());
    set_exe_dir_override(argv[1]);
    vk::test::use_test_services();
    auto context = application_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    Dispatcher dispatcher;
    register_all_commands(dispatcher);
    auto events = std::make_shared<QueueHandle>();
    HostOps ops(events);
    std::string key = random_hex(16);
    ShellBridge bridge(dispatcher, ops, key);
    auto media = MediaServer::start();
    if (!media) {
        std::fprintf(stderr, "%s\n", media.error().c_str());
        return 1;
    }
    std::string origin_holder;

    HttpServerLimits limits;  // the page posts its commands here, projects of many cues included
    limits.accept_bodies = true;
    limits.max_body_bytes = 256u * 1024 * 1024;
    auto server = LoopbackHttpServer::start([&](const HttpRequest& req) -> HttpResponse {
        std::string path = req.target.substr(0, req.target.find('?'));
        if (path == "/__vk/bridge.js")
            return http_text(200, page_script({key, origin_holder + "/__vk/", (*media)->url_prefix()}), "text/javascript");
        if (path == "/__vk/invoke" && req.method == "POST") {
            auto answer = std::make_shared<std::promise<std::string>>();
            auto done = answer->get_future();
            bridge.handle(req.body, [answer](std::string text) { answer->set_value(std::move(text)); });
            return http_text(200, done.get(), "application/json");
        }
        if (path == "/__vk/test-window") return http_text(200, ops.counts(), "application/json");
        if (path == "/__vk/events") {
            if (web::query_value(req.target, "key") != key) return http_text(403, "forbidden");
            std::string next = web::query_value(req.target, "next");
            return http_text(200, events->poll(next.empty() ? -1 : std::atoll(next.c_str())), "application/json");
        }
        const web::Asset* asset = web::find_asset(context->assets, path);
        if (!asset) return http_text(404, "not found");
        auto bytes = web::brotli_decompress(asset->stored);
        if (!bytes) return http_text(500, bytes.error());
        HttpResponse res = http_text(200, std::move(*bytes), web::content_type_for(asset->path));
        if (res.headers[0].second == "text/html") {
            std::vector<web::PolicyAddition> adds = {{"media-src", (*media)->origin()}, {"connect-src", origin_holder}};
            res.headers.emplace_back("Content-Security-Policy",
                                     web::page_policy(context->policy, adds, context->hashes, asset->path));
        }
        res.headers.emplace_back("Cache-Control", "no-store");
        return res;
    }, limits);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    origin_holder = (*server)->origin();

    // What the desktop shell's set-up hook does.
    set_app_handle(events);
    log_info("app", std::string("Velkora v") + APP_VERSION + " 시작 (exe: " + path_text(exe_dir()) + ")");

    std::printf("READY %s\n", origin_holder.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
