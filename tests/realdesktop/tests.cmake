# The agent on a real throw-away desktop (Xvfb, a private session bus,
# openbox, real GTK applications and browsers), driven over its socket as the
# host's sidecar: the test process carries the sidecar's path and the host's
# identity, as the host tests do.
target_sources(tests_realdesktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/HostTestSupport.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/linuxdesktop/ThrowawayDesktop.cpp)
target_include_directories(tests_realdesktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/host ${CMAKE_SOURCE_DIR}/tests/linuxdesktop
                                                     ${CMAKE_SOURCE_DIR}/tests/mcp)
# The MCP server on a real desktop, too.
add_dependencies(tests_realdesktop quillonix-computer-use-mcp)
gtest_discover_tests(tests_realdesktop
  DISCOVERY_TIMEOUT 60
  TEST_FILTER "-Browsers.*:ToolkitAdditions.*:Office.*"
  EXTRA_ARGS "${CMAKE_SOURCE_DIR}/tools/sidecar/out/main/computer-sidecar.js"
  PROPERTIES
    ENVIRONMENT "FLATPAK_ID=${QUILLONIX_HOST_BUNDLE_ID}"
    TIMEOUT 180)
# The browser tests share one desktop and one start of each browser, which is
# most of their time: they run as one test process, in the plain build only
# (the rules they exercise have unit tests that the sanitizer build runs).
if(NOT QUILLONIX_SANITIZE)
  add_test(NAME Browsers
    COMMAND tests_realdesktop --gtest_filter=Browsers.*:ToolkitAdditions.* "${CMAKE_SOURCE_DIR}/tools/sidecar/out/main/computer-sidecar.js")
  set_tests_properties(Browsers PROPERTIES ENVIRONMENT "FLATPAK_ID=${QUILLONIX_HOST_BUNDLE_ID}" TIMEOUT 300)
endif()
# LibreOffice starts slowly: its one test runs in the plain build only (the
# bounded reads it relies on have unit tests that the sanitizer build runs).
if(NOT QUILLONIX_SANITIZE)
  add_test(NAME Office
    COMMAND tests_realdesktop --gtest_filter=Office.* "${CMAKE_SOURCE_DIR}/tools/sidecar/out/main/computer-sidecar.js")
  set_tests_properties(Office PROPERTIES ENVIRONMENT "FLATPAK_ID=${QUILLONIX_HOST_BUNDLE_ID}" TIMEOUT 300)
endif()
