/*
 * Checks the single line of text that SnapshotRenderHeuristics::line builds from an index and a
 * node. A table pairs nodes with complete expected lines and one loop compares them, so a stray
 * comma or space fails just as a wrong word does. In these lines the index comes first, then the
 * role text, the traits in parentheses and the name; labelled parts such as Value, Placeholder or
 * Secondary Actions follow. Most of the rows are about which field becomes the name and which
 * fields are then left out as repeats.
 */
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include <gtest/gtest.h>

// Nodes are written with designated initializers naming only the fields a case
// sets; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using quillonix::core::SnapshotRenderHeuristics;
using quillonix::core::SnapshotRenderNode;

namespace {

// One row of the table. Rows share no state, so a new case can go anywhere in the list.
struct LineCase {
    const char* what;
    int index;
    // A field left out and a field set to an empty string are different inputs. An empty linkText
    // is present, so it ends the search for link text and the line falls back to the label without
    // a markdown link; an empty value adds no Value part.
    SnapshotRenderNode node;
    // The whole line, with C++ escaping on top of the renderer's own. For the link text with one
    // backslash before a bracket, the backslash is doubled first and the bracket then gets its
    // own, which makes three backslashes in the output and six in the literal. Escaping the
    // brackets first would give four. The literals with an umlaut are split in two because a hex
    // escape would otherwise swallow the letters B and E that follow as further hex digits.
    std::string expected;
};

// Covers the choice of name as well as the layout: a title goes before a label, which then turns
// into the Description, and a static text or web area without either is named by its value.
TEST(SnapshotRenderingLine, RendersWholeLines) {
    // Some rows only make sense side by side. A placeholder equal to the value is dropped, yet
    // with a line feed in both it is shown, because its cleaned form "a b" is compared with the
    // raw value. A placeholder straight after the role text takes no comma, but after a Value part
    // it does. A carriage return and a line feed each become one space, so the pair leaves two. A
    // heading value of "2" is hidden as a level while "Intro" is shown.
    const LineCase cases[] = {
        {"pressable button hides AXPress", 7,
         {.role = "AXButton", .roleDescription = "button", .title = "Save", .rawActions = {"AXPress"}},
         "7 button Save"},
        {"checkbox with trait and value", 12,
         {.role = "AXCheckBox", .roleDescription = "checkbox", .title = "Remember me", .value = "1", .traits = {"settable"}},
         "12 checkbox (settable) Remember me, Value: 1"},
        {"label is the name, empty value, placeholder after name", 3,
         {.role = "AXTextField", .roleDescription = "text field", .label = "Search", .value = "",
          .placeholder = "Search mail", .traits = {"settable"}},
         "3 text field (settable) Search, Placeholder: Search mail"},
        {"placeholder alone has no comma", 4,
         {.role = "AXTextField", .roleDescription = "text field", .placeholder = "Email"},
         "4 text field Placeholder: Email"},
        {"plain value role, line feed sanitized", 8,
         {.role = "AXStaticText", .roleDescription = "text", .value = "Hello\nworld"},
         "8 text Hello world"},
        {"markdown link with escaped brackets and no description", 9,
         {.role = "AXLink", .roleDescription = "link", .label = "ignored", .linkText = "Get [started]", .url = "/docs/start"},
         "9 link [Get \\[started\\]](/docs/start)"},
        {"backslashes doubled before brackets are escaped", 9,
         {.role = "AXLink", .linkText = "a\\[b", .url = "u"},
         "9 link [a\\\\\\[b](u)"},
        {"present empty link text stops the search, falls back to label", 9,
         {.role = "AXLink", .label = "Docs", .linkText = "", .value = "v", .url = "/d"},
         "9 link Docs, Value: v"},
        {"link without url is named by its label", 9,
         {.role = "AXLink", .label = "Docs", .linkText = "Docs page"},
         "9 link Docs"},
        {"group summary", 5,
         {.role = "AXGroup", .summary = "Total 3 items"},
         "5 container, Text: Total 3 items"},
        {"scroll area drops horizontal paging", 2,
         {.role = "AXScrollArea", .roleDescription = "scroll area",
          .rawActions = {"AXScrollToVisible", "AXScrollLeftByPage", "AXScrollRightByPage", "AXScrollUpByPage", "AXScrollDownByPage"}},
         "2 scroll area, Secondary Actions: scroll up, scroll down"},
        {"heading level hidden", 6,
         {.role = "AXHeading", .roleDescription = "heading", .value = "2"},
         "6 heading"},
        {"heading text value shown", 6,
         {.role = "AXHeading", .roleDescription = "heading", .value = "Intro"},
         "6 heading, Value: Intro"},
        {"menu bar item has no role text", 11,
         {.role = "AXMenuBarItem", .title = "File"},
         "11 File"},
        {"web area default role text", 1,
         {.role = "AXWebArea", .label = "Start page"},
         "1 html content Start page"},
        {"web area role description kept in its case, named by value", 1,
         {.role = "AXWebArea", .roleDescription = "HTML Content", .value = "Docs"},
         "1 HTML Content Docs"},
        {"title of a line feed is one space", 0,
         {.role = "AXButton", .roleDescription = "button", .title = "\n"},
         "0 button  "},
        {"role description lowercased with full mapping", 0,
         {.role = "AXButton", .roleDescription = "KNOPF \xC3\x9C" "BER", .title = "Go"},
         "0 knopf \xC3\xbc" "ber Go"},
        {"role without description split and lowercased", 0,
         {.role = "AXDisclosureTriangle", .traits = {"expanded"}},
         "0 disclosure triangle (expanded)"},
        {"role without AX prefix kept", 0,
         {.role = "CustomThing"},
         "0 CustomThing"},
        {"description differs from title", 0,
         {.role = "AXButton", .roleDescription = "button", .title = "Close", .label = "Close the window"},
         "0 button Close, Description: Close the window"},
        {"value equal to name omitted", 0,
         {.role = "AXComboBox", .roleDescription = "combo box", .title = "Size", .value = "Size"},
         "0 combo box Size"},
        {"all traits in order", 0,
         {.role = "AXRadioButton", .roleDescription = "radio button", .title = "A",
          .traits = {"selected", "expanded", "disabled", "settable"}},
         "0 radio button (selected, expanded, disabled, settable) A"},
        {"placeholder equal to raw value omitted", 0,
         {.role = "AXTextField", .roleDescription = "text field", .value = "x", .placeholder = "x"},
         "0 text field, Value: x"},
        {"placeholder compared with the unsanitized value", 0,
         {.role = "AXTextField", .roleDescription = "text field", .value = "a\nb", .placeholder = "a\nb"},
         "0 text field, Value: a b, Placeholder: a b"},
        {"placeholder equal to name omitted", 0,
         {.role = "AXTextField", .roleDescription = "text field", .title = "Email", .placeholder = "Email"},
         "0 text field Email"},
        {"placeholder after a value without name", 0,
         {.role = "AXTextField", .roleDescription = "text field", .value = "bob", .placeholder = "Email"},
         "0 text field, Value: bob, Placeholder: Email"},
        {"row summary is the name of a row", 3,
         {.role = "AXRow", .roleDescription = "row", .rowSummary = "Alice 42"},
         "3 row Alice 42"},
        {"row summary as text when the row has a title", 3,
         {.role = "AXRow", .roleDescription = "row", .title = "First", .rowSummary = "Alice 42"},
         "3 row First, Text: Alice 42"},
        {"summary wins over row summary", 3,
         {.role = "AXCell", .title = "T", .summary = "S", .rowSummary = "R"},
         "3 cell T, Text: S"},
        {"nameless row shows its label as description", 3,
         {.role = "AXRow", .roleDescription = "row", .label = "Header"},
         "3 row, Description: Header"},
        {"menu item hides cancel and pick; prettified actions", 0,
         {.role = "AXMenuItem", .roleDescription = "menu item", .title = "Open",
          .rawActions = {"AXCancel", "AXPick", "AXZoomWindow", "AXShowMenu", "AXIncrement"}},
         "0 menu item Open, Secondary Actions: zoom the window, increment"},
        {"repeated actions stay repeated", 0,
         {.role = "AXSlider", .roleDescription = "slider", .rawActions = {"AXIncrement", "AXIncrement"}},
         "0 slider, Secondary Actions: increment, increment"},
        {"carriage return in every shown field", 0,
         {.role = "AXTextField", .roleDescription = "text\rfield", .label = "a\r\nb", .value = "v\r"},
         "0 text field a  b, Value: v "},
    };
    for (const LineCase& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the text in
        // what tells which row failed, since several rows share the same index.
        EXPECT_EQ(SnapshotRenderHeuristics::line(c.index, c.node), c.expected) << c.what;
    }
}

} // namespace
