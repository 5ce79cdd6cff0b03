#include "translate/post_json.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/curl_env.h"
#include "lib/jobs.h"
#include "lib/text.h"

namespace vk {

namespace {

constexpr int kAttempts = 4;
constexpr std::size_t kErrorBodyChars = 200;
// How often a wait between attempts looks whether the job was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);

std::mutex& hooks_mutex() {
    static std::mutex m;
    return m;
}
PostJsonTestHooks& hooks_storage() {
    static PostJsonTestHooks h;
    return h;
}
PostJsonTestHooks current_hooks() {
    std::lock_guard lk(hooks_mutex());
    return hooks_storage();
}

bool valid_header_name(std::string_view n) {
    if (n.empty()) return false;
    for (char ch : n) {
        auto c = static_cast<unsigned char>(ch);
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// One attempt's state as libcurl reports it.
struct Exchange {
    std::chrono::milliseconds timeout{};
    std::chrono::steady_clock::time_point phase_start;
    const std::function<bool()>* cancelled = nullptr;
    bool head_done = false;  // the head of the final response has arrived; its body is being read
    bool timed_out = false;
    bool aborted = false;    // stopped because the job was cancelled
    bool too_big = false;    // the body grew past MAX_REPLY_BYTES
    std::string body;
};

bool is_cancelled(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    if (starts_with(line, "HTTP/")) {
        // A new response (after a redirect): its head is being read again.
        x->head_done = false;
        x->body.clear();
    } else if (line == "\r\n" || line == "\n") {
        x->head_done = true;
        x->phase_start = std::chrono::steady_clock::now();
    }
    return size * n;
}

// A hostile service could otherwise send without end and fill the memory.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    if (x->body.size() + size * n > MAX_REPLY_BYTES) {
        x->too_big = true;
        return 0;
    }
    x->body.append(data, size * n);
    return size * n;
}

// The two phases each get the whole time-out, counted from their own start. libcurl calls this at
// least once a second, also while nothing arrives, so a cancelled job stops here at once too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* x = static_cast<Exchange*>(user);
    if (is_cancelled(*x->cancelled)) {
        x->aborted = true;
        return 1;
    }
    if (std::chrono::steady_clock::now() - x->phase_start > x->timeout) {
        x->timed_out = true;
        return 1;
    }
    return 0;
}

struct Attempt {
    std::optional<OJson> value;
    std::string error;
    bool retry = false;
    bool cancelled = false;
};

Attempt fail(std::string text, bool retry) { return Attempt{std::nullopt, std::move(text), retry}; }

Attempt run_attempt(const CurlApi& api, CURL* c, const std::string& address, const std::optional<HttpHeader>& extra,
                    const Json& body, const PostJsonTestHooks& hooks, const std::function<bool()>& cancelled) {
    // The request is built before anything is sent: what cannot be built never leaves the machine.
    auto url = parse_url(address);
    if (!url) return fail("builder error", true);
    const std::string suffix = " for url (" + url->shown + ")";
    if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) return fail("builder error" + suffix, true);
    if (extra && (!valid_header_name(extra->name) || !valid_header_value(extra->value))) return fail("builder error", true);

    const std::string text = to_json_text(body);
    curl_slist* headers = nullptr;
    headers = api.slist_append(headers, "Accept: */*");
    headers = api.slist_append(headers, "Content-Type: application/json");
    headers = api.slist_append(headers, "Expect:");
    std::string extra_line;
    if (extra) {
        extra_line = extra->name + ": " + extra->value;
        headers = api.slist_append(headers, extra_line.c_str());
    }
    std::unique_ptr<curl_slist, decltype(api.slist_free_all)> header_list(headers, api.slist_free_all);

    std::string proxy, no_proxy;
    Exchange x;
    x.timeout = hooks.timeout;
    x.phase_start = std::chrono::steady_clock::now();
    x.cancelled = &cancelled;

    api.easy_reset(c);
    api.easy_setopt(c, CURLOPT_URL, address.c_str());
    apply_transfer_defaults(api, c, "http,https", url->scheme, proxy, no_proxy, &hooks.extra_ca_file);
    // The cue texts never leave an encrypted connection for a plain one: from an https address, a
    // redirect may only lead to https.
    if (url->scheme == "https") api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // The key in the Authorization header never follows a redirect to another host, port or scheme.
    api.easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // A service that moved answers the same request at its new address; a GET there would only fail.
    api.easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    api.easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    api.easy_setopt(c, CURLOPT_POST, 1L);
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    api.easy_setopt(c, CURLOPT_POSTFIELDS, text.data());
    api.easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &x);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &x);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    CURLcode rc = api.easy_perform(c);
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    if (x.aborted) return Attempt{std::nullopt, CANCELLED_TEXT, false, true};
    if (x.too_big)
        return fail("번역 응답이 너무 큽니다: " + std::to_string(MAX_REPLY_BYTES / (1024 * 1024)) + " MB를 넘었습니다.", false);
    // The address itself was http or https: a refused scheme can only be a redirect's target.
    if (rc == CURLE_TOO_MANY_REDIRECTS || (rc == CURLE_UNSUPPORTED_PROTOCOL && x.head_done))
        return fail("error following redirect" + suffix, true);
    if (!x.head_done) return fail("error sending request" + suffix, true);
    bool body_ok = rc == CURLE_OK;
    if (status >= 200 && status <= 299) {
        if (!body_ok) return fail("error decoding response body", false);
        auto parsed = parse_json_strict_sorted(x.body);
        if (!parsed) return fail("error decoding response body", false);
        return Attempt{std::move(*parsed), {}, false};
    }
    // A body that did not arrive in full counts as empty.
    std::string shown = body_ok ? cut_chars(utf8_lossy(x.body), kErrorBodyChars) : std::string();
    bool retry = status == 429 || (status >= 500 && status <= 599);
    return fail("HTTP " + std::to_string(status) + ": " + shown, retry);
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view address) {
    Result<const CurlApi*> loaded = curl_api();
    if (!loaded) return std::nullopt;
    const CurlApi& api = **loaded;
    std::unique_ptr<CURLU, decltype(api.url_cleanup)> u(api.url(), api.url_cleanup);
    const std::string text(address);
    if (!u || api.url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* s = nullptr;
        if (api.url_get(u.get(), which, &s, 0) != CURLUE_OK || !s) return std::nullopt;
        std::string out(s);
        api.free(s);
        return out;
    };
    ParsedUrl p;
    p.scheme = part(CURLUPART_SCHEME).value_or("");
    p.host = part(CURLUPART_HOST).value_or("");
    p.has_user = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
    api.url_set(u.get(), CURLUPART_USER, nullptr, 0);
    api.url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    p.shown = part(CURLUPART_URL).value_or(text);
    return p;
}

bool valid_header_value(std::string_view v) {
    for (char ch : v) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

void set_post_json_hooks_for_tests(PostJsonTestHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    hooks_storage() = std::move(hooks);
}

Result<OJson> post_json(std::string_view address, std::optional<HttpHeader> extra_header, const Json& body,
                        const std::function<bool()>& cancelled) {
    const PostJsonTestHooks hooks = current_hooks();
    Result<const CurlApi*> loaded = curl_api();
    if (!loaded) return err("builder error: " + loaded.error());
    const CurlApi& api = **loaded;
    std::unique_ptr<CURL, decltype(api.easy_cleanup)> client(api.easy_init(), api.easy_cleanup);
    if (!client) return err("builder error");
    const std::string addr(address);
    std::string last;
    for (int n = 0; n < kAttempts; ++n) {
        if (n > 0) {
            std::chrono::milliseconds wait(800L << n);
            if (hooks.sleep) {
                hooks.sleep(wait);
            } else {
                const auto end = std::chrono::steady_clock::now() + wait;
                for (auto now = std::chrono::steady_clock::now(); now < end && !is_cancelled(cancelled);
                     now = std::chrono::steady_clock::now())
                    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
            }
            if (is_cancelled(cancelled)) return err(CANCELLED_TEXT);
        }
        Attempt a = run_attempt(api, client.get(), addr, extra_header, body, hooks, cancelled);
        if (a.cancelled) return err(std::move(a.error));
        if (a.value) return std::move(*a.value);
        if (!a.retry) return err(std::move(a.error));
        last = std::move(a.error);
    }
    return err(std::move(last));
}

}  // namespace vk
