#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiControlLabels.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiKeystrokeEdit.h"
#include "platform/linux/atspi/AtspiMenuClosing.h"
#include "platform/linux/atspi/AtspiTreeCache.h"
#include "platform/linux/atspi/AtspiTreelessWindows.h"
#include "platform/linux/atspi/AtspiX11Windows.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillonix::platform::linux_desktop {

// Accessibility of a Linux desktop through AT-SPI2 on the accessibility bus,
// answered under the AX names the logic asks for.
//
// An application's whole tree is read in one go when it is first asked
// about and reads are served from that copy for a short while: the logic
// reads a dozen attributes of every element, and one bus round trip per read
// would cost seconds. Every write or action drops the application's copy so
// that what it reads next is the application's real state.
//
// Every bus call is bounded; an application that lets a call time out is
// not asked again for a second, so a hung application costs one timeout per
// request (at most `loadBound`) and never hangs the caller.
class AtspiAccessibility final : public Accessibility {
public:
    static constexpr std::chrono::milliseconds snapshotLifetime{250};
    static constexpr std::chrono::milliseconds loadBound{900};
    // How much longer than usual a copy is served while kept unchanged:
    // more than an action's pause of bringing its window forward.
    static constexpr std::chrono::milliseconds unchangedLifetime{500};

    // Nothing when no accessibility bus answers. `x11` (may be null) finds
    // the bus on the root window, numbers windows, and raises them.
    static std::unique_ptr<AtspiAccessibility> connect(std::shared_ptr<X11Connection> x11);
    ~AtspiAccessibility() override;

    // Until when a copy is served: `snapshotLifetime` after the read ended,
    // and at least as long again as the read took. On a slow machine a read
    // can outlast the lifetime; counted from its start, every attribute the
    // logic reads would then read the whole tree again, and an observation
    // of a hundred elements would take minutes.
    static std::chrono::steady_clock::time_point keptUntil(const AtspiAppTree& tree);

    // Forgets every application's copy, e.g. after input was posted.
    void invalidate();

    // The keyboard that sets the text of fields that take it only as typed
    // (AtspiKeystrokeEdit); without one, such fields are not settable. It
    // must post straight to the display: this object is locked meanwhile.
    void typeWith(Events& keyboard);

    // Trusted while connected to the accessibility bus: Linux asks for no
    // permission. A bus too busy to answer a ping at once still counts.
    bool isProcessTrusted() override;
    // Set while the accessibility bus has gone away and no new one has been
    // started; the next bus the desktop starts is taken up at once.
    std::optional<std::string> serviceOutage() override;
    AXElement createApplication(int pid) override;
    AXElement createSystemWide() override;
    AXResult<AttributeValue> copyAttributeValue(const AXElement& element, const std::string& attribute) override;
    AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) override;
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, const std::string& attribute) override;
    AXStatus setAttributeValue(const AXElement& element, const std::string& attribute,
                               const AttributeValue& value) override;
    AXStatus performAction(const AXElement& element, const std::string& action) override;
    AXResult<AXElement> copyElementAtPosition(const AXElement& systemWide, float x, float y) override;
    AXResult<int> getPid(const AXElement& element) override;
    void forgetReadCopies() override { invalidate(); }
    void keepUnchangedCopies(bool keep) override;
    // When each application last sent a change notice (AtspiActivity), for
    // keepUnchangedCopies; without it copies are never kept longer.
    using LastNotice = std::function<std::optional<std::chrono::nanoseconds>(int pid)>;
    void heedNotices(LastNotice lastNotice);

private:
    AtspiAccessibility(std::unique_ptr<AtspiBus> bus, std::shared_ptr<X11Connection> x11);

    // False while the bus has gone away and the desktop has started no new
    // one. A new one is taken up with nothing kept from the old: its
    // applications have new names there.
    bool connectedToBus();
    // Why an object cannot be read (its tree is not there).
    AXStatus unreadable(const std::string& bus);

    // The object an element names, in a tree read at most `snapshotLifetime` ago.
    struct Located {
        std::shared_ptr<AtspiAppTree> tree;
        const AtspiNode* node = nullptr;
    };
    std::optional<Located> locate(const AXElement& element);
    std::shared_ptr<AtspiAppTree> tree(const std::string& bus);
    void listenForEvents();
    // The registry's applications and their pids, read afresh; false when the registry does not answer.
    bool readRegisteredBuses();
    std::optional<std::string> busForPid(int pid);
    std::optional<int> pidForBus(const std::string& bus);
    AXElement elementFor(const std::string& bus, const std::string& path) const;

    AXResult<AttributeValue> readObject(const Located& located, const std::string& attribute);
    AXResult<AttributeValue> readSystemWide(const std::string& attribute);
    std::vector<std::string> attributeNames(const AtspiAppTree& tree, const AtspiNode& node);
    std::vector<const AtspiNode*> shownChildren(const AtspiAppTree& tree, const AtspiNode& node) const;
    std::vector<const AtspiNode*> windows(const AtspiAppTree& tree) const;
    const AtspiNode* focusedWindow(const AtspiAppTree& tree);
    const AtspiNode* focusedElement(const AtspiAppTree& tree);
    std::optional<XWindowId> windowNumber(const AtspiAppTree& tree, const AtspiNode& window);
    std::optional<std::string> liveText(const std::string& bus, const std::string& path);
    // The name a person reads: the object's own name unless it is a
    // toolkit's type name; for a nameless control, the text of the labels
    // it is labelled by.
    std::string shownName(const AtspiAppTree& tree, const AtspiNode& node);
    std::string shownDescription(const AtspiNode& node) const;

    AXStatus setValue(const Located& located, const AttributeValue& value);
    AXStatus typeValue(const Located& located, const std::string& text);
    bool settableByKeystrokes(const AtspiAppTree& tree, const AtspiNode& node) const;
    AXStatus setSelectedRange(const Located& located, const AttributeValue& value);
    static bool isTopLevel(const AtspiAppTree& tree, const AtspiNode& node);
    // `changed`, when given, is set false when the window already was as
    // asked and nothing was done.
    AXStatus setWindowState(const Located& located, const std::string& attribute, const AttributeValue& value,
                            bool* changed = nullptr);

    std::mutex mutex_;
    // Never null; after the bus went away, the closed one until another is up.
    std::unique_ptr<AtspiBus> bus_;
    std::shared_ptr<X11Connection> x11_;
    Events* keyboard_ = nullptr;
    AtspiX11Windows x11Windows_;
    AtspiTreelessWindows treeless_{x11Windows_};
    std::map<std::string, int> pidsByBus_;  // unique bus names are never reused
    // The registry's applications as last read, kept as long as a tree copy:
    // one request looks up its application several times.
    std::vector<std::string> registeredBuses_;
    std::optional<std::chrono::steady_clock::time_point> registeredUntil_;
    std::map<std::string, std::shared_ptr<AtspiAppTree>> trees_;
    bool keepUnchanged_ = false;
    LastNotice lastNotice_;
    // Whether a copy past its lifetime may still be served now.
    bool keptUnchanged(const AtspiAppTree& tree, std::chrono::steady_clock::time_point now);
    // The last read of each application, kept past its lifetime and past
    // input: its action names serve the next read.
    std::map<std::string, std::shared_ptr<const AtspiAppTree>> lastTrees_;
    std::optional<AtspiKeystrokeEdit> keystrokes_;
    // Made again with the bus: it holds the one it was made with.
    std::optional<AtspiMenuClosing> menus_{std::in_place, *bus_};
    AtspiControlLabels labels_;
    bool listening_ = false;
    std::chrono::steady_clock::time_point nextListenAttempt_{};
};

} // namespace quillonix::platform::linux_desktop
