/*
 * Checks the settings address of each permission, the rule for which strings count as openable
 * URLs, and that opening passes on just those that meet it. The last test reads the result from
 * the simulated desktop, which records the URLs opened through its workspace.
 */
#include "PermissionTestPlatform.h"

#include "permissions/SystemSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillonix;
using namespace quillonix::testing;

TEST(SystemSettings, EachPermissionHasItsPrivacyPage) {
    EXPECT_EQ(systemSettingsURL(PermissionKind::accessibility),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(systemSettingsURL(PermissionKind::screenshots),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
}

TEST(SystemSettings, OnlyAbsoluteURLsOfSafeCharactersAreOpenable) {
    struct Case {
        std::string text;
        bool openable;
    };
    // The accepted "z39.50r:" shows that digits and dots may follow the first letter of a scheme
    // and that nothing need follow the colon. A percent sign needs two hex digits: "%20" passes,
    // while "%2", "%zz" and a bare "%" fail. The explicit length 21 covers the 20 characters up to
    // the last slash plus the NUL, which a plain literal would have cut off.
    const Case cases[] = {
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", true},
        {"https://example.com/a%20b?q=1&r=[2]#frag", true},
        {"mailto:someone@example.com", true},
        {"z39.50r:", true},
        {"", false},
        {"Privacy_Accessibility", false},   // no scheme: a relative reference
        {"/System/Settings", false},
        {":com.apple.preference.security", false},
        {"1password:open", false},          // a scheme starts with a letter
        {"x_apple:settings", false},
        {"https://exa mple.com", false},
        {"https://example.com/\"quoted\"", false},
        {"https://example.com/a\\b", false},
        {"https://example.com/<tag>", false},
        {"https://example.com/\nSet-Cookie:x", false},
        {std::string("https://example.com/\0x", 21), false},
        {"https://exämple.com", false},
        {"https://example.com/%2", false},
        {"https://example.com/%zz", false},
        {"https://example.com/%", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableURL(c.text), c.openable) << '"' << c.text << '"';
    }
}

TEST(SystemSettings, OpensValidURLsThroughTheWorkspaceAndIgnoresTheRest) {
    PermissionTestPlatform test(granted(), granted());
    openSystemSettings(test.platform->workspace(), systemSettingsURL(PermissionKind::screenshots));
    openSystemSettings(test.platform->workspace(), "not a url");
    openSystemSettings(test.platform->workspace(), "");
    // Comparing the whole list also proves that the two invalid strings left no entry.
    EXPECT_EQ(test.desktop().openedURLs(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"});
}
