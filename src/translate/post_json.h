#pragma once
// The one HTTP exchange of translation: POST one JSON document, get the parsed JSON answer or one
// error text. Up to four attempts, 1.6, 3.2 and 6.4 seconds apart, repeated only when no response
// arrived or the status was 429 or 5xx.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "platform/result.h"

namespace vk {

struct HttpHeader {
    std::string name;
    std::string value;
};

// An address as libcurl's parser reads it.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    bool has_user = false;  // user information (a name, even an empty one) before the host
    std::string shown;      // the address as the client writes it, without user information
};
std::optional<ParsedUrl> parse_url(std::string_view address);

// A header value may hold no byte below 0x20 but the tab, and no DEL.
bool valid_header_value(std::string_view v);

// The most bytes of a reply's body that are read; far above any real translation answer.
inline constexpr std::size_t MAX_REPLY_BYTES = 16 * 1024 * 1024;

// The body goes out compact, object members in byte order of their keys. A value comes back only
// for a 2xx status whose body is one JSON document. A redirect from an https address may only go to
// another https address; a 301 or 302 answer is followed with the same POST. A reply longer than
// MAX_REPLY_BYTES fails with "번역 응답이 너무 큽니다: …". Once `cancelled` answers true (it is
// asked while a transfer runs and during the waits), the call stops at once with "취소되었습니다.".
Result<OJson> post_json(std::string_view address, std::optional<HttpHeader> extra_header, const Json& body,
                        const std::function<bool()>& cancelled = {});

// What tests change: the wait between attempts, the two time-outs of an attempt (the response head,
// then the body), and a CA trusted besides the system's roots.
struct PostJsonTestHooks {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds timeout{120000};
    std::string extra_ca_file;
};
// Tests only: the hooks in force; an empty `sleep` sleeps for real. Default hooks restore the
// program's own behaviour.
void set_post_json_hooks_for_tests(PostJsonTestHooks hooks);

}  // namespace vk
