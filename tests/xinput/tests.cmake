# Each suite runs its own Xvfb on a free display with openbox and real GTK
# applications, so the tests can run in parallel with everything else.
pkg_check_modules(XINPUT_X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_sources(tests_xinput PRIVATE ${CMAKE_SOURCE_DIR}/tests/linuxdesktop/ThrowawayDesktop.cpp)
target_include_directories(tests_xinput PRIVATE ${CMAKE_SOURCE_DIR}/tests/linuxdesktop)
target_link_libraries(tests_xinput PRIVATE PkgConfig::XINPUT_X11)
gtest_discover_tests(tests_xinput DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
