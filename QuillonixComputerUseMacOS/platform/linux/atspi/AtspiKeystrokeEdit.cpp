#include "platform/linux/atspi/AtspiKeystrokeEdit.h"

#include "platform/linux/atspi/AtspiAllText.h"
#include "platform/linux/atspi/AtspiReplies.h"
#include "platform/linux/atspi/AtspiRoles.h"

#include <gio/gio.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr std::chrono::milliseconds pollInterval{20};
// Each a fresh read of the field's text after the last one changed.
constexpr int mostSpliceAttempts = 3;
// The Mac key code of Backspace, which deletes a selection.
constexpr std::uint16_t backspaceKeyCode = 51;
// A key event that carries its character types it whatever its code.
constexpr std::uint16_t unicodeKeyCode = 0;

bool within(std::chrono::milliseconds bound, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

// Code points of text that may not be valid UTF-8 (what a field holds is
// the application's): broken bytes read as U+FFFD.
std::u32string codePoints(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    glong count = 0;
    gunichar* characters = g_utf8_to_ucs4_fast(valid, -1, &count);
    std::u32string result(characters, characters + count);
    g_free(characters);
    g_free(valid);
    return result;
}

std::string utf8(std::u32string_view characters) {
    std::string result;
    for (const char32_t character : characters) {
        gchar bytes[6];
        const gint length = g_unichar_to_utf8(character, bytes);
        result.append(bytes, static_cast<std::size_t>(length));
    }
    return result;
}

std::int64_t characterCount(std::string_view text) { return static_cast<std::int64_t>(codePoints(text).size()); }

} // namespace

bool AtspiKeystrokeEdit::needsKeystrokes(const AtspiAppTree& tree, const AtspiNode& node) {
    if (!node.offers(atspiinterface::text) || !node.states.has(AtspiState::editable) ||
        node.states.has(AtspiState::readOnly)) {
        return false;
    }
    if (!node.offers(atspiinterface::editableText)) return true;
    const AtspiNode* ancestor = &node;
    // Bounded by the tree's size: a cycle in what an application answers
    // must not hang the walk.
    for (std::size_t step = 0; ancestor && step <= tree.nodes.size(); ++step) {
        if (ancestor->role == atspirole::documentWeb) return true;
        ancestor = ancestor->parent.empty() ? nullptr : tree.find(ancestor->parent);
    }
    return false;
}

AtspiKeystrokeEdit::Splice AtspiKeystrokeEdit::splice(std::string_view current, std::string_view wanted, bool masked) {
    const std::u32string before = codePoints(current);
    const std::u32string after = codePoints(wanted);
    if (masked) return {0, static_cast<std::int64_t>(before.size()), utf8(after)};
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    return {static_cast<std::int64_t>(prefix), static_cast<std::int64_t>(before.size() - suffix),
            utf8(std::u32string_view(after).substr(prefix, after.size() - suffix - prefix))};
}

bool AtspiKeystrokeEdit::typeable(std::string_view text, bool multiLine) {
    return std::none_of(text.begin(), text.end(), [multiLine](char byte) {
        const auto unit = static_cast<unsigned char>(byte);
        return (unit < 0x20 && !(multiLine && byte == '\n')) || unit == 0x7F;
    });
}

AtspiKeystrokeEdit::AtspiKeystrokeEdit(AtspiBus& bus, AtspiX11Windows& windows, Events& keyboard)
    : bus_(bus), windows_(windows), keyboard_(keyboard) {}

AXStatus AtspiKeystrokeEdit::replaceText(const std::string& bus, const AtspiNode& node, const std::string& windowPath,
                                         XWindowId window, const std::string& wanted) {
    const bool multiLine = node.states.has(AtspiState::multiLine);
    if (!typeable(wanted, multiLine)) return axstatus::illegalArgument;
    if (!activate(bus, windowPath, window) || !focus(bus, node.path)) return axstatus::cannotComplete;
    const bool masked = node.role == atspirole::passwordText;
    // An address bar shows a shortened address until it has the focus and
    // the whole one once it has it, a moment later: the splice is taken
    // from the text the selection was made in, read again when the
    // selection did not come out where that text put it.
    std::optional<std::string> current;
    Splice edit;
    bool selected = false;
    for (int attempt = 0; attempt < mostSpliceAttempts && !selected; ++attempt) {
        std::optional<std::string> now = text(bus, node.path);
        if (!now) return axstatus::cannotComplete;
        if (current == now) break;
        current = std::move(now);
        edit = splice(*current, wanted, masked);
        if (edit.start == edit.end && edit.replacement.empty()) return axstatus::success;
        selected = select(bus, node.path, edit.start, edit.end);
    }
    if (!selected) return axstatus::cannotComplete;
    const bool typed = edit.replacement.empty() ? press(backspaceKeyCode, std::nullopt) : type(edit.replacement);
    if (!typed) return axstatus::cannotComplete;
    // A mask shows as many characters as the field holds.
    const std::int64_t wantedCount = characterCount(wanted);
    const bool arrived = within(stepBound, [&] {
        const std::optional<std::string> now = text(bus, node.path);
        return now && (masked ? characterCount(*now) == wantedCount : *now == wanted);
    });
    // A value set whole leaves the caret at its end, wherever the typing
    // ended, as it does in fields that take the value directly.
    if (arrived) {
        const auto end = static_cast<gint32>(std::min<std::int64_t>(wantedCount, G_MAXINT32));
        replyIsTrue(bus_.call(bus, node.path, "org.a11y.atspi.Text", "SetCaretOffset", g_variant_new("(i)", end), "(b)"));
    }
    return axstatus::success;
}

bool AtspiKeystrokeEdit::hasState(const std::string& bus, const std::string& path, AtspiState state) {
    const std::optional<AtspiStates> states =
        statesReply(bus_.call(bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)"));
    return states && states->has(state);
}

// The X window that takes the keys must be the one the field is in: the
// application says so of its window once that is active, which also rules
// out another window of the application that the X window was taken for.
bool AtspiKeystrokeEdit::activate(const std::string& bus, const std::string& windowPath, XWindowId window) {
    const auto active = [&] {
        return windows_.activeWindow() == window && hasState(bus, windowPath, AtspiState::active);
    };
    if (active()) return true;
    if (windows_.activeWindow() != window && !windows_.activate(window)) return false;
    return within(stepBound, active);
}

bool AtspiKeystrokeEdit::focus(const std::string& bus, const std::string& path) {
    const auto focused = [&] { return hasState(bus, path, AtspiState::focused); };
    if (focused()) return true;
    replyIsTrue(bus_.call(bus, path, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)"));
    return within(stepBound, focused);
}

bool AtspiKeystrokeEdit::select(const std::string& bus, const std::string& path, std::int64_t start,
                                std::int64_t end) {
    const auto first = static_cast<gint32>(std::min<std::int64_t>(start, G_MAXINT32));
    const auto last = static_cast<gint32>(std::min<std::int64_t>(end, G_MAXINT32));
    const auto caret = [&] {
        GVariant* reply = bus_.call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.a11y.atspi.Text", "CaretOffset"), "(v)");
        if (!reply) return std::optional<gint32>();
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        std::optional<gint32> offset;
        if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT32)) offset = g_variant_get_int32(boxed);
        if (boxed) g_variant_unref(boxed);
        g_variant_unref(reply);
        return offset;
    };
    const auto selections = [&] {
        return integerReply(bus_.call(bus, path, "org.a11y.atspi.Text", "GetNSelections", nullptr, "(i)")).value_or(0);
    };
    if (first == last) {
        replyIsTrue(bus_.call(bus, path, "org.a11y.atspi.Text", "SetCaretOffset", g_variant_new("(i)", first), "(b)"));
        // A selection left from before would be typed over.
        return within(stepBound, [&] { return caret() == first && selections() == 0; });
    }
    replyIsTrue(selections() > 0 ? bus_.call(bus, path, "org.a11y.atspi.Text", "SetSelection",
                                             g_variant_new("(iii)", 0, first, last), "(b)")
                                 : bus_.call(bus, path, "org.a11y.atspi.Text", "AddSelection",
                                             g_variant_new("(ii)", first, last), "(b)"));
    return within(stepBound, [&] {
        GVariant* reply =
            bus_.call(bus, path, "org.a11y.atspi.Text", "GetSelection", g_variant_new("(i)", 0), "(ii)");
        if (!reply) return false;
        gint32 from = -1, to = -1;
        g_variant_get(reply, "(ii)", &from, &to);
        g_variant_unref(reply);
        return std::min(from, to) == first && std::max(from, to) == last;
    });
}

bool AtspiKeystrokeEdit::type(const std::string& text) {
    glong count = 0;
    gunichar2* units = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &count, nullptr);
    if (!units) return false;
    bool typed = true;
    for (glong index = 0; typed && index < count; ++index) typed = press(unicodeKeyCode, units[index]);
    g_free(units);
    return typed;
}

bool AtspiKeystrokeEdit::press(std::uint16_t keyCode, std::optional<char16_t> unit) {
    std::optional<Event> down = keyboard_.createKeyboardEvent(std::nullopt, keyCode, true);
    std::optional<Event> up = down ? keyboard_.createKeyboardEvent(std::nullopt, keyCode, false) : std::nullopt;
    if (!up) return false;
    if (unit) {
        setUnicodeUnit(*down, *unit);
        setUnicodeUnit(*up, *unit);
    }
    keyboard_.post(hidEventTap, *down);
    keyboard_.post(hidEventTap, *up);
    return true;
}

std::optional<std::string> AtspiKeystrokeEdit::text(const std::string& bus, const std::string& path) {
    return AtspiAllText::read(bus_, bus, path);
}

} // namespace quillonix::platform::linux_desktop
