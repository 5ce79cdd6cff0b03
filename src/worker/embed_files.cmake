# Writes a C++ source that holds the given files as byte arrays (run with cmake -P).
#   OUT: the source to write; FILES: the files, separated by "|"; BASE: the folder their names are taken from.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(i 0)
foreach(f ${FILES})
  file(RELATIVE_PATH name ${BASE} ${f})
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char file_${i}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", file_${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}
"// Generated at build time from the worker folder; do not edit.
#include <cstddef>

namespace vk::embedded {

struct File {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

namespace {
${body}}  // namespace

extern const File WORKER_FILES[] = {
${table}    {nullptr, nullptr, 0},
};

}  // namespace vk::embedded
")
