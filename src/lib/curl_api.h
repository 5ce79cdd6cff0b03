#pragma once
// libcurl's functions as the program calls them. libcurl is opened when a transfer first needs it:
// linked to the program, it and the libraries it brings (TLS, SSH, LDAP, RTMP) would be loaded
// before every start.
#include <curl/curl.h>

#include "platform/result.h"

namespace vk {

struct CurlApi {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_free) free;
};

// The functions, with libcurl initialised once for the whole program. Errors: the dynamic loader's
// text when libcurl cannot be opened.
Result<const CurlApi*> curl_api();

}  // namespace vk
