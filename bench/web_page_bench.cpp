// "getAppState" without screenshot of a web page of about 500 accessible
// objects in a real browser, against a pyatspi dump of the same
// application, taking turns in one run. Before each read on either side the
// agent's tree copy has expired (a pause longer than it keeps one), so both
// read the page from the browser. Prints the medians and the ratio. Run it
// through bench/web-page-bench.sh, which starts the throw-away desktop.
//
//   web_page_bench REFERENCE_SCRIPT PAGE [firefox|chromium] [ROUNDS]    (default firefox, 7 rounds)
//
// The browser is started here, after the agent has switched accessibility
// on, with a profile in a scratch directory, and stopped by its pid.
#include "BenchAgentSession.h"
#include "BrowserProcess.h"
#include "PyatspiReference.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace {

using nlohmann::json;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using quillonix::bench::PyatspiReference;
using quillonix::bench::median;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Longer than the agent serves a tree copy (250 ms after the read ended, or
// as long again as the read took).
constexpr std::chrono::milliseconds copyExpired{1500};
// Longest wait for one pyatspi dump.
constexpr std::chrono::milliseconds answerBound{120000};
// The page is read once the agent renders at least this many of its elements.
constexpr int pageElements = 400;

struct Browser {
    std::string name;             // as asked for on the command line
    std::string accessibleName;   // the application's name on the accessibility bus
    std::vector<std::string> arguments;  // before the profile and the page
    std::string profileOption;    // "--profile " or "--user-data-dir="
};

const std::vector<Browser> browsers{
    {"firefox", "Firefox", {"firefox-esr", "--no-remote", "--new-instance"}, "--profile"},
    {"chromium", "Chromium",
     {"chromium", "--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--no-first-run", "--disable-gpu"},
     "--user-data-dir="},
};

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

// The browser, started with its own profile; its pid, or -1.
pid_t launch(const Browser& browser, const std::string& profile, const std::string& page) {
    std::vector<std::string> arguments = browser.arguments;
    if (browser.profileOption.back() == '=') {
        arguments.push_back(browser.profileOption + profile);
    } else {
        arguments.push_back(browser.profileOption);
        arguments.push_back(profile);
    }
    arguments.push_back("file://" + std::filesystem::absolute(page).string());
    return quillonix::bench::spawnBrowser(std::move(arguments));
}

// One cold getAppState: how long it took and how many elements it rendered.
std::optional<std::pair<double, int>> timedGetAppState(const std::string& app, bool reportFailure = true) {
    const auto start = std::chrono::steady_clock::now();
    const json answer = ask("getAppState", {{"app", app}, {"noScreenshot", true}});
    const Milliseconds took = std::chrono::steady_clock::now() - start;
    if (!answer.is_object() || answer.value("ok", false) != true) {
        if (reportFailure) std::fprintf(stderr, "web_page_bench: getAppState failed: %s\n", answer.dump().substr(0, 400).c_str());
        return std::nullopt;
    }
    return std::pair(took.count(), answer["result"]["snapshot"].value("elementCount", 0));
}


int measure(const Browser& browser, const std::string& app, const std::string& script, int rounds) {
    int elements = 0;
    for (int attempt = 0; attempt < 60 && elements < pageElements; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (const auto read = timedGetAppState(app, attempt > 20)) elements = read->second;
    }
    if (elements < pageElements) {
        std::fprintf(stderr, "web_page_bench: %s never showed the page (%d elements)\n", browser.name.c_str(),
                     elements);
        return 1;
    }
    PyatspiReference references(script, answerBound);
    if (!references.ready()) {
        std::fprintf(stderr, "web_page_bench: %s did not start\n", script.c_str());
        return 1;
    }
    std::vector<double> agent, pyatspi;
    int objects = 0;
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(copyExpired);
        const auto cold = timedGetAppState(app);
        std::this_thread::sleep_for(copyExpired);
        const auto dump = references.measure("dump", browser.accessibleName);
        if (!cold || !dump) return 1;
        agent.push_back(cold->first);
        elements = cold->second;
        pyatspi.push_back(dump->first);
        objects = dump->second;
    }
    const double cold = median(agent), reference = median(pyatspi);
    std::printf("%s, medians of %d alternating rounds, milliseconds\n\n", browser.name.c_str(), rounds);
    std::printf("%-12s %12s %12s %10s\n", "browser", "agent cold", "pyatspi", "ratio");
    std::printf("%-12s %12.1f %12.1f %9.1fx\n\n", browser.name.c_str(), cold, reference, reference / cold);
    std::printf("%d elements rendered by the agent, %d objects in the pyatspi dump;\n"
                "before each read on either side: %lld ms without a call, longer than the agent keeps a tree copy\n",
                elements, objects, static_cast<long long>(copyExpired.count()));
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_page_bench REFERENCE_SCRIPT PAGE [firefox|chromium] [ROUNDS]\n");
        return 2;
    }
    const std::string wanted = argc > 3 ? argv[3] : "firefox";
    const auto browser = std::find_if(browsers.begin(), browsers.end(),
                                      [&](const Browser& candidate) { return candidate.name == wanted; });
    if (browser == browsers.end()) {
        std::fprintf(stderr, "web_page_bench: no browser called %s\n", wanted.c_str());
        return 2;
    }
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    char pattern[] = "/tmp/qxwebbench.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string profile = pattern;
    // The agent has switched accessibility on by now: the browser exposes its page.
    const pid_t pid = launch(*browser, profile, argv[2]);
    int status = 1;
    if (pid > 0) {
        status = measure(*browser, "pid:" + std::to_string(pid), argv[1], rounds);
    } else {
        std::fprintf(stderr, "web_page_bench: %s did not start\n", browser->name.c_str());
    }
    quillonix::bench::stopProcessGroup(pid);
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "web_page_bench: no DISPLAY; run it through bench/web-page-bench.sh\n");
        return 1;
    }
    return quillonix::bench::runAsSidecarWith(argc, argv, "web_page_bench", run);
}
