# The desktop keyring (Secret Service) that holds the translation services' API keys.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(velkora_core PUBLIC PkgConfig::LIBSECRET)
