/*
 * Checks the permission probes on a test platform whose answers are scripted and whose clock only
 * records the time slept, so long waits cost no real time. The settled probes are tested for when
 * they stop polling, the plain ones for asking just once, and the snapshot for combining both
 * answers and for its JSON text. The last tests pass their own callables to the capture function,
 * to show that it runs both concurrently and does not mix up the results.
 */
#include "PermissionTestPlatform.h"

#include "permissions/PermissionProbes.h"
#include "permissions/PermissionStatusSnapshotProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

using namespace quillonix;
using namespace quillonix::testing;
using quillonix::core::PermissionStatusSnapshot;

TEST(PermissionProbes, SettledProbesPollOnThePlatformClockUntilGrantedOrTimedOut) {
    enum class Which { accessibility, screenCapture };
    struct Case {
        const char* name;
        Which which;
        PermissionDescription permission;
        bool settled;
        int probes;
        long sleptMs;
    };
    // grantedAfter(n) denies the first n probes. Polls are 100 ms apart with no wait after the
    // last, so the time slept is one interval less than the probes: grantedAfter(3) takes 4 probes
    // and 300 ms. Accessibility gives up after 16 probes and 1500 ms, screen recording after 21
    // and 2000 ms; grantedAfter(16) would need a seventeenth probe and so fails.
    const Case cases[] = {
        {"accessibility granted at once", Which::accessibility, granted(), true, 1, 0},
        {"accessibility granted on the fourth probe", Which::accessibility, grantedAfter(3), true, 4, 300},
        {"accessibility denied", Which::accessibility, denied(), false, 16, 1500},
        {"accessibility granted one probe too late", Which::accessibility, grantedAfter(16), false, 16, 1500},
        {"screen recording granted at once", Which::screenCapture, granted(), true, 1, 0},
        {"screen recording granted on the last probe", Which::screenCapture, grantedAfter(20), true, 21, 2000},
        {"screen recording denied", Which::screenCapture, denied(), false, 21, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool forAccessibility = c.which == Which::accessibility;
        // The permission that is not under test is granted, so a denial can come only from the one
        // the case describes.
        PermissionTestPlatform test(forAccessibility ? c.permission : granted(),
                                    forAccessibility ? granted() : c.permission);
        const bool settled = forAccessibility ? accessibilityTrustedSettled(*test.platform)
                                              : screenCaptureTrustedSettled(*test.platform);
        EXPECT_EQ(settled, c.settled);
        EXPECT_EQ(forAccessibility ? test.desktop().accessibilityProbeCount() : test.desktop().screenCaptureProbeCount(),
                  c.probes);
        EXPECT_EQ(test.sleptMs(), c.sleptMs);
        // Neither probe ever asks for the permission (that could prompt).
        EXPECT_EQ(test.desktop().screenCaptureRequestCount(), 0);
    }
}

TEST(PermissionProbes, PlainProbesAskOnceWithoutWaiting) {
    // Each permission is denied once and then granted, so false followed by true shows that a call
    // uses up exactly one answer and does not retry.
    PermissionTestPlatform test(grantedAfter(1), grantedAfter(1));
    EXPECT_FALSE(accessibilityTrusted(*test.platform));
    EXPECT_FALSE(screenCaptureTrusted(*test.platform));
    EXPECT_TRUE(accessibilityTrusted(*test.platform));
    EXPECT_TRUE(screenCaptureTrusted(*test.platform));
    EXPECT_EQ(test.sleptMs(), 0);
    EXPECT_EQ(test.desktop().screenCaptureRequestCount(), 0);
}

TEST(PermissionProbes, SettledSnapshotCombinesBothPermissions) {
    struct Case {
        PermissionDescription accessibility;
        PermissionDescription screenCapture;
        PermissionStatusSnapshot expected;
        std::string json;
    };
    // In the last case the grant comes only at the sixth probe, so the snapshot is right only if
    // it polls rather than asks once.
    const Case cases[] = {
        {granted(), granted(), {true, true}, R"({"accessibility":"granted","screenshots":"granted"})"},
        {denied(), denied(), {false, false}, R"({"accessibility":"not-granted","screenshots":"not-granted"})"},
        {granted(), denied(), {true, false}, R"({"accessibility":"granted","screenshots":"not-granted"})"},
        {denied(), grantedAfter(5), {false, true}, R"({"accessibility":"not-granted","screenshots":"granted"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        PermissionTestPlatform test(c.accessibility, c.screenCapture);
        const PermissionStatusSnapshot snapshot = permissionStatusSnapshotSettled(*test.platform);
        EXPECT_EQ(snapshot, c.expected);
        // Compared as text, so the order of the keys and the absence of spaces are fixed as well.
        EXPECT_EQ(snapshot.statusJSON(), c.json);
    }
}

TEST(PermissionProbes, CaptureRunsBothProbesAtTheSameTime) {
    // Each probe waits for the other to have started. Run one after the
    // other, the first would give up after the time limit and answer false.
    std::mutex mutex;
    std::condition_variable arrivedChanged;
    int arrived = 0;
    const auto meetTheOther = [&] {
        std::unique_lock lock(mutex);
        ++arrived;
        arrivedChanged.notify_all();
        // Waiting releases the mutex, which lets the other probe in to raise the count. The second
        // to arrive finds the count at 2 and returns at once; on a timeout the answer is whether
        // the count has reached 2.
        return arrivedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
    };
    // Both probes share one lambda and the locals it refers to, so the count reaches 2 only when
    // each has been called.
    const PermissionStatusSnapshot snapshot = PermissionStatusSnapshotProbe::capture(meetTheOther, meetTheOther);
    EXPECT_EQ(snapshot, (PermissionStatusSnapshot{true, true}));
}

TEST(PermissionProbes, CaptureKeepsEachAnswerInItsOwnField) {
    // The answers differ and are then reversed, so swapped fields or one answer copied into both
    // would fail.
    EXPECT_EQ(PermissionStatusSnapshotProbe::capture([] { return true; }, [] { return false; }),
              (PermissionStatusSnapshot{true, false}));
    EXPECT_EQ(PermissionStatusSnapshotProbe::capture([] { return false; }, [] { return true; }),
              (PermissionStatusSnapshot{false, true}));
}
