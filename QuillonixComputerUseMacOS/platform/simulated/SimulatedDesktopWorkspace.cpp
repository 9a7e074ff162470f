// The simulated desktop's workspace, pasteboard, permissions, processes, and
// what tests read and change.

#include "platform/LinuxApplicationIdentity.h"
#include "platform/simulated/DesktopBehaviour.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>

namespace quillonix::platform::simulated {
namespace {

// Answers workspace, pasteboard, permission and process calls from one in-memory model, and gives
// tests the means to inspect and alter it. The entry points lock mutex_ before touching model_,
// and helpers such as this one expect the lock to be held already. Actions leave traces in the
// model (opened URLs, process runs, probe counts, the last pasteboard reader) which the accessors
// further down copy out. Applications refer to windows and elements by index into the model's
// vectors, while callers use pids, window numbers and string ids. Pids unknown to the model fall
// through to real Linux processes in two lookups.
RunningApplication describe(const LiveApplication& application, const std::optional<int>& frontmost) {
    return RunningApplication{application.name,
                              application.bundleId,
                              application.pid,
                              application.activationPolicy,
                              application.terminated,
                              frontmost == application.pid && !application.terminated,
                              application.hidden};
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The size test comes first because this form of std::equal reads as many characters from b as
    // a has. The casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::vector<RunningApplication> SimulatedDesktop::runningApplications() {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> result;
    for (const auto& application : model_->applications) {
        result.push_back(describe(application, model_->frontmostPid));
    }
    return result;
}

// The inner scope releases the lock before the real system is asked. A simulated application wins
// over a real process with the same pid, and a terminated one is still described, with its flag
// set.
std::optional<RunningApplication> SimulatedDesktop::runningApplication(int pid) {
    {
        std::lock_guard lock(mutex_);
        if (const auto* application = model_->application(pid)) {
            return describe(*application, model_->frontmostPid);
        }
    }
    // Real processes (the host's client among them) keep their real identity.
    return linuxApplicationIdentity(pid);
}

std::optional<RunningApplication> SimulatedDesktop::frontmostApplication() {
    std::lock_guard lock(mutex_);
    if (!model_->frontmostPid) {
        return std::nullopt;
    }
    const auto* application = model_->application(*model_->frontmostPid);
    // setTerminated leaves frontmostPid as it is, so the stored pid can name an application that
    // has ended.
    if (!application || application->terminated) {
        return std::nullopt;
    }
    return describe(*application, model_->frontmostPid);
}

bool SimulatedDesktop::unhide(int pid) {
    std::lock_guard lock(mutex_);
    auto* application = model_->application(pid);
    if (!application || application->terminated) {
        return false;
    }
    application->hidden = false;
    return true;
}

bool SimulatedDesktop::activate(int pid, unsigned options) {
    std::lock_guard lock(mutex_);
    const auto* application = model_->application(pid);
    // Applications whose policy is prohibited can't be activated, nor can terminated ones; in both
    // cases the front application stays as it was.
    if (!application || application->terminated || application->activationPolicy == ActivationPolicy::prohibited) {
        return false;
    }
    // Only the lowest bit of options counts: 1 and 3 pass true, 0 and 2 pass false.
    model_->bringApplicationForward(pid, (options & 1) != 0);
    return true;
}

// For a simulated application the alive flag alone decides, whatever its terminated flag says.
// Other pids are checked against the real process table, after the lock has been released.
bool SimulatedDesktop::isProcessAlive(int pid) {
    {
        std::lock_guard lock(mutex_);
        if (const auto* application = model_->application(pid)) {
            return application->alive;
        }
    }
    // kill gives zero and negative pids a different meaning (process groups, or every process), so
    // they must not reach the call below.
    if (pid <= 0) {
        return false;
    }
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
    // belongs to someone this process may not signal, so it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool SimulatedDesktop::openURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    // Recorded before the success check, so tests also see URLs whose opening was refused.
    model_->openedURLs.push_back(url);
    if (!model_->openURLSucceeds) {
        return false;
    }
    // A settings page opens in the settings application, as on the desktop
    // these links come from: its first window opens (or comes back) in front.
    if (url.rfind("x-apple.systempreferences:", 0) == 0) {
        for (auto& application : model_->applications) {
            // Either of two bundle identifiers marks the settings application, so a model may use
            // whichever it likes.
            const bool isSettings = application.bundleId && (*application.bundleId == "com.apple.systempreferences" ||
                                                             *application.bundleId == "com.apple.SystemSettings");
            // An application without windows is passed over, which also keeps front() below valid.
            // If none qualifies, the URL still counts as opened.
            if (isSettings && !application.terminated && !application.windows.empty()) {
                application.hidden = false;
                model_->frontmostPid = application.pid;
                model_->openWindow(application.windows.front());
                break;
            }
        }
    }
    return true;
}

namespace {

// The id handed out by launchableApplications and defaultHandler, and compared again in launch.
// All three must derive it here, or a listed application could not be launched by its id.
std::string launcherId(const LiveApplication& application) {
    return application.bundleId.value_or(application.name);
}

// Matches by substring after lowercasing, so "My Browser 2" becomes "my browser 2" and matches on
// "browser".
bool looksLikeBrowser(const std::string& name) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"chrome", "chromium", "firefox", "browser", "safari"}) {
        if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
}

} // namespace

// Terminated applications are listed as well, since launch can start them again. Those with a
// policy other than regular are left out, just as launch refuses them.
std::vector<LaunchableApplication> SimulatedDesktop::launchableApplications() {
    std::lock_guard lock(mutex_);
    std::vector<LaunchableApplication> entries;
    for (const auto& application : model_->applications) {
        if (application.activationPolicy != ActivationPolicy::regular) continue;
        entries.push_back(LaunchableApplication{launcherId(application), application.name, {}});
    }
    return entries;
}

// Only http, https and file URIs have a handler, and the prefix comparison is case-sensitive. The
// first regular application in model order with a browser-like name wins.
std::optional<LaunchableApplication> SimulatedDesktop::defaultHandler(const std::string& uri) {
    std::lock_guard lock(mutex_);
    const bool webOrFile = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0 || uri.rfind("file:", 0) == 0;
    if (!webOrFile) return std::nullopt;
    for (const auto& application : model_->applications) {
        if (application.activationPolicy == ActivationPolicy::regular && looksLikeBrowser(application.name)) {
            return LaunchableApplication{launcherId(application), application.name, {}};
        }
    }
    return std::nullopt;
}

// Starts or revives the first regular application with this id. The URI is recorded whatever
// openURLSucceeds says, and an unknown id changes nothing.
LaunchOutcome SimulatedDesktop::launch(const std::string& id, const std::optional<std::string>& uri) {
    std::lock_guard lock(mutex_);
    for (auto& application : model_->applications) {
        if (launcherId(application) != id || application.activationPolicy != ActivationPolicy::regular) continue;
        application.terminated = false;
        application.alive = true;
        if (uri) model_->openedURLs.push_back(*uri);
        // At most one window is reopened, the first closed one in the application's own order:
        // with windows open, closed, closed, only the second comes back. If all are open, none is
        // touched.
        const auto closed = std::find_if(application.windows.begin(), application.windows.end(),
                                         [&](std::size_t window) { return !model_->windows[window].open; });
        if (closed != application.windows.end()) model_->openWindow(*closed);
        model_->bringApplicationForward(application.pid, true);
        return LaunchOutcome{true, application.pid, ""};
    }
    return LaunchOutcome{false, std::nullopt, "no desktop entry '" + id + "'"};
}

std::vector<PasteboardItem> SimulatedDesktop::items() {
    std::lock_guard lock(mutex_);
    return model_->pasteboard;
}

void SimulatedDesktop::clearContents() {
    std::lock_guard lock(mutex_);
    model_->pasteboard.clear();
    // pasteboardReadBy speaks of the current contents only, so each change to the pasteboard
    // forgets the reader. Otherwise waitForReadBy could report a read of older contents.
    model_->pasteboardReadBy.reset();
}

// Writes into the first item only. An entry of the same type is replaced in place, keeping the
// order of types; a new type goes to the end. Further items stay untouched.
bool SimulatedDesktop::setString(const std::string& text, const std::string& type) {
    std::lock_guard lock(mutex_);
    model_->pasteboardReadBy.reset();
    // front() below needs at least one item, and after clearContents there is none.
    if (model_->pasteboard.empty()) {
        model_->pasteboard.emplace_back();
    }
    auto& entries = model_->pasteboard.front().entries;
    PasteboardEntry entry{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    const auto existing = std::find_if(entries.begin(), entries.end(),
                                       [&](const PasteboardEntry& candidate) { return candidate.type == type; });
    if (existing != entries.end()) {
        *existing = std::move(entry);
    } else {
        entries.push_back(std::move(entry));
    }
    return true;
}

// Adds after the items already present; a caller that wants to replace them calls clearContents
// first.
bool SimulatedDesktop::writeItems(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    model_->pasteboard.insert(model_->pasteboard.end(), items.begin(), items.end());
    model_->pasteboardReadBy.reset();
    return true;
}

// Applications here paste while the key is posted, so there is nothing to
// wait for.
std::optional<bool> SimulatedDesktop::waitForReadBy(int pid, std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    // Gives a definite answer at once: false both when nobody has read the contents and when
    // another pid did.
    return model_->pasteboardReadBy == pid;
}

bool SimulatedDesktop::preflight() {
    std::lock_guard lock(mutex_);
    // The probe is counted before granted() is asked, so the count already includes this call when
    // the answer is formed.
    ++model_->screenCapture.probes;
    return model_->screenCapture.granted();
}

// Counted apart from preflight's probes, so tests can tell asking for permission from merely
// checking it. The grant itself is not changed here.
bool SimulatedDesktop::request() {
    std::lock_guard lock(mutex_);
    ++model_->screenCaptureRequests;
    return model_->screenCapture.granted();
}

std::optional<ProcessResult> SimulatedDesktop::run(const std::string& executable,
                                                   const std::vector<std::string>& arguments) {
    // Other executables go to the fallback runner, if there is one, without holding the lock and
    // without an entry in processRuns.
    if (executable != "/usr/bin/open") {
        return fallbackProcesses_ ? fallbackProcesses_->run(executable, arguments) : std::nullopt;
    }
    std::lock_guard lock(mutex_);
    std::vector<std::string> invocation = {executable};
    invocation.insert(invocation.end(), arguments.begin(), arguments.end());
    model_->processRuns.push_back(invocation);
    // "-b" with a bundle identifier brings a running application forward. Unlike launch, it does
    // not revive a terminated one: that ends with exit code 1, as does an unknown identifier.
    if (arguments.size() == 2 && arguments[0] == "-b") {
        for (const auto& application : model_->applications) {
            if (application.bundleId && sameIgnoringCase(*application.bundleId, arguments[1]) &&
                !application.terminated) {
                model_->bringApplicationForward(application.pid, true);
                return ProcessResult{0, ""};
            }
        }
        return ProcessResult{1, ""};
    }
    // A single argument is taken as a URL and logged even when the exit code will be 1. Any other
    // argument shape fails, though the invocation has been recorded by then.
    if (arguments.size() == 1) {
        model_->openedURLs.push_back(arguments[0]);
        return ProcessResult{model_->openURLSucceeds ? 0 : 1, ""};
    }
    return ProcessResult{1, ""};
}

std::optional<AXElement> SimulatedDesktop::element(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto index = model_->resolveElementId(id);
    if (!index) {
        return std::nullopt;
    }
    return DesktopBehaviour(this, *model_).handle(HandleKey{HandleKey::Kind::element, 0, *index});
}

std::optional<AXElement> SimulatedDesktop::windowElement(std::uint32_t windowNumber) {
    std::lock_guard lock(mutex_);
    const auto index = model_->windowByNumber(windowNumber);
    // A window may exist in the model without an accessibility element; it then gives nothing,
    // like an unknown number.
    if (!index || !model_->windows[*index].element) {
        return std::nullopt;
    }
    return DesktopBehaviour(this, *model_).handle(HandleKey{HandleKey::Kind::element, 0, *model_->windows[*index].element});
}

std::optional<AttributeValue> SimulatedDesktop::peekAttribute(const std::string& elementId,
                                                              const std::string& attribute) {
    std::lock_guard lock(mutex_);
    const auto index = model_->resolveElementId(elementId);
    if (!index) {
        return std::nullopt;
    }
    DesktopBehaviour behaviour(this, *model_);
    const auto value = behaviour.peek(HandleKey{HandleKey::Kind::element, 0, *index}, attribute);
    if (!value) {
        return std::nullopt;
    }
    return behaviour.toAttributeValue(*value);
}

// Takes no lock, because peekAttribute does so itself. Strings come back as they are and numbers
// as decimal text; nothing is returned for other value types as well as for a missing element or
// attribute.
std::optional<std::string> SimulatedDesktop::peekText(const std::string& elementId, const std::string& attribute) {
    const auto value = peekAttribute(elementId, attribute);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        return *text;
    }
    if (const auto* number = std::get_if<AXNumber>(&*value)) {
        return number->decimalText();
    }
    return std::nullopt;
}

std::size_t SimulatedDesktop::callCount(const AXElement& element, AXCall call, const std::string& attribute) {
    std::lock_guard lock(mutex_);
    const auto key = DesktopBehaviour(this, *model_).keyOf(element);
    if (!key) {
        return 0;
    }
    // Counts are kept per element, call and attribute together, so reads of two attributes on one
    // element are counted separately. A combination never recorded yields 0.
    const auto found = model_->callCounts.find({*key, call, attribute});
    return found == model_->callCounts.end() ? 0 : found->second;
}

std::size_t SimulatedDesktop::callCount(AXCall call) {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [key, count] : model_->callCounts) {
        // The call is the middle part of the key. Counts of 2 and 3 for the same call on different
        // elements or attributes add up to 5.
        if (std::get<1>(key) == call) {
            total += count;
        }
    }
    return total;
}

std::size_t SimulatedDesktop::totalCallCount() {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [key, count] : model_->callCounts) {
        total += count;
    }
    return total;
}

void SimulatedDesktop::resetCallCounts() {
    std::lock_guard lock(mutex_);
    model_->callCounts.clear();
}

std::vector<EventLogEntry> SimulatedDesktop::eventLog() {
    std::lock_guard lock(mutex_);
    return model_->eventLog;
}

std::vector<EventLogEntry> SimulatedDesktop::postedEvents() {
    std::lock_guard lock(mutex_);
    std::vector<EventLogEntry> posted;
    std::copy_if(model_->eventLog.begin(), model_->eventLog.end(), std::back_inserter(posted),
                 [](const EventLogEntry& entry) { return entry.stage == EventLogEntry::Stage::posted; });
    return posted;
}

void SimulatedDesktop::clearEventLog() {
    std::lock_guard lock(mutex_);
    model_->eventLog.clear();
}

// Keeps the order of zOrder and skips windows that are not visible: with zOrder 2, 0, 1 and window
// 0 not visible, the numbers of windows 2 and 1 are returned.
std::vector<std::uint32_t> SimulatedDesktop::windowOrder() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> numbers;
    for (auto index : model_->zOrder) {
        if (model_->windowVisible(index)) {
            numbers.push_back(model_->windows[index].description.number);
        }
    }
    return numbers;
}

// The stored value, unchecked: it can still name a terminated application for which
// frontmostApplication returns nothing.
std::optional<int> SimulatedDesktop::frontmostPid() {
    std::lock_guard lock(mutex_);
    return model_->frontmostPid;
}

std::optional<std::string> SimulatedDesktop::focusedElementId(int pid) {
    std::lock_guard lock(mutex_);
    const auto* application = model_->application(pid);
    if (!application || !application->focusedElement) {
        return std::nullopt;
    }
    return model_->elements[*application->focusedElement].id;
}

std::optional<std::string> SimulatedDesktop::focusedWindowId(int pid) {
    std::lock_guard lock(mutex_);
    const auto* application = model_->application(pid);
    if (!application || !application->focusedWindow) {
        return std::nullopt;
    }
    return model_->windows[*application->focusedWindow].description.id;
}

// An unknown id answers false, the same as a closed window; windowBounds tells them apart, since
// it returns bounds for closed windows too.
bool SimulatedDesktop::isWindowOpen(const std::string& windowId) {
    std::lock_guard lock(mutex_);
    const auto found = model_->windowsById.find(windowId);
    return found != model_->windowsById.end() && model_->windows[found->second].open;
}

std::optional<Rect> SimulatedDesktop::windowBounds(const std::string& windowId) {
    std::lock_guard lock(mutex_);
    const auto found = model_->windowsById.find(windowId);
    if (found == model_->windowsById.end()) {
        return std::nullopt;
    }
    return model_->windows[found->second].bounds;
}

std::vector<std::vector<std::string>> SimulatedDesktop::processRuns() {
    std::lock_guard lock(mutex_);
    return model_->processRuns;
}

// Collects URLs from openURL, launch and single-argument runs of /usr/bin/open, in the order they
// came.
std::vector<std::string> SimulatedDesktop::openedURLs() {
    std::lock_guard lock(mutex_);
    return model_->openedURLs;
}

int SimulatedDesktop::accessibilityProbeCount() {
    std::lock_guard lock(mutex_);
    return model_->accessibility.probes;
}

int SimulatedDesktop::screenCaptureProbeCount() {
    std::lock_guard lock(mutex_);
    return model_->screenCapture.probes;
}

int SimulatedDesktop::screenCaptureRequestCount() {
    std::lock_guard lock(mutex_);
    return model_->screenCaptureRequests;
}

std::vector<std::pair<std::uint32_t, CaptureConfiguration>> SimulatedDesktop::captureRequests() {
    std::lock_guard lock(mutex_);
    return model_->captureRequests;
}

// Skips the checks activate makes, so a test can also name a terminated or prohibited application.
void SimulatedDesktop::setFrontmost(int pid) {
    std::lock_guard lock(mutex_);
    model_->bringApplicationForward(pid, false);
}

void SimulatedDesktop::setHidden(int pid, bool hidden) {
    std::lock_guard lock(mutex_);
    if (auto* application = model_->application(pid)) {
        application->hidden = hidden;
    }
}

// Independent of setTerminated: a test can set up an application that is marked terminated while
// its process is still alive, or the reverse. Unknown pids are ignored.
void SimulatedDesktop::setAlive(int pid, bool alive) {
    std::lock_guard lock(mutex_);
    if (auto* application = model_->application(pid)) {
        application->alive = alive;
    }
}

// Changes the flag alone; windows, focus and frontmostPid stay. The queries above check the flag
// themselves, so a terminated front application is no longer described as frontmost.
void SimulatedDesktop::setTerminated(int pid, bool terminated) {
    std::lock_guard lock(mutex_);
    if (auto* application = model_->application(pid)) {
        application->terminated = terminated;
    }
}

} // namespace quillonix::platform::simulated
