#include "QuillonixComputerUseMacOSCore/ConditionWaiting.h"
#include "QuillonixComputerUseMacOSCore/WaitConditionMatching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quillonix::core {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// A fake time line with the notices an application sends: waiting for one
// jumps to it (or to the bound), a read takes 40 ms and the condition holds
// once the clock has passed `holdsFrom`.
struct NoticeTimeline {
    nanoseconds clock{0};
    std::vector<nanoseconds> notices;
    nanoseconds holdsFrom = nanoseconds::max();
    std::vector<nanoseconds> reads;

    ConditionWaiting::Outcome run(nanoseconds timeout) {
        return ConditionWaiting::wait(
            timeout, [this] { return clock; },
            [this] {
                reads.push_back(clock);
                const bool holds = clock >= holdsFrom;
                clock += 40ms;
                return holds;
            },
            [this](nanoseconds after, nanoseconds until) -> std::optional<nanoseconds> {
                std::optional<nanoseconds> latest;
                for (nanoseconds notice : notices) {
                    if (notice > after && notice <= std::max(clock, until) && (!latest || notice <= clock)) {
                        latest = notice;
                    }
                }
                if (latest && *latest > clock) {
                    clock = *latest;
                } else if (!latest) {
                    clock = std::max(clock, until);
                }
                return latest;
            });
    }
};

TEST(ConditionWaiting, ReadsAtOnceThenOnNoticesAndSlowlyWithoutThem) {
    const struct {
        const char* name;
        std::vector<nanoseconds> notices;
        nanoseconds holdsFrom;
        nanoseconds timeout;
        bool met;
        std::vector<nanoseconds> reads;
    } cases[] = {
        {"holds at once", {}, 0ms, 5s, true, {0ms}},
        // Read right after the notice's burst has been quiet for 30 ms.
        {"a notice wakes it", {700ms}, 650ms, 5s, true, {0ms, 730ms}},
        {"a burst costs one read", {700ms, 710ms, 720ms, 735ms}, 650ms, 5s, true, {0ms, 765ms}},
        // A burst that never stops is read at most 200 ms after it began.
        {"an endless burst", {700ms, 720ms, 740ms, 760ms, 780ms, 800ms, 820ms, 840ms, 860ms, 880ms, 900ms, 920ms},
         650ms, 5s, true, {0ms, 900ms}},
        // A change that sends no notice is seen at the next slow read.
        {"no notice", {}, 1500ms, 5s, true, {0ms, 1040ms, 2080ms}},
        // The bound ends it, with a last read at the bound.
        {"timed out", {}, nanoseconds::max(), 2500ms, false, {0ms, 1040ms, 2080ms, 2500ms}},
        {"zero timeout", {}, nanoseconds::max(), 0ms, false, {0ms}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        NoticeTimeline timeline;
        timeline.notices = testCase.notices;
        timeline.holdsFrom = testCase.holdsFrom;
        const ConditionWaiting::Outcome outcome = timeline.run(testCase.timeout);
        EXPECT_EQ(outcome.met, testCase.met);
        EXPECT_EQ(timeline.reads, testCase.reads);
        EXPECT_EQ(outcome.reads, static_cast<int>(testCase.reads.size()));
        EXPECT_EQ(outcome.waited, timeline.clock);
    }
}

TEST(WaitConditionMatching, PatternsMatchWholeTextsIgnoringCase) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"Save", "save", true},         {"Save", "Save as…", false},  {"Save*", "Save as…", true},
        {"*as?", "Save as…", true},     {"s?ve", "SAVE", true},      {"*", "", true},
        {"", "", true},                 {"", "x", false},            {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},       {"ÄRGER*", "ärger über", true}, {"?", "😀", true},
        {"**a**", "bab", true},         {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.pattern) + " ~ " + testCase.text);
        EXPECT_EQ(WaitConditionMatching::globMatches(testCase.pattern, testCase.text), testCase.matches);
    }
    // Bytes that are no UTF-8 are matched as themselves.
    EXPECT_TRUE(WaitConditionMatching::globMatches("?\xFF", "\xC3\xFF"));
}

TEST(WaitConditionMatching, TextIsLookedForInTheTitleAndElementLinesOnly) {
    const std::string tree = "App=org.example.Demo (pid 42)\nWindow: \"Report – Saved\", App: Demo.\n\n"
                             "0 standard window Report\n\t1 button Export\n\nThe focused UI element is 1 button Export.";
    EXPECT_TRUE(WaitConditionMatching::treeContainsText(tree, "saved"));
    EXPECT_TRUE(WaitConditionMatching::treeContainsText(tree, "BUTTON EXP"));
    EXPECT_FALSE(WaitConditionMatching::treeContainsText(tree, "focused UI element"));
    EXPECT_FALSE(WaitConditionMatching::treeContainsText(tree, "org.example"));
}

TEST(WaitConditionMatching, AnElementIsNamedByItsRoleAsShownOrAsThePlatformSpellsItAndItsNames) {
    const WaitConditionMatching::ElementFacts checkBox{"AXCheckBox", "check box", {"Pinned", "", ""}};
    EXPECT_TRUE(WaitConditionMatching::elementMatches(checkBox, "check box", "pinned"));
    EXPECT_TRUE(WaitConditionMatching::elementMatches(checkBox, "AXCheckBox", ""));
    EXPECT_TRUE(WaitConditionMatching::elementMatches(checkBox, "checkbox", "Pin*"));
    EXPECT_TRUE(WaitConditionMatching::elementMatches(checkBox, "", "Pinned"));
    EXPECT_FALSE(WaitConditionMatching::elementMatches(checkBox, "button", "Pinned"));
    EXPECT_FALSE(WaitConditionMatching::elementMatches(checkBox, "check box", "Pin"));
    const WaitConditionMatching::ElementFacts nameless{"AXButton", "button", {"", "", ""}};
    EXPECT_FALSE(WaitConditionMatching::elementMatches(nameless, "button", "*"));
}

} // namespace
} // namespace quillonix::core
