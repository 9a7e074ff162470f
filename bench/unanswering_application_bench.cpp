// How long "getAppState" takes to fail for an application that does not
// answer (a zenity dialog stopped with SIGSTOP), and how long the answer for
// another application (gtk3-widget-factory) takes meanwhile, on a real
// desktop. "first" asks after a pause longer than the agent remembers the
// application as unresponsive (the agent asks it again and waits out one
// call); "again" asks straight after. Prints the medians and the error the
// agent answered. Run it through bench/unanswering-application-bench.sh,
// which starts the desktop.
//
//   unanswering_application_bench [ROUNDS] [AGENT]    (default 7 rounds, this build's agent; AGENT is
//                                                      another agent executable, e.g. an earlier build)
#include "BenchAgentSession.h"
#include "PyatspiReference.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <map>

namespace {

using nlohmann::json;
using quillonix::bench::median;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using Milliseconds = std::chrono::duration<double, std::milli>;

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

std::pair<double, json> timedState(const std::string& app, bool screenshot) {
    const auto start = std::chrono::steady_clock::now();
    json reply = ask("getAppState", {{"app", app}, {"noScreenshot", !screenshot}});
    return {Milliseconds(std::chrono::steady_clock::now() - start).count(), std::move(reply)};
}

bool treeRead(const json& reply) {
    if (!reply.is_object() || reply.value("ok", false) != true) return false;
    const std::string text = reply["result"]["snapshot"].value("treeText", "");
    return text.find("no accessibility tree") == std::string::npos;
}

std::optional<int> pidOf(const std::string& name) {
    const json apps = ask("listApps", json::object());
    if (!apps.is_object() || apps.value("ok", false) != true) return std::nullopt;
    for (const json& app : apps["result"]["apps"]) {
        if (app.value("name", "") == name) return app.value("pid", -1);
    }
    return std::nullopt;
}

int run(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (argc > 2) {
        quillonix::bench::stopAgent();
        std::string error;
        if (!quillonix::bench::startAgent(error, std::nullopt, argv[2])) {
            std::fprintf(stderr, "unanswering_application_bench: %s\n", error.c_str());
            return 1;
        }
    }
    std::optional<int> stopped;
    for (int attempt = 0; attempt < 120; ++attempt) {
        if (!stopped) stopped = pidOf("zenity");
        if (stopped && treeRead(timedState("zenity", false).second) &&
            treeRead(timedState("gtk3-widget-factory", false).second)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!stopped || *stopped <= 0 || ::kill(*stopped, SIGSTOP) != 0) {
        std::fprintf(stderr, "unanswering_application_bench: no zenity to stop\n");
        return 1;
    }
    std::map<std::string, std::vector<double>> samples;
    std::string answered;
    for (int round = 0; round < rounds; ++round) {
        for (const bool screenshot : {false, true}) {
            const std::string kind = screenshot ? " with screenshot" : " without screenshot";
            // Past what the agent remembers of the application (one second).
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            auto [first, reply] = timedState("zenity", screenshot);
            samples["stopped zenity, first" + kind].push_back(first);
            samples["stopped zenity, again" + kind].push_back(timedState("zenity", screenshot).first);
            samples["gtk3-widget-factory meanwhile" + kind].push_back(timedState("gtk3-widget-factory", screenshot).first);
            if (reply.is_object() && reply.contains("error")) answered = reply["error"].dump();
        }
    }
    ::kill(*stopped, SIGCONT);
    std::printf("getAppState, medians of %d rounds, milliseconds\n\n", rounds);
    std::printf("%-52s %10s %8s\n", "request", "median", "samples");
    for (auto& [name, values] : samples) std::printf("%-52s %10.1f %8zu\n", name.c_str(), median(values), values.size());
    std::printf("\nthe stopped application's answer: %s\n", answered.empty() ? "(no error)" : answered.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "unanswering_application_bench: no DISPLAY; run it through bench/unanswering-application-bench.sh\n");
        return 1;
    }
    return quillonix::bench::runAsSidecarWith(argc, argv, "unanswering_application_bench", run);
}
