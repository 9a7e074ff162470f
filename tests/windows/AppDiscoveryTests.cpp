/*
 * Describes simulated desktops and checks how AppDiscovery lists applications, resolves a query to
 * one of them and refuses password managers. Queries can be a display name, a bundle id or a pid
 * with a prefix, and a failed one is checked by the code and message of the ProviderError it
 * throws. The later tests cover the browser and accessibility predicates, which need only a
 * descriptor, and the command run to open a bundle.
 */
#include "windows/AppDiscovery.h"

#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "protocol/ProviderError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using platform::ActivationPolicy;
using platform::simulated::ApplicationDescription;
using platform::simulated::DesktopDescription;
using platform::simulated::SimulatedClock;
using platform::simulated::SimulatedDesktop;
using platform::simulated::SimulatedPlatform;

// A pid that no real process on the test machine has.
constexpr int missingPid = 2147483000;

// Sets only the identity. The other members keep their defaults, with which an application counts
// as running and user facing, so a test changes just the one property it is about.
ApplicationDescription app(std::string name, std::optional<std::string> bundleId, int pid) {
    ApplicationDescription described;
    described.name = std::move(name);
    described.bundleId = std::move(bundleId);
    described.pid = pid;
    return described;
}

// discovery is built from platform, so platform must stay declared before it; members are
// initialised in declaration order whatever the initialiser list says.
struct Desktop {
    explicit Desktop(DesktopDescription description)
        : platform(SimulatedDesktop::make(std::move(description)), std::make_unique<SimulatedClock>()),
          discovery(platform) {}
    SimulatedPlatform platform;
    AppDiscovery discovery;
};

// Eleven applications of which five are listed. Pids 105 to 110 are each left out for a different
// reason: prohibited policy, accessory policy, terminated, no name, no longer alive, and a bundle
// id already taken. Several tests depend on these pids and on 104 being frontmost, so a change
// here reaches all of them.
DesktopDescription everydayDesktop() {
    DesktopDescription d;
    d.applications.push_back(app("cherry", "com.example.cherry", 101));
    d.applications.push_back(app("Banana", "com.example.banana", 102));
    d.applications.push_back(app("apple", std::nullopt, 103));
    d.applications.push_back(app("Zed", "com.example.zed", 104));
    auto background = app("Indexer", "com.example.indexer", 105);
    background.activationPolicy = ActivationPolicy::prohibited;
    d.applications.push_back(background);
    auto menuExtra = app("Clock Menu", "com.example.clock", 106);
    menuExtra.activationPolicy = ActivationPolicy::accessory;
    d.applications.push_back(menuExtra);
    auto quitting = app("Quitting", "com.example.quitting", 107);
    quitting.terminated = true;
    d.applications.push_back(quitting);
    d.applications.push_back(app("", "com.example.nameless", 108));
    auto dead = app("Ghost", "com.example.ghost", 109);
    // Unlike Quitting, this one is not flagged as terminated; only its process is gone.
    dead.alive = false;
    d.applications.push_back(dead);
    // A second copy of Banana under a differently cased id: the first listed wins.
    d.applications.push_back(app("Banana Helper", "COM.EXAMPLE.BANANA", 110));
    d.applications.push_back(app("LastPass", "com.lastpass.LastPass", 111));
    d.frontmostPid = 104;
    return d;
}

std::vector<std::string> names(const std::vector<AppDescriptor>& descriptors) {
    std::vector<std::string> out;
    for (const AppDescriptor& d : descriptors) out.push_back(d.name);
    return out;
}

// Zed leads because it is frontmost, though it would sort last by name. The rest ignore case: in
// plain byte order cherry and apple would follow LastPass.
TEST(AppDiscovery, ListsUserFacingAppsActiveFirstThenByNameIgnoringCase) {
    Desktop desktop(everydayDesktop());
    EXPECT_EQ(names(desktop.discovery.listApps()),
              (std::vector<std::string>{"Zed", "apple", "Banana", "cherry", "LastPass"}));
}

TEST(AppDiscovery, ListAppsResultHasTheSixMembersInOrderOfTheList) {
    Desktop desktop(everydayDesktop());
    const nlohmann::json result = desktop.discovery.listAppsResult();
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result["apps"].size(), 5u);
    // The whole object is compared, so an extra member would fail too. An application without a
    // bundle id carries null rather than leaving the member out, whereas blocked appears only on
    // an entry that is blocked.
    EXPECT_EQ(result["apps"][1], nlohmann::json::parse(
        R"({"name":"apple","bundleId":null,"pid":103,"isRunning":true,"lastUsed":null,"useCount":null})"));
    EXPECT_EQ(result["apps"][0]["bundleId"], "com.example.zed");
    EXPECT_EQ(result["apps"][4], nlohmann::json::parse(
        R"({"name":"LastPass","bundleId":"com.lastpass.LastPass","pid":111,"isRunning":true,"lastUsed":null,"useCount":null,"blocked":true})"))
        << "a password manager is listed, and marked";
}

// Password managers on Linux, each by one of the names a process of theirs
// goes by there: a desktop entry, a Flatpak or Snap id, or, started from a
// terminal, only its executable name.
TEST(AppDiscovery, RefusesLinuxPasswordManagersByEveryName) {
    // quoted is the identity the refusal names: the bundle id if there is one, otherwise the
    // display name as the application spells it.
    struct Case {
        std::string name;
        std::optional<std::string> bundleId;
        std::string quoted;  // in the refusal
    };
    const std::vector<Case> cases = {
        {"KeePassXC", "org.keepassxc.KeePassXC", "org.keepassxc.KeePassXC"},  // Debian's desktop entry, Flathub
        {"keepassxc", std::nullopt, "keepassxc"},                               // from a terminal
        {"KeePassXC", "keepassxc_keepassxc", "keepassxc_keepassxc"},            // the Snap's desktop entry
        {"KeePass2", "keepass2", "keepass2"},
        {"Bitwarden", "bitwarden", "bitwarden"},
        {"Bitwarden", "com.bitwarden.desktop", "com.bitwarden.desktop"},
        {"1Password", "1password", "1password"},
        {"Proton Pass", "me.proton.Pass", "me.proton.Pass"},
        {"proton-pass", std::nullopt, "proton-pass"},
        {"NordPass", "nordpass_nordpass", "nordpass_nordpass"},
        {"dashlane", std::nullopt, "dashlane"},
        {"Enpass", "enpass", "enpass"},
        {"Enpass", std::nullopt, "Enpass"},
        {"Secrets", "org.gnome.World.Secrets", "org.gnome.World.Secrets"},
        {"Passwords and Keys", "org.gnome.seahorse.Application", "org.gnome.seahorse.Application"},
        {"seahorse", std::nullopt, "seahorse"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name + " " + c.bundleId.value_or("(no bundle id)"));
        DesktopDescription d;
        // Pids start at 300, so none can collide with the text editor at 299.
        const int pid = 300 + static_cast<int>(i);
        d.applications.push_back(app(c.name, c.bundleId, pid));
        d.applications.push_back(app("Text Editor", "org.gnome.TextEditor", 299));
        Desktop desktop(std::move(d));

        const nlohmann::json listed = desktop.discovery.listAppsResult()["apps"];
        ASSERT_EQ(listed.size(), 2u);
        for (const nlohmann::json& entry : listed) {
            // Exactly one of the two entries may carry the mark, so both a password manager
            // without it and an editor with it fail.
            EXPECT_EQ(entry.contains("blocked"), entry["pid"] == pid) << entry.dump();
        }
        const std::string refusal = "app '" + c.quoted + "' is blocked for safety";
        // The name, the pid and the bundle id must all lead to the same refusal, which quotes the
        // application's own identity and not the query. Asking for pid:300 thus answers with
        // org.keepassxc.KeePassXC. Without a bundle id the third query repeats the name.
        for (const std::string& query : {c.name, "pid:" + std::to_string(pid), c.bundleId.value_or(c.name)}) {
            try {
                desktop.discovery.resolveApp(query);
                // resolveApp reports a refusal by throwing, so a normal return has to be turned
                // into a failure here, or the case would pass unnoticed.
                ADD_FAILURE() << query << " resolved";
            } catch (const ProviderError& error) {
                EXPECT_EQ(error.code(), "app_blocked") << query;
                EXPECT_EQ(error.message(), refusal) << query;
            }
        }
        // The block concerns one application and must not spread to others on the same desktop.
        EXPECT_EQ(desktop.discovery.resolveApp("Text Editor").pid, 299);
    }
}

TEST(AppDiscovery, AnyOneNameOfAProcessBlocksIt) {
    // blockedAs is the identity expected back, in its original spelling, or no value if nothing
    // blocks the process.
    struct Case {
        const char* what;
        std::optional<std::string> bundleId;
        std::string name;
        std::vector<std::string> otherIdentities;
        std::optional<std::string> blockedAs;
    };
    // The bundle id comes before the other identities: in the Snap case both match and the bundle
    // id is returned. Among the others the first match counts, so 1password is returned and not
    // 1Password. Comparison is with whole names, which is why keepassxc-proxy and KeePassXC Notes
    // pass.
    const Case cases[] = {
        {"KeePass 2 under Mono", std::nullopt, "cli", {"cli", "KeePass.exe"}, "KeePass.exe"},
        {"a Snap by its SNAP_NAME", "keepassxc_keepassxc", "KeePassXC", {"keepassxc_keepassxc", "keepassxc"},
         "keepassxc_keepassxc"},
        {"a window class", std::nullopt, "Electron", {"electron", "1password", "1Password"}, "1password"},
        {"GNOME Secrets run by Python", std::nullopt, "python3", {"python3", "secrets"}, "secrets"},
        {"the macOS id exactly", "com.1password.1password", "1Password", {}, "com.1password.1password"},
        {"an ordinary application", "org.gnome.TextEditor", "Text Editor", {"gnome-text-editor"}, std::nullopt},
        {"no part of a name blocks", std::nullopt, "keepassxc-proxy", {"keepassxc-proxy", "KeePassXC Notes"},
         std::nullopt},
        {"an empty name blocks nothing", std::nullopt, "", {""}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDiscovery::blockedIdentity(c.bundleId, c.name, c.otherIdentities), c.blockedAs) << c.what;
    }
}

// None of these applications is on the desktop, yet the answer is app_blocked and not
// app_not_found. The last query also shows that surrounding spaces are removed before the check.
TEST(AppDiscovery, RefusesAPasswordManagerByNameEvenWhenItIsNotRunning) {
    Desktop desktop(everydayDesktop());
    for (const std::string query : {"KeePassXC", "org.keepassxc.KeePassXC", "seahorse", " Bitwarden "}) {
        try {
            desktop.discovery.resolveApp(query);
            ADD_FAILURE() << query << " resolved";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), "app_blocked") << query;
        }
    }
}

// An empty code means the query should resolve to pid; otherwise pid is unused and both code and
// message must match.
struct ResolveCase {
    std::string query;
    int pid;                  // expected pid when it resolves
    std::string code;         // expected error code otherwise
    std::string message;
};

TEST(AppDiscovery, ResolvesQueriesOrExplainsWhyNot) {
    DesktopDescription d = everydayDesktop();
    // The list leaves out applications with the prohibited policy, but a query by pid still
    // reaches this one, as the pid:113 case shows.
    auto background = app("Indexer", "com.example.indexer", 113);
    background.activationPolicy = ActivationPolicy::prohibited;
    d.applications.push_back(background);
    Desktop desktop(std::move(d));

    // Names and bundle ids of running applications match whole and without regard to case, so
    // BANANA resolves and Ban does not. After the prefix a plus sign is accepted, but a space,
    // zero, a negative number or one too large for an int is not. A blocked running application is
    // quoted by its own id, so lastpass answers with com.lastpass.LastPass. Bitwarden is not
    // running, and its id is then refused only in the exact spelling.
    const ResolveCase cases[] = {
        {"Banana", 102, "", ""},
        {"  banana\n", 102, "", ""},
        {"BANANA", 102, "", ""},
        {"com.example.CHERRY", 101, "", ""},
        {"apple", 103, "", ""},
        {"Ban", 0, "app_not_found", "app 'Ban' not found"},
        {"\t \n", 0, "invalid_argument", "app query must not be empty"},
        {"", 0, "invalid_argument", "app query must not be empty"},
        {"pid:113", 113, "", ""},
        {"pid:+113", 113, "", ""},
        {" pid:102 ", 102, "", ""},
        {"pid:", 0, "app_not_found", "app 'pid:' not found"},
        {"pid:abc", 0, "app_not_found", "app 'pid:abc' not found"},
        {"pid:0", 0, "app_not_found", "app 'pid:0' not found"},
        {"pid:-102", 0, "app_not_found", "app 'pid:-102' not found"},
        {"pid: 102", 0, "app_not_found", "app 'pid: 102' not found"},
        {"pid:99999999999", 0, "app_not_found", "app 'pid:99999999999' not found"},
        {"pid:" + std::to_string(missingPid), 0, "app_not_found", "app 'pid:" + std::to_string(missingPid) + "' not found"},
        {"pid:107", 0, "app_not_found", "app 'pid:107' not found"},  // terminated
        {"pid:108", 0, "app_not_found", "app 'pid:108' not found"},  // no name
        {"com.lastpass.LastPass", 0, "app_blocked", "app 'com.lastpass.LastPass' is blocked for safety"},
        {"com.lastpass.lastpass", 0, "app_blocked", "app 'com.lastpass.LastPass' is blocked for safety"},
        {"lastpass", 0, "app_blocked", "app 'com.lastpass.LastPass' is blocked for safety"},
        {"pid:111", 0, "app_blocked", "app 'com.lastpass.LastPass' is blocked for safety"},
        {"com.bitwarden.desktop", 0, "app_blocked", "app 'com.bitwarden.desktop' is blocked for safety"},
        {"com.bitwarden.DESKTOP", 0, "app_not_found", "app 'com.bitwarden.DESKTOP' not found"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE("query: '" + c.query + "'");
        try {
            const AppDescriptor resolved = desktop.discovery.resolveApp(c.query);
            // Reached only when nothing was thrown, so a case that expects an error fails here. A
            // case that expects a pid but throws fails below, where its empty code meets a real
            // one.
            EXPECT_TRUE(c.code.empty()) << "resolved to pid " << resolved.pid;
            EXPECT_EQ(resolved.pid, c.pid);
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// Each application is tested for name and bundle id together before the next is looked at.
// Searching all names first would find Beta, 201, instead. Zulu is frontmost so that neither
// contender is moved to the head of the list.
TEST(AppDiscovery, FirstAppInListOrderWinsWhetherByNameOrBundleId) {
    DesktopDescription d;
    // "Alpha"'s bundle id equals "Beta"'s display name; Alpha sorts first, so it wins.
    d.applications.push_back(app("Beta", "com.example.beta", 201));
    d.applications.push_back(app("Alpha", "beta", 202));
    d.applications.push_back(app("Zulu", "com.example.zulu", 203));
    d.frontmostPid = 203;
    Desktop desktop(std::move(d));
    EXPECT_EQ(desktop.discovery.resolveApp("beta").pid, 202);
}

TEST(AppDiscovery, BrowserAndManualAccessibilityPredicates) {
    struct Case {
        std::string name;
        std::optional<std::string> bundleId;
        bool browser;
        bool manual;
    };
    // The two answers are independent: Chrome Canary needs both, Safari is only a browser, and
    // Slack only needs the manual mode. The browser check also finds text inside a name, as
    // Knowledge Base shows, while notion.id does not extend to notion.id.calendar.
    const Case cases[] = {
        {"Google Chrome Canary", "com.google.Chrome.canary", true, true},
        {"Safari", "com.apple.Safari", true, false},
        {"Firefox Nightly", "org.mozilla.nightly", false, false},
        {"Knowledge Base", std::nullopt, true, false},  // "edge" inside the word
        {"Arc", "company.thebrowser.Browser", true, false},
        {"Zen", std::nullopt, true, false},
        {"Slack", "com.tinyspeck.slackmacgap", false, true},
        {"Electron", "com.github.Electron", false, true},
        {"Notion", "notion.id", false, true},
        {"Notion Calendar", "notion.id.calendar", false, false},
        {"Notes", "com.apple.Notes", false, false},
        {"Opera GX", "com.operasoftware.OperaGX", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicates are static and look at the descriptor alone, so no desktop is made and
        // the pid of 1 is arbitrary.
        const AppDescriptor descriptor{c.name, c.bundleId, 1, {}};
        EXPECT_EQ(AppDiscovery::isKnownBrowser(descriptor), c.browser);
        EXPECT_EQ(AppDiscovery::needsManualAccessibilityMode(descriptor), c.manual);
    }
}

// The simulated desktop records the command. Comparing the whole list shows that there was exactly
// one run and that the bundle id was passed as an argument of its own, not joined into a command
// line.
TEST(AppDiscovery, OpenBundleRunsOpenWithTheBundleId) {
    Desktop desktop(everydayDesktop());
    desktop.discovery.openBundle("com.example.banana");
    EXPECT_EQ(desktop.platform.desktop().processRuns(),
              (std::vector<std::vector<std::string>>{{"/usr/bin/open", "-b", "com.example.banana"}}));
}

} // namespace
} // namespace quillonix
