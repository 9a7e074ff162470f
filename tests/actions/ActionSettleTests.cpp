// The observation an action answers with, on a desktop whose application
// sends change notices: read once the application has settled, and read
// again when it changed while its window was read.
#include "BuildPaths.h"
#include "ForwardingPlatform.h"
#include "actions/ActionFrame.h"
#include "actions/ActionPhaseTimings.h"
#include "platform/ApplicationActivity.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"

#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillonix {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

platform::simulated::DesktopDescription noticingFormDesktop() {
    auto loaded = platform::simulated::loadDesktopFile(std::string(QUILLONIX_TEST_FIXTURES) + "/desktops/actions.json");
    if (auto* problem = std::get_if<std::string>(&loaded)) throw std::runtime_error(*problem);
    return std::get<platform::simulated::DesktopDescription>(std::move(loaded));
}

// The application's notices, as a rule of what it has been asked so far.
class ScriptedActivity final : public platform::ApplicationActivity {
public:
    std::function<std::optional<nanoseconds>()> last;
    std::optional<nanoseconds> lastNotice(int) override { return last(); }
};

// The simulated desktop with notices, and a count of the copies dropped.
class NoticingPlatform final : public testdoubles::ForwardingPlatform {
public:
    NoticingPlatform(platform::simulated::SimulatedPlatform& inner, ScriptedActivity& activity)
        : ForwardingPlatform(inner), activity_(activity) {}
    platform::ApplicationActivity* applicationActivity() override { return &activity_; }

private:
    ScriptedActivity& activity_;
};

struct SettleTest {
    SettleTest()
        : clock(new platform::simulated::SimulatedClock),
          simulated(platform::simulated::SimulatedDesktop::make(noticingFormDesktop()), std::unique_ptr<platform::Clock>(clock)),
          platform(simulated, activity),
          store(*clock),
          observer(platform, store) {}

    // Reads of the window so far: every observation is remembered.
    std::size_t reads() const { return store.entries().size(); }

    // Presses the form's submit button on the snapshot the action fetched;
    // answers when the press ended.
    nlohmann::json act(nanoseconds* endedAt = nullptr) {
        const JSONObject params = {{"app", JSONValue{std::string("Form")}}, {"noScreenshot", JSONValue{true}}};
        return actionResult(params, observer, [&] {
            observer.currentSnapshot(params);
            EXPECT_EQ(simulated.desktop().performAction(*simulated.desktop().element("form.submit"), "AXPress"), 0);
            if (endedAt) *endedAt = clock->now();
            return actionMetadata("accessibility", "AXPress", std::nullopt);
        });
    }

    ScriptedActivity activity;
    platform::simulated::SimulatedClock* clock;
    platform::simulated::SimulatedPlatform simulated;
    NoticingPlatform platform;
    SnapshotStore store;
    AppStateObserver observer;
};

TEST(ActionSettle, AnApplicationThatReactedAndWentQuietIsReadOnce) {
    SettleTest test;
    test.clock->advance(10s);
    nanoseconds endedAt{};
    test.activity.last = [&]() -> std::optional<nanoseconds> {
        if (endedAt == nanoseconds{} || test.clock->now() < endedAt + 5ms) return std::nullopt;
        return endedAt + 5ms;
    };
    const std::size_t before = test.reads();
    const nlohmann::json result = test.act(&endedAt);
    EXPECT_EQ(test.reads(), before + 2);  // the snapshot acted on, and the one answered
    EXPECT_NE(result["snapshot"]["treeText"].get<std::string>().find("Value: Submitted"), std::string::npos);
    // Quiet for the whole period after the reaction, and no longer.
    EXPECT_GE(test.clock->now() - (endedAt + 5ms), core::ApplicationSettling::quietPeriod);
    EXPECT_LT(test.clock->now() - endedAt, core::ApplicationSettling::reactionBound);
}

TEST(ActionSettle, AWindowThatChangesWhileItIsReadIsReadAgainAtMostThreeTimes) {
    SettleTest test;
    // An application that sends a notice whenever its window has just been
    // read: every read finds it changed.
    std::size_t readsSeen = 0;
    std::optional<nanoseconds> last;
    test.activity.last = [&] {
        if (test.reads() != readsSeen) {
            readsSeen = test.reads();
            last = test.clock->now();
        }
        return last;
    };
    test.observer.observe({{"app", JSONValue{std::string("Form")}}, {"noScreenshot", JSONValue{true}}});
    const std::size_t before = test.reads();
    const nlohmann::json result = test.act();
    EXPECT_EQ(test.reads(), before + 1 + core::ApplicationSettling::mostReads);
    EXPECT_NE(result["snapshot"]["treeText"].get<std::string>().find("Value: Submitted"), std::string::npos);
}

TEST(ActionPhaseTimings, OneLineOfPhasesInTheOrderTheyFirstRanAndNothingWhenOff) {
    // Not asked for in the test's environment: nothing is recorded.
    ASSERT_FALSE(ActionPhaseTimings::enabled());
    testing::internal::CaptureStderr();
    {
        const ActionPhaseTimings::Recording off;
        const ActionPhaseTimings::Phase phase("act");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    {
        const ActionPhaseTimings::Recording on(true);
        // A recording of its own inside an action records nothing.
        const ActionPhaseTimings::Recording nested(true);
        { const ActionPhaseTimings::Phase phase("settle"); }
        { const ActionPhaseTimings::Phase phase("observeAfter"); }
        { const ActionPhaseTimings::Phase phase("settle"); }
    }
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(testing::Matches(testing::MatchesRegex(
        "agent: action timings settle=[0-9]+\\.[0-9]{3} observeAfter=[0-9]+\\.[0-9]{3} total=[0-9]+\\.[0-9]{3}\n"))(line))
        << line;
    // Outside any recording a phase goes nowhere.
    testing::internal::CaptureStderr();
    { const ActionPhaseTimings::Phase phase("act"); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace quillonix
