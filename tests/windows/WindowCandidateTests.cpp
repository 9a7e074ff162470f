/*
 * Tests how window records in the shape of macOS window list dictionaries become ranked capture
 * candidates. WindowCandidate::fromRecord filters and converts one record, score turns a candidate
 * into a number, and WindowCapture::candidates applies both to the whole list of a simulated
 * window server. The record helpers build on one valid record, so a case shows just the field it
 * changes.
 */
#include "windows/WindowCandidate.h"
#include "windows/WindowCapture.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix {
namespace {

using nlohmann::json;
using testing::WindowTestPlatform;

// The process whose windows are wanted; records with another owner are dropped.
constexpr int ownPid = 500;

// A record that passes every filter. It is built anew on each call, so changes made by one case do
// not reach another.
json record() {
    return json{
        {"kCGWindowOwnerPID", ownPid},
        {"kCGWindowNumber", 77},
        {"kCGWindowLayer", 0},
        {"kCGWindowBounds", {{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 200}}},
        {"kCGWindowAlpha", 1.0},
        {"kCGWindowSharingState", 1},
        {"kCGWindowIsOnscreen", true},
        {"kCGWindowName", "Inbox"},
    };
}

json with(const std::string& key, json value) {
    json changed = record();
    changed[key] = std::move(value);
    return changed;
}

json without(const std::string& key) {
    json changed = record();
    changed.erase(key);
    return changed;
}

json withBounds(json bounds) { return with("kCGWindowBounds", std::move(bounds)); }

TEST(WindowCandidate, RecordsThatAreNotCandidates) {
    struct Case {
        const char* name;
        json record;
    };
    // Each record breaks one rule. A missing or mistyped owner, number, layer or bounds rejects
    // the record. The owner beyond 32 bits is 4294967296 + 500, whose low 32 bits are 500, so a
    // comparison after narrowing would wrongly match ownPid.
    const std::vector<Case> cases = {
        {"another owner", with("kCGWindowOwnerPID", ownPid + 1)},
        {"no owner", without("kCGWindowOwnerPID")},
        {"owner as text", with("kCGWindowOwnerPID", "500")},
        {"owner not an integer", with("kCGWindowOwnerPID", 500.5)},
        {"owner beyond 32 bits", with("kCGWindowOwnerPID", 4294967296LL + ownPid)},
        {"no number", without("kCGWindowNumber")},
        {"number as text", with("kCGWindowNumber", "77")},
        {"number as boolean", with("kCGWindowNumber", true)},
        {"no layer", without("kCGWindowLayer")},
        {"layer as text", with("kCGWindowLayer", "0")},
        {"layer not an integer", with("kCGWindowLayer", 0.5)},
        {"no bounds", without("kCGWindowBounds")},
        {"bounds not a dictionary", with("kCGWindowBounds", json::array({10, 20, 300, 200}))},
        {"bounds without height", withBounds({{"X", 10}, {"Y", 20}, {"Width", 300}})},
        {"bounds with a text width", withBounds({{"X", 10}, {"Y", 20}, {"Width", "300"}, {"Height", 200}})},
        {"narrower than 48", withBounds({{"X", 10}, {"Y", 20}, {"Width", 47.9}, {"Height", 200}})},
        {"lower than 48", withBounds({{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 47}})},
        {"opacity 0.01", with("kCGWindowAlpha", 0.01)},
        {"opacity 0", with("kCGWindowAlpha", 0)},
        {"sharing state 0", with("kCGWindowSharingState", 0)},
        {"sharing state 0.5 is 0 as an integer", with("kCGWindowSharingState", 0.5)},
        {"not a record", json::array()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowCandidate::fromRecord(c.record, ownPid), std::nullopt) << c.name;
    }
}

TEST(WindowCandidate, RecordsThatAreCandidates) {
    const auto candidate = [](json r) { return WindowCandidate::fromRecord(r, ownPid); };
    // The expected result for the unchanged record; the cases below are written as differences
    // from it.
    const WindowCandidate full{77, 0, platform::makeRect(10, 20, 300, 200), "Inbox", 1.0, true, 1};
    EXPECT_EQ(candidate(record()), full);

    struct Case {
        const char* name;
        json record;
        WindowCandidate expected;
    };
    const auto changed = [&](auto change) {
        WindowCandidate c = full;
        change(c);
        return c;
    };
    // Optional fields of the wrong type act as if absent and do not reject the record: opacity
    // falls back to 1.0, the on-screen flag to true, and sharing state and title to no value. An
    // empty title is kept as an empty string, distinct from none. The opacity limit lies between
    // the 0.01 refused above and the 0.02 accepted here.
    const std::vector<Case> cases = {
        {"owner given as an integral real", with("kCGWindowOwnerPID", 500.0), full},
        {"exactly 48 by 48", withBounds({{"X", 10}, {"Y", 20}, {"Width", 48}, {"Height", 48}}),
         changed([](auto& c) { c.bounds = platform::makeRect(10, 20, 48, 48); })},
        {"opacity 0.02", with("kCGWindowAlpha", 0.02), changed([](auto& c) { c.alpha = 0.02; })},
        {"opacity not reported", without("kCGWindowAlpha"), full},
        {"opacity as text counts as unreported", with("kCGWindowAlpha", "0"), full},
        {"sharing state not reported", without("kCGWindowSharingState"),
         changed([](auto& c) { c.sharingState = std::nullopt; })},
        {"sharing state as text counts as unreported", with("kCGWindowSharingState", "0"),
         changed([](auto& c) { c.sharingState = std::nullopt; })},
        {"off screen", with("kCGWindowIsOnscreen", false), changed([](auto& c) { c.isOnScreen = false; })},
        {"on-screen flag as a number counts as unreported", with("kCGWindowIsOnscreen", 0), full},
        {"name not text", with("kCGWindowName", 12), changed([](auto& c) { c.title = std::nullopt; })},
        {"empty name", with("kCGWindowName", ""), changed([](auto& c) { c.title = ""; })},
        {"negative number wraps to 32 bits", with("kCGWindowNumber", -1),
         changed([](auto& c) { c.windowId = 4294967295u; })},
        {"real number truncates", with("kCGWindowNumber", 77.9), full},
        {"other layers are kept", with("kCGWindowLayer", 8), changed([](auto& c) { c.layer = 8; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidate(c.record), c.expected) << c.name;
    }
}

TEST(WindowCandidate, ScoreIsAreaPlusBonuses) {
    // Chosen to earn no bonus: layer 3, no title, half opaque and off screen. Its score is
    // therefore the area alone, 100.9 x 50 = 5045; cutting the width to 100 first would give 5000.
    const WindowCandidate bare{1, 3, platform::makeRect(0, 0, 100.9, 50), std::nullopt, 0.5, false, std::nullopt};
    struct Case {
        const char* name;
        WindowCandidate candidate;
        std::int64_t score;
    };
    const auto changed = [&](auto change) {
        WindowCandidate c = bare;
        change(c);
        return c;
    };
    // Each case adds one property, so each bonus is seen alone. The area is capped at 2^62, about
    // half the signed 64-bit range, which leaves room to add all the bonuses without overflow.
    const std::vector<Case> cases = {
        {"area truncated", bare, 5045},
        {"normal layer", changed([](auto& c) { c.layer = 0; }), 5045 + 1'000'000'000},
        {"title", changed([](auto& c) { c.title = "T"; }), 5045 + 10'000'000},
        {"empty title earns nothing", changed([](auto& c) { c.title = ""; }), 5045},
        {"on screen", changed([](auto& c) { c.isOnScreen = true; }), 5045 + 1'000'000},
        {"opaque at 0.99", changed([](auto& c) { c.alpha = 0.99; }), 5045 + 100'000},
        {"not opaque at 0.98", changed([](auto& c) { c.alpha = 0.98; }), 5045},
        {"huge bounds saturate instead of overflowing",
         changed([](auto& c) { c.bounds = platform::makeRect(0, 0, 1e300, 1e300); }), 4611686018427387904LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.candidate.score(), c.score) << c.name;
    }
}

// Runs the whole path for a given window list: puts it in place of the simulated desktop's own
// list, asks for the candidates and returns their window ids in ranked order.
struct ListedWindows {
    std::vector<std::uint32_t> operator()(const json& list) {
        auto description = testing::testDesktop({});
        description.windowListOverride = list;
        WindowTestPlatform test(std::move(description));
        std::vector<std::uint32_t> ids;
        for (const WindowCandidate& c : WindowCapture::candidates(test.platform.windowServer(), ownPid)) {
            ids.push_back(c.windowId);
        }
        return ids;
    }
};

// Builds a valid record with its own number, width, title and layer. The height stays 200, so the
// area is width x 200.
json numbered(std::uint32_t number, double width, std::optional<std::string> title = std::nullopt, int layer = 0) {
    json r = record();
    r["kCGWindowNumber"] = number;
    r["kCGWindowLayer"] = layer;
    r["kCGWindowBounds"]["Width"] = width;
    if (title) {
        r["kCGWindowName"] = *title;
    } else {
        // The base record is titled Inbox, so the name has to be erased or an untitled window
        // would still earn the title bonus.
        r.erase("kCGWindowName");
    }
    return r;
}

TEST(WindowCandidates, RankedBestFirstAndEqualScoresKeepTheWindowServerOrder) {
    ListedWindows listed;
    const json list = json::array({
        numbered(1, 300),
        numbered(2, 400),
        numbered(3, 300),
        numbered(4, 2000, std::nullopt, 3),  // a big palette still loses the normal-layer bonus
        numbered(5, 300, "Titled"),
        with("kCGWindowOwnerPID", 9),
    });
    // Window 5 leads through its title bonus of 10,000,000. Window 2 follows with 80,000 points of
    // area against 60,000 for windows 1 and 3, which tie and stay in list order. Window 4 has
    // 400,000 points but lacks the 1,000,000,000 for layer 0, and the window of process 9 is left
    // out.
    EXPECT_EQ(listed(list), (std::vector<std::uint32_t>{5, 2, 1, 3, 4}));
}

TEST(WindowCandidates, LargeWindowOutranksASmallerOneWithATitle) {
    ListedWindows listed;
    // 10,020,200 points of area against 20,000 points plus the title bonus.
    EXPECT_EQ(listed(json::array({numbered(1, 100, "Small"), numbered(2, 50101)})),
              (std::vector<std::uint32_t>{2, 1}));
}

TEST(WindowCandidates, AnythingButAListOfRecordsGivesNoCandidates) {
    ListedWindows listed;
    // A list wrapped in an object is not unwrapped, although the record inside is valid.
    EXPECT_TRUE(listed(json::object({{"windows", json::array({record()})}})).empty());
    // One element that is not a record discards the whole list, including the valid record before
    // it.
    EXPECT_TRUE(listed(json::array({record(), 5})).empty());
    EXPECT_TRUE(listed(json(nullptr)).empty());

    auto description = testing::testDesktop({});
    // Here the window server offers no list at all, unlike the null list above; the answer is the
    // same empty result.
    description.windowListAvailable = false;
    WindowTestPlatform unavailable(std::move(description));
    EXPECT_TRUE(WindowCapture::candidates(unavailable.platform.windowServer(), ownPid).empty());
}

} // namespace
} // namespace quillonix
