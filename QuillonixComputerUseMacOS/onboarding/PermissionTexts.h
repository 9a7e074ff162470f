/*
 * Holds the wording of the permission window and the drag panel. Fixed strings are constants,
 * while cardText and dragInstruction choose theirs by permission kind. Everything points to string
 * literals, so nothing has to be freed or copied to stay valid.
 */
#pragma once

#include "host/PermissionKind.h"

namespace quillonix::permissiontexts {

inline constexpr const char* windowTitle = "Enable Quillonix Computer Use";
inline constexpr const char* checkingHeading = "Checking Computer Use";
inline constexpr const char* missingHeading = "Enable Quillonix Computer Use";
inline constexpr const char* readyHeading = "Computer Use is Ready";
inline constexpr const char* checkingSubheading = "Checking Accessibility and Screenshots.";
inline constexpr const char* missingSubheading = "Grant permissions so Quillonix can use apps when you ask.";
inline constexpr const char* readySubheading = "Quillonix can use local apps when you ask.";
inline constexpr const char* allowButton = "Allow";
inline constexpr const char* doneButton = "Done";

inline constexpr const char* dragPanelTitle = "Drag Quillonix Computer Use";
// The same name is spelled out in windowTitle, missingHeading, dragPanelTitle and both
// dragInstruction sentences, so a rename has to touch each of them.
inline constexpr const char* tileName = "Quillonix Computer Use";
inline constexpr const char* closeDescription = "Close";

struct PermissionCardText {
    const char* title;
    const char* detail;
    const char* symbol;             // the symbol's name where the platform has that set of symbols
    const char* symbolDescription;  // what assistive technology announces for the symbol
};

inline PermissionCardText cardText(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return {"Accessibility", "Read and control app interfaces", "figure", "Accessibility"};
    case PermissionKind::screenshots:
        // The symbol is announced as "Screen Recording" although the card's title is
        // "Screenshots".
        return {"Screenshots", "Capture windows for visual state", "camera.viewfinder", "Screen Recording"};
    }
    // Reached only for a value outside the cases above. Empty strings rather than null pointers
    // let a caller build a std::string from any field.
    return {"", "", "", ""};
}

inline const char* dragInstruction(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return "Drag Quillonix Computer Use into the list above to allow Accessibility.";
    case PermissionKind::screenshots:
        return "Drag Quillonix Computer Use into the list above to allow Screenshots.";
    }
    return "";
}

} // namespace quillonix::permissiontexts
