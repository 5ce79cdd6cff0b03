#pragma once
// OpenSSL's functions as the program calls them (SHA-256, Base64, the certificate store of a TLS
// connection), from the libraries opened when first needed rather than at every start.
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/result.h"

namespace vk {

struct CryptoApi {
    decltype(&::EVP_MD_CTX_new) md_ctx_new;
    decltype(&::EVP_MD_CTX_free) md_ctx_free;
    decltype(&::EVP_DigestInit_ex) digest_init;
    decltype(&::EVP_DigestUpdate) digest_update;
    decltype(&::EVP_DigestFinal_ex) digest_final;
    decltype(&::EVP_Digest) digest;
    decltype(&::EVP_sha256) sha256;
    decltype(&::EVP_EncodeBlock) encode_block;
    decltype(&::X509_STORE_load_file) store_load_file;
    decltype(&::SSL_CTX_get_cert_store) ssl_ctx_cert_store;
};

// The functions. Errors: the dynamic loader's text when libcrypto or libssl cannot be opened.
Result<const CryptoApi*> crypto_api();

}  // namespace vk
