# The web view's page files travel Brotli-compressed; their script hashes are SHA-256 (OpenSSL,
# opened on first use like the download module's libraries).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
target_link_libraries(velkora_core PUBLIC PkgConfig::BROTLI)
