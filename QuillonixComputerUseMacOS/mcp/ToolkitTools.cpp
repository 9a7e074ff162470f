/*
 * Appends a second group of tools to the catalog: starting and opening applications, screenshots,
 * element search, and mouse buttons and keys that can stay held between calls. Small helpers build
 * the recurring properties, withTarget() lays a tool's own properties over the shared target ones,
 * and schema() wraps the result. Nothing is run here; addToolkitTools() only adds definitions,
 * which callTool() later uses to check arguments and choose the provider method. The press and
 * release tools are meant as pairs across separate calls, so their entries share property
 * definitions and the heldAnswer text.
 */
#include "mcp/ToolkitTools.h"

#include <string>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

// Names find_elements as a second source of element numbers, next to get_app_state. `meaning` has
// to be a complete sentence, as more text follows it.
json elementProperty(const std::string& meaning) {
    return {{"type", "integer"},
            {"minimum", 0},
            {"description", meaning + " The number at the start of the element's line in the latest observation "
                                      "(get_app_state or find_elements) of this application."}};
}

// Adds the "when elementIndex is not given" condition itself, so callers pass just "Horizontal
// position.". It suits only tools that also have an elementIndex, which is why screenshot writes
// out its own x and y.
json pointProperty(const std::string& meaning) {
    return {{"type", "number"},
            {"description", meaning + " In points from the window's top-left corner, when elementIndex is not "
                                      "given."}};
}

// Adds nothing to the required names, so a tool that needs "app" has to list it here, unlike with
// targetSchema() in the catalog.
json schema(json properties, std::vector<std::string> required) {
    json result = {{"type", "object"}, {"properties", std::move(properties)}};
    // With no required names the key is left out, since some versions of JSON Schema do not accept
    // an empty "required" array. screenshot is the entry that relies on this.
    if (!required.empty()) result["required"] = std::move(required);
    return result;
}

json withTarget(const json& target, json own) {
    // Works on a copy, because the same `target` serves several tools and must not pick up one
    // tool's properties.
    json properties = target;
    properties.update(own);
    return properties;
}

// Opens with a space to follow a finished sentence. The release after a failed call also covers
// arguments refused before the provider sees them: callTool() then runs releaseHeldInput itself.
constexpr const char* heldAnswer =
    " Answers like the other actions (the window's fresh tree, facts and screenshot); the action record's "
    "\"held\" lists the keys and buttons still held down. Everything held is released by key_up / mouse_up, "
    "after 15 seconds without a new press, when any tool call fails, and when the session ends.";

// Zero is excluded, so a launch always allows some time for the window, whereas the timeout of
// wait may be 0.
json timeoutProperty() {
    return {{"type", "number"},
            {"exclusiveMinimum", 0},
            {"maximum", 30},
            {"default", 15},
            {"description", "Seconds to wait for the application's first window (at most 30)."}};
}

} // namespace

// Changes `tools` in place, and push_back may move the entries already there, so no pointer or
// reference to an entry may be held across this call. buildCatalog() calls it before the catalog
// is handed out.
void addToolkitTools(std::vector<ToolDefinition>& tools, const json& target) {
    // "app" is defined afresh and not taken from `target`, because it names a launcher entry and
    // not a running application. The window arguments are left out, as there is no window to
    // choose yet.
    tools.push_back({
        "launch_app", "launchApp", "Start an application",
        "Start an application from the desktop's launcher by its name as the launcher shows it (\"Text Editor\") "
        "or its desktop entry id (\"org.gnome.TextEditor\"), and wait until its first window is on screen. "
        "Answers with \"app\" (name and pid, to pass as app to get_app_state), \"window\" (id, title, bounds) and "
        "\"windowShown\" (false when no window came within the timeout; do not start it again, observe instead). "
        "Use it instead of looking for a launcher or typing into a terminal. Password managers are never started "
        "(app_blocked).",
        schema({{"app",
                 {{"type", "string"},
                  {"minLength", 1},
                  {"description", "The launcher name or desktop entry id; letter case does not matter."}}},
                {"timeout", timeoutProperty()}},
               {"app"}),
        false, false,
    });

    // Has no "app" argument: the desktop's default application for the target decides, and the
    // answer tells which one it was.
    tools.push_back({
        "open", "open", "Open an address or a file",
        "Open a web address (http, https), a mail address (mailto) or a local file (a file:// address or an "
        "absolute path) with the desktop's default application for it, and wait until a window of that "
        "application is on screen. Answers like launch_app, plus \"target\" (the address opened). Other kinds of "
        "address are refused. Use it to show a page or a document, then get_app_state on the answered app.",
        schema({{"target",
                 {{"type", "string"},
                  {"minLength", 1},
                  {"description", "e.g. \"https://example.org\", \"/home/me/report.html\", \"mailto:a@b.org\"."}}},
                {"timeout", timeoutProperty()}},
               {"target"}),
        false, false,
    });

    // Picks four of the target properties by key instead of taking them all, as there is no tree
    // to number or compare. The keys must exist in `target`: it is const, and operator[] on a
    // const object with a missing key is undefined behaviour. "app" is optional because leaving it
    // out means the whole screen.
    tools.push_back({
        "screenshot", "screenshot", "Take a screenshot",
        "A PNG of the whole screen, of one application's window (give app), or of a rectangle of either (give x, "
        "y, width and height: window points with app, screen points without). Answers with the image and its "
        "facts (pixel size, scale, the screen area it shows). Use it for applications whose tree says little, to "
        "check what a person sees, or to look closely at part of a window; get_app_state already includes a "
        "screenshot of the window.",
        schema(withTarget(json{{"app", target["app"]},
                               {"windowId", target["windowId"]},
                               {"windowIndex", target["windowIndex"]},
                               {"restoreWindow", target["restoreWindow"]}},
                          {{"x", {{"type", "number"}, {"description", "Left edge of the rectangle."}}},
                           {"y", {{"type", "number"}, {"description", "Top edge of the rectangle."}}},
                           {"width", {{"type", "number"}, {"minimum", 1}, {"description", "Width in points."}}},
                           {"height", {{"type", "number"}, {"minimum", 1}, {"description", "Height in points."}}}}),
               {}),
        true, false,
    });

    // text and role are both optional in the schema, since either one alone is a valid search.
    // limit caps the matches listed, not the count: with 50 matches and the default of 30,
    // matchCount still says 50.
    tools.push_back({
        "find_elements", "findElements", "Find elements",
        "Find the elements of a window whose line contains a text (ignoring case) and/or starts with a role "
        "(\"button\", \"text field\", \"link\"), without reading the whole tree. Answers with each match's "
        "elementIndex, its line and the lines of the elements it sits in, and an excerpt of the tree with just "
        "those lines. The window is observed afresh, so the numbers can be used by the action tools at once. Use "
        "it on large windows and web pages, or to find an element again after its number went stale.",
        schema(withTarget(target,
                          {{"text", {{"type", "string"}, {"description", "Text the element's line contains."}}},
                           {"role", {{"type", "string"}, {"description", "The role the line starts with."}}},
                           {"limit",
                            {{"type", "integer"},
                             {"minimum", 1},
                             {"maximum", 200},
                             {"default", 30},
                             {"description", "At most this many matches are answered (matchCount tells all)."}}}}),
               {"app"}),
        true, false,
    });

    // Not marked destructive, as moving alone presses nothing, though with a button held by
    // mouse_down the same move drags.
    tools.push_back({
        "move_mouse", "moveMouse", "Move the pointer (hover)",
        std::string("Move the pointer over an element (elementIndex) or a window point (x, y) without clicking: "
                    "shows tooltips, hover menus and :hover styles. The window is brought forward first.") +
            heldAnswer,
        schema(withTarget(target, {{"elementIndex", elementProperty("The element to hover.")},
                                   {"x", pointProperty("Horizontal position.")},
                                   {"y", pointProperty("Vertical position.")}}),
               {"app"}),
        false, false,
    });

    // Defined once so that pressing and releasing offer the same buttons and the same default; a
    // pair of calls without mouseButton then means the left one both times.
    const json buttonProperty = {{"type", "string"},
                                 {"enum", {"left", "right"}},
                                 {"default", "left"},
                                 {"description", "Which mouse button."}};
    tools.push_back({
        "mouse_down", "mouseDown", "Press a mouse button and hold it",
        std::string("Press a mouse button over an element or a window point and keep it held, for drags that need "
                    "steps of their own (move_mouse while held drags) or long presses; finish with mouse_up. For "
                    "an ordinary click use click, for a plain drag use drag.") +
            heldAnswer,
        schema(withTarget(target, {{"elementIndex", elementProperty("Where to press.")},
                                   {"x", pointProperty("Horizontal position.")},
                                   {"y", pointProperty("Vertical position.")},
                                   {"mouseButton", buttonProperty}}),
               {"app"}),
        false, true,
    });

    // Marked destructive like mouse_down, because the release is the moment a drag drops what it
    // carries.
    tools.push_back({
        "mouse_up", "mouseUp", "Release a held mouse button",
        std::string("Release a button held by mouse_down, over an element or a window point (where a drag "
                    "drops).") +
            heldAnswer,
        schema(withTarget(target, {{"elementIndex", elementProperty("Where to release.")},
                                   {"x", pointProperty("Horizontal position.")},
                                   {"y", pointProperty("Vertical position.")},
                                   {"mouseButton", buttonProperty}}),
               {"app"}),
        false, true,
    });

    // Shared by key_down and key_up so both describe keys alike. That it must be a single key is
    // said only in the text; the schema would also let "cmd+a" through.
    const json keyProperty = {
        {"type", "string"},
        {"minLength", 1},
        {"description",
         "One key: a modifier (\"shift\", \"cmd\", \"ctrl\", \"alt\") or a key name of press_key (\"a\", "
         "\"f5\", \"down\")."}};
    tools.push_back({
        "key_down", "keyDown", "Press a key and hold it",
        std::string("Press one key and keep it held, e.g. shift while clicking several items, or a key a game or "
                    "a slider reacts to while held; finish with key_up. For shortcuts use hotkey or press_key. "
                    "Needs the window to have keyboard focus.") +
            heldAnswer,
        schema(withTarget(target, {{"key", keyProperty}}), {"app", "key"}),
        false, true,
    });

    // Not destructive, unlike key_down: it ends a press that has already had its effect.
    tools.push_back({
        "key_up", "keyUp", "Release a held key",
        std::string("Release a key held by key_down.") + heldAnswer,
        schema(withTarget(target, {{"key", keyProperty}}), {"app", "key"}),
        false, false,
    });
}

} // namespace quillonix::mcp
