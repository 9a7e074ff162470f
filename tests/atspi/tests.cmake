# The desktop tests run their own Xvfb, session bus and accessibility bus
# with real GTK applications, so they can run in parallel with everything else.
pkg_check_modules(ATSPI_TESTS_X11 REQUIRED IMPORTED_TARGET x11)
target_sources(tests_atspi PRIVATE ${CMAKE_SOURCE_DIR}/tests/linuxdesktop/ThrowawayDesktop.cpp)
target_link_libraries(tests_atspi PRIVATE PkgConfig::ATSPI_TESTS_X11)
gtest_discover_tests(tests_atspi DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
