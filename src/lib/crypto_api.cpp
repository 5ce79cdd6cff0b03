/*
 * Looks up the OpenSSL functions for digests, Base64 and certificate stores at run time and offers
 * them as one table of pointers. The lookup happens on the first call, and its outcome, success or
 * failure, is kept for the rest of the process.
 */
#include "lib/crypto_api.h"

#include "platform/library.h"

namespace vk {

namespace {

Result<const CryptoApi*> load() {
    static CryptoApi api;
    constexpr const char* kCrypto = "libcrypto.so.3";
    using platform::take_library_function;
    // All ten lookups run before the loop starts; the loop then reports the first failure in list
    // order, so a partly filled table is never handed out.
    for (Status st : {take_library_function(api.md_ctx_new, kCrypto, "EVP_MD_CTX_new"),
                      take_library_function(api.md_ctx_free, kCrypto, "EVP_MD_CTX_free"),
                      take_library_function(api.digest_init, kCrypto, "EVP_DigestInit_ex"),
                      take_library_function(api.digest_update, kCrypto, "EVP_DigestUpdate"),
                      take_library_function(api.digest_final, kCrypto, "EVP_DigestFinal_ex"),
                      take_library_function(api.digest, kCrypto, "EVP_Digest"),
                      take_library_function(api.sha256, kCrypto, "EVP_sha256"),
                      take_library_function(api.encode_block, kCrypto, "EVP_EncodeBlock"),
                      take_library_function(api.store_load_file, kCrypto, "X509_STORE_load_file"),
                      take_library_function(api.ssl_ctx_cert_store, "libssl.so.3", "SSL_CTX_get_cert_store")}) {
        if (!st) return err(st.error());
    }
    return &api;
}

}  // namespace

Result<const CryptoApi*> crypto_api() {
    // Initialization of a local static is thread-safe, so concurrent first callers share one load.
    static const Result<const CryptoApi*> loaded = load();
    return loaded;
}

}  // namespace vk
