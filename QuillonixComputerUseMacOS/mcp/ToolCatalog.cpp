/*
 * Builds the fixed table of MCP tools and answers lookups and listings from it. The first
 * toolCatalog() call runs buildCatalog(), which makes most schemas with targetSchema() out of the
 * shared target properties plus a tool's own, and then lets addToolkitTools() append further
 * entries. findTool() points into that same table and toolListing() turns one entry into what a
 * client sees. An entry steers the call too: callTool() checks arguments against its inputSchema
 * and runs its providerMethod, so a property renamed here also changes what the provider receives.
 */
#include "mcp/ToolCatalog.h"

#include "mcp/ToolkitTools.h"

#include <algorithm>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

// What every tool after the listings shares: which application and window,
// and how the observation that answers is taken.
json targetProperties() {
    // These names reach the provider as they stand, except fullTree: toolProviderParams() takes it
    // out and sends changesOnly with the opposite value, so fullTree true becomes changesOnly
    // false. The limits and defaults only inform the client, because argumentProblem() is declared
    // to check names and types, not ranges. addToolkitTools() picks app, windowId, windowIndex and
    // restoreWindow out of this object by key, so renaming one of them means changing it there as
    // well.
    return {
        {"app",
         {{"type", "string"},
          {"minLength", 1},
          {"description",
           "The application: its name or bundle id as list_apps shows them (letter case does not matter), or "
           "\"pid:\" followed by its process id. Password managers are always refused (app_blocked)."}}},
        {"windowId",
         {{"type", "integer"},
          {"minimum", 0},
          {"maximum", 4294967295LL},
          {"description",
           "The window to use, by the \"id\" that list_windows or an observation reports. Wins over windowIndex. "
           "Without windowId and windowIndex the application's focused window is used."}}},
        {"windowIndex",
         {{"type", "integer"},
          {"minimum", 0},
          {"description", "The window to use, by its \"index\" in list_windows (0 is the best-ranked window)."}}},
        {"restoreWindow",
         {{"type", "boolean"},
          {"default", false},
          {"description",
           "Unminimise, activate and raise the window first (costs about a second). Pass true only when the "
           "last observation's \"focus\" says \"keyboardReachesWindow\": false (or \"windowIsActive\": false "
           "for a click at a point), or when a tool failed with window_not_focused; otherwise leave it out."}}},
        {"noScreenshot",
         {{"type", "boolean"},
          {"default", false},
          {"description",
           "Leave out the PNG screenshot of the window from the answer (faster, smaller); the tree text comes "
           "all the same."}}},
        {"session",
         {{"type", "string"},
          {"description",
           "Optional name that keeps this agent's element numbers apart from other agents using the same "
           "server. Use the same value on every call."}}},
        {"worktree",
         {{"type", "string"},
          {"description", "Like session (used when session is not given)."}}},
        {"fullTree",
         {{"type", "boolean"},
          {"default", false},
          {"description",
           "Answer with the whole tree text. By default an answer after the first observation of a window "
           "gives only the lines that changed since the last answer for that window (the whole tree comes anyway "
           "when the window changed or most of it did)."}}},
    };
}

// `meaning` must be a full sentence with its full stop, since the shared text follows it after a
// space: "The element to click. The number at the start of...".
json elementIndexProperty(const std::string& meaning) {
    return {{"type", "integer"},
            {"minimum", 0},
            {"description", meaning + " The number at the start of the element's line in the latest observation "
                                      "of this application."}};
}

// The type is number, not integer, because dividing pixels by the scale can leave a fraction:
// pixel 301 at scale 2 is point 150.5. No minimum is set, so the schema itself does not rule out a
// negative position.
json windowPointProperty(const std::string& meaning) {
    return {{"type", "number"},
            {"description",
             meaning + " In points from the window's top-left corner (screenshot pixels divided by the "
                       "screenshot's scale)."}};
}

// The schema of a tool that targets a window: the shared properties plus its
// own, with "app" and `required` required.
json targetSchema(json own, std::vector<std::string> required = {}) {
    json properties = targetProperties();
    // update() replaces a property of the same name as a whole, so a tool can override a shared
    // one by listing it in `own`. It throws when `own` is not a JSON object.
    properties.update(own);
    // Putting "app" in front turns {"elementIndex", "action"} into app, elementIndex, action, and
    // an empty list into just app. Callers leave "app" out of `required`, or it would be listed
    // twice.
    required.insert(required.begin(), "app");
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Starts with a space because it is appended to a finished sentence. The descriptions that use it
// wrap their first literal in std::string, since two plain C strings cannot be joined with +.
constexpr const char* actionAnswer =
    " Answers with a fresh observation of the window (the same text, window facts and screenshot as "
    "get_app_state, by default only the lines that changed) and an action record: \"path\" (accessibility, "
    "synthetic or clipboard), \"actionName\" and, where the effect was read back, \"verification\". Element "
    "numbers in that answer replace the old ones.";

// Has no leading space, unlike actionAnswer, so the text before it has to end with one.
constexpr const char* keyNames =
    "Key names: a letter, digit or punctuation character, \"return\", \"enter\", \"tab\", \"space\", "
    "\"escape\", \"backspace\" (also \"delete\"), \"forwarddelete\", \"up\", \"down\", \"left\", \"right\", "
    "\"home\", \"end\", \"pageup\", \"pagedown\", \"insert\", \"f1\" to \"f12\". Modifiers joined with \"+\": "
    "\"cmd\" (the shortcut key: Control on Linux), \"ctrl\", \"alt\" or \"option\", \"shift\".";

// Entries are filled by position: name, provider method, title, description, schema, readOnly,
// destructive. The first four are all strings, so two swapped ones would still compile. The order
// of the push_back calls is the catalog's order, and names must stay unique because findTool()
// stops at the first match.
std::vector<ToolDefinition> buildCatalog() {
    std::vector<ToolDefinition> tools;

    // Takes no arguments at all. json::object() makes "properties" an empty object, which is what
    // a schema needs there, and not null or an array.
    tools.push_back({
        "list_apps", "listApps", "List applications",
        "List the applications open on this desktop, the frontmost first and then by name. Each entry has the "
        "\"name\", \"bundleId\" (null when there is none) and \"pid\" that the other tools accept as \"app\". "
        "Password managers appear in the list marked \"blocked\": true and can never be observed or operated.",
        {{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}},
        true, false,
    });

    // Borrows only the shared "app" property, so the description of how to name an application
    // stays the same as in the action tools. windowId and the other shared arguments are not part
    // of this schema.
    tools.push_back({
        "list_windows", "listWindows", "List windows",
        "List the on-screen windows of one application, the best-ranked first, each with its \"id\", "
        "\"index\", title and bounds in screen points. Pass a window's id as windowId (or its index as "
        "windowIndex) to get_app_state and the action tools to work on a window other than the focused one.",
        {{"type", "object"},
         {"properties", {{"app", targetProperties()["app"]}}},
         {"required", {"app"}}},
        true, false,
    });

    // The shared properties are all it takes. An explicit json::object() is passed because {}
    // would become a JSON null, on which update() in targetSchema() throws.
    tools.push_back({
        "get_app_state", "getAppState", "Observe an application window",
        "Look at one window of an application. Answers with the window's accessibility tree as text, one element "
        "per line, indented by depth, each line starting with the element's number, then its role, state and "
        "name, for example \"12 button Save\" or \"5 text field (settable) Title, Value: Groceries\" (after the "
        "first answer for a window, only the lines that changed since the last answer: blocks \"@@ line N: "
        "changed\" with the old lines marked - and the new ones +, \"added\", \"removed\", and \"element numbers "
        "+K\" for lines whose numbers moved; fullTree: true gives the whole tree); then the "
        "window facts as JSON (window id, title and bounds, snapshot id, element count, \"focus\": whether the "
        "window is the active one and keystrokes reach it, screenshot status); then a "
        "PNG screenshot of the window unless noScreenshot is true. Observe before acting: the action tools address "
        "elements by these numbers, which stay valid until the window changes (then an action fails with "
        "element_not_found and you observe again). Points for the tools (x, y) are relative to the window's "
        "top-left corner, in points, not screenshot pixels. restoreWindow brings the window forward.",
        targetSchema(json::object()),
        true, false,
    });

    // No `required` list is given, so only "app" is mandatory in the schema. That a click needs
    // either elementIndex or both x and y is said in the description alone, so a call with neither
    // still fits the schema.
    tools.push_back({
        "click", "click", "Click",
        std::string("Click an element by its number (pressed through accessibility when it can be: no pointer "
                    "needed) or a point given by x and y. Give either elementIndex or both x and y. The window is "
                    "brought forward first. A click with the mouse is refused (window_not_focused) when another "
                    "window would receive it.") +
            actionAnswer,
        targetSchema({
            {"elementIndex", elementIndexProperty("The element to click.")},
            {"x", windowPointProperty("Horizontal position of a click at a point, when elementIndex is not given.")},
            {"y", windowPointProperty("Vertical position of a click at a point, when elementIndex is not given.")},
            {"clickCount",
             {{"type", "integer"}, {"minimum", 1}, {"maximum", 3}, {"default", 1},
              {"description", "1 for a click, 2 for a double click, 3 for a triple click."}}},
            {"mouseButton",
             {{"type", "string"}, {"enum", {"left", "right"}}, {"default", "left"},
              {"description", "\"right\" opens the element's context menu."}}},
            {"modifiers",
             {{"type", "string"},
              {"description",
               "Keys held during the click, joined with \"+\": \"cmd\", \"ctrl\", \"alt\" or \"option\", "
               "\"shift\", e.g. \"shift\" or \"cmd+shift\". Forces a real mouse click."}}},
        }),
        false, true,
    });

    // Unlike click there is no point to fall back on, so elementIndex is mandatory here along with
    // the action.
    tools.push_back({
        "perform_secondary_action", "performSecondaryAction", "Perform an element action",
        std::string("Perform one accessibility action of an element, as its line in the observation lists it after "
                    "\"Secondary Actions:\" (for example \"show menu\"), or by its raw name (\"AXShowMenu\").") +
            actionAnswer,
        targetSchema({{"elementIndex", elementIndexProperty("The element to act on.")},
                      {"action",
                       {{"type", "string"},
                        {"minLength", 1},
                        {"description", "The action's name as listed on the element's line; letter case does not "
                                        "matter."}}}},
                     {"elementIndex", "action"}),
        false, true,
    });

    // The value is a string even for a check box or slider: "1" fits the schema, the number 1 does
    // not. It has no minLength, unlike the text of type_text, so an empty string is allowed and
    // can express an emptied field.
    tools.push_back({
        "set_value", "setValue", "Set an element's value",
        std::string("Replace the whole value of an editable element (a line marked \"settable\": text field, text "
                    "area, search field, check box, slider...) through accessibility and read it back. Needs no "
                    "keyboard focus and sends no keystrokes, so it is the surest way to fill a field. The action "
                    "record's verification says whether the value stuck.") +
            actionAnswer,
        targetSchema({{"elementIndex", elementIndexProperty("The element whose value to set.")},
                      {"value",
                       {{"type", "string"},
                        {"description", "The new value, as text (\"1\" or \"0\" for a check box)."}}}},
                     {"elementIndex", "value"}),
        false, true,
    });

    // There is no elementIndex because the text goes to whatever has the focus in the window;
    // set_value is the tool that names its element.
    tools.push_back({
        "type_text", "typeText", "Type text",
        std::string("Type text into the window's focused element. When that is a text field the text replaces "
                    "its selection (or goes in at the caret) through accessibility and is read back; otherwise it "
                    "is typed as keystrokes, which needs the window to have keyboard focus (restoreWindow: true "
                    "brings it forward). Click or focus the field first.") +
            actionAnswer,
        targetSchema({{"text", {{"type", "string"}, {"minLength", 1}, {"description", "The text to type."}}}},
                     {"text"}),
        false, true,
    });

    // The + chain runs left to right from a std::string, which is what lets the C strings be
    // appended. The first literal ends with a space for keyNames, while actionAnswer brings its
    // own.
    tools.push_back({
        "press_key", "pressKey", "Press a key",
        std::string("Press one key, with modifiers if any, as keystrokes to the focused window, e.g. \"return\", "
                    "\"tab\", \"shift+tab\", \"escape\", \"cmd+s\". ") +
            keyNames + " The window must have keyboard focus (restoreWindow: true brings it forward)." +
            actionAnswer,
        targetSchema({{"key",
                       {{"type", "string"},
                        {"minLength", 1},
                        {"description", "The key, e.g. \"return\" or \"cmd+shift+t\" (no spaces around \"+\")."}}}},
                     {"key"}),
        false, true,
    });

    // Takes the same "key" argument as press_key but runs another provider method, so a change to
    // the key syntax concerns both entries.
    tools.push_back({
        "hotkey", "hotkey", "Press a shortcut",
        std::string("Press a keyboard shortcut such as \"cmd+a\", \"cmd+c\" or \"cmd+shift+t\". \"cmd+a\" on a "
                    "focused text field selects all its text through accessibility and reads the selection back; "
                    "other shortcuts are keystrokes to the focused window, which must have keyboard focus. ") +
            keyNames + actionAnswer,
        targetSchema({{"key",
                       {{"type", "string"},
                        {"minLength", 1},
                        {"description", "The shortcut, e.g. \"cmd+a\"."}}}},
                     {"key"}),
        false, true,
    });

    // The arguments match those of type_text; what differs is the provider method and so the way
    // the text gets in.
    tools.push_back({
        "paste_text", "pasteText", "Paste text",
        std::string("Insert text as if pasted: into the focused text field through accessibility when possible "
                    "(read back), otherwise through the clipboard and cmd+V to the focused window, after which the "
                    "clipboard's previous contents are put back. Good for long text or characters the keyboard "
                    "lacks.") +
            actionAnswer,
        targetSchema({{"text", {{"type", "string"}, {"minLength", 1}, {"description", "The text to insert."}}}},
                     {"text"}),
        false, true,
    });

    // Neither read-only nor destructive: it changes the view, not the content, so toolListing()
    // reports readOnlyHint false together with destructiveHint false. pages is a number above 0,
    // so 0.5 fits the schema and 0 does not. Only direction is required besides app, as the place
    // may be an element or a point.
    tools.push_back({
        "scroll", "scroll", "Scroll",
        std::string("Scroll an element (by number) or the point x, y by pages in one direction. An element that "
                    "offers page scrolling is scrolled through accessibility when pages is whole; otherwise mouse "
                    "wheel events go to the application (12 lines a page). Give either elementIndex or both x and "
                    "y.") +
            actionAnswer,
        targetSchema({{"direction",
                       {{"type", "string"},
                        {"enum", {"up", "down", "left", "right"}},
                        {"description", "Which way to scroll: \"down\" brings what lies further down into view."}}},
                      {"pages",
                       {{"type", "number"},
                        {"exclusiveMinimum", 0},
                        {"default", 1},
                        {"description", "How far, in pages; fractions scroll part of a page."}}},
                      {"elementIndex", elementIndexProperty("The element to scroll.")},
                      {"x", windowPointProperty("Horizontal position to scroll at, when elementIndex is not given.")},
                      {"y", windowPointProperty("Vertical position to scroll at, when elementIndex is not given.")}},
                     {"direction"}),
        false, false,
    });

    // The two ways to call it, a pair of element numbers or four coordinates, are told apart only
    // in the descriptions. The schema requires neither set, since requiring one would rule out the
    // other.
    tools.push_back({
        "drag", "drag", "Drag",
        std::string("Drag with the left mouse button from one element's centre to another's (fromElementIndex and "
                    "toElementIndex), or from the point fromX, fromY to toX, toY. The events go to the application "
                    "itself. For a drag in steps of your own, or with keys held, use mouse_down, move_mouse and "
                    "mouse_up.") +
            actionAnswer,
        targetSchema({{"fromElementIndex", elementIndexProperty("The element to drag from.")},
                      {"toElementIndex", elementIndexProperty("The element to drop on.")},
                      {"fromX", windowPointProperty("Horizontal start, when the element numbers are not given.")},
                      {"fromY", windowPointProperty("Vertical start, when the element numbers are not given.")},
                      {"toX", windowPointProperty("Horizontal end, when the element numbers are not given.")},
                      {"toY", windowPointProperty("Vertical end, when the element numbers are not given.")}}),
        false, true,
    });

    // Additions to the provider's methods.
    tools.push_back({
        "wait", "wait", "Wait for a change",
        "Wait, instead of observing again and again, until something shows in an application's window: until a "
        "text appears (until: \"appears\", the default with text, role or name) or disappears, an element of a "
        "role and name appears or disappears, the window's tree changes at all (\"treeChanges\", the default "
        "otherwise: any change since the last answer you got for this window), or a window of the application "
        "opens or closes (\"windowOpens\", \"windowCloses\"). Use it after starting something slow: saving, "
        "loading a page, a dialog to come up. Gives up after timeout seconds. Answers with the observation at that "
        "moment, like get_app_state (by default only the lines that changed), and \"wait\": {\"met\": whether "
        "the condition was met, \"waitedMs\"}.",
        targetSchema({
            {"until",
             {{"type", "string"},
              {"enum", {"appears", "disappears", "treeChanges", "windowOpens", "windowCloses"}},
              {"description", "What to wait for."}}},
            {"text",
             {{"type", "string"},
              {"minLength", 1},
              {"maxLength", 1024},
              {"description", "A text to look for in the window's title and element lines (letter case does not "
                              "matter). Give either text, or role and/or name."}}},
            {"role",
             {{"type", "string"},
              {"minLength", 1},
              {"maxLength", 1024},
              {"description", "An element's role as its line shows it, e.g. \"button\", \"check box\", "
                              "\"dialog\"."}}},
            {"name",
             {{"type", "string"},
              {"minLength", 1},
              {"maxLength", 1024},
              {"description", "An element's name, whole, letter case ignored; * stands for any text and ? for "
                              "any one character, e.g. \"Save*\"."}}},
            {"timeout",
             {{"type", "number"},
              {"minimum", 0},
              {"maximum", 30},
              {"default", 5},
              {"description", "How long to wait at most, in seconds."}}},
        }),
        true, false,
    });

    // Runs last, so these tools follow the ones above in the catalog. They get the same target
    // properties, which keeps the shared arguments alike in both groups.
    addToolkitTools(tools, targetProperties());

    return tools;
}

} // namespace

const std::vector<ToolDefinition>& toolCatalog() {
    // Built once, on the first call, and C++ makes that initialisation safe when several threads
    // arrive together. The vector is const and is never rebuilt, so references to it and pointers
    // from findTool() stay valid until the program's static objects are destroyed.
    static const std::vector<ToolDefinition> catalog = buildCatalog();
    return catalog;
}

// Matches the whole name, with letter case counting, and answers nullptr for an unknown tool, so
// the result has to be checked before it is used. A linear search is enough for a table this
// small.
const ToolDefinition* findTool(std::string_view name) {
    const auto& tools = toolCatalog();
    const auto found = std::find_if(tools.begin(), tools.end(), [&](const ToolDefinition& tool) { return tool.name == name; });
    // The end iterator must not be dereferenced, so it is tested before &* turns the iterator into
    // a plain pointer.
    return found == tools.end() ? nullptr : &*found;
}

json toolListing(const ToolDefinition& tool) {
    // Only observing stays on this desktop; an action may reach whatever the
    // application it operates talks to.
    json annotations = {{"title", tool.title}, {"readOnlyHint", tool.readOnly}, {"openWorldHint", !tool.readOnly}};
    // MCP gives these two hints a meaning only for tools that are not read-only. destructiveHint
    // is written even when false, because a client takes a missing one as true; scroll would
    // otherwise look destructive.
    if (!tool.readOnly) {
        annotations["destructiveHint"] = tool.destructive;
        // Repeating an action may act again: a second type_text with the same text can insert it
        // twice.
        annotations["idempotentHint"] = false;
    }
    // providerMethod is left out, so a client knows a tool only by its name. The title goes in
    // twice, at the top level and within the annotations. `annotations` is moved from here and
    // must not be read afterwards.
    return {{"name", tool.name},
            {"title", tool.title},
            {"description", tool.description},
            {"inputSchema", tool.inputSchema},
            {"annotations", std::move(annotations)}};
}

} // namespace quillonix::mcp
