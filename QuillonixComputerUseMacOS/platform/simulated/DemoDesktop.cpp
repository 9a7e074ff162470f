/*
 * Builds a fixed description of a pretend Mac desktop, with two screens, six applications and a
 * text pasteboard, purely as data. Small helpers make the recurring elements, one function per
 * application assembles its windows from them, and demoDesktop gathers the results into one value.
 * Behaviour is data too: effects, key bindings and the initial focus point at elements and windows
 * by string id, so an id changed in one place must change wherever it is quoted. Window bounds are
 * in desktop coordinates, while element frames count from the window's top left corner at every
 * depth of nesting, not from the parent element.
 */
#include "platform/simulated/DemoDesktop.h"

#include <string>
#include <vector>

namespace quillonix::platform::simulated {
namespace {

// The string goes into the value, not the title, so an effect that sets AXValue on a named text
// replaces what it shows.
ElementDescription text(const std::string& value) {
    return element("AXStaticText").attribute("AXRoleDescription", "text").value(value);
}

// With no effects given, the button still offers AXPress but the press has no listed consequence.
// Such buttons give a press that is accepted and changes nothing described here.
ElementDescription button(const std::string& id, const std::string& title, std::vector<Effect> effects = {}) {
    return element("AXButton").named(id).attribute("AXRoleDescription", "button").title(title).action("AXPress",
                                                                                                         std::move(effects));
}

// The visible words sit in a static text child and the link itself gets no title, so whoever looks
// for a link by its words has to look at its children. The child has no frame of its own; callers
// place only the link.
ElementDescription link(const std::string& title, const std::string& target) {
    return element("AXLink")
        .attribute("AXRoleDescription", "link")
        .attribute("AXURL", url(target))
        .action("AXPress")
        .child(text(title));
}

// Fills in what the windows share and leaves the remaining fields at their defaults; callers then
// override single ones, such as `open` for the closed note window or `layer` for the status item.
// The numbers follow the application: pid 41001 has windows 4101 and 4102, pid 41002 has 4201,
// which keeps them distinct across the desktop.
WindowDescription window(const std::string& id, std::uint32_t number, const std::string& title, Rect bounds) {
    WindowDescription described;
    described.id = id;
    described.number = number;
    described.title = title;
    described.bounds = bounds;
    described.element.attribute("AXRoleDescription", "standard window").attribute("AXSubrole", "AXStandardWindow");
    return described;
}

// The richest application here: it combines a scrolled list, a disabled button, a secure field, a
// field with a text transform and a second window that starts closed.
ApplicationDescription notes() {
    ApplicationDescription app;
    app.name = "Notes";
    app.bundleId = "com.example.notes";
    app.pid = 41001;
    app.focusedElement = "notes.body";
    // The same two effects as on the New Note button below, in the same order: the focus target
    // lies inside the window that the first effect opens. A change to one list belongs in the
    // other as well.
    app.keyBindings.push_back({"cmd+n", {OpenWindowEffect{"notes.new"}, FocusEffect{"notes.new.title"}}});

    auto main = window("notes.main", 4101, "Shopping List", makeRect(80, 60, 960, 680));
    // A reference into `main`, valid for building only until `main` is moved into `app.windows` at
    // the end; nothing may be added through `root` after that.
    auto& root = main.element;

    // Delete carries AXEnabled false yet still lists AXPress, so the action list alone does not
    // tell whether a button is usable. Share lists no effects for AXPress but has AXShowMenu write
    // to notes.status, which makes the two actions distinguishable from outside.
    root.child(element("AXToolbar")
                   .attribute("AXRoleDescription", "toolbar")
                   .at(0, 0, 960, 52)
                   .child(button("notes.newNote", "New Note", {OpenWindowEffect{"notes.new"}, FocusEffect{"notes.new.title"}})
                              .at(250, 12, 90, 28))
                   .child(button("notes.delete", "Delete").attribute("AXEnabled", false).at(350, 12, 70, 28))
                   .child(element("AXMenuButton")
                              .named("notes.share")
                              .attribute("AXRoleDescription", "menu button")
                              .title("Share")
                              .at(430, 12, 70, 28)
                              .action("AXPress")
                              .action("AXShowMenu", {SetAttributeEffect{"notes.status", "AXValue", std::string("Share menu open")}})));

    // The sidebar: a list of notes in a scroll area taller than its frame.
    auto list = element("AXList").named("notes.list").attribute("AXRoleDescription", "list").description("Notes").at(0, 52, 240, 1080);
    // The count matters: 18 titles at 60 units each make the 1080 given as the list's height above
    // and as the scroll content's height below. Adding or dropping a title means changing both
    // figures. The first title is also the window title and the text of notes.title.
    const char* titles[] = {"Shopping List", "Trip to Lisbon", "Book ideas",  "Recipes",       "Meeting notes", "Garden",
                            "Gift ideas",    "Workout plan",   "Reading log", "Quotes",        "Packing list",  "Budget",
                            "Films to see",  "Birthday party", "Car service", "Language notes", "Podcast list",  "Wish list"};
    std::vector<ElementReference> rows;
    int position = 0;
    for (const char* title : titles) {
        // Ids run from notes.row0 to notes.row17 in the order of the titles, and row 0 is the one
        // marked selected.
        const std::string id = "notes.row" + std::to_string(position);
        auto row = element("AXRow")
                       .named(id)
                       .attribute("AXRoleDescription", "row")
                       .attribute("AXSelected", position == 0)
                       .at(0, 52 + position * 60, 240, 60)
                       .child(element("AXCell").at(0, 52 + position * 60, 240, 60).child(text(title).at(12, 60 + position * 60, 200, 18)));
        list.child(std::move(row));
        rows.push_back({id});
        ++position;
    }
    // Set after the loop because it needs the finished references. The rows are thus listed twice,
    // as children and under AXRows, and both must name the same elements in the same order.
    list.attribute("AXRows", rows);
    // The frame is only 628 high around a list of 1080, which leaves 452 units to scroll. The
    // scroll bar overlays the rightmost 12 units, from 228 to 240, so it covers the ends of the
    // rows.
    root.child(element("AXScrollArea")
                   .named("notes.sidebar")
                   .attribute("AXRoleDescription", "scroll area")
                   .at(0, 52, 240, 628)
                   .child(std::move(list))
                   .child(element("AXScrollBar")
                              .named("notes.sidebar.scrollbar")
                              .attribute("AXRoleDescription", "scroll bar")
                              .attribute("AXOrientation", "AXVerticalOrientation")
                              .value(realNumber(0))
                              .at(228, 52, 12, 628)));
    // `back()` is the scroll area only because it was the last child added; another child inserted
    // between the two statements would receive the scroll description instead.
    root.children.back().scroll = ScrollDescription{1080, 240, 0, 0};

    root.child(element("AXSearchField")
                   .named("notes.search")
                   .attribute("AXRoleDescription", "search text field")
                   .attribute("AXPlaceholderValue", "Search")
                   .value("")
                   .at(760, 12, 180, 28));
    root.child(element("AXTextField")
                   .named("notes.title")
                   .attribute("AXRoleDescription", "text field")
                   .description("Title")
                   .value("Shopping List")
                   .at(260, 70, 480, 30));
    root.child(element("AXTextArea")
                   .named("notes.body")
                   .attribute("AXRoleDescription", "text entry area")
                   .description("Body")
                   .value("Milk\nEggs\nBread")
                   .at(260, 110, 680, 400));
    // The state is a number, 0 for unchecked, not a boolean. Unlike the browser tabs, which spell
    // out their value changes as effects, this AXPress lists none.
    root.child(element("AXCheckBox")
                   .named("notes.pinned")
                   .attribute("AXRoleDescription", "check box")
                   .title("Pinned")
                   .value(number(0))
                   .action("AXPress")
                   .at(260, 525, 90, 20));
    // The initial value is already in capitals, so it agrees with the transform whether or not
    // that is applied to it. Text written here in lower case is meant to read back differently
    // from what was sent.
    root.child(element("AXTextField")
                   .named("notes.tag")
                   .attribute("AXRoleDescription", "text field")
                   .description("Tag")
                   .attribute("AXHelp", "Tags are stored in capitals")
                   .value("GROCERIES")
                   .transform("AXValue", TextTransform::uppercase)
                   .at(370, 522, 160, 26));
    // Only the subrole and the role description set this apart from the ordinary fields; the role
    // is AXTextField for all of them, so a test on the role alone would treat the password as
    // normal text.
    root.child(element("AXTextField")
                   .named("notes.lock")
                   .attribute("AXRoleDescription", "secure text field")
                   .attribute("AXSubrole", "AXSecureTextField")
                   .description("Lock password")
                   .value("correct horse")
                   .at(550, 522, 180, 26));
    // The effect names its target by id, so it can refer to notes.status before that text is
    // added. The Share menu writes to the same element, and the later of the two actions
    // determines what it shows.
    root.child(button("notes.save", "Save", {SetAttributeEffect{"notes.status", "AXValue", std::string("Saved")}})
                   .at(850, 630, 90, 32));
    root.child(text("Edited just now").named("notes.status").at(640, 636, 200, 20));
    app.windows.push_back(std::move(main));

    auto fresh = window("notes.new", 4102, "Untitled", makeRect(160, 120, 600, 400));
    // Part of the description from the start but not open; New Note or cmd+n opens it. Its
    // elements can therefore be named by effects although the window is not showing yet.
    fresh.open = false;
    fresh.element.child(element("AXTextField")
                            .named("notes.new.title")
                            .attribute("AXRoleDescription", "text field")
                            .description("Title")
                            .value("")
                            .at(20, 50, 560, 30))
        .child(button("notes.new.close", "Close", {CloseWindowEffect{}}).at(490, 350, 90, 32));
    app.windows.push_back(std::move(fresh));
    return app;
}

// The one application here that sets `requiresManualAccessibility`, and the one whose window
// stands on the second screen.
ApplicationDescription browser() {
    ApplicationDescription app;
    app.name = "Google Chrome";
    app.bundleId = "com.google.Chrome";
    app.pid = 41002;
    app.requiresManualAccessibility = true;
    app.focusedElement = "browser.address";

    // Spans x 1600 to 2880 and y 60 to 960, wholly inside the second screen, which starts at x
    // 1512. Coordinates taken from this window are wrong if they are treated as relative to a
    // screen.
    auto main = window("browser.main", 4201, "Example Domain - Google Chrome", makeRect(1600, 60, 1280, 900));
    auto& root = main.element;

    const char* tabTitles[] = {"Inbox (3)",      "Calendar",        "Example Domain", "Pull requests", "Build status",
                               "Design doc",     "Weather",         "Maps",           "News",          "Recipes",
                               "Flight search",  "Translate",       "Music",          "Docs"};
    // Must stay the index of the "Example Domain" tab, since the window title, the address and the
    // page content all describe that page.
    const int selected = 2;
    constexpr int tabCount = sizeof tabTitles / sizeof tabTitles[0];
    auto strip = element("AXTabGroup").named("browser.tabs").attribute("AXRoleDescription", "tab bar").at(0, 0, 1280, 40);
    for (int i = 0; i < tabCount; ++i) {
        // Each tab's press sets the value of all 14 tabs, 1 for itself and 0 for the others,
        // because one effect changes one attribute and nothing else clears the old selection.
        // Pressing tab 4 sets browser.tab4 to 1 and browser.tab2 to 0, among the rest. Page,
        // address and window title stay as they are.
        std::vector<Effect> select;
        for (int j = 0; j < tabCount; ++j) {
            select.push_back(SetAttributeEffect{"browser.tab" + std::to_string(j), "AXValue", number(i == j ? 1 : 0)});
        }
        strip.child(element("AXRadioButton")
                        .named("browser.tab" + std::to_string(i))
                        .attribute("AXRoleDescription", "tab")
                        .attribute("AXSubrole", "AXTabButton")
                        .title(tabTitles[i])
                        .value(number(i == selected ? 1 : 0))
                        .action("AXPress", select)
                        .action("AXShowMenu")
                        .at(8 + i * 88, 4, 86, 32));
    }
    // Placed right after the last tab: 8 + 14 * 88 = 1240, so it ends at 1268 within the strip's
    // 1280. A fifteenth tab would push it to 1328, outside the window.
    strip.child(button("browser.newTab", "New Tab").at(8 + tabCount * 88, 6, 28, 28));
    root.child(std::move(strip));
    root.child(element("AXToolbar")
                   .attribute("AXRoleDescription", "toolbar")
                   .at(0, 40, 1280, 44)
                   .child(button("browser.back", "Back").at(8, 48, 28, 28))
                   .child(button("browser.forward", "Forward").attribute("AXEnabled", false).at(40, 48, 28, 28))
                   .child(button("browser.reload", "Reload").at(72, 48, 28, 28))
                   .child(element("AXTextField")
                              .named("browser.address")
                              .attribute("AXRoleDescription", "text field")
                              .description("Address and search bar")
                              .value("example.com")
                              .at(110, 46, 1000, 32)));

    // Starts where the tab strip (40) and toolbar (44) end, and 84 + 816 fills the window's height
    // of 900 exactly.
    auto page = element("AXWebArea")
                    .named("browser.page")
                    .attribute("AXRoleDescription", "HTML content")
                    .title("Example Domain")
                    .attribute("AXURL", url("https://example.com/"))
                    .at(0, 84, 1280, 816);
    page.child(element("AXHeading").attribute("AXRoleDescription", "heading").title("Example Domain").at(240, 140, 800, 40));
    page.child(text("This domain is for use in illustrative examples in documents.").at(240, 200, 800, 20));
    page.child(link("More information...", "https://www.iana.org/domains/example").named("browser.moreInfo").at(240, 240, 160, 20));
    auto related = element("AXList").attribute("AXRoleDescription", "list").at(240, 290, 800, 120);
    const char* related_links[][2] = {{"IANA-managed reserved domains", "https://www.iana.org/domains/reserved"},
                                      {"RFC 2606", "https://www.rfc-editor.org/rfc/rfc2606"},
                                      {"RFC 6761", "https://www.rfc-editor.org/rfc/rfc6761"}};
    int row = 0;
    for (const auto& entry : related_links) {
        // Each link is wrapped in an untitled group, one level deeper than the "More
        // information..." link, and has no id. The groups step by 30 with a height of 28; the
        // third spans 350 to 378, inside the list's end at 410.
        related.child(element("AXGroup").attribute("AXRoleDescription", "group").at(240, 290 + row * 30, 800, 28).child(
            link(entry[0], entry[1]).at(260, 292 + row * 30, 300, 20)));
        ++row;
    }
    page.child(std::move(related));
    // Label and value are separate texts in a group without title or description, so only their
    // neighbourhood tells that they belong together.
    page.child(element("AXGroup").at(240, 440, 300, 40).child(text("Total").at(240, 440, 60, 20)).child(text("3 items").at(300, 440, 80, 20)));
    page.child(element("AXTextField")
                   .named("browser.newsletter")
                   .attribute("AXRoleDescription", "text field")
                   .attribute("AXPlaceholderValue", "you@example.com")
                   .description("Newsletter e-mail")
                   .value("")
                   .at(240, 500, 300, 28));
    // The message is fixed and does not depend on what browser.newsletter holds.
    page.child(button("browser.subscribe", "Subscribe", {SetAttributeEffect{"browser.thanks", "AXValue", std::string("Thanks for subscribing!")}})
                   .at(550, 500, 100, 28));
    // Exists from the start with an empty value, so the Subscribe effect only has to change an
    // attribute, not create an element.
    page.child(text("").named("browser.thanks").at(240, 540, 400, 20));
    root.child(std::move(page));
    app.windows.push_back(std::move(main));
    return app;
}

ApplicationDescription passwordManager() {
    ApplicationDescription app;
    app.name = "Bitwarden";
    app.bundleId = "com.bitwarden.desktop";
    app.pid = 41003;
    auto main = window("vault.main", 4301, "Bitwarden", makeRect(300, 160, 720, 520));
    // Neither field has an id, so they can be told apart only by description, subrole or position.
    // The window lies wholly within the bounds of notes.main: a point such as (500, 300) falls in
    // both, and the stacking order must decide between them.
    main.element.child(element("AXTextField").attribute("AXRoleDescription", "text field").description("Email address").value("me@example.com").at(200, 160, 320, 30))
        .child(element("AXTextField")
                   .attribute("AXSubrole", "AXSecureTextField")
                   .attribute("AXRoleDescription", "secure text field")
                   .description("Master password")
                   .value("do not read me")
                   .at(200, 210, 320, 30))
        .child(button("vault.unlock", "Unlock").at(320, 260, 80, 30));
    app.windows.push_back(std::move(main));
    return app;
}

ApplicationDescription calculator() {
    ApplicationDescription app;
    app.name = "Calculator";
    app.bundleId = "com.apple.calculator";
    app.pid = 41004;
    // The application is hidden although its window is described like any other, so the presence
    // of a window does not mean that it is visible.
    app.hidden = true;
    auto main = window("calculator.main", 4401, "Calculator", makeRect(1100, 300, 232, 320));
    main.element.child(text("0").named("calculator.display").at(10, 40, 212, 50));
    const char* keys[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0"};
    int index = 0;
    for (const char* key : keys) {
        // The array order sets the grid, three keys to a row: "5" has index 4 and lands at (82,
        // 152), while "0" has index 9 and stands alone in the fourth row at (10, 256). A press
        // replaces the display instead of appending to it, so 7 followed by 8 shows 8.
        main.element.child(button("calculator.key" + std::string(key), key,
                                  {SetAttributeEffect{"calculator.display", "AXValue", std::string(key)}})
                               .at(10 + (index % 3) * 72, 100 + (index / 3) * 52, 68, 48));
        ++index;
    }
    app.windows.push_back(std::move(main));
    return app;
}

ApplicationDescription menuHelper() {
    ApplicationDescription app;
    app.name = "Clipboard Helper";
    app.bundleId = "com.example.cliphelper";
    app.pid = 41005;
    app.activationPolicy = ActivationPolicy::accessory;
    // A status item: too small and on the wrong layer to be a real window.
    auto item = window("helper.item", 4501, "", makeRect(1300, 0, 30, 24));
    // The other windows keep the default layer. The item's frame, y 0 to 24, also lies above the
    // first screen's inner rectangle, which begins at y 33.
    item.layer = 25;
    app.windows.push_back(std::move(item));
    return app;
}

// A running process with a pid but no windows and no focused element, so code that walks the
// applications has to cope with an empty window list.
ApplicationDescription backgroundAgent() {
    ApplicationDescription app;
    app.name = "Sync Agent";
    app.bundleId = "com.example.syncagent";
    app.pid = 41006;
    app.activationPolicy = ActivationPolicy::prohibited;
    return app;
}

} // namespace

// Each call builds a fresh, independent value with the same content, so changes made to one result
// do not reach the next.
DesktopDescription demoDesktop() {
    DesktopDescription desktop;
    desktop.name = "demo";
    // The second rectangle of a screen lies inside the first. On the left screen it leaves 33
    // units at the top and 69 at the bottom (982 - 913); on the right one only 25 at the top. The
    // right screen begins at x 1512, exactly where the left one ends.
    desktop.screens = {
        ScreenDescription{makeRect(0, 0, 1512, 982), makeRect(0, 33, 1512, 880), 2.0, 1},
        ScreenDescription{makeRect(1512, 0, 1920, 1080), makeRect(1512, 25, 1920, 1055), 1.0, 2},
    };
    desktop.applications = {notes(), browser(), passwordManager(), calculator(), menuHelper(), backgroundAgent()};
    // Has to match the pid set in notes().
    desktop.frontmostPid = 41001;
    const std::string greeting = "Hello from the demo pasteboard";
    // The bytes are copied from begin to end of the string, 30 in all, without a terminating null;
    // the length of the vector is the length of the text.
    desktop.pasteboard = {PasteboardItem{{PasteboardEntry{pasteboardTypeString,
                                                          std::vector<std::uint8_t>(greeting.begin(), greeting.end())}}}};
    return desktop;
}

} // namespace quillonix::platform::simulated
