/*
 * Builds the text by appending in a fixed order; the element lines arrive already numbered and
 * indented and go in unchanged.
 */
#include "snapshot/SnapshotTreeText.h"

#include <algorithm>

namespace quillonix {

namespace {

// The header lines must stay single lines whatever the titles hold.
std::string oneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

std::string snapshotTreeText(const AppDescriptor& app, const std::string& windowTitle,
                             const std::vector<std::string>& lines, const std::optional<std::string>& focusedLine) {
    // Used only without a bundle id: "Text Editor" becomes "Text_Editor", which leaves no space in
    // the name before " (pid".
    std::string appName = app.name;
    std::replace(appName.begin(), appName.end(), ' ', '_');
    std::string text = "App=" + (app.bundleId ? *app.bundleId : appName) + " (pid " + std::to_string(app.pid) + ")\n";
    text += "Window: \"" + oneLine(windowTitle) + "\", App: " + oneLine(app.name) + ".\n";
    text += '\n';
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    // With no element lines, two empty lines follow each other here.
    text += '\n';
    text += focusedLine ? "The focused UI element is " + *focusedLine + "." : "No UI element is currently focused.";
    return text;
}

} // namespace quillonix
