/*
 * Exercises a cache that files each observed window under many text keys, and the check that an
 * element index from an earlier look still means the same element. Session or worktree in the
 * request picks the namespace, and app, windowId and windowIndex pick the key within it. Store
 * joins the cache to a clock that the tests move by hand, so ageing takes no real time. In the
 * later tests Observations stands in for the walk of the window: it records what was asked and
 * returns a prepared snapshot, which is compared with the remembered one but not stored.
 */
#include "snapshot/SnapshotStore.h"

#include "platform/simulated/SimulatedClock.h"
#include "protocol/ProviderError.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using namespace std::chrono_literals;

// An element identity for records; elements with the same number are equal.
class NumberedElement final : public platform::AXBackendElement {
public:
    explicit NumberedElement(int number) : number_(number) {}
    bool isEqual(const platform::AXBackendElement& other) const override {
        // An element of another kind gives a null pointer and so compares as different, where a
        // cast to a reference would throw.
        const auto* numbered = dynamic_cast<const NumberedElement*>(&other);
        return numbered && numbered->number_ == number_;
    }
    // Built from the number alone, because elements that are equal must have equal hashes.
    std::size_t hash() const override { return static_cast<std::size_t>(number_); }

private:
    int number_;
};

const AppDescriptor notes{"Notes", "com.example.notes", 4242, {}};

// A snapshot of window 7 whose elements carry the given signatures.
Snapshot snapshot(std::string id, std::map<int, std::string> signatures = {}, std::uint32_t windowId = 7) {
    Snapshot s;
    s.id = std::move(id);
    s.app = notes;
    s.windowId = windowId;
    for (const auto& [index, signature] : signatures) {
        s.elements[index] = std::make_shared<const ElementRecord>(ElementRecord{
            index, platform::AXElement(std::make_shared<NumberedElement>(index)), {}, signature});
    }
    return s;
}

JSONValue text(const char* value) { return JSONValue{std::string(value)}; }
JSONValue number(double value) { return JSONValue{value}; }

// The clock stands before the store because members are built in the order of declaration and the
// store is built from the clock.
struct Store {
    platform::simulated::SimulatedClock clock;
    SnapshotStore store{clock};

    // The query is the app name as the request spelled it, which is stored as an alias of its own.
    // Without a window index no index keys are made.
    void remember(const Snapshot& s, JSONObject params = {}, std::optional<std::int64_t> windowIndex = std::nullopt,
                  const std::string& query = "Notes") {
        store.rememberSnapshot(query, notes, s, params, windowIndex);
    }
    // Reduces a hit to its id so that it can be compared in a table. Errors for bad parameters
    // pass through to the caller.
    std::optional<std::string> found(const JSONObject& params) {
        const std::optional<Snapshot> hit = store.lookup(params);
        return hit ? std::optional<std::string>(hit->id) : std::nullopt;
    }
};

// Catches provider errors only; any other exception still fails the test. The text "no error"
// makes a call that should have thrown visible in the comparison.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ProviderError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

TEST(SnapshotStore, NamespaceFromSessionThenWorktree) {
    struct Case {
        JSONObject params;
        std::string ns;
    };
    // A session wins over a worktree, but only if it is text and not empty: "" and the number 5
    // both fall through to the worktree, and with nothing usable left the name is "default".
    const std::vector<Case> cases = {
        {{}, "default"},
        {{{"session", text("Agent-A")}}, "session:Agent-A"},
        {{{"session", text("A")}, {"worktree", text("W")}}, "session:A"},
        {{{"session", text("")}, {"worktree", text("W")}}, "worktree:W"},
        {{{"session", number(5)}, {"worktree", text("/Work/Tree")}}, "worktree:/Work/Tree"},
        {{{"worktree", text("")}}, "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotStore::snapshotNamespace(c.params), c.ns);
    }
    // Lower-casing reaches beyond ASCII, Ü to ü, and touches only the app's name: the suffix keeps
    // its capital I.
    EXPECT_EQ(SnapshotStore::snapshotWindowIndexKey("Ünïcode Notes", 2), "ünïcode notes#windowIndex:2");
}

// Counted in bytes, as they are stored: 128 two-byte letters fit, 129 do not.
TEST(SnapshotStore, NamespacesAreAtMost256Bytes) {
    std::string twoByteLetters;
    for (int i = 0; i < 128; ++i) twoByteLetters += "\u00e9";
    const std::string longest(256, 'a');
    struct Case {
        JSONObject params;
        std::string outcome;
    };
    // The limit applies to the value alone: 256 letters are accepted although "session:" makes the
    // stored name 264 bytes long. One more two-byte letter gives 258 bytes and is refused.
    const std::vector<Case> cases = {
        {{{"session", JSONValue{longest}}}, "session:" + longest},
        {{{"session", JSONValue{twoByteLetters}}}, "session:" + twoByteLetters},
        {{{"session", JSONValue{twoByteLetters + "\u00e9"}}},
         "invalid_argument: session must be at most 256 bytes long"},
        {{{"worktree", JSONValue{longest + "/"}}}, "invalid_argument: worktree must be at most 256 bytes long"},
        // Even when the session names the namespace, an overlong worktree is a mistake worth saying.
        {{{"session", text("A")}, {"worktree", JSONValue{longest + "/"}}},
         "invalid_argument: worktree must be at most 256 bytes long"},
    };
    for (const Case& c : cases) {
        // Result and error share one text, so a single column of the table can hold either
        // outcome.
        std::string outcome;
        try {
            outcome = SnapshotStore::snapshotNamespace(c.params);
        } catch (const ProviderError& error) {
            outcome = error.code() + ": " + error.message();
        }
        EXPECT_EQ(outcome, c.outcome);
    }

    Store s;
    int observed = 0;
    EXPECT_EQ(errorOf([&] {
                  // The counter in the callback shows the order: the length is checked before the
                  // callback that reads the window runs.
                  s.store.currentSnapshot({{"app", text("Notes")}, {"session", JSONValue{longest + "s"}}},
                                          [&](const JSONObject&) {
                                              ++observed;
                                              return snapshot("fresh");
                                          });
              }),
              "invalid_argument: session must be at most 256 bytes long");
    EXPECT_EQ(observed, 0) << "refused before the window is read again";
}

TEST(SnapshotStore, DefaultNamespaceStoresEveryKeyBareAndNamespaced) {
    Store s;
    s.remember(snapshot("S1"), {}, 0);
    ASSERT_EQ(s.store.entries().size(), 1u);
    const std::vector<std::string> perAlias = {"", "#window:7", "#windowIndex:0"};
    // Four keys for the window itself and six for each of four aliases (query, name, bundle
    // identifier, process) make 28. The comparison fixes their order too. In this namespace the
    // namespaced keys are lower-cased as a whole, hence "#windowindex" there and "#windowIndex" in
    // the bare ones.
    const std::vector<std::string> expected = {
        "window-id:7", "default:window-id:7", "window-index:0", "default:window-index:0",
        // The query and the name are both "notes": each alias is stored, duplicates included.
        "notes", "notes#window:7", "notes#windowIndex:0", "default:notes", "default:notes#window:7",
        "default:notes#windowindex:0",
        "notes", "notes#window:7", "notes#windowIndex:0", "default:notes", "default:notes#window:7",
        "default:notes#windowindex:0",
        "com.example.notes", "com.example.notes#window:7", "com.example.notes#windowIndex:0",
        "default:com.example.notes", "default:com.example.notes#window:7", "default:com.example.notes#windowindex:0",
        "pid:4242", "pid:4242#window:7", "pid:4242#windowIndex:0", "default:pid:4242", "default:pid:4242#window:7",
        "default:pid:4242#windowindex:0",
    };
    EXPECT_EQ(s.store.entries()[0].keys, expected);
    EXPECT_EQ(s.store.entries()[0].snapshotId, "S1");
}

TEST(SnapshotStore, OtherNamespacesStoreOnlyNamespacedKeysKeepingTheirCase) {
    Store s;
    // The query is in capitals to show that the alias is lower-cased while the session name keeps
    // its case. Without an index there is one window key and two for each alias, nine in all.
    s.remember(snapshot("S1"), {{"session", text("Agent-A")}}, std::nullopt, "NOTES");
    // There are no bare keys here. One would let a request without a session find what this
    // session saw.
    const std::vector<std::string> expected = {
        "session:Agent-A:window-id:7",
        "session:Agent-A:notes", "session:Agent-A:notes#window:7",
        "session:Agent-A:notes", "session:Agent-A:notes#window:7",
        "session:Agent-A:com.example.notes", "session:Agent-A:com.example.notes#window:7",
        "session:Agent-A:pid:4242", "session:Agent-A:pid:4242#window:7",
    };
    EXPECT_EQ(s.store.entries()[0].keys, expected);
}

TEST(SnapshotStore, LookupByAliasWindowAndNamespace) {
    Store s;
    // The second snapshot takes over the app's keys from the first, which stays reachable through
    // window 7. The third has its own namespace and takes nothing from either.
    s.remember(snapshot("plain"));
    s.remember(snapshot("indexed", {}, 8), {}, 1);
    s.remember(snapshot("sessionB", {}, 9), {{"session", text("B")}});
    struct Case {
        const char* name;
        JSONObject params;
        std::optional<std::string> found;
    };
    // A window number finds its snapshot whatever the app is called, but the app must still be
    // given as text that is not empty. An index or number that was never stored is a miss and does
    // not fall back to the app's latest snapshot.
    const std::vector<Case> cases = {
        {"name in another case", {{"app", text("NOTES")}}, "indexed"},
        {"process alias", {{"app", text("pid:4242")}}, "indexed"},
        {"bundle alias", {{"app", text("com.example.notes")}}, "indexed"},
        {"window number", {{"app", text("whatever")}, {"windowId", number(7)}}, "plain"},
        {"window number of the later snapshot", {{"app", text("notes")}, {"windowId", number(8)}}, "indexed"},
        {"window index", {{"app", text("notes")}, {"windowIndex", number(1)}}, "indexed"},
        {"window index never remembered", {{"app", text("notes")}, {"windowIndex", number(0)}}, std::nullopt},
        {"unknown window number", {{"app", text("notes")}, {"windowId", number(70)}}, std::nullopt},
        {"session B", {{"app", text("notes")}, {"session", text("B")}}, "sessionB"},
        {"session A sees nothing", {{"app", text("notes")}, {"session", text("A")}}, std::nullopt},
        {"session B by window number", {{"app", text("x")}, {"windowId", number(9)}, {"session", text("B")}},
         "sessionB"},
        {"default does not see session B's window", {{"app", text("x")}, {"windowId", number(9)}}, std::nullopt},
        {"no app", {{"windowId", number(7)}}, std::nullopt},
        {"empty app", {{"app", text("")}}, std::nullopt},
        {"app not text", {{"app", number(4242)}}, std::nullopt},
        {"unknown app", {{"app", text("Mail")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.found(c.params), c.found) << c.name;
    }
    // A number no window can have is a mistake in the request, so it raises an error instead of
    // counting as a miss.
    EXPECT_EQ(errorOf([&] { s.found({{"app", text("notes")}, {"windowId", number(-1)}}); }),
              "invalid_argument: windowId is out of range");
    EXPECT_EQ(errorOf([&] { s.found({{"app", text("notes")}, {"windowIndex", number(1e30)}}); }),
              "invalid_argument: windowIndex is out of range");
}

TEST(SnapshotStore, KeepsAtMost32) {
    Store s;
    // Each snapshot gets its own window number and the clock stands still, so only the count can
    // push one out, not its age.
    for (int i = 1; i <= 33; ++i) s.remember(snapshot("S" + std::to_string(i), {}, static_cast<std::uint32_t>(i)));
    ASSERT_EQ(s.store.entries().size(), 32u);
    // The oldest entry goes first. Its keys go with it, as the lookup of window 1 shows, while
    // window 2 is still found.
    EXPECT_EQ(s.store.entries().front().snapshotId, "S2");
    EXPECT_EQ(s.found({{"app", text("x")}, {"windowId", number(1)}}), std::nullopt);
    EXPECT_EQ(s.found({{"app", text("x")}, {"windowId", number(2)}}), "S2");
    EXPECT_EQ(s.found({{"app", text("notes")}}), "S33");
}

TEST(SnapshotStore, ForgetsSnapshotsOlderThanTwoMinutesAtTheNextPrune) {
    Store s;
    s.remember(snapshot("old"));
    // Exactly 120 seconds old is still kept; only a greater age is dropped, so one more second
    // makes the difference.
    s.clock.advance(120s);
    s.store.pruneSnapshotCache();
    EXPECT_EQ(s.found({{"app", text("notes")}}), "old");
    s.clock.advance(1s);
    EXPECT_EQ(s.found({{"app", text("notes")}}), "old");  // lookups alone do not prune
    s.store.pruneSnapshotCache();
    EXPECT_EQ(s.found({{"app", text("notes")}}), std::nullopt);
    // The keys are counted apart from the entries, since a key left behind would lead to a
    // snapshot that is gone.
    EXPECT_EQ(s.store.keyCount(), 0u);
    EXPECT_TRUE(s.store.entries().empty());
}

TEST(SnapshotStore, ANewerSnapshotKeepsTheKeysItTookOver) {
    Store s;
    // Stored with an index, unlike the second one, so the two sets of keys overlap but are not
    // equal.
    s.remember(snapshot("first"), {}, 0);
    s.clock.advance(60s);
    s.remember(snapshot("second"));  // same window, no index
    const std::size_t keysOfBoth = s.store.keyCount();
    // The first snapshot is now 121 seconds old and the second 61, so the prune drops just the
    // first. It may remove only keys that still lead to that one, or the second would become
    // unreachable.
    s.clock.advance(61s);
    s.store.pruneSnapshotCache();
    ASSERT_EQ(s.store.entries().size(), 1u);
    EXPECT_EQ(s.found({{"app", text("notes")}}), "second");
    EXPECT_EQ(s.found({{"app", text("x")}, {"windowId", number(7)}}), "second");
    // Only the index keys, which the second snapshot did not take over, went.
    EXPECT_EQ(s.found({{"app", text("notes")}, {"windowIndex", number(0)}}), std::nullopt);
    // The eight are the two window-index keys plus a bare and a namespaced one for each of the
    // three distinct aliases: notes, com.example.notes and pid:4242. The query and the name share
    // their keys, so they count once.
    EXPECT_EQ(s.store.keyCount(), keysOfBoth - 8);
}

// Handed over with std::ref throughout: a copy would collect the requests in itself and leave this
// list empty.
struct Observations {
    std::vector<JSONObject> requests;
    Snapshot next;
    Snapshot operator()(const JSONObject& params) {
        requests.push_back(params);
        return next;
    }
};

TEST(CurrentSnapshot, ElementChecks) {
    // The signatures that the fresh walk of each case is held against.
    const std::map<int, std::string> remembered = {{1, "AXButton|OK"}, {3, "AXTextField|Name"}, {5, "AXLink|Docs"}};
    struct Case {
        const char* name;
        JSONObject params;
        std::map<int, std::string> fresh;
        std::string outcome;
    };
    const JSONValue app = text("Notes");
    // An index must be in both snapshots with the same signature. Element 4 is only in the fresh
    // walk and so is stale, while element 1 is in both but with another signature and so has
    // changed. 3.9 is cut to 3. 4294967297 is 2^32 + 1 and would wrap to the valid index 1 in 32
    // bits, so it must be refused before it is narrowed.
    const std::vector<Case> cases = {
        {"unchanged", {{"app", app}, {"elementIndex", number(3)}}, remembered, "fresh"},
        {"fractional index truncates", {{"app", app}, {"elementIndex", number(3.9)}}, remembered,
         "fresh"},
        {"gone from the fresh walk", {{"app", app}, {"elementIndex", number(5)}}, {{1, "AXButton|OK"}},
         "element_not_found: element 5 is stale; run get-app-state again and use a fresh element index"},
        {"never remembered", {{"app", app}, {"elementIndex", number(4)}}, {{4, "AXButton|New"}},
         "element_not_found: element 4 is stale; run get-app-state again and use a fresh element index"},
        {"negative index", {{"app", app}, {"elementIndex", number(-1)}}, remembered,
         "element_not_found: element -1 is stale; run get-app-state again and use a fresh element index"},
        {"index beyond int", {{"app", app}, {"elementIndex", number(4294967297.0)}}, remembered,
         "element_not_found: element 4294967297 is stale; run get-app-state again and use a fresh element index"},
        {"changed", {{"app", app}, {"elementIndex", number(1)}}, {{1, "AXButton|Cancel"}},
         "element_not_found: element 1 changed since the last snapshot; run get-app-state again and use a fresh "
         "element index"},
        {"drag ends checked in order",
         {{"app", app}, {"fromElementIndex", number(1)}, {"toElementIndex", number(5)}},
         {{1, "AXButton|OK"}, {5, "AXLink|Elsewhere"}},
         "element_not_found: element 5 changed since the last snapshot; run get-app-state again and use a fresh "
         "element index"},
        {"elementIndex before the drag ends",
         {{"app", app}, {"toElementIndex", number(1)}, {"elementIndex", number(9)}}, {{1, "AXButton|Cancel"}},
         "element_not_found: element 9 is stale; run get-app-state again and use a fresh element index"},
        {"index as text is no index", {{"app", app}, {"elementIndex", text("9")}}, {}, "fresh"},
        {"index out of range", {{"app", app}, {"elementIndex", number(1e30)}}, remembered,
         "invalid_argument: elementIndex is out of range"},
        {"no index, nothing to check", {{"app", text("Mail")}}, {}, "fresh"},
        {"index without a remembered snapshot", {{"app", text("Mail")}, {"elementIndex", number(1)}}, remembered,
         "element_not_found: element indexes require a fresh get-app-state snapshot for this app/window"},
        {"index in another session", {{"app", app}, {"elementIndex", number(1)}, {"session", text("A")}}, remembered,
         "element_not_found: element indexes require a fresh get-app-state snapshot for this app/window"},
    };
    for (const Case& c : cases) {
        Store s;
        s.remember(snapshot("remembered", remembered));
        Observations observe;
        observe.next = snapshot("fresh", c.fresh);
        std::string outcome;
        try {
            // On success the id is that of the fresh snapshot, so handing back the remembered one
            // would fail the comparison.
            outcome = s.store.currentSnapshot(c.params, std::ref(observe)).id;
        } catch (const ProviderError& error) {
            outcome = error.code() + ": " + error.message();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // The fresh observation always happens, before any check.
        EXPECT_EQ(observe.requests.size(), 1u) << c.name;
        // The fresh snapshot is not stored: there is still one entry, so later indexes go on being
        // checked against the one the caller saw.
        EXPECT_EQ(s.store.entries().size(), 1u) << c.name;
    }
}

TEST(CurrentSnapshot, FreshObservationNeverTakesAScreenshot) {
    Store s;
    Observations observe;
    observe.next = snapshot("fresh");
    // The explicit false must be overruled, while a parameter the check has no use for, x, has to
    // pass through unchanged.
    const JSONObject params = {{"app", text("Notes")}, {"noScreenshot", JSONValue{false}}, {"x", number(3)}};
    s.store.currentSnapshot(params, std::ref(observe));
    // Without an element index an empty store is no obstacle. Here the flag is absent, so it has
    // to be added and not just replaced.
    s.store.currentKeyboardSnapshot({{"app", text("Notes")}}, std::ref(observe));
    ASSERT_EQ(observe.requests.size(), 2u);
    JSONObject expected = params;
    expected["noScreenshot"] = JSONValue{true};
    EXPECT_EQ(observe.requests[0], expected);
    EXPECT_EQ(observe.requests[1], (JSONObject{{"app", text("Notes")}, {"noScreenshot", JSONValue{true}}}));
}

TEST(CurrentSnapshot, PrunesBeforeLookingUp) {
    Store s;
    s.remember(snapshot("remembered", {{1, "AXButton|OK"}}));
    s.clock.advance(121s);
    Observations observe;
    // The fresh element matches the remembered one exactly, so age is the only ground left for a
    // refusal.
    observe.next = snapshot("fresh", {{1, "AXButton|OK"}});
    EXPECT_EQ(errorOf([&] { s.store.currentSnapshot({{"app", text("notes")}, {"elementIndex", number(1)}}, std::ref(observe)); }),
              "element_not_found: element indexes require a fresh get-app-state snapshot for this app/window");
    // The test never prunes by itself, so the empty store shows that currentSnapshot did, and
    // before its lookup: the other order would still have found the old snapshot.
    EXPECT_TRUE(s.store.entries().empty());
}

} // namespace
} // namespace quillonix
