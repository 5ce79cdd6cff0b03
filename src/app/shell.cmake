# The desktop program: GTK 3 + WebKitGTK shell, the embedded web UI and the application context.
pkg_check_modules(GTK_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)

# Build step: the web UI's output (ui/CMakeLists.txt builds it into ui/dist) becomes a C++ source.
add_executable(velkora_embed_ui ${CMAKE_CURRENT_LIST_DIR}/embed_ui.cpp)
target_link_libraries(velkora_embed_ui PRIVATE velkora_core)

set(VELKORA_UI_DIST ${PROJECT_SOURCE_DIR}/ui/dist)
set(VELKORA_UI_STAMP ${CMAKE_BINARY_DIR}/ui/dist.stamp)
set(VELKORA_UI_SOURCE ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
add_custom_command(
  OUTPUT ${VELKORA_UI_SOURCE}
  COMMAND velkora_embed_ui ${VELKORA_UI_DIST} ${VELKORA_UI_SOURCE}
  DEPENDS velkora_embed_ui ${VELKORA_UI_STAMP}
  COMMENT "Embedding the web UI"
  VERBATIM)

add_library(velkora_app_context STATIC ${CMAKE_CURRENT_LIST_DIR}/context.cpp ${VELKORA_UI_SOURCE})
target_link_libraries(velkora_app_context PUBLIC velkora_core)
add_dependencies(velkora_app_context ui_dist)

# The GTK/WebKitGTK shell itself (src/shell/gtk_*.cpp), shared by the program and its tests.
file(GLOB gtk_shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/gtk_*.cpp)
add_library(velkora_gtk_shell STATIC ${gtk_shell_sources})
target_link_libraries(velkora_gtk_shell PUBLIC velkora_core PkgConfig::GTK_WEBKIT)

add_library(velkora_app_main STATIC ${CMAKE_CURRENT_LIST_DIR}/run_app.cpp)
target_link_libraries(velkora_app_main PUBLIC velkora_gtk_shell velkora_app_context)

add_executable(velkora ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(velkora PRIVATE velkora_app_main)
