/*
 * Loads desktop descriptions from JSON fixtures, builds simulated desktops from them and checks
 * that the described behaviour can be observed. The load helper runs both steps, reading the file
 * and creating the desktop, and turns an error text from either into a test failure. The features
 * test then walks through one rich fixture, and the last test builds the demo desktop, which comes
 * from code instead of a file. Probes, some attribute reads and actions change what later calls
 * return, so the order of the checks matters.
 */
#include "BuildPaths.h"
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillonix::platform::simulated {
namespace {

const std::string fixtures = std::string(QUILLONIX_TEST_FIXTURES) + "/desktops/";

// Returns null after recording the failure, so callers must test the pointer before using it.
std::shared_ptr<SimulatedDesktop> load(const std::string& name) {
    auto loaded = loadDesktopFile(fixtures + name);
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        ADD_FAILURE() << *problem;
        return nullptr;
    }
    auto created = SimulatedDesktop::create(std::get<DesktopDescription>(std::move(loaded)));
    if (auto* problem = std::get_if<std::string>(&created)) {
        ADD_FAILURE() << name << ": " << *problem;
        return nullptr;
    }
    return std::get<std::shared_ptr<SimulatedDesktop>>(created);
}

TEST(DesktopFile, EveryFixtureDesktopLoads) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        if (entry.path().extension() == ".json") {
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(load(entry.path().filename().string()));
            ++count;
        }
    }
    // Without a lower bound, a directory with no JSON files would pass with nothing checked.
    EXPECT_GE(count, 4u);
}

TEST(DesktopFile, TheFeaturesFileReachesTheDesktop) {
    auto desktop = load("features.json");
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->name(), "features");
    EXPECT_EQ(desktop->screens().size(), 2u);
    EXPECT_EQ(desktop->frontmostPid(), 5001);
    // Screen capture arrives on the third probe.
    EXPECT_FALSE(desktop->preflight());
    // Each call uses up one probe, so an extra preflight anywhere above would shift the answers.
    EXPECT_FALSE(desktop->preflight());
    EXPECT_TRUE(desktop->preflight());

    const auto odd = *desktop->element("notes.odd");
    EXPECT_EQ(odd.hash(), 42u);
    // Two ids answer with the same hash, so a hash alone cannot tell elements apart.
    EXPECT_EQ(desktop->element("notes.twin")->hash(), 42u);
    EXPECT_EQ(desktop->copyAttributeValue(odd, "AXHelp").status, axstatus::cannotComplete);
    // This attribute fails on its first two reads and answers on the third; the repeated lines are
    // needed to get to the value.
    EXPECT_EQ(desktop->copyAttributeValue(odd, "AXDescription").status, axstatus::cannotComplete);
    EXPECT_EQ(desktop->copyAttributeValue(odd, "AXDescription").status, axstatus::cannotComplete);
    EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(odd, "AXDescription").value), "slow to answer");
    EXPECT_EQ(std::get<AXNumber>(*desktop->copyAttributeValue(odd, "AXCount").value).decimalText(), "3");
    EXPECT_EQ(std::get<AXNumber>(*desktop->copyAttributeValue(odd, "AXRatio").value).decimalText(), "0.5");
    EXPECT_EQ(std::get<AXOpaque>(*desktop->copyAttributeValue(odd, "AXWhen").value).typeName, "CFDate");
    // Stays a string although its text looks like a number, unlike AXCount above.
    EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(odd, "AXNumberText").value), "42");
    EXPECT_EQ(std::get<std::vector<AXElement>>(*desktop->copyAttributeValue(odd, "AXOwned").value).size(), 2u);
    // A missing value is reported as noValue, distinct from the cannotComplete of an attribute
    // that fails to answer.
    EXPECT_EQ(desktop->copyAttributeValue(odd, "AXUnset").status, axstatus::noValue);
    EXPECT_EQ(desktop->setAttributeValue(odd, "AXNotes", std::string("x")), axstatus::failure);
    EXPECT_EQ(*desktop->copyAttributeNames(odd).value, (std::vector<std::string>{"AXRole", "AXHelp"}));
    EXPECT_EQ(desktop->copyActionNames(odd).status, axstatus::cannotComplete);

    const auto save = *desktop->element("notes.save");
    EXPECT_EQ(desktop->performAction(save, "AXShowMenu"), axstatus::actionUnsupported);
    EXPECT_EQ(desktop->performAction(save, "AXPress"), axstatus::success);
    // The text is the effect of the successful press, so it has to be read after it.
    EXPECT_EQ(desktop->peekText("notes.status"), "Saved");

    const auto records = *desktop->copyWindowInfo(1, 0);
    // Stops the test here if there are too few records, since the lines below index into them.
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0]["kCGWindowNumber"], 501);
    // The layer is text here while the window number above is a number: records may carry values
    // of an unexpected type, as "oops" also shows.
    EXPECT_EQ(records[1]["kCGWindowLayer"], "25");  // the overlay, second by windowOrder
    EXPECT_EQ(records.back()["kCGWindowNumber"], "oops");
    // Adding 16 to the options leaves out exactly one record.
    EXPECT_EQ(desktop->copyWindowInfo(1 | 16, 0)->size(), records.size() - 1);

    const auto pasteboard = desktop->items();
    ASSERT_EQ(pasteboard.size(), 2u);
    EXPECT_EQ(pasteboard[0].entries[1].data, (std::vector<std::uint8_t>{'<', 'b', '>', 'h', 'i', '<', '/', 'b', '>'}));
    // An entry can exist without data, which is not the same as having empty data.
    EXPECT_FALSE(pasteboard[1].entries[0].data);
}

TEST(DesktopFile, TheDemoDesktopBuilds) {
    auto desktop = SimulatedDesktop::make(demoDesktop());
    const auto apps = desktop->runningApplications();
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [](const RunningApplication& app) {
        return app.bundleIdentifier == "com.bitwarden.desktop";
    }));
    EXPECT_EQ(desktop->screens().size(), 2u);
    // Pressing a tab selects it and only it.
    ASSERT_EQ(desktop->performAction(*desktop->element("browser.tab5"), "AXPress"), axstatus::success);
    EXPECT_EQ(desktop->peekText("browser.tab5"), "1");
    // The tab that was not pressed must read "0", or the press would have left two tabs selected.
    EXPECT_EQ(desktop->peekText("browser.tab2"), "0");
}

} // namespace
} // namespace quillonix::platform::simulated
