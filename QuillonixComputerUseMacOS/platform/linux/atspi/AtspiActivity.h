#pragma once

#include "platform/ApplicationActivity.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace quillonix::platform::linux_desktop {

// Listens to the accessibility bus for the object, window and document
// events that applications send (a value, a name, a child or a state
// changed, a window opened or closed, a page began or finished loading) and
// remembers, per process, when the last one came and whether a document is
// loading.
// It has a connection and a thread of its own, so that events are taken
// as they come while the agent waits, and reading trees never sees them.
//
// Applications send only the events some client has registered for with
// the registry, so it registers for the ones an action's effect shows as.
class AtspiActivity final : public ApplicationActivity {
public:
    // Where the bus is now; nothing while there is none.
    using BusDiscovery = std::function<std::optional<std::string>()>;

    // Nothing when the bus cannot be reached. When the bus goes away, the
    // next bus that `discover` names is listened to instead.
    static std::unique_ptr<AtspiActivity> listen(BusDiscovery discover);
    ~AtspiActivity() override;
    AtspiActivity(const AtspiActivity&) = delete;
    AtspiActivity& operator=(const AtspiActivity&) = delete;

    std::optional<std::chrono::nanoseconds> lastNotice(int pid) override;
    std::optional<std::chrono::nanoseconds> loadingSince(int pid) override;
    bool canWaitForNotices() const override { return true; }
    std::optional<std::chrono::nanoseconds> waitForNotice(int pid, std::chrono::nanoseconds after,
                                                          std::chrono::nanoseconds until) override;

private:
    // One connection to one bus, with the thread that takes its events.
    class Listener;
    explicit AtspiActivity(BusDiscovery discover);
    // Listens to a new bus when the one listened to has gone, at most once a second.
    void followBus();
    void noticed(int pid, bool document, const std::string& event, const std::pair<std::string, int>& detail);

    BusDiscovery discover_;
    std::mutex listenerMutex_;
    std::unique_ptr<Listener> listener_;
    std::chrono::steady_clock::time_point nextAttempt_{};

    std::mutex mutex_;
    // Wakes the waiters of waitForNotice at every notice.
    std::condition_variable noticed_;
    std::map<int, std::chrono::nanoseconds> lastByPid_;
    // Since when each process's document has been busy loading.
    std::map<int, std::chrono::nanoseconds> loadingByPid_;
};

} // namespace quillonix::platform::linux_desktop
