/*
 * Finds embedded page files by request path, packs and unpacks their brotli data, and builds the
 * content security policy a page is served with. A request path goes through find_asset, which
 * decodes it and tries a few table entries; content_type_for names the type by suffix. For the
 * policy, inline_scripts cuts out the script bodies, sha256_source turns a text into a quoted hash
 * source, and page_policy joins sources of that form to the directives. The functions keep no
 * state between calls.
 */
#include "shell/web_assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>

#include "lib/crypto_api.h"
#include "lib/text.h"

namespace vk::web {

namespace {

// Gives -1 for a character that is no hex digit, which percent_decode takes as a sign to leave the
// escape as it stands.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exact, case-sensitive match; the result points into the table, so it lives only as long as the
// table's storage.
const Asset* lookup(std::span<const Asset> table, std::string_view path) {
    for (const auto& a : table)
        if (a.path == path) return &a;
    return nullptr;
}

// Changes only the bytes A to Z and keeps the length, so an offset found in the result is valid in
// the original too; inline_scripts depends on this.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A malformed or cut-off escape
// such as "%zz" or "%4" is copied unchanged, and "+" stays a plus.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The first pair with the name wins, and only its value is decoded; the name is compared as
// written. A missing name, a name without "=" and an empty value all give an empty string.
std::string query_value(std::string_view target, std::string_view name) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

const Asset* find_asset(std::span<const Asset> table, std::string_view request_path) {
    std::string_view p = request_path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode(p);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);
    // For "/notes/" this tries /notes, /notes.html, /notes/index.html and then /index.html. An
    // unknown path thus gets the start page, and null comes back only when the table lacks that as
    // well.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")})
        if (const Asset* a = lookup(table, "/" + candidate)) return a;
    return nullptr;
}

Result<std::string> brotli_decompress(std::string_view stored) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return err("brotli: out of memory");
    std::string out;
    std::array<std::uint8_t, 65536> buf{};
    std::size_t avail_in = stored.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    BrotliDecoderResult r;
    // Each round empties the 64 KiB buffer into the output. Input that ends early leaves the loop
    // with a request for more input, which is reported as truncated below.
    do {
        std::size_t avail_out = buf.size();
        std::uint8_t* next_out = buf.data();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    std::string error;
    if (r == BROTLI_DECODER_RESULT_ERROR)
        error = std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st));
    else if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
        error = "brotli: truncated or trailing data";
    // The error text is built before this, since the error code is read from the decoder's state.
    BrotliDecoderDestroyInstance(st);
    if (!error.empty()) return err(error);
    return out;
}

std::string brotli_compress(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    // The bound is 0 when it would overflow size_t.
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return {};
    // The encoder has replaced the capacity in size with the number of bytes written.
    out.resize(size);
    return out;
}

// Compares suffixes in lower case, so "/A.PNG" is image/png; an unlisted suffix falls back to
// plain bytes.
std::string content_type_for(std::string_view path) {
    std::string p = ascii_lower(path);
    struct Row {
        std::string_view ext, type;
    };
    static constexpr Row kTypes[] = {
        {".html", "text/html"},     {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},       {".svg", "image/svg+xml"},  {".png", "image/png"},
        {".ico", "image/x-icon"},   {".json", "application/json"},
    };
    for (const auto& row : kTypes)
        if (ends_with(p, row.ext)) return std::string(row.type);
    return "application/octet-stream";
}

std::string base64_encode(std::string_view bytes) {
    Result<const CryptoApi*> crypto = crypto_api();
    if (!crypto) return {};
    // One byte more than the text needs, for the closing NUL: 32 bytes take 4 * 11 + 1 = 45, and
    // the resize leaves 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = (*crypto)->encode_block(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Yields an empty string, without quotes, when the crypto library is unavailable.
std::string sha256_source(std::string_view bytes) {
    Result<const CryptoApi*> crypto = crypto_api();
    if (!crypto) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    (*crypto)->digest(bytes.data(), bytes.size(), digest, &len, (*crypto)->sha256(), nullptr);
    return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest), len)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    std::string lower = ascii_lower(html);
    std::size_t pos = 0;
    while ((pos = lower.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = lower.find('>', pos);
        if (tag_end == std::string::npos) break;
        std::size_t close = lower.find("</script", tag_end);
        if (close == std::string::npos) break;
        std::string_view tag = std::string_view(lower).substr(pos, tag_end - pos);
        bool external = false;
        // Only a whole attribute name counts: "data-src=" has a hyphen before it and leaves the
        // script inline, while "src =" with spaces marks it external.
        for (std::size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 3)) {
            char before = tag[at - 1];
            std::size_t after = at + 3;
            while (after < tag.size() && tag[after] == ' ') ++after;
            if ((before == ' ' || before == '\t' || before == '\n') && after < tag.size() && tag[after] == '=') {
                external = true;
                break;
            }
        }
        // Cut from the original text, not the lower-case copy, because a hash must cover the exact
        // bytes the browser sees.
        if (!external) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 8;
    }
    return out;
}

// With "default-src 'self'; img-src" and the addition "data:" for img-src, the result is
// "default-src 'self'; img-src data:; script-src 'self'" plus hashes. An addition whose directive
// is not in the policy has no effect.
std::string page_policy(std::string_view policy, std::span<const PolicyAddition> additions,
                        std::span<const HashSource> hashes, std::string_view page_path) {
    std::string out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string directive(trim(policy.substr(start, end - start)));
        start = end + 1;
        if (directive.empty()) continue;
        std::string name = directive.substr(0, directive.find(' '));
        for (const auto& add : additions)
            if (add.directive == name && !add.sources.empty()) directive += " " + add.sources;
        // Must follow the additions: 'none' is meant to stand alone, so it goes only to a
        // directive that still has no source.
        if (directive == name) directive += " 'none'";
        if (!out.empty()) out += "; ";
        out += directive;
    }
    std::string script_src = "script-src 'self'";
    // A hash with an empty scope applies to every page, any other only to the page whose path
    // equals it.
    for (const auto& h : hashes)
        if (h.kind == HashKind::Script && (h.scope.empty() || h.scope == page_path)) script_src += " " + std::string(h.source);
    if (!out.empty()) out += "; ";
    return out + script_src;
}

}  // namespace vk::web
