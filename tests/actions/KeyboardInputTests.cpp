#include "KeyboardTestDesktop.h"

#include "actions/KeyboardInput.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillonix::testing {
namespace {

// Flag bits that are combined with a bitwise or while several modifiers are held: cmd | shift is
// 0x120000.
constexpr std::uint64_t cmd = 0x100000;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t ctrl = 0x40000;

// Turns a ProviderError into comparable text. Other exceptions pass through and fail the test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ProviderError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

ActionTest fieldDesktop(platform::simulated::EventFailureDescription failures = {}) {
    auto description = keyboardDesktop({textField("field", "")}, "field");
    description.eventFailures = std::move(failures);
    return ActionTest(std::move(description));
}

TEST(KeyboardInput, CombinationsHoldModifiersInOrderAndReleaseThemInReverse) {
    const struct {
        std::string key;
        std::vector<PostedKey> posted;
    } cases[] = {
        {"cmd+shift+t",
         {{55, true, cmd}, {56, true, cmd | shift}, {17, true, cmd | shift}, {17, false, cmd | shift},
          {56, false, cmd}, {55, false, 0}}},
        {"Return", {{36, true, 0}, {36, false, 0}}},
        // Function keys by their Mac key codes (F1 122, F5 96, F12 111).
        {"F1", {{122, true, 0}, {122, false, 0}}},
        {"f5", {{96, true, 0}, {96, false, 0}}},
        {"shift+F12", {{56, true, shift}, {111, true, shift}, {111, false, shift}, {56, false, 0}}},
        // The last key wins; empty pieces are dropped.
        {"a+b", {{11, true, 0}, {11, false, 0}}},
        {"CTRL++Enter", {{59, true, ctrl}, {36, true, ctrl}, {36, false, ctrl}, {59, false, 0}}},
        {"commandorcontrol+ß", {}},  // no such key: nothing at all is pressed
    };
    for (const auto& row : cases) {
        ActionTest test = fieldDesktop();
        const std::string error = errorOf([&] { Input::pressKey(test.platform, row.key); });
        EXPECT_EQ(error, row.posted.empty() ? "invalid_argument: unsupported key '" + row.key + "'" : "no error")
            << row.key;
        EXPECT_EQ(postedKeys(test.desktop()), row.posted) << row.key;
    }
}

TEST(KeyboardInput, KeysWithoutAMainKeyOrOfUnknownNamesPressNothing) {
    for (const std::string& key : std::vector<std::string>{"ctrl", "F13", "f0", "cmd + a", "cmd-a", "+", "", "shift+"}) {
        ActionTest test = fieldDesktop();
        EXPECT_EQ(errorOf([&] { Input::pressKey(test.platform, key); }), "invalid_argument: unsupported key '" + key + "'");
        EXPECT_TRUE(test.desktop().eventLog().empty()) << key;
    }
}

TEST(KeyboardInput, AFailedCreationStillReleasesEveryModifierThatCanBeReleased) {
    // Creation order for "cmd+shift+t": cmd down, shift down, t down, t up,
    // shift up, cmd up.
    const struct {
        // Numbers count creations, clean-up included. If 2 fails, shift never went down, so only
        // cmd is released. If 3 fails, both modifiers are released without the letter. If 5 fails,
        // the release of shift is lost, but the one for cmd still follows.
        std::vector<int> failing;
        std::vector<PostedKey> posted;
    } cases[] = {
        {{2}, {{55, true, cmd}, {55, false, 0}}},
        {{3}, {{55, true, cmd}, {56, true, cmd | shift}, {56, false, cmd}, {55, false, 0}}},
        {{5},
         {{55, true, cmd}, {56, true, cmd | shift}, {17, true, cmd | shift}, {17, false, cmd | shift}, {55, false, 0}}},
        {{1}, {}},
    };
    for (const auto& row : cases) {
        platform::simulated::EventFailureDescription failures;
        failures.keyboardAt = row.failing;
        ActionTest test = fieldDesktop(failures);
        EXPECT_EQ(errorOf([&] { Input::pressKey(test.platform, "cmd+shift+t"); }),
                  "accessibility_error: failed to create key event");
        EXPECT_EQ(postedKeys(test.desktop()), row.posted) << row.failing.front();
    }
}

TEST(KeyboardInput, TypingPostsEachUtf16UnitAsADownAndAnUp) {
    ActionTest test = fieldDesktop();
    Input::typeText(test.platform, "é😀");
    // Key code and flags stay 0, and the character travels in the last field. The emoji is sent as
    // its surrogate pair, 0xD83D and then 0xDE00.
    EXPECT_EQ(postedKeys(test.desktop()), (std::vector<PostedKey>{{0, true, 0, 0xE9},
                                                                 {0, false, 0, 0xE9},
                                                                 {0, true, 0, 0xD83D},
                                                                 {0, false, 0, 0xD83D},
                                                                 {0, true, 0, 0xDE00},
                                                                 {0, false, 0, 0xDE00}}));
    EXPECT_EQ(test.desktop().peekText("field"), "é😀");
}

TEST(KeyboardInput, TypingStopsAtTheFirstEventThatCannotBeCreated) {
    platform::simulated::EventFailureDescription failures;
    failures.keyboardAt = {4};  // the up event of the second unit
    ActionTest test = fieldDesktop(failures);
    // Creations 1 and 2 belong to "a", 3 and 4 to "b". Both events of a unit have to exist before
    // either is posted, so "b" leaves no trace and "c" is not reached.
    EXPECT_EQ(errorOf([&] { Input::typeText(test.platform, "abc"); }),
              "accessibility_error: failed to create keyboard event");
    // The second unit's down was created but never posted: no key is left down.
    EXPECT_EQ(postedKeys(test.desktop()), (std::vector<PostedKey>{{0, true, 0, u'a'}, {0, false, 0, u'a'}}));
    EXPECT_EQ(test.desktop().peekText("field"), "a");
}

TEST(KeyboardInput, TextThatIsNotUtf8IsRefusedBeforeAnythingIsTyped) {
    ActionTest test = fieldDesktop();
    // A byte that cannot occur in UTF-8, an encoded surrogate, and a lead byte without its
    // continuation. The first has a valid "ab" in front, which would be typed if the check ran
    // along with the typing.
    for (const std::string& text : {std::string("ab\xff"), std::string("\xed\xa0\x80"), std::string("\xc3")}) {
        EXPECT_EQ(errorOf([&] { Input::typeText(test.platform, text); }), "invalid_argument: text is not valid UTF-8");
    }
    // One desktop serves the three texts, so this single check covers them together.
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

} // namespace
} // namespace quillonix::testing
