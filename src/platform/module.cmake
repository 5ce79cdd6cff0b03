# The web view's page files travel Brotli-compressed; their script hashes are SHA-256.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(velkora_core PUBLIC PkgConfig::BROTLI OpenSSL::Crypto)
# The desktop keyring (Secret Service) that holds the translation services' API keys.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(velkora_core PUBLIC PkgConfig::LIBSECRET)
