#pragma once

#include "actions/MouseButton.h"
#include "platform/Geometry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillonix {

namespace platform { class Platform; }

// Keys and mouse buttons an agent holds down across requests ("keyDown",
// "mouseDown"). Whatever is held goes up again with its "keyUp" or "mouseUp",
// and in any case `holdBound` after the last press, when a request fails,
// and when the session ends (this object goes): a key left down would turn
// the user's typing into shortcuts, a button left down would drag whatever
// the user touches next.
//
// The bound is watched on the platform's clock at every request and by a
// thread of its own while anything is held, so it holds when no request
// comes at all. Posting from that thread is safe: the platform's event
// interface locks its own state.
class HeldInput {
public:
    static constexpr std::chrono::seconds holdBound{15};

    explicit HeldInput(platform::Platform& platform);
    ~HeldInput();
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // `name` as the client spelled it (for the reply), `keyCode` a virtual key
    // code, `modifierFlag` the flag it sets when it is a modifier key (else
    // 0). A key already held is not pressed twice. Raises
    // "accessibility_error" when the event cannot be made.
    void keyDown(const std::string& name, std::uint16_t keyCode, std::uint64_t modifierFlag);
    // Raises "invalid_argument" when the key is not held.
    void keyUp(const std::string& name, std::uint16_t keyCode);

    void buttonDown(MouseButton button, platform::Point point);
    // Raises "invalid_argument" when the button is not held.
    void buttonUp(MouseButton button, platform::Point point);
    // The pointer to `point`; a drag while the left button is held.
    void moveTo(platform::Point point);

    // Releases everything, the last pressed first. Never raises.
    void releaseAll();
    // Releases everything when the bound has passed on the platform's clock.
    void releaseIfExpired();

    // What is held, in pressing order: key names, then "left button" /
    // "right button".
    std::vector<std::string> held() const;

private:
    struct HeldKey {
        std::string name;
        std::uint16_t keyCode = 0;
        std::uint64_t flag = 0;
    };

    std::uint64_t flagsLocked() const;
    void releaseAllLocked();
    void pressedLocked();
    void watch();

    platform::Platform& platform_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HeldKey> keys_;
    std::vector<MouseButton> buttons_;
    platform::Point pointer_;
    // The platform clock's time of the last press, and the same moment on
    // the watcher's steady clock.
    std::chrono::nanoseconds lastPressAt_{};
    std::chrono::steady_clock::time_point watchDeadline_{};
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace quillonix
