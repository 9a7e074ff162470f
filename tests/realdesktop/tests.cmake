# The agent on a real throw-away desktop (Xvfb, a private session bus,
# openbox, real GTK applications), driven over its socket as the host's
# sidecar: the test process carries the sidecar's path and the host's
# identity, as the host tests do.
target_sources(tests_realdesktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/HostTestSupport.cpp)
target_include_directories(tests_realdesktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
gtest_discover_tests(tests_realdesktop
  DISCOVERY_TIMEOUT 60
  EXTRA_ARGS "${CMAKE_SOURCE_DIR}/tools/sidecar/out/main/computer-sidecar.js"
  PROPERTIES
    ENVIRONMENT "FLATPAK_ID=${QUILLONIX_HOST_BUNDLE_ID}"
    TIMEOUT 180)
