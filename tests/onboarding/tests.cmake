# The onboarding tests drive the real executable on an Xvfb display and read
# its screen back with libX11; pressing buttons goes through XTest.
pkg_check_modules(ONBOARDING_X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(tests_onboarding PRIVATE PkgConfig::ONBOARDING_X11)
gtest_discover_tests(tests_onboarding DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
