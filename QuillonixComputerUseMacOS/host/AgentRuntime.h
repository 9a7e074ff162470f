#pragma once

#include "host/SocketListener.h"
#include "platform/Application.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillonix {

namespace platform { class Platform; }

// The application delegate of the agent mode: binds the socket once launching
// has finished, ends the process when the session ends, and gives up when no
// session is claimed in time.
class AgentRuntime final : public platform::ApplicationDelegate {
public:
    static constexpr std::chrono::milliseconds standardUnclaimedSessionDeadline{30'000};
    // How long termination waits for replies that are still being written.
    static constexpr std::chrono::milliseconds standardReplyGracePeriod{2'000};

    AgentRuntime(platform::Application& application, platform::Platform& platform, std::string socketPath,
                 std::optional<std::string> token,
                 std::chrono::milliseconds unclaimedSessionDeadline = standardUnclaimedSessionDeadline,
                 std::chrono::milliseconds replyGracePeriod = standardReplyGracePeriod,
                 SocketListener::Limits limits = SocketListener::Limits{});
    ~AgentRuntime() override;
    AgentRuntime(const AgentRuntime&) = delete;
    AgentRuntime& operator=(const AgentRuntime&) = delete;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // The socket could not be bound or listened on.
    bool failedToStart() const;
    // 1 when the socket could not be bound or the desktop went away, else 0.
    int exitStatus() const;
    std::shared_ptr<SocketListener> listener() const;

private:
    void cancelUnclaimedSessionTimeout();

    platform::Application& application_;
    platform::Platform& platform_;
    std::string socketPath_;
    std::optional<std::string> token_;
    std::chrono::milliseconds unclaimedSessionDeadline_;
    std::chrono::milliseconds replyGracePeriod_;
    SocketListener::Limits limits_;

    mutable std::mutex mutex_;  // the deadline is cancelled from connection threads
    std::shared_ptr<SocketListener> listener_;
    std::shared_ptr<platform::DeferredTask> unclaimedSessionTimeout_;
    bool failedToStart_ = false;
    bool lostDesktop_ = false;
};

} // namespace quillonix
