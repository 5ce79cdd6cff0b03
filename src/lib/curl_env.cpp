/*
 * Prepares a libcurl handle for a transfer: protocols, redirects, TLS checks, a proxy from the
 * environment and an extra PEM file of trusted certificates. apply_transfer_defaults calls the
 * other two setters; the PEM file is read only later, when libcurl calls add_extra_ca with a
 * connection's TLS context.
 */
#include "lib/curl_env.h"

#include <cstdlib>

#include "lib/crypto_api.h"

namespace vk {

namespace {

std::string env_var(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

// `user` is the string that trust_extra_ca registered. Any answer but CURLE_OK makes the transfer
// fail, so a file that cannot be loaded is an error rather than a silent return to the system's
// roots alone.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    Result<const CryptoApi*> ssl = crypto_api();
    if (!ssl) return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = (*ssl)->ssl_ctx_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || (*ssl)->store_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

}  // namespace

std::string proxy_for_scheme(std::string_view scheme) {
    std::string lower = std::string(scheme) + "_proxy";
    std::string upper;
    for (char c : lower) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // For "http" the order is http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY. A variable set to an
    // empty text counts as unset, and the search goes on to the next name.
    for (const std::string& name : {lower, upper, std::string("all_proxy"), std::string("ALL_PROXY")}) {
        std::string v = env_var(name);
        if (!v.empty()) return v;
    }
    return {};
}

std::string no_proxy_list() {
    std::string v = env_var("no_proxy");
    return v.empty() ? env_var("NO_PROXY") : v;
}

void apply_env_proxy(const CurlApi& api, CURL* c, std::string_view scheme, std::string& proxy_storage, std::string& no_proxy_storage) {
    proxy_storage = proxy_for_scheme(scheme);
    no_proxy_storage = no_proxy_list();
    // An empty proxy also keeps libcurl from reading the environment on its own.
    api.easy_setopt(c, CURLOPT_PROXY, proxy_storage.c_str());
    if (!no_proxy_storage.empty()) api.easy_setopt(c, CURLOPT_NOPROXY, no_proxy_storage.c_str());
}

void trust_extra_ca(const CurlApi& api, CURL* c, const std::string* pem_file) {
    if (!pem_file || pem_file->empty()) return;
    api.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    // libcurl gets the address of the string object itself, not its characters; add_extra_ca casts
    // it back to the same type.
    api.easy_setopt(c, CURLOPT_SSL_CTX_DATA, pem_file);
}

void apply_transfer_defaults(const CurlApi& api, CURL* c, const char* protocols, std::string_view proxy_scheme,
                             std::string& proxy_storage, std::string& no_proxy_storage,
                             const std::string* extra_ca_file) {
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // libcurl keeps a separate list for redirects, so the limit has to be set twice.
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate's name match the host.
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    apply_env_proxy(api, c, proxy_scheme, proxy_storage, no_proxy_storage);
    trust_extra_ca(api, c, extra_ca_file);
}

}  // namespace vk
