/*
 * Checks the JSON text and the equality of a pair of permission flags, accessibility first and
 * screenshots second. The text is compared character by character, so a changed key order or an
 * added space fails.
 */
#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"

#include <gtest/gtest.h>

using quillonix::core::PermissionStatusSnapshot;

TEST(PermissionStatusSnapshot, StatusJSONHasFixedOrderAndNoWhiteSpace) {
    struct Case { PermissionStatusSnapshot snapshot; const char* json; };
    const Case cases[] = {
        {{true, true}, R"({"accessibility":"granted","screenshots":"granted"})"},
        {{true, false}, R"({"accessibility":"granted","screenshots":"not-granted"})"},
        {{false, true}, R"({"accessibility":"not-granted","screenshots":"granted"})"},
        {{false, false}, R"({"accessibility":"not-granted","screenshots":"not-granted"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.snapshot.statusJSON(), c.json);
    }
}

TEST(PermissionStatusSnapshot, EqualWhenBothFlagsAreEqual) {
    // The extra parentheses are needed: the commas inside the braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ((PermissionStatusSnapshot{true, false}), (PermissionStatusSnapshot{true, false}));
    EXPECT_NE((PermissionStatusSnapshot{true, false}), (PermissionStatusSnapshot{false, true}));
    EXPECT_NE((PermissionStatusSnapshot{true, true}), (PermissionStatusSnapshot{true, false}));
    // A default snapshot reports both permissions as not granted.
    EXPECT_EQ(PermissionStatusSnapshot{}, (PermissionStatusSnapshot{false, false}));
}
