#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quillonix::mcp {

// The one client session an HTTP server serves at a time, as the provider
// serves one owner. A session opens with "initialize" and ends when its
// client deletes it, or once it has gone `idleTimeout` without a request
// (checked when someone asks, so no timer runs). Times are handed in, so the
// rules are tested without waiting. Not thread-safe: the transport holds its
// own lock around it.
class HttpSessionGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit HttpSessionGate(std::chrono::seconds idleTimeout) : idleTimeout_(idleTimeout) {}

    // A new session under `id`, or nothing while another is open.
    bool open(const std::string& id, Clock::time_point now);

    enum class Lookup { current, unknown };
    // Whether `id` names the open session; a current session counts as used now.
    Lookup use(const std::string& id, Clock::time_point now);

    // Ends the session `id`; false when it is not the open one.
    bool close(const std::string& id, Clock::time_point now);

    // Requests of the session still being served: it never idles out under them.
    void requestEnded(const std::string& id, Clock::time_point now);

    std::chrono::seconds idleTimeout() const { return idleTimeout_; }

private:
    void expire(Clock::time_point now);

    std::chrono::seconds idleTimeout_;
    std::optional<std::string> id_;
    Clock::time_point lastUsed_{};
    int requestsInFlight_ = 0;
};

} // namespace quillonix::mcp
