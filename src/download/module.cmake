# Verified HTTPS downloads (libcurl, OpenSSL's SHA-256) and archive reading (libarchive). The
# program opens these libraries when it first uses them (platform/library.h), so only their headers
# are needed here; the loader's own library makes that possible.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_include_directories(velkora_core PUBLIC ${CURL_INCLUDE_DIRS} ${OPENSSL_INCLUDE_DIR} ${LIBARCHIVE_INCLUDE_DIRS})
target_link_libraries(velkora_core PUBLIC ${CMAKE_DL_LIBS})

# Build settings of the download table; an empty value keeps the built-in one.
set(_vk_download_settings
  VELKORA_PYTHON_313_URL VELKORA_PYTHON_313_SHA256
  VELKORA_PYTHON_312_URL VELKORA_PYTHON_312_SHA256
  VELKORA_GET_PIP_URL VELKORA_GET_PIP_SHA256
  VELKORA_TORCH_INDEX_URL
  VELKORA_FFMPEG_URL VELKORA_FFMPEG_SHA256
  VELKORA_EXTRA_CA_FILE)
set(_vk_download_defs)
foreach(setting ${_vk_download_settings})
  set(${setting} "" CACHE STRING "Download table setting ${setting} (empty: built-in value)")
  if(NOT "${${setting}}" STREQUAL "")
    list(APPEND _vk_download_defs "${setting}=\"${${setting}}\"")
  endif()
endforeach()
if(_vk_download_defs)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/runtime_sources.cpp
    PROPERTIES COMPILE_DEFINITIONS "${_vk_download_defs}")
endif()
