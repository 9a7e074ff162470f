#include "platform/linux/atspi/AtspiRoles.h"

#include "QuillonixComputerUseMacOSCore/AccessibleNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillonix::platform::linux_desktop {
namespace {

// Indexed by AT-SPI role number, as AT-SPI spells the role for people.
constexpr std::array<std::string_view, 130> roleNames = {
    "invalid", "accelerator label", "alert", "animation", "arrow", "calendar", "canvas", "check box",
    "check menu item", "color chooser", "column header", "combo box", "date editor", "desktop icon",
    "desktop frame", "dial", "dialog", "directory pane", "drawing area", "file chooser", "filler",
    "focus traversable", "font chooser", "frame", "glass pane", "html container", "icon", "image",
    "internal frame", "label", "layered pane", "list", "list item", "menu", "menu bar", "menu item",
    "option pane", "page tab", "page tab list", "panel", "password text", "popup menu", "progress bar",
    "push button", "radio button", "radio menu item", "root pane", "row header", "scroll bar", "scroll pane",
    "separator", "slider", "spin button", "split pane", "status bar", "table", "table cell",
    "table column header", "table row header", "tearoff menu item", "terminal", "text", "toggle button",
    "tool bar", "tool tip", "tree", "tree table", "unknown", "viewport", "window", "extended", "header",
    "footer", "paragraph", "ruler", "application", "autocomplete", "edit bar", "embedded", "entry", "chart",
    "caption", "document frame", "heading", "page", "section", "redundant object", "form", "link",
    "input method window", "table row", "tree item", "document spreadsheet", "document presentation",
    "document text", "document web", "document email", "comment", "list box", "grouping", "image map",
    "notification", "info bar", "level bar", "title bar", "block quote", "audio", "video", "definition",
    "article", "landmark", "log", "marquee", "math", "rating", "timer", "static", "math fraction", "math root",
    "subscript", "superscript", "description list", "description term", "description value", "footnote",
    "content deletion", "content insertion", "mark", "suggestion", "push button menu",
};

// Roles that read as something other than a plain group.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 50> axRoles = {{
    {2, "AXWindow"},        // alert
    // A control of its own: a nameless group would be left out of the tree.
    {5, "AXDateField"},     // calendar
    {7, "AXCheckBox"},      // check box
    {8, "AXMenuItem"},      // check menu item
    {10, "AXCell"},         // column header
    {11, "AXComboBox"},     // combo box
    {16, "AXWindow"},       // dialog
    {23, "AXWindow"},       // frame
    {26, "AXImage"},        // icon
    {27, "AXImage"},        // image
    {29, "AXStaticText"},   // label
    {31, "AXList"},         // list
    {32, "AXCell"},         // list item
    {33, "AXMenu"},         // menu
    {34, "AXMenuBar"},      // menu bar
    {35, "AXMenuItem"},     // menu item
    {37, "AXTab"},          // page tab
    {38, "AXTabGroup"},     // page tab list
    {40, "AXTextField"},    // password text
    {41, "AXMenu"},         // popup menu
    {42, "AXProgressIndicator"},
    {43, "AXButton"},       // push button
    {44, "AXRadioButton"},  // radio button
    {45, "AXMenuItem"},     // radio menu item
    {48, "AXScrollBar"},    // scroll bar
    {49, "AXScrollArea"},   // scroll pane
    {50, "AXSplitter"},     // separator
    {51, "AXSlider"},       // slider
    // Set through its value and read back as its text, like a field.
    {52, "AXTextField"},    // spin button
    {53, "AXSplitGroup"},   // split pane
    {55, "AXTable"},        // table
    {56, "AXCell"},         // table cell
    {57, "AXCell"},         // table column header
    {58, "AXCell"},         // table row header
    {61, "AXTextField"},    // text
    {62, "AXCheckBox"},     // toggle button
    {63, "AXToolbar"},      // tool bar
    {65, "AXOutline"},      // tree
    {66, "AXOutline"},      // tree table
    {67, "AXUnknown"},      // unknown
    {69, "AXWindow"},       // window
    {75, "AXApplication"},  // application
    {79, "AXTextField"},    // entry
    {83, "AXHeading"},      // heading
    {88, "AXLink"},         // link
    {90, "AXRow"},          // table row
    {91, "AXOutlineRow"},   // tree item
    {95, "AXWebArea"},      // document web
    {98, "AXList"},         // list box
    {129, "AXMenuButton"},  // push button menu
}};

// How a person reads each AX role, whatever the toolkit under it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 50> axRoleDescriptions = {{
    {"AXApplication", "application"},
    {"AXWindow", "window"},
    {"AXButton", "button"},
    {"AXCheckBox", "check box"},
    {"AXRadioButton", "radio button"},
    {"AXTextField", "text field"},
    {"AXTextArea", "text entry area"},
    {"AXStaticText", "text"},
    {"AXMenuItem", "menu item"},
    {"AXMenu", "menu"},
    {"AXMenuBar", "menu bar"},
    {"AXMenuBarItem", "menu bar item"},
    {"AXMenuButton", "menu button"},
    {"AXPopUpButton", "pop up button"},
    {"AXComboBox", "combo box"},
    {"AXSlider", "slider"},
    {"AXTab", "tab"},
    {"AXTabGroup", "tab group"},
    {"AXLink", "link"},
    {"AXHeading", "heading"},
    {"AXImage", "image"},
    {"AXGroup", "group"},
    {"AXList", "list"},
    {"AXTable", "table"},
    {"AXOutline", "outline"},
    {"AXRow", "row"},
    {"AXOutlineRow", "outline row"},
    {"AXCell", "cell"},
    {"AXColumn", "column"},
    {"AXScrollArea", "scroll area"},
    {"AXScrollBar", "scroll bar"},
    {"AXSplitGroup", "split group"},
    {"AXSplitter", "splitter"},
    {"AXToolbar", "toolbar"},
    {"AXProgressIndicator", "progress indicator"},
    {"AXBusyIndicator", "busy indicator"},
    {"AXLevelIndicator", "level indicator"},
    {"AXValueIndicator", "value indicator"},
    {"AXIncrementor", "stepper"},
    {"AXDisclosureTriangle", "disclosure triangle"},
    {"AXColorWell", "color well"},
    {"AXDateField", "date field"},
    {"AXWebArea", "HTML content"},
    {"AXUnknown", "unknown"},
    {"AXSheet", "sheet"},
    {"AXDrawer", "drawer"},
    {"AXBrowser", "browser"},
    {"AXGrid", "grid"},
    {"AXRuler", "ruler"},
    {"AXHelpTag", "help tag"},
}};

// Subroles that a person reads by a name of their own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> axSubroleDescriptions = {{
    {"AXStandardWindow", "standard window"},
    {"AXDialog", "dialog"},
    {"AXSystemDialog", "system dialog"},
    {"AXFloatingWindow", "floating window"},
    {"AXSecureTextField", "secure text field"},
    {"AXSearchField", "search text field"},
    {"AXToggle", "toggle button"},
    {"AXSwitch", "switch"},
    {"AXTabButton", "tab"},
}};

// AT-SPI roles that say no more than "group": panes, panels and fillers
// that only hold other objects.
constexpr std::array<std::uint32_t, 15> plainContainerRoles = {
    0,   // invalid
    20,  // filler
    24,  // glass pane
    25,  // html container
    28,  // internal frame
    30,  // layered pane
    36,  // option pane
    39,  // panel
    46,  // root pane
    68,  // viewport
    70,  // extended
    78,  // embedded
    85,  // section
    86,  // redundant object
    99,  // grouping
};

std::string_view tableAXRole(std::uint32_t role) {
    for (const auto& [number, axName] : axRoles) {
        if (number == role) return axName;
    }
    return "AXGroup";
}

template <std::size_t size>
std::string_view lookUp(const std::array<std::pair<std::string_view, std::string_view>, size>& table,
                        std::string_view key) {
    for (const auto& [name, description] : table) {
        if (name == key) return description;
    }
    return {};
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> axActions = {{
    {"click", "AXPress"},
    {"press", "AXPress"},
    {"activate", "AXPress"},
    {"toggle", "AXPress"},
    {"jump", "AXPress"},
    {"open", "AXOpen"},
    {"expand or contract", "AXPress"},
    {"menu", "AXShowMenu"},
    {"popup", "AXShowMenu"},
    {"showmenu", "AXShowMenu"},
    {"show menu", "AXShowMenu"},
    {"cancel", "AXCancel"},
    // Browsers: Chromium's default action of any object and its context
    // menu, the check boxes, radio buttons, options and tabs of both.
    {"dodefault", "AXPress"},
    {"showcontextmenu", "AXShowMenu"},
    {"check", "AXPress"},
    {"uncheck", "AXPress"},
    {"select", "AXPress"},
    {"switch", "AXPress"},
    {"increment", "AXIncrement"},
    {"decrement", "AXDecrement"},
}};

} // namespace

AXRoleName AtspiRoles::axRole(std::uint32_t role, AtspiStates states) {
    std::string name(tableAXRole(role));
    if (name == "AXTextField" && states.has(AtspiState::multiLine)) name = "AXTextArea";
    switch (role) {
    case atspirole::passwordText:
        return {name, "AXSecureTextField"};
    case atspirole::dialog:
    case 2:  // alert
        return {name, "AXDialog"};
    case atspirole::frame:
    case atspirole::window:
        return {name, "AXStandardWindow"};
    case atspirole::toggleButton:
        return {name, "AXToggle"};
    }
    return {name, ""};
}

std::string AtspiRoles::axRoleDescription(const AXRoleName& shown) {
    if (std::string_view described = lookUp(axSubroleDescriptions, shown.subrole); !described.empty()) {
        return std::string(described);
    }
    return std::string(lookUp(axRoleDescriptions, shown.role));
}

std::string AtspiRoles::roleDescription(std::uint32_t role, const AXRoleName& shown) {
    if (role == 5 && shown.role == "AXDateField") return "calendar";
    const bool plainGroup = shown.role == "AXGroup" || shown.role == "AXUnknown";
    // Only where the role itself reads as a group: a label shown as a group
    // because it merely wraps a control is a group.
    const bool ownMeaning = role < roleNames.size() && tableAXRole(role) == shown.role &&
                            std::find(plainContainerRoles.begin(), plainContainerRoles.end(), role) ==
                                plainContainerRoles.end();
    if (plainGroup && ownMeaning) return std::string(roleNames[role]);
    if (std::string described = axRoleDescription(shown); !described.empty()) return described;
    return std::string(role < roleNames.size() ? roleNames[role] : "unknown");
}

bool AtspiRoles::isWindow(std::uint32_t role) {
    return role == atspirole::frame || role == atspirole::dialog || role == atspirole::window || role == 2;
}

bool AtspiRoles::isCheckable(std::uint32_t role) {
    return role == atspirole::checkBox || role == atspirole::toggleButton || role == atspirole::radioButton ||
           role == atspirole::checkMenuItem || role == atspirole::radioMenuItem;
}

std::optional<std::string> AtspiRoles::axAction(std::string_view atspiAction, std::uint32_t role) {
    // "clickAncestor" clicks whatever object holds this one: pressing the
    // holder itself is the honest way to do that.
    if (atspiAction.empty() || atspiAction == "release" || atspiAction == "clickAncestor") return std::nullopt;
    // Some toolkits give an action's key binding where its name belongs.
    if (core::AccessibleNames::isKeyBinding(atspiAction)) return std::nullopt;
    std::string lowered(atspiAction);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "activate" && axRole(role, AtspiStates{}).role == "AXTextField") return std::string(atspiAction);
    for (const auto& [name, axName] : axActions) {
        if (lowered == name) return std::string(axName);
    }
    return std::string(atspiAction);
}

} // namespace quillonix::platform::linux_desktop
