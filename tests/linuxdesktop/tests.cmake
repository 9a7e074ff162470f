# Each suite runs its own Xvfb on a free display with openbox and real GTK
# applications, so the tests can run in parallel with everything else.
pkg_check_modules(LINUXDESKTOP_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(tests_linuxdesktop PRIVATE PkgConfig::LINUXDESKTOP_X11)
gtest_discover_tests(tests_linuxdesktop DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
