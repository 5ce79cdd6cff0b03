# The end-to-end programs and suites: the page files of the real web build, the test host and the
# desktop program with automation allowed, the web view driven for real, the web UI's unit tests
# (Vitest), the browser tests against the test host (Playwright driving Debian's Chromium) and the
# desktop window's tests under Xvfb.
set(e2e ${CMAKE_CURRENT_LIST_DIR})
set(ui ${PROJECT_SOURCE_DIR}/ui)
# Their screenshots and outputs go where the web UI is built.
set(ui_out ${CMAKE_BINARY_DIR}/ui)
if(TARGET velkora_app_context)
  # The context with the page files of the real web build.
  add_executable(test_ui_assets ${e2e}/ui_assets_test.cpp)
  target_link_libraries(test_ui_assets PRIVATE velkora_app_context GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_ui_assets DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
  # The test host: the embedded page and the page bridge over loopback HTTP, on the real core.
  add_executable(velkora_test_host ${e2e}/test_host.cpp)
  target_link_libraries(velkora_test_host PRIVATE velkora_app_context velkora_test_support)
  # The desktop program with automation allowed, which the window tests drive through WebDriver.
  add_executable(velkora_test_window ${e2e}/test_window.cpp)
  target_link_libraries(velkora_test_window PRIVATE velkora_app_main velkora_test_support)
  # The test host and the test window stay beside the program, where the benchmarks name them.
  set_target_properties(velkora_test_host velkora_test_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src)
  # The shell's web view driven for real (needs a display: run under xvfb-run).
  add_executable(test_webkit_shell ${e2e}/webkit_shell_test.cpp)
  target_link_libraries(test_webkit_shell PRIVATE velkora_gtk_shell velkora_app_context velkora_test_support)
endif()

if(NOT EXISTS ${ui}/CMakeLists.txt)
  return()
endif()
add_test(NAME ui_vitest COMMAND ${ui}/node_modules/.bin/vitest run
         WORKING_DIRECTORY ${ui})
set_tests_properties(ui_vitest PROPERTIES TIMEOUT 300)

# The suites below start Chromium, a window under Xvfb, the worker or FFmpeg, several cores' worth
# each. None of their waits has a time limit of its own (a machine whose every core is busy may take
# any time); TIMEOUT only ends one that hangs. PROCESSORS keeps ctest from starting more of them than
# the cores hold, so they take turns instead of all starting at once; the suites under Xvfb also
# take turns with each other (RESOURCE_LOCK), as two X servers started together can pick the same
# display.
set(heavy PROCESSORS 3 TIMEOUT 1800)
# Every ui/e2e/<area>.e2e.mjs is one test, ui_e2e_<area>.
file(GLOB ui_e2e_files CONFIGURE_DEPENDS ${ui}/e2e/*.e2e.mjs)
if(TARGET velkora_test_host)
  foreach(file IN LISTS ui_e2e_files)
    get_filename_component(area ${file} NAME)
    string(REGEX REPLACE "\\.e2e\\.mjs$" "" area ${area})
    add_test(NAME ui_e2e_${area} COMMAND node --test ${file} WORKING_DIRECTORY ${ui})
    set_tests_properties(ui_e2e_${area} PROPERTIES ${heavy}
      ENVIRONMENT "VELKORA_TEST_HOST=$<TARGET_FILE:velkora_test_host>;VELKORA_TEST_OUT=${ui_out}")
  endforeach()
endif()
if(TARGET test_webkit_shell)
  add_test(NAME webkit_shell COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:test_webkit_shell>)
  # WebKit's media pipeline has crashed under heavy parallel load; the window suite runs on its own.
  set_tests_properties(webkit_shell PROPERTIES ${heavy} RESOURCE_LOCK xvfb RUN_SERIAL TRUE)
endif()
if(TARGET velkora)
  add_test(NAME velkora_smoke COMMAND sh ${e2e}/smoke.sh $<TARGET_FILE:velkora> ${ui_out})
  set_tests_properties(velkora_smoke PROPERTIES ${heavy} RESOURCE_LOCK xvfb)
  add_test(NAME ui_frame_window
           COMMAND sh ${e2e}/frame_window.sh $<TARGET_FILE:velkora> ${ui_out} ${PROJECT_SOURCE_DIR})
  set_tests_properties(ui_frame_window PROPERTIES ${heavy} RESOURCE_LOCK xvfb)
  # Every page in both themes in the real window; screenshots in pages-window/ of this folder.
  add_test(NAME ui_pages_window
           COMMAND sh ${e2e}/pages_window.sh $<TARGET_FILE:velkora> ${ui_out} ${PROJECT_SOURCE_DIR})
  set_tests_properties(ui_pages_window PROPERTIES ${heavy} RESOURCE_LOCK xvfb)
  # The title bar pressed through the X server under a window manager; screenshots in
  # titlebar-window/ of this folder.
  add_test(NAME ui_titlebar_window
           COMMAND sh ${e2e}/titlebar_window.sh $<TARGET_FILE:velkora> ${ui_out} ${PROJECT_SOURCE_DIR})
  set_tests_properties(ui_titlebar_window PROPERTIES ${heavy} RESOURCE_LOCK xvfb)
endif()
if(TARGET velkora_test_window)
  # The whole road in the real window, driven through WebKitGTK's WebDriver.
  add_test(NAME ui_window_road
           COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" node --test ${e2e}/window_road.mjs
           WORKING_DIRECTORY ${ui})
  set_tests_properties(ui_window_road PROPERTIES ${heavy} RESOURCE_LOCK xvfb
    ENVIRONMENT "VELKORA_TEST_WINDOW=$<TARGET_FILE:velkora_test_window>;VELKORA_TEST_OUT=${ui_out}")
  # Keys typed right after a click land in the clicked field: clicks and keys through the X server.
  add_test(NAME ui_window_focus
           COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" node --test ${e2e}/window_focus.mjs
           WORKING_DIRECTORY ${ui})
  set_tests_properties(ui_window_focus PROPERTIES ${heavy} RESOURCE_LOCK xvfb
    ENVIRONMENT "VELKORA_TEST_WINDOW=$<TARGET_FILE:velkora_test_window>;VELKORA_TEST_OUT=${ui_out}")
  # The file dialogs as GTK shows them, on a screen as small as the window's smallest size.
  add_test(NAME ui_file_dialogs_window
           COMMAND xvfb-run -a -s "-screen 0 960x600x24" node --test ${e2e}/file_dialogs_window.mjs
           WORKING_DIRECTORY ${ui})
  set_tests_properties(ui_file_dialogs_window PROPERTIES ${heavy} RESOURCE_LOCK xvfb
    ENVIRONMENT "VELKORA_TEST_WINDOW=$<TARGET_FILE:velkora_test_window>;VELKORA_TEST_OUT=${ui_out}")
  # The pages' layout at two window sizes in both themes; it reads colours off its own X server's
  # screen, so it runs on its own.
  add_test(NAME ui_window_layout
           COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" node --test ${e2e}/window_layout.mjs
           WORKING_DIRECTORY ${ui})
  set_tests_properties(ui_window_layout PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE
    ENVIRONMENT "VELKORA_TEST_WINDOW=$<TARGET_FILE:velkora_test_window>;VELKORA_TEST_OUT=${ui_out}")
endif()

# Every ui/benchmarks/<name>.bench.mjs runs once on a short list as ui_bench_<name>, so a change
# that breaks a benchmark fails here; its figures are printed, never checked. A <name>.window one
# drives the real window under an X server of its own and runs on its own; the others use the test
# host and Chromium.
file(GLOB ui_bench_files CONFIGURE_DEPENDS ${ui}/benchmarks/*.bench.mjs)
foreach(file IN LISTS ui_bench_files)
  get_filename_component(name ${file} NAME)
  string(REGEX REPLACE "\\.bench\\.mjs$" "" name ${name})
  if(name MATCHES "\\.window$" AND TARGET velkora_test_window)
    string(REGEX REPLACE "\\.window$" "_window" name ${name})
    add_test(NAME ui_bench_${name} COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" node ${file}
             WORKING_DIRECTORY ${ui})
    set_tests_properties(ui_bench_${name} PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE
      ENVIRONMENT "VELKORA_BENCH_SMOKE=1;VELKORA_TEST_WINDOW=$<TARGET_FILE:velkora_test_window>")
  elseif(NOT name MATCHES "\\.window$" AND TARGET velkora_test_host)
    add_test(NAME ui_bench_${name} COMMAND node ${file} WORKING_DIRECTORY ${ui})
    set_tests_properties(ui_bench_${name} PROPERTIES TIMEOUT 600
      ENVIRONMENT "VELKORA_BENCH_SMOKE=1;VELKORA_TEST_HOST=$<TARGET_FILE:velkora_test_host>")
  endif()
endforeach()
