/*
 * Reads and writes the X clipboard as a pasteboard, with a reader for what the current owner
 * offers and an owner that serves our own bytes by target name. `setString` and `writeItems` go
 * through `add`, which merges new targets into those served now, so types build up until the
 * contents are cleared; `setStringFor` replaces the whole set instead. Reader and owner each exist
 * only if their connection opened, and the methods check for that and answer with nothing or
 * false. Contents can then be passed on to the clipboard manager or a keeper process, and a
 * separate guard covers the screen selection.
 */
#include "platform/linux/x11/X11Pasteboard.h"

#include "platform/linux/x11/X11ClipboardKeeper.h"

#include <algorithm>
#include <optional>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr const char* utf8Target = "UTF8_STRING";

// The two mappings undo each other for plain text; a name such as "text/html" passes unchanged
// both ways.
std::string typeForTarget(const std::string& target) { return target == utf8Target ? pasteboardTypeString : target; }
std::string targetForType(const std::string& type) { return type == pasteboardTypeString ? utf8Target : type; }

std::vector<std::uint8_t> bytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// The text in Latin-1, when every character has a place there. The text is
// UTF-8 from the JSON decoder; anything else is not converted.
std::optional<std::string> latin1(const std::string& text) {
    std::string converted;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            converted.push_back(static_cast<char>(byte));
            continue;
        }
        // UTF-8 writes U+0080 to U+00FF as two bytes led by C2 or C3; any other lead byte is
        // malformed or stands for a character outside Latin-1.
        if ((byte == 0xC2 || byte == 0xC3) && index + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[index + 1]);
            // The second byte must be a continuation byte (binary 10xxxxxx), or the text is not
            // valid UTF-8.
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // For "é", C3 A9: the low two bits of C3 give 0xC0, the low six of A9 give 0x29,
            // together 0xE9.
            converted.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
            ++index;
            continue;
        }
        return std::nullopt;
    }
    return converted;
}

} // namespace

// The display name is kept because the screen selection guard and the keeper process are given it
// later.
X11Pasteboard::X11Pasteboard(const std::string& displayName, std::string keeper)
    : displayName_(displayName), keeper_(keeper.empty() ? clipboardkeeper::besideThisExecutable() : std::move(keeper)) {
    if (auto connection = X11Connection::open(displayName)) {
        reader_ = std::make_unique<X11ClipboardReader>(std::move(connection));
    }
    if (auto connection = X11Connection::open(displayName)) {
        owner_ = std::make_unique<X11ClipboardOwner>(std::move(connection));
    }
}

std::vector<PasteboardItem> X11Pasteboard::items() {
    if (!reader_) return {};
    // One read at a time: concurrent callers would otherwise share the reader's single connection.
    std::lock_guard lock(readMutex_);
    const std::optional<std::vector<X11ClipboardTarget>> targets = reader_->read(targetWait, readWait);
    // A failed read and a clipboard without targets look the same to the caller: no items.
    if (!targets || targets->empty()) return {};
    PasteboardItem item;
    for (const X11ClipboardTarget& target : *targets) {
        item.entries.push_back(PasteboardEntry{typeForTarget(target.name), target.data});
    }
    return {item};
}

void X11Pasteboard::clearContents() {
    if (owner_) owner_->clear();
}

std::vector<X11ClipboardTarget> X11Pasteboard::textTargets(const std::string& text) {
    std::vector<X11ClipboardTarget> targets = {
        {utf8Target, bytesOf(text)},
        {"text/plain;charset=utf-8", bytesOf(text)},
        {"TEXT", bytesOf(text)},
    };
    // STRING means Latin-1 to X clients, so it is offered only when the whole text fits: "é" does,
    // "€" (E2 82 AC) does not.
    if (const auto converted = latin1(text)) targets.push_back({"STRING", bytesOf(*converted)});
    return targets;
}

bool X11Pasteboard::setString(const std::string& text, const std::string& type) {
    // Any other type is served under its own name alone, with the text's bytes as they are.
    if (type != pasteboardTypeString) return add({{targetForType(type), bytesOf(text)}});
    return add(textTargets(text));
}

// Goes to the owner directly and not through `add`, so targets served earlier are not offered
// beside this text.
bool X11Pasteboard::setStringFor(const std::string& text, int pid) {
    if (!owner_) return false;
    std::vector<X11ClipboardTarget> targets = textTargets(text);
    // The hint clipboard managers read to leave a password out of their history.
    targets.push_back({"x-kde-passwordManagerHint", bytesOf("secret")});
    return owner_->serve(std::move(targets), pid);
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    std::vector<X11ClipboardTarget> targets;
    for (const PasteboardItem& item : items) {
        for (const PasteboardEntry& entry : item.entries) {
            const std::string target = targetForType(entry.type);
            // One item on X11: the first item with a type gives its bytes.
            const bool seen = std::any_of(targets.begin(), targets.end(),
                                          [&](const X11ClipboardTarget& known) { return known.name == target; });
            // An entry without data is skipped and does not count as seen, so a later item with
            // the same type can still supply the bytes.
            if (entry.data && !seen && !isClipboardMetaTarget(target)) targets.push_back({target, entry.data});
        }
    }
    // Restoring an empty clipboard leaves it without owner.
    if (targets.empty()) return owner_ && owner_->clear();
    return add(targets);
}

std::optional<bool> X11Pasteboard::waitForReadBy(int pid, std::chrono::milliseconds timeout) {
    // Without an owner nothing was served from here, so no process can have read it.
    if (!owner_) return false;
    return owner_->waitForReadBy(pid, timeout);
}

void X11Pasteboard::keepContentsOutsideProcess() {
    if (!owner_) return;
    // Fetched before the hand-over, because the same targets go to the keeper if the manager does
    // not take them.
    const auto served = owner_->served();
    if (!served || served->empty()) return;
    if (owner_->handToClipboardManager()) return;
    // The manager may have taken the clipboard and then failed to answer.
    if (!owner_->served()) return;
    clipboardkeeper::start(keeper_, displayName_, owner_->window(), *served);
}

namespace {

// Ties the end of a guarded period to the lifetime of the returned object. It is created only
// after `begin` succeeded, and it refers to a guard owned by the pasteboard, so it must be
// destroyed before the pasteboard.
class PrimaryGuarding final : public ScreenSelectionGuard {
public:
    explicit PrimaryGuarding(X11ClipboardPrimaryGuard& guard) : guard_(guard) {}
    ~PrimaryGuarding() override { guard_.end(); }

private:
    X11ClipboardPrimaryGuard& guard_;
};

} // namespace

std::unique_ptr<ScreenSelectionGuard> X11Pasteboard::guardScreenSelection(int pid) {
    if (!reader_) return nullptr;
    X11ClipboardPrimaryGuard* guard = nullptr;
    {
        // The mutex covers only the creation. `primary_` is never replaced afterwards, so the
        // plain pointer stays valid while `begin` runs outside the lock.
        std::lock_guard lock(primaryMutex_);
        if (!primary_) primary_ = std::make_unique<X11ClipboardPrimaryGuard>(displayName_);
        guard = primary_.get();
    }
    // No guarding object is made when this fails, so `end` is not called for a period that never
    // began.
    if (!guard->begin(pid)) return nullptr;
    return std::make_unique<PrimaryGuarding>(*guard);
}

bool X11Pasteboard::add(const std::vector<X11ClipboardTarget>& targets) {
    if (!owner_) return false;
    // Starts from an empty set when nothing is served now.
    std::vector<X11ClipboardTarget> combined = owner_->served().value_or(std::vector<X11ClipboardTarget>{});
    for (const X11ClipboardTarget& target : targets) {
        const auto same = std::find_if(combined.begin(), combined.end(),
                                       [&](const X11ClipboardTarget& known) { return known.name == target.name; });
        if (same != combined.end()) {
            // Replaced in place: with UTF8_STRING and "text/html" served, adding "text/html"
            // changes only its bytes and keeps both the order and the other target.
            same->data = target.data;
        } else {
            combined.push_back(target);
        }
    }
    // The merged set is served in one call, so old and new targets are offered together.
    return owner_->serve(std::move(combined));
}

} // namespace quillonix::platform::linux_desktop
