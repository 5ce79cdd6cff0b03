#pragma once
// The page's files as the web view gets them: a table of Brotli-compressed files keyed by path,
// the lookup of a request path in it, and the page's content security policy with the hash
// sources of the scripts it admits.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vk::web {

// One file of the page, its bytes stored as a Brotli stream; the path starts with "/".
struct Asset {
    std::string_view path;
    std::string_view stored;
};

enum class HashKind { Script, Style };

// A hash source that the policy admits: on every page (empty scope) or on one page path only.
struct HashSource {
    std::string_view scope;
    HashKind kind;
    std::string_view source;  // 'sha256-<base64>'
};

// The asset that answers a request path: trailing "/" dropped, percent-decoded, then the path,
// the path + ".html", the path + "/index.html" and finally "index.html". Null only when the table
// has no start page.
const Asset* find_asset(std::span<const Asset> table, std::string_view request_path);

// The page-relative form of a request path used for the lookup and for hash scopes ("/index.html").
std::string percent_decode(std::string_view s);

// The percent-decoded value of a query parameter of a request target ("/p?a=1&b=2"), or empty.
std::string query_value(std::string_view target, std::string_view name);

Result<std::string> brotli_decompress(std::string_view stored);
std::string brotli_compress(std::string_view bytes);

// "text/html", "text/javascript", "text/css" and a few more by extension.
std::string content_type_for(std::string_view path);

// The hash source text of some bytes: "'sha256-" + standard Base64 of the digest + "'". Both are
// empty when OpenSSL's library cannot be opened.
std::string sha256_source(std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// The texts of the inline script elements of a page (those without a src attribute), exactly as
// they stand between the tags.
std::vector<std::string> inline_scripts(std::string_view html);

// Sources that the platform adds to a directive of the configured policy when it serves a page.
struct PolicyAddition {
    std::string_view directive;
    std::string sources;
};

// The policy a page is served with: the configured directives, each completed with the platform's
// sources (a directive left without any source reads 'none'), and a script-src of 'self' and the
// script hash sources that apply to the page.
std::string page_policy(std::string_view policy, std::span<const PolicyAddition> additions,
                        std::span<const HashSource> hashes, std::string_view page_path);

}  // namespace vk::web
