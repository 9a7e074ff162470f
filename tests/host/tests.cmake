# The host tests play the host's sidecar: their command line carries the
# sidecar script's path and their environment the host's identity, so the
# agent under test trusts connections made from this process (and from the
# children it starts, which inherit both unless a test removes them).
gtest_discover_tests(tests_host
  DISCOVERY_TIMEOUT 60
  EXTRA_ARGS "${CMAKE_SOURCE_DIR}/tools/sidecar/out/main/computer-sidecar.js"
  PROPERTIES
    ENVIRONMENT "FLATPAK_ID=${QUILLONIX_HOST_BUNDLE_ID}"
    TIMEOUT 120)
