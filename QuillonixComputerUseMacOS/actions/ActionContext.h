#pragma once

namespace quillonix {

namespace platform { class Platform; }
class AppStateObserver;

// What every action handler works with: the desktop, and the observer that
// gives it the fresh, checked snapshot its request addresses.
struct ActionContext {
    platform::Platform& platform;
    AppStateObserver& observer;
};

} // namespace quillonix
