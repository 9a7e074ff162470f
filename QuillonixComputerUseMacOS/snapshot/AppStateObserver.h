#pragma once

#include "protocol/JSONValue.h"
#include "snapshot/Snapshot.h"
#include "windows/AppDescriptor.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace quillonix {

namespace platform { class Platform; }
class SnapshotStore;

// The observation side of the provider: "listWindows", "getAppState", and
// the fresh, checked snapshot every element-addressed action starts from.
// Every method raises ProviderError; each call blocks for its permission
// polls, window lookup and tree walk. Called under the provider lock.
class AppStateObserver {
public:
    static constexpr int accessibilityPollTimeoutMs = 1500;
    static constexpr int accessibilityPollIntervalMs = 100;

    AppStateObserver(platform::Platform& platform, SnapshotStore& store);

    // The request methods.
    nlohmann::json listWindows(const JSONObject& params);
    nlohmann::json getAppState(const JSONObject& params);

    // Observes the requested window and remembers the snapshot (without its
    // screenshot); answers the full snapshot.
    Snapshot observe(const JSONObject& params);
    Snapshot buildSnapshot(const AppDescriptor& app, bool includeScreenshot, std::optional<std::uint32_t> windowId,
                           std::optional<std::int64_t> windowIndex, bool restoreWindow);
    nlohmann::json renderSnapshot(const Snapshot& snapshot);

    // For actions: a fresh observation without screenshot whose element
    // numbers named in the request are checked against the remembered one.
    Snapshot currentSnapshot(const JSONObject& params);
    Snapshot currentKeyboardSnapshot(const JSONObject& params);

    // While it lives, the platform may serve the tree copies the action
    // reads from past their lifetime when the application has sent no
    // change notice since they were read (platform::Accessibility::
    // keepUnchangedCopies): the action's own pauses do not age them.
    class UnchangedCopiesKept {
    public:
        explicit UnchangedCopiesKept(AppStateObserver& observer);
        ~UnchangedCopiesKept();
        UnchangedCopiesKept(const UnchangedCopiesKept&) = delete;
        UnchangedCopiesKept& operator=(const UnchangedCopiesKept&) = delete;

    private:
        AppStateObserver& observer_;
    };

    // The snapshot the running action fetched to act on: the last one
    // `currentSnapshot` or `currentKeyboardSnapshot` answered since
    // `beginAction`.
    void beginAction();
    const std::optional<Snapshot>& actedOn() const { return actedOn_; }
    // Waits until the application acted on has settled (it reacted to the
    // action and then sent no change notice for a short while, or finished
    // loading the document the action began to load; all bounded, see
    // core::ApplicationSettling), quiet for `quiet`; answers how long it
    // waited.
    std::chrono::nanoseconds waitUntilActedOnSettled(std::chrono::nanoseconds quiet);
    // The observation an action answers with: read once the application
    // has settled, and read again when it sent a change notice before it
    // had been quiet for the whole quiet period after the read began.
    // Raises as `observe`.
    Snapshot observeSettled(const JSONObject& params);

private:
    Snapshot remembered(Snapshot snapshot);

    platform::Platform& platform_;
    SnapshotStore& store_;
    std::optional<Snapshot> actedOn_;
    // When the snapshot acted on was taken: the action began after it.
    std::chrono::nanoseconds actionStartedAt_{};
    // When the action ended: the first wait for it to settle began.
    std::optional<std::chrono::nanoseconds> actionEndedAt_;
};

} // namespace quillonix
