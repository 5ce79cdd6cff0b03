# Fuzz target for the subtitle reader. libFuzzer needs clang; the build compiles the target with
# clang++ beside the normal build when clang++ can link -fsanitize=fuzzer, and CTest runs it briefly
# on the seed corpus in tests/fuzz/subtitle_seeds.
block()
  find_program(VELKORA_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
  if(VELKORA_CLANGXX AND NOT DEFINED CACHE{VELKORA_CLANG_FUZZER_OK})
    set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
    file(WRITE ${probe_dir}/probe.cpp
         "#include <cstddef>\n#include <cstdint>\n"
         "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${VELKORA_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
                    WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
    if(probe_rc EQUAL 0)
      set(VELKORA_CLANG_FUZZER_OK ON CACHE INTERNAL "clang++ links -fsanitize=fuzzer")
    else()
      set(VELKORA_CLANG_FUZZER_OK OFF CACHE INTERNAL "clang++ links -fsanitize=fuzzer")
    endif()
  endif()

  if(VELKORA_CLANG_FUZZER_OK)
    set(src ${PROJECT_SOURCE_DIR}/src)
    set(fuzz_exe ${CMAKE_BINARY_DIR}/fuzz/subtitle_parser_fuzz)
    # Every format's reader and writer, as the table of formats names them.
    file(GLOB format_sources CONFIGURE_DEPENDS ${src}/subtitle/formats/*.cpp)
    file(GLOB format_headers CONFIGURE_DEPENDS ${src}/subtitle/formats/*.h)
    set(fuzz_sources
        ${PROJECT_SOURCE_DIR}/tests/fuzz/subtitle_parser_fuzz.cpp
        ${src}/subtitle/parser.cpp ${src}/subtitle/writer.cpp ${src}/subtitle/formats.cpp ${format_sources}
        ${src}/subtitle/cue.cpp ${src}/subtitle/decode_text.cpp ${src}/lib/text.cpp ${src}/lib/unicode.cpp
        ${src}/lib/json.cpp ${src}/platform/system_linux.cpp)
    set(fuzz_headers
        ${src}/subtitle/parser.h ${src}/subtitle/writer.h ${src}/subtitle/cue.h ${src}/subtitle/decode_text.h
        ${src}/subtitle/formats.h ${format_headers}
        ${src}/lib/text.h ${src}/lib/unicode.h ${src}/lib/json.h ${src}/platform/result.h
        ${src}/platform/system.h)
    pkg_check_modules(ICU REQUIRED icu-uc)
    get_target_property(nlohmann_inc nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
    set(fuzz_includes -I${src})
    foreach(dir ${nlohmann_inc})
      # The compiler's own folders stay out: naming them again breaks #include_next.
      if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES AND NOT dir STREQUAL "/usr/include")
        list(APPEND fuzz_includes -isystem ${dir})
      endif()
    endforeach()
    add_custom_command(
      OUTPUT ${fuzz_exe}
      COMMAND ${VELKORA_CLANGXX} -std=c++20 -O1 -g -fno-omit-frame-pointer
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
              ${fuzz_includes} ${fuzz_sources} ${ICU_LDFLAGS} -o ${fuzz_exe}
      DEPENDS ${fuzz_sources} ${fuzz_headers}
      COMMENT "Building the subtitle reader fuzz target with clang"
      VERBATIM)
    add_custom_target(subtitle_parser_fuzz ALL DEPENDS ${fuzz_exe})

    # New inputs go to a corpus folder in the build tree; the seeds in the source tree are only read.
    set(fuzz_work ${CMAKE_BINARY_DIR}/fuzz/subtitle_parser)
    file(MAKE_DIRECTORY ${fuzz_work}/corpus ${fuzz_work}/artifacts)
    add_test(NAME subtitle_parser_fuzz
             COMMAND ${fuzz_exe} -max_total_time=20 -max_len=8192 -timeout=10 -rss_limit_mb=2048
                     -print_final_stats=1 -artifact_prefix=${fuzz_work}/artifacts/
                     ${fuzz_work}/corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/subtitle_seeds
             WORKING_DIRECTORY ${fuzz_work})
    set_tests_properties(subtitle_parser_fuzz PROPERTIES TIMEOUT 180 LABELS fuzz)
  else()
    message(STATUS "Subtitle fuzz target skipped: no clang++ that links -fsanitize=fuzzer")
  endif()
endblock()
