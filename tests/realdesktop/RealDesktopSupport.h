#pragma once

// An agent on a throw-away desktop (Xvfb, a private session bus, openbox,
// real applications), driven over its socket as the host's sidecar: the
// test process carries the sidecar's path and the host's identity. What
// arrived in the applications is read back independently of the agent: from
// what they print, and through pyatspi.
#include "HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

// A desktop started by the project's own script, stopped by it (by pid) when
// the test ends, whatever happened in between.
class ThrowawayBusDesktop {
public:
    // Each application is one command line, split into words by the script.
    explicit ThrowawayBusDesktop(const std::vector<std::string>& applications);
    ~ThrowawayBusDesktop();

    const std::string& failure() const { return failure_; }
    int pid(std::size_t application) const { return applicationPids_.at(application); }
    const std::string& display() const { return display_; }
    std::vector<std::string> environment() const;
    // What the applications printed.
    std::string applicationOutput() const;
    // The X server's process, the first the desktop started.
    int displayServerPid() const;
    // The desktop's accessibility switch as gdbus reads it on the desktop's
    // session bus; nothing when it does not answer.
    std::optional<bool> accessibilitySwitch() const;
    bool setAccessibilitySwitch(bool on) const;
    // pyatspi's view of the application's objects of one role.
    std::vector<nlohmann::json> accessibleObjects(int pid, const std::string& role) const;

private:
    TemporaryDirectory scratch_;
    std::string failure_;
    std::string state_;
    std::string display_;
    std::string bus_;
    std::vector<int> applicationPids_;
};

// The number of the first tree line whose text after the number matches.
std::optional<int> elementIndex(const std::string& tree, const std::string& pattern);

// One agent on its own desktop for one test.
class AgentOnDesktop : public ::testing::Test {
protected:
    // Starts the desktop with `applications` and the agent, and waits until
    // the agent can read each application named in `names`.
    void startDesktop(const std::vector<std::string>& applications, const std::vector<std::string>& names);
    void TearDown() override;

    nlohmann::json ask(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                       std::chrono::milliseconds timeout = 20s);
    nlohmann::json result(const std::string& method, const nlohmann::json& params);
    std::string tree(const std::string& app);
    int index(const std::string& treeText, const std::string& pattern);

    TemporaryDirectory directory;
    std::optional<ThrowawayBusDesktop> desktop;
    std::optional<AgentProcess> agent;
    std::optional<SocketClient> client;
    std::vector<std::string> replies;
    long long lastId = 0;
};

} // namespace quillonix::testing
