# The web view's page files travel Brotli-compressed; their script hashes are SHA-256.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(velkora_core PUBLIC PkgConfig::BROTLI OpenSSL::Crypto)
