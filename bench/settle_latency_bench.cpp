// The reply latency of "click" and "typeText" on a real desktop with this
// build's agent against another build's (the previous settle rule), taking
// turns on the same applications in one run: gtk3-widget-factory (a check
// box clicked, an entry typed into) and a web page in Firefox (a button
// clicked, a field typed into). Each turn starts one agent, does the actions
// and stops it. Prints the medians per agent, application and method. Run it
// through bench/settle-latency-bench.sh, which starts the desktop.
//
//   settle_latency_bench OTHER_AGENT PAGE [ROUNDS]    (default 3 rounds of 5 actions each)
#include "BenchAgentSession.h"
#include "BrowserProcess.h"
#include "PyatspiReference.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>

namespace {

using nlohmann::json;
using quillonix::bench::median;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int actionsPerTurn = 5;

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

std::string treeOf(const std::string& app) {
    const json reply = ask("getAppState", {{"app", app}, {"noScreenshot", true}});
    if (!reply.is_object() || reply.value("ok", false) != true) return {};
    return reply["result"]["snapshot"].value("treeText", "");
}

// The number of the first line whose text after the number matches.
std::optional<int> indexOf(const std::string& tree, const std::string& pattern) {
    const std::regex line("^\\t*(\\d+) (.*)$");
    const std::regex wanted(pattern);
    std::size_t start = 0;
    while (start < tree.size()) {
        const std::size_t end = std::min(tree.find('\n', start), tree.size());
        std::smatch match;
        const std::string text = tree.substr(start, end - start);
        if (std::regex_match(text, match, line) && std::regex_search(match[2].str(), wanted)) {
            return std::stoi(match[1].str());
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Waits until the application shows an element matching `pattern`, at most 60 s.
std::optional<int> await(const std::string& app, const std::string& pattern) {
    for (int attempt = 0; attempt < 120; ++attempt) {
        if (const auto found = indexOf(treeOf(app), pattern)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::fprintf(stderr, "settle_latency_bench: %s never showed %s\n", app.c_str(), pattern.c_str());
    return std::nullopt;
}

std::optional<double> timed(const std::string& method, const json& params) {
    const auto start = std::chrono::steady_clock::now();
    const json answer = ask(method, params);
    const Milliseconds took = std::chrono::steady_clock::now() - start;
    if (!answer.is_object() || answer.value("ok", false) != true) {
        std::fprintf(stderr, "settle_latency_bench: %s failed: %s\n", method.c_str(), answer.dump().substr(0, 300).c_str());
        return std::nullopt;
    }
    return took.count();
}

struct Target {
    std::string label;         // how it is printed
    std::string app;
    std::string clickPattern;  // the element clicked
    std::string fieldPattern;  // the field typed into
};

using Samples = std::map<std::string, std::vector<double>>;  // by "agent / target / method"

bool turn(const std::string& agentName, const std::vector<Target>& targets, Samples& samples) {
    for (const Target& target : targets) {
        const std::optional<int> button = await(target.app, target.clickPattern);
        const std::optional<int> field = await(target.app, target.fieldPattern);
        if (!button || !field) return false;
        // Brought forward with each action: a synthetic click needs its window on top.
        const json base = {{"app", target.app}, {"noScreenshot", true}, {"restoreWindow", true}};
        for (int action = 0; action < actionsPerTurn; ++action) {
            json click = base;
            click["elementIndex"] = *button;
            const auto clicked = timed("click", click);
            if (!clicked) return false;
            samples[agentName + " / " + target.label + " / click"].push_back(*clicked);
        }
        json focus = base;
        focus["elementIndex"] = *field;
        if (!timed("click", focus)) return false;
        for (int action = 0; action < actionsPerTurn; ++action) {
            json type = base;
            type["text"] = "x";
            const auto typed = timed("typeText", type);
            if (!typed) return false;
            samples[agentName + " / " + target.label + " / typeText"].push_back(*typed);
        }
    }
    return true;
}

pid_t launchFirefox(const std::string& profile, const std::string& page) {
    return quillonix::bench::spawnBrowser({"firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                                           "file://" + std::filesystem::absolute(page).string()});
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: settle_latency_bench OTHER_AGENT PAGE [ROUNDS]\n");
        return 2;
    }
    const std::string other = argv[1];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    char pattern[] = "/tmp/qxsettlebench.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string profile = pattern;
    // The agent started by the harness has switched accessibility on.
    const pid_t firefox = launchFirefox(profile, argv[2]);
    const std::vector<Target> targets = {
        {"gtk3-widget-factory", "gtk3-widget-factory", "^check box checkbutton, Value: [01]$",
         "^text field \\(settable\\)(,|$)"},
        {"firefox page", "pid:" + std::to_string(firefox), "^button Save$", "^text field \\(settable\\) First name"},
    };
    Samples samples;
    bool ok = firefox > 0;
    for (int round = 0; ok && round < rounds; ++round) {
        // This build first in even rounds, the other first in odd ones.
        for (int side = 0; ok && side < 2; ++side) {
            const bool mine = (round + side) % 2 == 0;
            quillonix::bench::stopAgent();
            std::string error;
            if (!quillonix::bench::startAgent(error, std::nullopt, mine ? QUILLONIX_AGENT_EXECUTABLE : other)) {
                std::fprintf(stderr, "settle_latency_bench: %s\n", error.c_str());
                ok = false;
                break;
            }
            ok = turn(mine ? "this build" : "other build", targets, samples);
        }
    }
    quillonix::bench::stopProcessGroup(firefox);
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    if (!ok) return 1;
    std::printf("reply latency, medians of %d rounds of %d actions, milliseconds (other: %s)\n\n", rounds,
                actionsPerTurn, other.c_str());
    std::printf("%-50s %10s %8s\n", "agent / application / method", "median", "samples");
    for (auto& [name, values] : samples) {
        std::printf("%-50s %10.1f %8zu\n", name.c_str(), median(values), values.size());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "settle_latency_bench: no DISPLAY; run it through bench/settle-latency-bench.sh\n");
        return 1;
    }
    return quillonix::bench::runAsSidecarWith(argc, argv, "settle_latency_bench", run);
}
