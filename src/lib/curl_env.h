#pragma once
// What every libcurl client of the program shares: proxies from the environment, and extra trusted
// certificates on top of the system's roots.
#include "lib/curl_api.h"

#include <string>
#include <string_view>

namespace vk {

// The proxy for an address scheme from the environment, lower or upper case ("{scheme}_proxy",
// then "all_proxy"); libcurl alone would ignore the upper-case form of http_proxy. "" for none.
std::string proxy_for_scheme(std::string_view scheme);
// NO_PROXY in either case, "" when unset.
std::string no_proxy_list();

// Sets the handle's proxy for the scheme and its exclusions from the environment.
void apply_env_proxy(const CurlApi& api, CURL* c, std::string_view scheme, std::string& proxy_storage, std::string& no_proxy_storage);

// Trusts the certificates of a PEM file besides the roots libcurl loads; `pem_file` must outlive
// the handle's transfers. Nothing happens for an empty name.
void trust_extra_ca(const CurlApi& api, CURL* c, const std::string* pem_file);

// The settings every transfer of the program shares: only `protocols` (also after a redirect), at
// most ten redirects, TLS peer and host verified, bodies taken as sent (no content decoding), no
// signals, the proxy for `proxy_scheme` from the environment and the extra trusted certificates.
void apply_transfer_defaults(const CurlApi& api, CURL* c, const char* protocols, std::string_view proxy_scheme,
                             std::string& proxy_storage, std::string& no_proxy_storage,
                             const std::string* extra_ca_file);

}  // namespace vk
