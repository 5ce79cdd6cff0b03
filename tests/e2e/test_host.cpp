// Test-only host for the browser tests: serves the embedded page on 127.0.0.1 the way the desktop
// shell serves it (same asset table, same policy with this host's origins) and carries the page
// bridge over loopback HTTP to the real backend: POST /__vk/invoke for calls, GET /__vk/events
// (long poll) for events, GET /__vk/bridge.js for the page script that the browser injects.
//   velkora_test_host <installation folder>
// Prints "READY <origin>" once it listens; ends when its standard input closes.
// API keys live in memory here. VELKORA_TEST_DEEPL_BASE points both DeepL plans at a local server and
// VELKORA_TEST_EXTRA_CA names a CA file that translation requests trust besides the system's roots;
// only this host reads them.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>

#include "app/commands.h"
#include "app/context.h"
#include "lib/app_info.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/log.h"
#include "lib/paths.h"
#include "platform/random.h"
#include "platform/credentials.h"
#include "shell/http_server.h"
#include "shell/media_server.h"
#include "shell/shell_bridge.h"
#include "support/memory_credentials.h"
#include "translate/batches.h"
#include "translate/post_json.h"

using namespace vk;
using namespace vk::platform;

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

// No window here: the window operations answer as a restored window would, dialogs as cancelled.
class HostOps : public ShellOps {
    void run(std::string_view op, const Json&, std::function<void(const CommandResult&)> respond) override {
        respond(std::string(op == "window.is_maximized" ? "false" : "null"));
    }
};

std::string query_value(std::string_view target, std::string_view name) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name && eq != std::string_view::npos) return web::percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkora_test_host <installation folder>\n");
        return 2;
    }
    set_exe_dir_override(argv[1]);
    set_credential_store_for_tests(std::make_shared<vk::test::MemoryStore>());
    if (const char* deepl = std::getenv("VELKORA_TEST_DEEPL_BASE")) set_deepl_bases_for_tests(deepl, deepl);
    if (const char* ca = std::getenv("VELKORA_TEST_EXTRA_CA")) {
        PostJsonTestHooks hooks;
        hooks.extra_ca_file = ca;
        set_post_json_hooks_for_tests(hooks);
    }
    auto context = application_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    Dispatcher dispatcher;
    register_all_commands(dispatcher);
    HostOps ops;
    std::string key = random_hex(16);
    ShellBridge bridge(dispatcher, ops, key);
    auto events = std::make_shared<QueueHandle>();
    auto media = MediaServer::start();
    if (!media) {
        std::fprintf(stderr, "%s\n", media.error().c_str());
        return 1;
    }
    std::string origin_holder;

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
        if (path == "/__vk/events") {
            if (query_value(req.target, "key") != key) return http_text(403, "forbidden");
            std::string next = query_value(req.target, "next");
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
    });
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
