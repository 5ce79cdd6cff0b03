/*
 * Looks up libcurl's functions through the dynamic loader and keeps them in one table that lives
 * as long as the process. Callers get a pointer to that table, or the error of the lookup that
 * failed.
 */
#include "lib/curl_api.h"

#include "platform/library.h"

namespace vk {

namespace {

constexpr const char* kCurl = "libcurl.so.4";

template <class F>
Status take(F& slot, const char* name) {
    return platform::take_library_function(slot, kCurl, name);
}

Result<const CurlApi*> load() {
    static CurlApi api;
    decltype(&::curl_global_init) global_init = nullptr;
    // The braced list runs all the lookups before the loop tests the first status, so the error
    // returned is the first one in list order.
    for (Status st : {take(global_init, "curl_global_init"), take(api.easy_init, "curl_easy_init"),
                      take(api.easy_cleanup, "curl_easy_cleanup"), take(api.easy_reset, "curl_easy_reset"),
                      take(api.easy_setopt, "curl_easy_setopt"), take(api.easy_getinfo, "curl_easy_getinfo"),
                      take(api.easy_perform, "curl_easy_perform"), take(api.easy_strerror, "curl_easy_strerror"),
                      take(api.slist_append, "curl_slist_append"), take(api.slist_free_all, "curl_slist_free_all"),
                      take(api.url, "curl_url"), take(api.url_cleanup, "curl_url_cleanup"),
                      take(api.url_get, "curl_url_get"), take(api.url_set, "curl_url_set"),
                      take(api.free, "curl_free")}) {
        if (!st) return err(st.error());
    }
    // Has to come before the table is handed out: no caller can then make a handle ahead of it.
    global_init(CURL_GLOBAL_DEFAULT);
    return &api;
}

}  // namespace

Result<const CurlApi*> curl_api() {
    // Threads that arrive together wait here for a single load(). A failure is kept as well, so
    // later calls repeat its error without trying again.
    static const Result<const CurlApi*> loaded = load();
    return loaded;
}

}  // namespace vk
