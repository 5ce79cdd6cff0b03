# The worker scripts and the environments' requirement lists travel inside the executable: every
# file at the top of the source tree's worker folder becomes a byte array of a generated source.
set(VK_WORKER_SRC ${PROJECT_SOURCE_DIR}/worker)
file(GLOB vk_worker_files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${VK_WORKER_SRC}/*)
list(SORT vk_worker_files)
string(REPLACE ";" "|" vk_worker_file_arg "${vk_worker_files}")
set(vk_worker_embedded ${CMAKE_CURRENT_BINARY_DIR}/worker/worker_embedded.cpp)
add_custom_command(
  OUTPUT ${vk_worker_embedded}
  COMMAND ${CMAKE_COMMAND} -DOUT=${vk_worker_embedded} "-DFILES=${vk_worker_file_arg}" -DBASE=${VK_WORKER_SRC}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/worker/embed_files.cmake
  DEPENDS ${vk_worker_files} ${CMAKE_CURRENT_SOURCE_DIR}/worker/embed_files.cmake
  COMMENT "Embedding the worker files"
  VERBATIM)
target_sources(velkora_core PRIVATE ${vk_worker_embedded})
