#pragma once

#include "platform/ApplicationActivity.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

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
    // Nothing when the bus cannot be reached.
    static std::unique_ptr<AtspiActivity> listen(const std::string& busAddress);
    ~AtspiActivity() override;
    AtspiActivity(const AtspiActivity&) = delete;
    AtspiActivity& operator=(const AtspiActivity&) = delete;

    std::optional<std::chrono::nanoseconds> lastNotice(int pid) override;
    std::optional<std::chrono::nanoseconds> loadingSince(int pid) override;
    bool canWaitForNotices() const override { return true; }
    std::optional<std::chrono::nanoseconds> waitForNotice(int pid, std::chrono::nanoseconds after,
                                                          std::chrono::nanoseconds until) override;

private:
    explicit AtspiActivity(GDBusConnection* connection);
    static void noticed(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                        const char* member, GVariant* parameters, void* self);
    std::optional<int> pidOf(const std::string& sender);

    GDBusConnection* connection_;
    GMainContext* context_;
    GMainLoop* loop_;
    unsigned subscriptions_[3] = {0, 0, 0};
    std::thread thread_;

    std::mutex mutex_;
    // Wakes the waiters of waitForNotice at every notice.
    std::condition_variable noticed_;
    std::map<int, std::chrono::nanoseconds> lastByPid_;
    // Since when each process's document has been busy loading.
    std::map<int, std::chrono::nanoseconds> loadingByPid_;
    // Event thread only.
    std::map<std::string, std::optional<int>> pidBySender_;
};

} // namespace quillonix::platform::linux_desktop
