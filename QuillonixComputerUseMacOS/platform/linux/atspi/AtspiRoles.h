#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix::platform::linux_desktop {

// The AT-SPI state numbers the backend reads.
enum class AtspiState : std::uint32_t {
    active = 1,
    checked = 4,
    editable = 7,
    enabled = 8,
    expandable = 9,
    expanded = 10,
    focusable = 11,
    focused = 12,
    iconified = 15,
    multiLine = 17,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    visible = 30,
    managesDescendants = 31,
    checkable = 41,
    readOnly = 43,
};

// An object's state set as the two 32-bit words AT-SPI sends.
struct AtspiStates {
    std::uint64_t bits = 0;
    bool operator==(const AtspiStates&) const = default;

    static AtspiStates fromWords(std::uint32_t low, std::uint32_t high) {
        return AtspiStates{static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32)};
    }
    bool has(AtspiState state) const { return (bits >> static_cast<std::uint32_t>(state)) & 1U; }
};

// The AT-SPI role numbers the backend treats specially.
namespace atspirole {
inline constexpr std::uint32_t checkBox = 7;
inline constexpr std::uint32_t checkMenuItem = 8;
inline constexpr std::uint32_t comboBox = 11;
inline constexpr std::uint32_t dialog = 16;
inline constexpr std::uint32_t frame = 23;
inline constexpr std::uint32_t label = 29;
inline constexpr std::uint32_t link = 88;
inline constexpr std::uint32_t documentWeb = 95;
inline constexpr std::uint32_t passwordText = 40;
inline constexpr std::uint32_t radioButton = 44;
inline constexpr std::uint32_t radioMenuItem = 45;
inline constexpr std::uint32_t spinButton = 52;
inline constexpr std::uint32_t toggleButton = 62;
inline constexpr std::uint32_t window = 69;
inline constexpr std::uint32_t application = 75;
} // namespace atspirole

struct AXRoleName {
    std::string role;
    std::string subrole;  // empty when the role has none
    bool operator==(const AXRoleName&) const = default;
};

// How AT-SPI roles, states and actions read under the AX names the logic
// asks for.
struct AtspiRoles {
    static AXRoleName axRole(std::uint32_t role, AtspiStates states);
    // The role as a person reads it, in one vocabulary for every toolkit:
    // that of the AX role and subrole `shown` ("button", "text field",
    // "standard window"). A plain group keeps the AT-SPI name of a role that
    // means more than a group ("paragraph", "notification"), which the AX
    // vocabulary has no word for.
    static std::string roleDescription(std::uint32_t role, const AXRoleName& shown);
    // The description of an AX role and subrole; empty for one this table
    // does not know.
    static std::string axRoleDescription(const AXRoleName& shown);
    static bool isWindow(std::uint32_t role);
    // Roles whose "AXValue" is 1 or 0 for checked or not.
    static bool isCheckable(std::uint32_t role);
    // The AX action an AT-SPI action of an object with this role is offered
    // as; nothing for an action that only accompanies another ("release"
    // after "press"). Names with no AX counterpart pass through unchanged,
    // and so does a text field's "activate": it submits what was typed, as
    // Return does, so pressing the field must not trigger it. A click on a
    // field then reaches it as a real click and puts the focus there.
    static std::optional<std::string> axAction(std::string_view atspiAction, std::uint32_t role);
};

} // namespace quillonix::platform::linux_desktop
