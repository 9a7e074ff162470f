/*
 * Checks the choice of a focus failure for synthetic keyboard input and the message that goes with
 * it. The two failures differ in whether a window restore was requested, which decides the advice
 * the user gets.
 */
#include "QuillonixComputerUseMacOSCore/KeyboardInputSafety.h"

#include <gtest/gtest.h>

using quillonix::core::KeyboardInputSafety;
using FocusFailure = KeyboardInputSafety::FocusFailure;

TEST(KeyboardInputSafety, FocusFailureDependsOnFocusThenOnRestore) {
    struct Case { bool focused; bool restore; std::optional<FocusFailure> failure; };
    // The restore flag matters only without focus; a focused target gives no failure either way.
    const Case cases[] = {
        {true, false, std::nullopt},
        {true, true, std::nullopt},
        {false, false, FocusFailure::targetNotFocused},
        {false, true, FocusFailure::targetNotFocusedAfterRestore},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyboardInputSafety::syntheticInputFocusFailure(c.focused, c.restore), c.failure)
            << "focused " << c.focused << " restore " << c.restore;
    }
}

TEST(KeyboardInputSafety, FocusFailureMessagesNameTheApplication) {
    EXPECT_EQ(KeyboardInputSafety::focusFailureMessage(FocusFailure::targetNotFocused, "Notes"),
              "keyboard input requires the target Notes window to be focused; retry with --restore-window or use "
              "set-value for editable elements");
    // The name goes into the text unchanged, accents included. The advice no longer suggests
    // --restore-window, since that has already been tried.
    EXPECT_EQ(KeyboardInputSafety::focusFailureMessage(FocusFailure::targetNotFocusedAfterRestore, "Café Ünïcode"),
              "keyboard input requires the target Café Ünïcode window to be focused; --restore-window was requested "
              "but the target is still not focused; bring it forward manually or check Accessibility permissions");
}
