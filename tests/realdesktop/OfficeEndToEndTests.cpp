// The agent with LibreOffice Writer and Calc (the GTK 3 plug-in) on a real
// desktop, as a person works with them: a letter typed, made bold from the
// toolbar and saved by the toolbar's button, read back from the saved file;
// then a spreadsheet opened while the session runs, which must neither freeze
// nor grow LibreOffice however often it is observed, its typed cells and a
// formula's result read from its own cells. One start of LibreOffice for all
// of it, since each costs seconds.
#include "RealDesktopSupport.h"

#include "BuildPaths.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

const std::string sourceDirectory = QUILLONIX_SOURCE_DIR;

// The smallest OpenDocument text: a heading and an empty paragraph.
void writeEmptyDocument(const std::string& path, const std::string& scratch) {
    const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as odt:
    odt.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    odt.writestr("META-INF/manifest.xml", '<?xml version="1.0" encoding="UTF-8"?>'
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        '</manifest:manifest>', zipfile.ZIP_DEFLATED)
    odt.writestr("content.xml", '<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
        '<office:body><office:text><text:h text:outline-level="1">Summary</text:h><text:p/></office:text></office:body>'
        '</office:document-content>',
        zipfile.ZIP_DEFLATED)
)";
    ChildProcess writer("/usr/bin/python3", {"-c", script, path}, scratch);
    ASSERT_EQ(writer.waitForExit(30s), 0) << writer.standardError();
}

// What the saved document says, as unzip reads it from the file.
std::string savedContent(const std::string& path, const std::string& scratch) {
    ChildProcess unzip("/usr/bin/unzip", {"-p", path, "content.xml"}, scratch);
    return unzip.waitForExit(30s) == 0 ? unzip.standardOutput() : std::string();
}

// The resident memory of a process, in kB, as the kernel counts it.
long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::vector<std::string> linesMatching(const std::string& tree, const std::string& pattern) {
    const std::regex wanted(pattern);
    std::vector<std::string> found;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, wanted)) found.push_back(line);
    }
    return found;
}

std::size_t indentOf(const std::string& line) { return line.find_first_not_of('\t'); }

class Office : public AgentOnDesktop {
protected:
    void SetUp() override {
        profile = "file://" + directory.path() + "/profile";
        document = directory.path() + "/letter.odt";
        writeEmptyDocument(document, directory.path());
        startDesktop({"env SAL_USE_VCLPLUGIN=gtk3 soffice -env:UserInstallation=" + profile +
                          " --norestore --nologo --writer " + document},
                     {"org.libreoffice"});
    }

    // The application's window whose title has `word`, once it is there.
    std::optional<long long> windowWith(const std::string& word) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            const json listed = ask("listWindows", {{"app", "org.libreoffice"}});
            for (const json& window : listed["result"]["windows"]) {
                if (window["title"].get<std::string>().find(word) != std::string::npos) {
                    return window["id"].get<long long>();
                }
            }
            std::this_thread::sleep_for(300ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    json in(long long window, json params = json::object()) {
        params["app"] = "org.libreoffice";
        params["windowId"] = window;
        return params;
    }

    std::string treeOf(long long window) {
        const json text = result("getAppState", in(window))["snapshot"]["treeText"];
        return text.is_string() ? text.get<std::string>() : std::string();
    }

    // Polls the window's tree until every pattern shows, since LibreOffice
    // answers in its own time (and builds its window in parts as it starts:
    // on a slow machine its window is on screen before its accessible one,
    // which the agent then rightly answers "window_not_found" for).
    std::string awaitTree(long long window, const std::vector<std::string>& patterns) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            const json reply = ask("getAppState", in(window));
            const json tree = reply.value("ok", false) ? reply["result"]["snapshot"]["treeText"] : json();
            text = tree.is_string() ? tree.get<std::string>() : std::string();
            if (std::all_of(patterns.begin(), patterns.end(),
                            [&](const std::string& pattern) { return elementIndex(text, pattern).has_value(); })) {
                break;
            }
            std::this_thread::sleep_for(300ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return text;
    }
    std::string awaitTree(long long window, const std::string& pattern) {
        return awaitTree(window, std::vector<std::string>{pattern});
    }

    std::string profile;
    std::string document;
};

TEST_F(Office, WriterAndCalcAreReadAndWorkedByElement) {
    const std::optional<long long> writer = windowWith("letter.odt");
    ASSERT_TRUE(writer) << ask("listWindows", {{"app", "org.libreoffice"}}).dump();

    // The window reads once, with its document, toolbars and menus.
    std::string letter = awaitTree(*writer, {"^menu File$", "^toggle button Bold", "^heading level 1"});
    EXPECT_EQ(linesMatching(letter, "^\\t*\\d+ menu bar").size(), 1u) << letter;
    EXPECT_TRUE(linesMatching(letter, "^\\t*\\d+ text$").empty()) << letter;
    for (const char* pattern : {"^menu File$", "^button Save", "^toggle button Bold", "^container letter - LibreOffice Document$"}) {
        EXPECT_TRUE(elementIndex(letter, pattern)) << pattern << " not in\n" << letter;
    }

    // The document's heading, and typed text in its paragraph.
    EXPECT_TRUE(elementIndex(letter, "^heading level 1, Value: Summary$")) << letter;
    result("hotkey", in(*writer, {{"key", "cmd+end"}, {"restoreWindow", true}}));
    result("typeText", in(*writer, {{"text", "Quarterly report"}, {"restoreWindow", true}}));
    letter = awaitTree(*writer, "Quarterly report");
    ASSERT_TRUE(elementIndex(letter, "Quarterly report"))
        << letter << [&] {
               std::string objects;
               for (const json& object : desktop->accessibleObjects(result("listApps", json::object())["apps"][0]["pid"].get<int>(), "paragraph")) objects += object.dump() + "\n";
               return objects;
           }();

    // Everything selected from the menu and made bold from the toolbar, by
    // element. The menus are GTK's own, whose items are pressed with the
    // pointer (one that opens a dialog would keep an accessible press open
    // until the dialog closed); the toolbar button through accessibility.
    result("click", in(*writer, {{"elementIndex", index(letter, "^menu Edit$")}}));
    const std::string edit = awaitTree(*writer, "^menu item Select All");
    const json all = result("click", in(*writer, {{"elementIndex", index(edit, "^menu item Select All")}}));
    EXPECT_EQ(all["action"]["path"], "synthetic") << all.dump();
    EXPECT_TRUE(elementIndex(awaitTree(*writer, "^text \\(selected\\) Quarterly report"),
                             "^text \\(selected\\) Quarterly report"));
    const json bold = result("click", in(*writer, {{"elementIndex", index(treeOf(*writer), "^toggle button Bold")}}));
    EXPECT_EQ(bold["action"]["path"], "accessibility") << bold.dump();
    letter = awaitTree(*writer, "^toggle button Bold, Value: 1");
    EXPECT_TRUE(elementIndex(letter, "^toggle button Bold, Value: 1")) << letter;

    // A menu opened by element lists its submenus under it, their items
    // below them in turn.
    const int file = index(letter, "^menu File$");
    result("click", in(*writer, {{"elementIndex", file}}));
    const std::string menu = awaitTree(*writer, "^menu item Save As");
    const std::vector<std::string> fileLines = linesMatching(menu, "\\d+ menu (\\(selected\\) )?File$");
    const std::vector<std::string> recent = linesMatching(menu, "\\d+ menu (\\(selected\\) )?Recent Documents$");
    ASSERT_EQ(fileLines.size(), 1u) << menu;
    ASSERT_EQ(recent.size(), 1u) << menu;
    EXPECT_GT(indentOf(recent.front()), indentOf(fileLines.front())) << menu;
    result("pressKey", in(*writer, {{"key", "Escape"}, {"restoreWindow", true}}));

    // Saved by the toolbar's button: the file holds the text, made bold.
    const json saved = result("click", in(*writer, {{"elementIndex", index(treeOf(*writer), "^button Save")}}));
    EXPECT_EQ(saved["action"]["path"], "accessibility") << saved.dump();
    std::string content;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((content = savedContent(document, directory.path())).find("Quarterly report") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_NE(content.find("Quarterly report"), std::string::npos) << content;
    EXPECT_NE(content.find("fo:font-weight=\"bold\""), std::string::npos) << content;

    // A spreadsheet opened during the session: its sheet says it has 2^31
    // cells, and only those on screen may be read.
    std::vector<std::string> environment = desktop->environment();
    environment.push_back("SAL_USE_VCLPLUGIN=gtk3");
    environment.push_back("HOME=" + directory.path());
    environment.push_back("PATH=/usr/bin:/bin");
    ChildProcess calcStarter("/usr/bin/soffice",
                             {"-env:UserInstallation=" + profile, "--norestore", "--nologo", "--calc"},
                             directory.path(), environment);
    const std::optional<long long> calc = windowWith("LibreOffice Calc");
    ASSERT_TRUE(calc) << ask("listWindows", {{"app", "org.libreoffice"}}).dump();
    const int pid = result("listApps", json::object())["apps"][0]["pid"].get<int>();
    const long before = residentKilobytes(pid);
    std::string sheet = awaitTree(*calc, "^cell .*A1$");
    ASSERT_TRUE(elementIndex(sheet, "^table Sheet Sheet1")) << sheet;
    for (int observation = 0; observation < 5; ++observation) {
        const auto start = std::chrono::steady_clock::now();
        sheet = treeOf(*calc);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    const long after = residentKilobytes(pid);
    // The first observation makes the screen's cells once, a few MB; an
    // unbounded read grew it by 20 to 35 MB every second.
    EXPECT_LT(after - before, 40 * 1024) << before << " kB before, " << after << " kB after";
    const long settled = residentKilobytes(pid);
    for (int observation = 0; observation < 5; ++observation) treeOf(*calc);
    EXPECT_LT(residentKilobytes(pid) - settled, 8 * 1024) << "observing the same cells again grew LibreOffice";

    // Cells typed into, and a formula's result, in the sheet's cells.
    result("click", in(*calc, {{"elementIndex", index(sheet, "^cell .*A1$")}}));
    for (const char* entry : {"5", "7", "=A1+A2"}) {
        result("typeText", in(*calc, {{"text", entry}, {"restoreWindow", true}}));
        result("pressKey", in(*calc, {{"key", "Return"}, {"restoreWindow", true}}));
    }
    sheet = awaitTree(*calc, "^cell .*A3, Value: 12$");
    for (const char* pattern : {"^cell .*A1, Value: 5$", "^cell .*A2, Value: 7$", "^cell .*A3, Value: 12$"}) {
        EXPECT_TRUE(elementIndex(sheet, pattern)) << pattern << " not in\n" << sheet;
    }
    // Read from Calc itself, past the agent: the formula's cell by its position.
    ChildProcess reader("/usr/bin/python3", {sourceDirectory + "/tests/realdesktop/read_cell.py", std::to_string(pid), "2", "0"},
                        directory.path(), desktop->environment());
    ASSERT_EQ(reader.waitForExit(30s), 0) << reader.standardError();
    EXPECT_EQ(reader.standardOutput(), "12\n");
}

} // namespace
