// "click" and "typeText" round trips on a real X11 desktop, over the socket,
// against one cold "getAppState" (no screenshot) of the same application, in
// alternating rounds on gtk3-widget-factory enlarged to most of a 1920 x 1080
// screen. Each round, every request after a pause longer than the agent keeps
// a tree copy:
//  - a cold "getAppState";
//  - "click" by element on a toggle button, its effect read back with a
//    second "getAppState" (the button's value flipped);
//  - "typeText" into the entry that has the focus, read back the same way.
// The agent writes where each action's time went (QUILLONIX_ACTION_TIMINGS=1);
// printed are the medians of the round trips and of those phases, the load
// average, and the click's time beyond the pause the design names (the 0.4 s
// of bringing the window forward) against the cold read. Run it through
// bench/action-round-trip-bench.sh, which starts the desktop and the
// application.
//
// With OTHER_AGENT (an agent executable of an earlier build), the two
// agents take turns, each started afresh for its turn of every round.
//
//   action_round_trip_bench [ROUNDS [OTHER_AGENT]]     (default 9 rounds)
#include "BenchAgentSession.h"
#include "PyatspiReference.h"
#include "RealDesktopBenchWindows.h"

#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

namespace {

using nlohmann::json;
using quillonix::bench::enlarge;
using quillonix::bench::loadAverage;
using quillonix::bench::median;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using Milliseconds = std::chrono::duration<double, std::milli>;

const std::string app = "gtk3-widget-factory";
// Longer than the agent serves a tree copy (250 ms after the read ended, or
// as long again as the read took): every request below starts cold.
constexpr std::chrono::milliseconds quiet{900};
// The pause of bringing the window forward, which every click makes.
constexpr double windowRecoveryPauseMs = 400;
const char* const togglePattern = "^toggle button togglebutton, Value: [01]$";
const char* const entryPattern = "^text field \\(settable\\)(,|$)";
const std::string typed = "x";

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

// One request, how long it took and its reply; nothing when it failed.
std::optional<double> timed(const std::string& method, const json& params, json* reply = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    json answer = ask(method, params);
    const Milliseconds took = std::chrono::steady_clock::now() - start;
    if (!answer.is_object() || answer.value("ok", false) != true) {
        std::fprintf(stderr, "action_round_trip_bench: %s failed: %s\n", method.c_str(),
                     answer.dump().substr(0, 400).c_str());
        return std::nullopt;
    }
    if (reply) *reply = std::move(answer);
    return took.count();
}

std::string treeOf(const json& reply) { return reply["result"]["snapshot"].value("treeText", ""); }

// The number and the text of the first element line whose text matches.
std::optional<std::pair<int, std::string>> lineOf(const std::string& tree, const std::string& pattern) {
    const std::regex line("^\\t*(\\d+) (.*)$");
    const std::regex wanted(pattern);
    std::size_t start = 0;
    while (start < tree.size()) {
        const std::size_t end = std::min(tree.find('\n', start), tree.size());
        std::smatch match;
        const std::string text = tree.substr(start, end - start);
        if (std::regex_match(text, match, line) && std::regex_search(match[2].str(), wanted)) {
            return std::pair(std::stoi(match[1].str()), match[2].str());
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Waits until the application's tree shows both elements, at most 30 s.
bool ready() {
    for (int attempt = 0; attempt < 150; ++attempt) {
        const json reply = ask("getAppState", {{"app", app}, {"noScreenshot", true}});
        if (reply.value("ok", false) && lineOf(treeOf(reply), togglePattern) && lineOf(treeOf(reply), entryPattern)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The agent's standard error, read as it grows.
class AgentErrors {
public:
    explicit AgentErrors(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The phases of the last timing line written since the previous call.
    std::map<std::string, double> lastTimings() {
        std::ifstream file(path_);
        file.seekg(static_cast<std::streamoff>(read_));
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        read_ += text.size();
        std::map<std::string, double> phases;
        const std::string marker = "agent: action timings";
        const std::size_t at = text.rfind(marker);
        if (at == std::string::npos) return phases;
        std::istringstream pairs(text.substr(at + marker.size(), text.find('\n', at) - at - marker.size()));
        std::string pair;
        while (pairs >> pair) {
            const std::size_t equals = pair.find('=');
            if (equals != std::string::npos) phases[pair.substr(0, equals)] = std::atof(pair.c_str() + equals + 1);
        }
        return phases;
    }

private:
    std::string path_;
    std::size_t read_ = 0;
};

// The phases the agent reports, in the order an action runs them, and what
// each is.
const std::vector<std::pair<std::string, std::string>> phaseNames = {
    {"observeBefore", "observation acted on (tree read, element check)"},
    {"recoverWindow", "window brought forward (the 0.4 s pause included)"},
    {"act", "the action itself"},
    {"settle", "wait for the application to settle"},
    {"observeAfter", "observation answered"},
    {"render", "reply rendered"},
};

struct ActionSamples {
    std::vector<double> roundTrip;
    std::map<std::string, std::vector<double>> phases;  // by phase, plus "inAgentOther" and "outsideFrame"

    void add(double took, const std::map<std::string, double>& timings) {
        roundTrip.push_back(took);
        double named = 0;
        for (const auto& [phase, description] : phaseNames) {
            const auto found = timings.find(phase);
            const double value = found == timings.end() ? 0 : found->second;
            phases[phase].push_back(value);
            named += value;
        }
        const auto total = timings.find("total");
        const double frame = total == timings.end() ? 0 : total->second;
        phases["inAgentOther"].push_back(frame - named);
        phases["outsideFrame"].push_back(took - frame);
    }
};

void printBreakdown(const char* method, const ActionSamples& samples) {
    std::printf("%s: %.1f ms round trip (median of %zu)\n", method, median(samples.roundTrip), samples.roundTrip.size());
    for (const auto& [phase, description] : phaseNames) {
        std::printf("  %-14s %8.1f  %s\n", phase.c_str(), median(samples.phases.at(phase)), description.c_str());
    }
    std::printf("  %-14s %8.1f  %s\n", "other", median(samples.phases.at("inAgentOther")),
                "the rest of the action frame (argument reads, checks)");
    std::printf("  %-14s %8.1f  %s\n", "outside", median(samples.phases.at("outsideFrame")),
                "request read and dispatch, reply serialised and written, socket");
}

// One agent's figures.
struct Side {
    std::string name;
    std::string executable;
    std::vector<double> cold;
    ActionSamples clicks, typings;
};

// Starts `side`'s agent afresh with its standard error in `errors`.
bool startSide(const Side& side, AgentErrors& errors, std::string& error) {
    quillonix::bench::stopAgent();
    if (!quillonix::bench::startAgent(error, std::nullopt, side.executable, errors.path())) return false;
    errors.lastTimings();
    if (!ready()) {
        error = app + " never showed a toggle button and an entry";
        return false;
    }
    return true;
}

// One round: a cold read, a click and a typeText, each after a pause longer
// than a tree copy is kept, each effect read back. An error names what failed.
std::optional<std::string> measureRound(Side& side, AgentErrors& errors) {
    const json base = {{"app", app}, {"noScreenshot", true}};
    std::this_thread::sleep_for(quiet);
    json observed;
    const std::optional<double> read = timed("getAppState", base, &observed);
    if (!read) return "getAppState failed";
    side.cold.push_back(*read);
    const auto toggle = lineOf(treeOf(observed), togglePattern);
    if (!toggle) return "no toggle button in\n" + treeOf(observed);

    std::this_thread::sleep_for(quiet);
    json click = base;
    click["elementIndex"] = toggle->first;
    errors.lastTimings();
    const std::optional<double> clickTook = timed("click", click);
    if (!clickTook) return "click failed";
    side.clicks.add(*clickTook, errors.lastTimings());
    // Read back from the application: the button's value flipped.
    const auto toggledNow = lineOf(treeOf(ask("getAppState", base)), togglePattern);
    if (!toggledNow || toggledNow->second == toggle->second) {
        return "the click did not toggle the button: " + toggle->second + " before, " +
               (toggledNow ? toggledNow->second : std::string("nothing")) + " after";
    }

    std::this_thread::sleep_for(quiet);
    const auto entryBefore = lineOf(treeOf(ask("getAppState", base)), entryPattern);
    std::this_thread::sleep_for(quiet);
    json type = base;
    type["text"] = typed;
    errors.lastTimings();
    const std::optional<double> typeTook = timed("typeText", type);
    if (!typeTook) return "typeText failed";
    side.typings.add(*typeTook, errors.lastTimings());
    const auto entryAfter = lineOf(treeOf(ask("getAppState", base)), entryPattern);
    if (!entryBefore || !entryAfter || entryAfter->second.size() != entryBefore->second.size() + typed.size()) {
        return "typeText did not reach the entry: " + (entryBefore ? entryBefore->second : "nothing") + " before, " +
               (entryAfter ? entryAfter->second : "nothing") + " after";
    }
    return std::nullopt;
}

void printSide(const Side& side) {
    const double coldRead = median(side.cold);
    const double click = median(side.clicks.roundTrip);
    std::printf("== %s (%s)\n\ncold getAppState (no screenshot): %.1f ms\n\n", side.name.c_str(),
                side.executable.c_str(), coldRead);
    printBreakdown("click by element (toggle button)", side.clicks);
    std::printf("\n");
    printBreakdown("typeText (focused entry)", side.typings);
    std::printf("\nclick beyond the pause the design names (%.0f ms of bringing the window forward): %.1f ms,\n"
                "%.2fx one cold getAppState\n",
                windowRecoveryPauseMs, click - windowRecoveryPauseMs, (click - windowRecoveryPauseMs) / coldRead);
    std::printf("typeText (no pause named): %.2fx one cold getAppState\n\n", median(side.typings.roundTrip) / coldRead);
}

int run(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<Side> sides{{"this build", QUILLONIX_AGENT_EXECUTABLE, {}, {}, {}}};
    if (argc > 2) sides.push_back({"other build", argv[2], {}, {}, {}});
    char pattern[] = "/tmp/qxactionbench.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string directory = pattern;
    AgentErrors errors(directory + "/agent-stderr");
    // Each agent started here reports where each action's time goes.
    ::setenv("QUILLONIX_ACTION_TIMINGS", "1", 1);
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "action_round_trip_bench: %s\n", why.c_str());
        quillonix::bench::stopAgent();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return 1;
    };
    std::string error;
    if (!startSide(sides.front(), errors, error)) return fail(error);
    json first = ask("getAppState", {{"app", app}, {"noScreenshot", true}});
    enlarge(first["result"]["snapshot"]["window"].value("id", 0u), 1900, 1040);
    // The entry gets the focus once; typeText goes to it in every round
    // (pressing the toggle button leaves the focus where it is).
    first = ask("getAppState", {{"app", app}, {"noScreenshot", true}});
    const auto entry = lineOf(treeOf(first), entryPattern);
    if (!entry || !timed("click", {{"app", app}, {"elementIndex", entry->first}, {"noScreenshot", true}})) {
        return fail("the entry could not be focused");
    }

    const std::string loadBefore = loadAverage();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < sides.size(); ++turn) {
            // Each build first in every other round.
            Side& side = sides[(turn + static_cast<std::size_t>(round)) % sides.size()];
            if (sides.size() > 1 && !startSide(side, errors, error)) return fail(side.name + ": " + error);
            if (const std::optional<std::string> failed = measureRound(side, errors)) {
                return fail(side.name + ": " + *failed);
            }
        }
    }
    const std::string loadAfter = loadAverage();
    std::printf("%s enlarged to 1900 x 1040, %d alternating rounds, medians in milliseconds;\n"
                "load average %s before, %s after\n\n",
                app.c_str(), rounds, loadBefore.c_str(), loadAfter.c_str());
    for (const Side& side : sides) printSide(side);
    std::printf("every request after %lld ms without a call, longer than the agent keeps a tree copy; actions\n"
                "with \"noScreenshot\": true; each effect read back with a getAppState.\n",
                static_cast<long long>(quiet.count()));
    quillonix::bench::stopAgent();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "action_round_trip_bench: no DISPLAY; run it through bench/action-round-trip-bench.sh\n");
        return 1;
    }
    return quillonix::bench::runAsSidecarWith(argc, argv, "action_round_trip_bench", run);
}
