/*
 * Turns one accessibility node into a line of text and decides which nodes and children can be
 * left out. line settles the name and role text first, then adds further segments, checking
 * several of them against the name so the same words are not shown twice. shouldElide and
 * shouldSuppressChildren ask the same displayName, so they agree with what line would print.
 * renderedElementIndex goes the other way and reads back the number that line puts first. Apart
 * from constant tables there is no shared state.
 */
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace quillonix::core {
namespace {

// Compared with the raw action names, before prettyAction strips and rewords them, so entries need
// the exact AX spelling.
constexpr std::array<std::string_view, 7> excludedActions = {
    "AXPress", "AXShowDefaultUI", "AXShowAlternateUI", "AXShowMenu", "AXScrollToVisible", "AXConfirm", "AXRaise",
};

// Compared with the result of roleText, not with AX role names, so entries must be in its
// lowercased form.
constexpr std::array<std::string_view, 4> plainValueRoleTexts = {
    "text", "text entry area", "scroll bar", "value indicator",
};

// Searched for as substrings of a lowercased role, so an entry with a capital letter would never
// match.
constexpr std::array<std::string_view, 5> secureTextProbeWords = {
    "text", "field", "password", "search", "combo",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Makes an absent text and an empty one look alike, so callers need only one emptiness test.
std::string sanitized(const std::optional<std::string>& text) {
    return text ? SnapshotRenderHeuristics::sanitize(*text) : std::string();
}

bool isGroupLike(std::string_view role) {
    return role == "AXGroup" || role == "AXUnknown";
}

bool isRowRole(std::string_view role) {
    return role == "AXRow" || role == "AXCell" || role == "AXOutlineRow";
}

// Optional sign, ASCII digits, and a value that fits a signed 64-bit integer.
bool isDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The emptiness test is needed because all_of is true for an empty range; without it a lone
    // sign would pass this check.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // from_chars does not take a leading '+', so parse the magnitude with the
    // sign put back only when it is a minus.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t parsed = 0;
    auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), parsed);
    // Digits too large for 64 bits make from_chars report an error, so such a text does not count
    // as an integer.
    return error == std::errc() && end == signedDigits.data() + signedDigits.size();
}

std::string escapedLinkText(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 4);
    for (char c : text) {
        // The backslash is escaped as well, so that one already in the text cannot combine with an
        // added one. The text a[1] becomes a\[1\].
        if (c == '\\' || c == '[' || c == ']') {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

} // namespace

const std::set<std::string>& SnapshotRenderHeuristics::compactControlRoles() {
    static const std::set<std::string> roles = {
        "AXButton", "AXCheckBox", "AXComboBox", "AXDisclosureTriangle", "AXHeading",
        "AXMenuItem", "AXPopUpButton", "AXRadioButton", "AXStaticText", "AXTab",
    };
    return roles;
}

// Keeps a node's text on one output line. Each byte is replaced by itself, so a carriage return
// with line feed becomes two spaces and the length stays the same. Multi-byte UTF-8 sequences
// never contain these two byte values.
std::string SnapshotRenderHeuristics::sanitize(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '\n', ' ');
    std::replace(result.begin(), result.end(), '\r', ' ');
    return result;
}

// Puts a space before each uppercase character except at the start: ScrollUp gives Scroll Up,
// while a run of capitals such as URL gives U R L. Whole characters are copied, so multi-byte ones
// stay intact.
std::string SnapshotRenderHeuristics::splitCamelCase(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 8);
    for (std::string_view character : SnapshotRenderingText::characters(text)) {
        int32_t offset = 0;
        UChar32 first;
        // Only the first code point decides the case. U8_NEXT gives a negative value for malformed
        // UTF-8, and such bytes are copied with no space before them.
        U8_NEXT(character.data(), offset, static_cast<int32_t>(character.size()), first);
        if (first >= 0 && SnapshotRenderingText::isUppercase(static_cast<char32_t>(first)) && !result.empty()) {
            result.push_back(' ');
        }
        result.append(character);
    }
    return result;
}

// AXScrollDownByPage loses its prefix and ByPage, leaving ScrollDown, which becomes "scroll down".
// Lowercasing must come last because the split depends on the capitals.
std::string SnapshotRenderHeuristics::prettyAction(std::string_view action) {
    if (action == "AXZoomWindow") {
        return "zoom the window";
    }
    if (action.substr(0, 2) == "AX") {
        action.remove_prefix(2);
    }
    std::string withoutPage;
    withoutPage.reserve(action.size());
    constexpr std::string_view byPage = "ByPage";
    while (!action.empty()) {
        std::size_t found = action.find(byPage);
        if (found == std::string_view::npos) {
            withoutPage.append(action);
            break;
        }
        withoutPage.append(action.substr(0, found));
        action.remove_prefix(found + byPage.size());
    }
    return SnapshotRenderingText::lowercased(splitCamelCase(withoutPage));
}

// Keeps the incoming order and any duplicates, and returns raw names; line makes them readable
// later.
std::vector<std::string> SnapshotRenderHeuristics::meaningfulActions(const std::vector<std::string>& actions,
                                                                     std::string_view role) {
    const bool isMenu = role == "AXMenu" || role == "AXMenuItem";
    // Vertical paging makes the horizontal pair noise in a scroll area.
    const bool dropsHorizontalPaging =
        role == "AXScrollArea" && (contains(actions, "AXScrollUpByPage") || contains(actions, "AXScrollDownByPage"));
    std::vector<std::string> result;
    for (const std::string& action : actions) {
        if (contains(excludedActions, action)) {
            continue;
        }
        if (isMenu && (action == "AXCancel" || action == "AXPick")) {
            continue;
        }
        if (dropsHorizontalPaging && (action == "AXScrollLeftByPage" || action == "AXScrollRightByPage")) {
            continue;
        }
        result.push_back(action);
    }
    return result;
}

// The order of the tests matters: groups and links return before the role description is looked
// at, so theirs is not shown. A web area keeps the letter case of its description, while other
// roles have it lowercased. Without a description, AXPopUpButton becomes "pop up button".
std::string SnapshotRenderHeuristics::roleText(const SnapshotRenderNode& node) {
    const std::string_view role = node.role;
    if (isGroupLike(role)) {
        return "container";
    }
    if (role == "AXLink") {
        return "link";
    }
    const std::string description = sanitized(node.roleDescription);
    if (role == "AXWebArea") {
        return description.empty() ? "html content" : description;
    }
    // An empty role text makes line leave the role out, so the name follows the index directly.
    if (role == "AXMenuBarItem") {
        return "";
    }
    if (!description.empty()) {
        return SnapshotRenderingText::lowercased(description);
    }
    if (role.substr(0, 2) == "AX") {
        return SnapshotRenderingText::lowercased(splitCamelCase(role.substr(2)));
    }
    return node.role;
}

std::optional<std::string> SnapshotRenderHeuristics::displayName(const SnapshotRenderNode& node) {
    // The title wins for every role, so a link that has one is shown by its title and not in
    // bracket form.
    if (std::string title = sanitized(node.title); !title.empty()) {
        return title;
    }
    const std::string_view role = node.role;
    if (role == "AXLink") {
        const std::string url = sanitized(node.url);
        if (!url.empty()) {
            // The source is chosen by presence, not content: a linkText that is present but empty
            // still keeps label and value from being used here. The link then falls through to the
            // plain label below.
            const std::optional<std::string>& source = node.linkText ? node.linkText : node.label ? node.label : node.value;
            const std::string text = sanitized(source);
            if (!text.empty()) {
                return "[" + escapedLinkText(text) + "](" + url + ")";
            }
        }
    }
    std::string name;
    if (role == "AXWebArea") {
        name = sanitized(node.label);
        if (name.empty()) {
            name = sanitized(node.value);
        }
    } else if (isRowRole(role)) {
        name = sanitized(node.rowSummary);
    } else {
        name = sanitized(node.label);
    }
    // A name is therefore either absent or not empty, which shouldSuppressChildren relies on when
    // it reads the first character.
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> SnapshotRenderHeuristics::formattedValueSegment(std::string_view roleText,
                                                                           const std::optional<std::string>& name,
                                                                           const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string shown = sanitize(*value);
    // The name from displayName has been sanitized too, so a value equal to it apart from line
    // breaks is recognised as a repeat.
    if (shown.empty() || (name && shown == *name)) {
        return std::nullopt;
    }
    // A heading's numeric value is its level, which tells the agent nothing.
    if (roleText == "heading" && isDecimalInteger(shown)) {
        return std::nullopt;
    }
    const std::string_view prefix = contains(plainValueRoleTexts, roleText) ? " " : ", Value: ";
    return std::string(prefix) + shown;
}

std::string SnapshotRenderHeuristics::line(int index, const SnapshotRenderNode& node) {
    const std::optional<std::string> name = displayName(node);
    const std::string role = roleText(node);
    // Without a name, any text that is not empty counts as different.
    const auto differsFromName = [&name](const std::string& text) { return !text.empty() && (!name || text != *name); };

    // An AXButton with index 12, title Save, the trait disabled and nothing else gives "12 button
    // (disabled) Save".
    std::string result = std::to_string(index);
    if (!role.empty()) {
        result += ' ';
        result += role;
    }
    if (!node.traits.empty()) {
        result += " (";
        for (std::size_t i = 0; i < node.traits.size(); ++i) {
            if (i > 0) {
                result += ", ";
            }
            result += node.traits[i];
        }
        result += ')';
    }
    if (name) {
        result += ' ';
        result += *name;
    }
    if (node.role != "AXLink") {
        // For most roles the label is itself the fallback name, so this segment appears mainly
        // when a title supplied the name: title Save with label Save file adds ", Description:
        // Save file".
        if (std::string label = sanitized(node.label); differsFromName(label)) {
            result += ", Description: ";
            result += label;
        }
    }
    if (std::optional<std::string> valueSegment = formattedValueSegment(role, name, node.value)) {
        result += *valueSegment;
    }
    if (node.placeholder) {
        const std::string placeholder = sanitize(*node.placeholder);
        const bool repeatsName = name && placeholder == *name;
        const bool repeatsValue = node.value && placeholder == *node.value;
        if (!placeholder.empty() && !repeatsName && !repeatsValue) {
            // The comma is used only when there is a name or value text for the placeholder to
            // follow.
            const bool followsText = name || !sanitized(node.value).empty();
            result += followsText ? ", Placeholder: " : " Placeholder: ";
            result += placeholder;
        }
    }
    // At most one Text segment is written. The row summary gets its turn only when the summary is
    // empty or repeats the name.
    if (std::string summary = sanitized(node.summary); differsFromName(summary)) {
        result += ", Text: ";
        result += summary;
    } else if (std::string rowSummary = sanitized(node.rowSummary); differsFromName(rowSummary)) {
        result += ", Text: ";
        result += rowSummary;
    }
    // Filtered by the raw role, not the role text, because the menu and scroll area rules test AX
    // names.
    const std::vector<std::string> actions = meaningfulActions(node.rawActions, node.role);
    if (!actions.empty()) {
        result += ", Secondary Actions: ";
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (i > 0) {
                result += ", ";
            }
            result += prettyAction(actions[i]);
        }
    }
    return result;
}

// Drops a group only when it has no name, traits, remaining actions or summary. With webAreaDepth
// set it must also have fewer than two children; otherwise the child count does not matter.
bool SnapshotRenderHeuristics::shouldElide(const SnapshotRenderNode& node) {
    return isGroupLike(node.role) && !displayName(node) && node.traits.empty() &&
           meaningfulActions(node.rawActions, node.role).empty() && sanitized(node.summary).empty() &&
           (!node.webAreaDepth || node.childCount < 2);
}

bool SnapshotRenderHeuristics::shouldSuppressChildren(const SnapshotRenderNode& node) {
    if (node.role == "AXMenuBarItem") {
        return true;
    }
    const std::optional<std::string> name = displayName(node);
    // The bracket is how the link form built by displayName is recognised; that text already
    // stands for the link's content.
    if (node.role == "AXLink" && name && name->front() == '[') {
        return true;
    }
    // A compact control hides its children only when it has some text of its own. An unnamed
    // button without value or summary keeps them, as their text may be all there is to show.
    if (name || !sanitized(node.value).empty() || !sanitized(node.summary).empty()) {
        return compactControlRoles().count(node.role) > 0;
    }
    return false;
}

// The name goes in as the title because displayName prefers that for every role, so the full rule
// applies unchanged.
bool SnapshotRenderHeuristics::shouldSuppressChildren(std::string_view role, const std::optional<std::string>& name) {
    SnapshotRenderNode node;
    node.role = std::string(role);
    node.title = name;
    return shouldSuppressChildren(node);
}

// Matches anywhere in the role, whatever the letter case: AXSearchField matches, and so does
// AXStaticText through "text".
bool SnapshotRenderHeuristics::shouldProbeSecureTextMetadata(std::string_view role) {
    const std::string lowered = SnapshotRenderingText::lowercased(role);
    return std::any_of(secureTextProbeWords.begin(), secureTextProbeWords.end(),
                       [&lowered](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

bool SnapshotRenderHeuristics::supportsAttribute(const std::string& name,
                                                 const std::optional<std::set<std::string>>& advertisedAttributes) {
    // An absent set means nothing is known and every attribute passes; a set that is present but
    // empty supports none.
    return !advertisedAttributes || advertisedAttributes->count(name) > 0;
}

std::optional<std::int64_t> SnapshotRenderHeuristics::renderedElementIndex(std::string_view line,
                                                                           std::size_t indentLength) {
    // Indentation is tab characters, so its characters are its bytes.
    line.remove_prefix(std::min(indentLength, line.size()));
    // Counting the digits first means a sign is refused, which from_chars alone would accept as a
    // minus. Two tabs followed by "12 button Save", with an indent length of 2, give 12. An indent
    // length beyond the end leaves an empty line and so no index.
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    std::int64_t index = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + digits, index);
    // Reached with an error when the number does not fit 64 bits, which gives no index instead of
    // a wrong one.
    if (error != std::errc() || end != line.data() + digits) {
        return std::nullopt;
    }
    return index;
}

} // namespace quillonix::core
