#pragma once

#include "platform/linux/x11/X11ClipboardTarget.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// The clipboard keeper: a small process of its own that serves what a paste
// put back on the clipboard from the moment it is back, so that it outlives
// the agent however the agent ends, until another client takes the
// clipboard (as command-line clipboard tools do) or the X server goes away.
// It is a separate executable installed beside the agent, started fresh
// rather than forked from the agent's threads; it detaches from the agent
// and reports on a pipe once it owns the clipboard.
namespace clipboardkeeper {

inline constexpr const char* executableName = "quillonix-clipboard-keeper";
// How long the agent waits for the keeper to own the clipboard.
inline constexpr std::chrono::milliseconds startWait{3000};

// The keeper beside the running executable.
std::string besideThisExecutable();

// The targets as the keeper reads them on its standard input.
std::vector<std::uint8_t> encode(const std::vector<X11ClipboardTarget>& targets);
// Nothing when the bytes are not a whole, well-formed encoding.
std::optional<std::vector<X11ClipboardTarget>> decode(const std::vector<std::uint8_t>& bytes);

// Starts the keeper on the display to take the clipboard over from
// `window` with these targets; true once it reported that it owns the
// clipboard within `startWait`.
bool start(const std::string& executable, const std::string& displayName, XWindowId window,
           const std::vector<X11ClipboardTarget>& targets);

} // namespace clipboardkeeper
} // namespace quillonix::platform::linux_desktop
