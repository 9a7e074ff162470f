/*
 * Sends requests through a Provider on the simulated demo desktop and checks the replies that
 * carry only the changes in the accessibility tree text. A JSON change list is turned back into
 * TreeTextChange values and applied to the tree text the test holds; the result must equal the
 * whole tree requested next. The order of calls matters, because a change list is based on the
 * previous observation in the same session.
 */
#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "provider/Provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using json = nlohmann::json;
using core::TreeTextChange;

// The provider is built from the platform, so platform has to be declared first: members are
// initialised in declaration order and destroyed in reverse.
struct ChangesDemo {
    platform::simulated::SimulatedPlatform platform{
        platform::simulated::SimulatedDesktop::make(platform::simulated::demoDesktop()),
        std::make_unique<platform::simulated::SimulatedClock>()};
    Provider provider{platform};

    // changesOnly and session are left out of the request when not wanted, rather than sent as
    // false or empty, so such calls exercise the provider's defaults.
    json call(const std::string& method, JSONObject params, bool changesOnly, const std::string& session = "") {
        params["app"] = JSONValue{std::string("Notes")};
        params["noScreenshot"] = JSONValue{true};
        if (changesOnly) params["changesOnly"] = JSONValue{true};
        if (!session.empty()) params["session"] = JSONValue{session};
        return provider.handle(method, params)["snapshot"];
    }
};

// A change may omit its counts and text lists, which then read as zero or empty; only line has to
// be present.
std::vector<TreeTextChange> changesOf(const json& snapshot) {
    std::vector<TreeTextChange> changes;
    for (const json& item : snapshot["treeChanges"]["changes"]) {
        TreeTextChange change;
        change.line = item["line"].get<std::size_t>() - 1;
        change.renumberedCount = item.value("count", std::size_t{0});
        change.renumberedBy = item.value("renumberedBy", std::int64_t{0});
        change.removed = item.value("removed", std::vector<std::string>{});
        change.added = item.value("added", std::vector<std::string>{});
        changes.push_back(change);
    }
    return changes;
}

JSONObject element(int index) { return {{"elementIndex", JSONValue{static_cast<double>(index)}}}; }

TEST(TreeChangeReplies, AnActionAnswersWithWhatChangedAndTheChangesRebuildTheTree) {
    ChangesDemo demo;
    const json first = demo.call("getAppState", {}, true);
    ASSERT_TRUE(first.contains("treeText"));
    EXPECT_EQ(first["fullTreeReason"], "no_previous_observation");

    // Tick "Pinned" (65), press Save (68), type into the focused body.
    const std::vector<std::pair<std::string, JSONObject>> steps = {
        {"click", element(65)},
        {"click", element(68)},
        {"typeText", {{"text", JSONValue{std::string(" Apples")}}}},
        {"getAppState", {}},
    };
    std::string tree = first["treeText"].get<std::string>();
    std::string lastId = first["id"].get<std::string>();
    for (const auto& [method, params] : steps) {
        SCOPED_TRACE(method);
        const json changed = demo.call(method, params, true);
        ASSERT_FALSE(changed.contains("treeText")) << changed.dump();
        EXPECT_EQ(changed["treeChanges"]["basedOn"], lastId);
        const std::optional<std::string> rebuilt = core::TreeTextChanges::apply(tree, changesOf(changed));
        ASSERT_TRUE(rebuilt.has_value());
        EXPECT_EQ(core::TreeTextChanges::lines(*rebuilt).size(), changed["treeChanges"]["lineCount"]);
        EXPECT_EQ(core::TreeTextChanges::lines(*rebuilt).back(), changed["treeChanges"]["focusedLine"]);
        // The whole tree asked for next is the one the changes rebuilt.
        const json whole = demo.call("getAppState", {}, false);
        EXPECT_EQ(whole["treeText"], *rebuilt);
        EXPECT_FALSE(whole.contains("fullTreeReason"));
        tree = *rebuilt;
        // The whole-tree reply is an observation too, so the next change list is based on its id
        // and not on the id of the change reply before it.
        lastId = whole["id"].get<std::string>();
    }
}

TEST(TreeChangeReplies, EachNamespaceHasItsOwnPreviousTreeAndTheDefaultIsTheWholeTree) {
    ChangesDemo demo;
    demo.call("getAppState", {}, false, "A");
    // Session B has observed nothing yet, so it gets this reason even though A was observed just
    // before.
    EXPECT_EQ(demo.call("getAppState", {}, true, "B")["fullTreeReason"], "no_previous_observation");
    // The first reply in A was a whole tree without changesOnly, and it still serves as the base
    // for this change list.
    const json changed = demo.call("click", element(65), true, "A");
    EXPECT_TRUE(changed.contains("treeChanges"));
    EXPECT_FALSE(changed.contains("treeText"));
    // Without the parameter every reply is as it always was.
    const json plain = demo.call("click", element(65), false, "A");
    EXPECT_TRUE(plain.contains("treeText"));
    EXPECT_FALSE(plain.contains("treeChanges"));
    EXPECT_FALSE(plain.contains("fullTreeReason"));
    // Nothing changed: an empty list, the focused line all the same.
    const json same = demo.call("getAppState", {}, true, "A");
    EXPECT_EQ(same["treeChanges"]["changes"], json::array());
    // Searching backwards from position 0 can match only at the start of the string, so this is a
    // prefix test.
    EXPECT_EQ(same["treeChanges"]["focusedLine"].get<std::string>().rfind("The focused UI element is 64", 0), 0u);
}

} // namespace
} // namespace quillonix
