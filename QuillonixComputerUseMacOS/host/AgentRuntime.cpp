#include "host/AgentRuntime.h"

#include "host/SocketListener.h"
#include "platform/DesktopConnectionLoss.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "provider/Provider.h"
#include "protocol/ProviderError.h"

#include <cstdio>

namespace quillonix {

namespace {

void writeDiagnostic(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

AgentRuntime::AgentRuntime(platform::Application& application, platform::Platform& platform, std::string socketPath,
                           std::optional<std::string> token, std::chrono::milliseconds unclaimedSessionDeadline,
                           std::chrono::milliseconds replyGracePeriod, SocketListener::Limits limits)
    : application_(application),
      platform_(platform),
      socketPath_(std::move(socketPath)),
      token_(std::move(token)),
      unclaimedSessionDeadline_(unclaimedSessionDeadline),
      replyGracePeriod_(replyGracePeriod),
      limits_(limits) {}

AgentRuntime::~AgentRuntime() {
    platform::DesktopConnectionLoss::setHandler(nullptr);
}

void AgentRuntime::applicationDidFinishLaunching() {
    platform::Application& application = application_;
    SocketListener::Callbacks callbacks;
    callbacks.onSessionClaimed = [this] { cancelUnclaimedSessionTimeout(); };
    callbacks.onSessionClosed = [&application] { application.postToMain([&application] { application.terminate(); }); };
    callbacks.requestTermination = callbacks.onSessionClosed;

    // The desktop's display server going away leaves nothing to serve; the
    // request in flight is answered (the request handler sees the loss) and
    // the agent ends as on "terminate".
    platform::DesktopConnectionLoss::setHandler([this, &application](const std::string& description) {
        writeDiagnostic("computer-use agent lost its desktop: " + description);
        {
            std::lock_guard lock(mutex_);
            lostDesktop_ = true;
        }
        application.postToMain([&application] { application.terminate(); });
    });

    std::shared_ptr<SocketListener> listener = SocketListener::create(
        socketPath_, token_, std::make_unique<Provider>(platform_), std::move(callbacks), limits_);
    try {
        listener->bind();
    } catch (const ProviderError& error) {
        writeDiagnostic("failed to start computer-use socket: " + error.rendering());
        {
            std::lock_guard lock(mutex_);
            failedToStart_ = true;
        }
        application_.terminate();
        return;
    }

    // The deadline is armed before the accept loop starts, so a claim (made on
    // a connection thread) always finds it to cancel.
    std::shared_ptr<platform::DeferredTask> deadline =
        application_.postAfter(unclaimedSessionDeadline_, [&application] {
            writeDiagnostic("computer-use agent received no authenticated session before its deadline");
            application.terminate();
        });
    {
        std::lock_guard lock(mutex_);
        listener_ = listener;
        unclaimedSessionTimeout_ = std::move(deadline);
    }
    listener->start();
}

void AgentRuntime::applicationWillTerminate() {
    cancelUnclaimedSessionTimeout();
    std::shared_ptr<SocketListener> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) {
        listener->stop();
        // Nobody can connect any more; the path is free for the next agent at once.
        listener->removeSocketFile();
        listener->waitForQuiescentConnections(replyGracePeriod_);
    }
    // What a paste put back on the clipboard is the user's; it must not go
    // with us.
    platform_.pasteboard().keepContentsAfterExit();
    // So are the desktop's settings: the process ends without destructors.
    platform_.leaveSettingsAsFound();
}

void AgentRuntime::cancelUnclaimedSessionTimeout() {
    std::shared_ptr<platform::DeferredTask> task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(unclaimedSessionTimeout_);
        unclaimedSessionTimeout_.reset();
    }
    if (task) task->cancel();
}

bool AgentRuntime::failedToStart() const {
    std::lock_guard lock(mutex_);
    return failedToStart_;
}

int AgentRuntime::exitStatus() const {
    std::lock_guard lock(mutex_);
    return failedToStart_ || lostDesktop_ ? 1 : 0;
}

std::shared_ptr<SocketListener> AgentRuntime::listener() const {
    std::lock_guard lock(mutex_);
    return listener_;
}

} // namespace quillonix
