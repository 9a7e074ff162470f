/*
 * Checks that the differences between two tree texts are enough to rebuild the second from the
 * first, both as structured changes and after a trip through their text form. Builders assemble
 * small trees line by line, and a shared round-trip helper runs compute, apply, render and parse
 * in that order on each pair. Fixed tables pin the exact rendered wording, the rule for which
 * leading numbers count, and the change lists and texts that must be refused. Larger generated
 * trees test when changes are worth sending and when computing them is given up, and a seeded
 * random run covers combinations that the tables do not.
 */
#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "QuillonixComputerUseMacOSCore/TreeTextChangesText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillonix::core {
namespace {

// The line feed goes between lines and not after the last, so an empty vector gives an empty text
// and the final line stays unterminated. The case that adds a trailing line feed depends on this.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// A tree text as the observation writes it: header, numbered lines, the
// focused line.
std::string treeText(const std::vector<std::string>& elementLines, const std::string& focused = "5 text field") {
    std::vector<std::string> lines = {"App=org.example.Demo (pid 42)", "Window: \"Demo\", App: Demo.", ""};
    lines.insert(lines.end(), elementLines.begin(), elementLines.end());
    lines.push_back("");
    lines.push_back("The focused UI element is " + focused + ".");
    return joinedLines(lines);
}

// Both forms of the changes, structured and as text, rebuild the new text.
void expectRoundTrip(const std::string& before, const std::string& after) {
    // Having no value means the changes were not computed, which none of the pairs passed here may
    // cause.
    const auto changes = TreeTextChanges::between(before, after);
    ASSERT_TRUE(changes.has_value());
    EXPECT_EQ(TreeTextChanges::apply(before, *changes), after);
    const auto parsed = TreeTextChangesText::parse(TreeTextChangesText::render(*changes));
    ASSERT_TRUE(parsed.has_value()) << TreeTextChangesText::render(*changes);
    // Equality is checked on the structured changes, so a rendering that parses into another list
    // fails even if that list would rebuild the same text.
    EXPECT_EQ(*parsed, *changes);
}

TEST(TreeTextChanges, ChangesRebuildTheNewTreeAndSayWhatChangedWhere) {
    const std::string base = treeText({"0 standard window Demo", "\t1 button Save", "\t2 check box Pinned, Value: 0",
                                       "\t3 text Edited just now", "\t4 button Close", "\t5 text field"});
    const struct {
        const char* name;
        std::string after;
        std::string expectedText;
    } cases[] = {
        {"identical", base, ""},
        {"one line changed",
         treeText({"0 standard window Demo", "\t1 button Save", "\t2 check box Pinned, Value: 1",
                   "\t3 text Edited just now", "\t4 button Close", "\t5 text field"}),
         "@@ line 6: changed\n-\t2 check box Pinned, Value: 0\n+\t2 check box Pinned, Value: 1"},
        // A popup listed after its opener shifts every later number: one
        // renumbering instead of every later line again.
        {"element inserted, later numbers shifted",
         treeText({"0 standard window Demo", "\t1 button Save", "\t\t2 menu item Copy", "\t3 check box Pinned, Value: 0",
                   "\t4 text Edited just now", "\t5 button Close", "\t6 text field"},
                  "6 text field"),
         "@@ line 6: added\n+\t\t2 menu item Copy\n@@ lines 6-9: element numbers +1\n@@ line 11: changed\n"
         "-The focused UI element is 5 text field.\n+The focused UI element is 6 text field."},
        {"element removed",
         treeText({"0 standard window Demo", "\t1 button Save", "\t2 text Edited just now", "\t3 button Close",
                   "\t4 text field"},
                  "4 text field"),
         "@@ line 6: removed\n-\t2 check box Pinned, Value: 0\n@@ lines 7-9: element numbers -1\n@@ line 11: changed\n"
         "-The focused UI element is 5 text field.\n+The focused UI element is 4 text field."},
        {"title changed", [&] {
             std::string text = base;
             text.replace(text.find("\"Demo\""), 6, "\"Demo – edited\"");
             return text;
         }(),
         "@@ line 2: changed\n-Window: \"Demo\", App: Demo.\n+Window: \"Demo – edited\", App: Demo."},
        {"everything replaced", "totally\nother", ""},
        {"to empty", "", ""},
        {"trailing line feed added", base + "\n", "@@ line 12: added\n+"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        expectRoundTrip(base, testCase.after);
        const auto changes = TreeTextChanges::between(base, testCase.after);
        // An empty expectation means "no particular text", except for the identical pair, where
        // the rendering really must be empty. The full replacement and the emptied tree are
        // checked by round trip alone.
        if (!testCase.expectedText.empty() || testCase.after == base) {
            EXPECT_EQ(TreeTextChangesText::render(*changes), testCase.expectedText);
        }
    }
    expectRoundTrip("", base);
    // Line feeds separate lines, so this goes from three empty lines to two: identical lines must
    // still be counted correctly.
    expectRoundTrip("\n\n", "\n");
}

TEST(TreeTextChanges, OnlyCanonicalLeadingNumbersAreElementNumbers) {
    // A number counts when it follows nothing but tabs, has no leading zero unless it is 0 itself,
    // and is followed by a space. Thirteen digits are refused although they would fit in 64 bits,
    // so the length is bounded too.
    const struct {
        const char* line;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"\t\t12 button Save", 12}, {"0 standard window", 0}, {"\t012 button", std::nullopt},
        {"\t12button", std::nullopt}, {"\t12", std::nullopt}, {"\t... 13 inactive browser tabs omitted", std::nullopt},
        {"1234567890123 huge", std::nullopt}, {"", std::nullopt}, {" 3 space first", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        const auto number = TreeTextChanges::elementNumber(testCase.line);
        EXPECT_EQ(number ? std::optional<std::int64_t>(number->value) : std::nullopt, testCase.number);
    }
}

TEST(TreeTextChanges, ChangesThatDoNotFitTheTreeAreRefusedNotApplied) {
    // Positions in the changes count from 0, unlike the rendered text: "a" is 0, "\t1 b" is 1 and
    // "\t2 c" is 2.
    const std::string base = "a\n\t1 b\n\t2 c";
    const struct {
        const char* name;
        // The values of a change are, in order, its position, the lines removed, the lines added,
        // how many lines are renumbered and by how much. A renumbering carries no lines of its
        // own, and changes must come in rising order without overlap.
        std::vector<TreeTextChange> changes;
    } cases[] = {
        {"removed line differs", {{1, {"\t1 x"}, {"y"}}}},
        {"past the end", {{4, {}, {"y"}}}},
        {"removes past the end", {{2, {"\t2 c", "more"}, {}}}},
        {"out of order", {{2, {}, {"y"}}, {1, {}, {"z"}}}},
        {"overlapping", {{1, {"\t1 b", "\t2 c"}, {}}, {2, {}, {"z"}}}},
        {"renumbering past the end", {{1, {}, {}, 5, 1}}},
        {"renumbering below zero", {{1, {}, {}, 1, -2}}},
        {"renumbering far out", {{1, {}, {}, 1, INT64_MAX}}},
        {"renumbering with lines", {{1, {"\t1 b"}, {}, 1, 1}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(TreeTextChanges::apply(base, testCase.changes), std::nullopt);
    }
    // The valid counterpart of the refused renumberings: two lines from position 1 are raised by
    // 3, so 1 becomes 4 and 2 becomes 5.
    EXPECT_EQ(TreeTextChanges::apply(base, {{1, {}, {}, 2, 3}}), "a\n\t4 b\n\t5 c");
    // Each text breaks one rule of the form: lines count from 1, a range must not run backwards, a
    // body line needs a header, the kind must be known, a shift of 0 is refused, "added" needs a
    // line, and removed lines come before added ones.
    for (const char* bad : {"@@ line 0: added\n+x", "@@ lines 3-2: removed", "-x", "@@ line 1: moved",
                            "@@ line 1: element numbers +0", "@@ line 1: added\n", "@@ line 1: changed\n+a\n-b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(TreeTextChangesText::parse(bad), std::nullopt);
    }
}

// The number is written at both ends, so 50 with "button Number " gives "\t50 button Number 50".
// The trailing copy makes each label different, which keeps lines from matching by their label
// alone.
std::string numberedLine(int number, const std::string& label) {
    std::string line = "\t";
    line += std::to_string(number);
    line += ' ';
    line += label;
    line += std::to_string(number);
    return line;
}

TEST(TreeTextChanges, AChangeToMostOfTheTreeIsNotWorthSendingAndAHugeOneIsNotComputed) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back(numberedLine(i, "button Number "));
    const std::string before = treeText(lines);
    std::vector<std::string> oneChanged = lines;
    // The element keeps its number 50, so just one of the hundred element lines differs.
    oneChanged[50] = "\t50 button Renamed";
    EXPECT_TRUE(TreeTextChanges::worthSending(*TreeTextChanges::between(before, treeText(oneChanged)), treeText(oneChanged)));
    std::vector<std::string> allRenamed;
    for (int i = 0; i < 100; ++i) allRenamed.push_back(numberedLine(i, "link Other "));
    // The numbers stay the same and all labels differ, so no renumbering can shorten the changes.
    const auto most = TreeTextChanges::between(before, treeText(allRenamed));
    ASSERT_TRUE(most.has_value());
    EXPECT_FALSE(TreeTextChanges::worthSending(*most, treeText(allRenamed)));
    // The same pair was computed above without the third argument; a limit of 50 is too low for a
    // hundred differing lines, and the result is no value rather than partial changes.
    EXPECT_EQ(TreeTextChanges::between(before, treeText(allRenamed), 50), std::nullopt);
}

// Random trees edited at random (lines changed, inserted with the numbers
// after them shifted, removed, moved, the focused line and title changed):
// the changes always rebuild the new tree, in both forms.
TEST(TreeTextChanges, RandomEditsAlwaysRoundTrip) {
    // The fixed seed makes the engine produce the same sequence on each run, so a failing round
    // can be reproduced.
    std::mt19937 random(20270103);
    const std::vector<std::string> roles = {"button", "text", "check box", "link", "menu item", "", "tab"};
    const auto randomLine = [&](int depth) {
        std::string line(static_cast<std::size_t>(depth), '\t');
        // About one line in five carries no mark and so gets no element number, which puts gaps
        // between the numbered lines that a renumbering has to cope with.
        const int kind = static_cast<int>(random() % 10);
        if (kind == 0) return line + "... 3 inactive browser tabs omitted";
        if (kind == 1) return line + "text without number " + std::to_string(random() % 5);
        return line + "#" + roles[random() % roles.size()] + " Name " + std::to_string(random() % 7);
    };
    // '#' stands for the element number, filled in in line order.
    const auto numbered = [](std::vector<std::string> lines) {
        int next = 0;
        for (std::string& line : lines) {
            const std::size_t mark = line.find('#');
            // The mark counts only when nothing but tabs comes before it, so a '#' further along
            // in a label would be left alone.
            if (mark != std::string::npos && line.find_first_not_of('\t') == mark) {
                line.replace(mark, 1, std::to_string(next++) + " ");
            }
        }
        return lines;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> skeleton;
        const int size = static_cast<int>(random() % 60);
        for (int i = 0; i < size; ++i) skeleton.push_back(randomLine(static_cast<int>(random() % 4)));
        const std::string before = treeText(numbered(skeleton));
        // Edits work on the unnumbered skeleton and numbering is done again afterwards. Inserting
        // a marked line at the top therefore raises every later element number by one, as in a
        // real tree.
        std::vector<std::string> edited = skeleton;
        const int edits = static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which is valid for inserting at the end. The other
            // edits check their bounds and do nothing there, and a swap also needs a line after
            // it.
            const std::size_t at = edited.empty() ? 0 : random() % (edited.size() + 1);
            switch (random() % 4) {
            case 0: edited.insert(edited.begin() + static_cast<long>(at), randomLine(1)); break;
            case 1: if (at < edited.size()) edited.erase(edited.begin() + static_cast<long>(at)); break;
            case 2: if (at < edited.size()) edited[at] = randomLine(2); break;
            case 3: if (at + 1 < edited.size()) std::swap(edited[at], edited[at + 1]); break;
            }
        }
        // The old text keeps the default focused line, so the two texts differ in every round,
        // even one with no edits.
        const std::string after = treeText(numbered(edited), "widget " + std::to_string(random() % 3));
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + before + "\n---\n" + after);
        expectRoundTrip(before, after);
        expectRoundTrip(after, before);
        // Raw text that is no tree at all works the same.
        std::string noise;
        // The literal has seven characters before its terminator, matching the modulus. Its line
        // feed, tab and digit let the noise form lines that look like numbered elements.
        for (int i = static_cast<int>(random() % 40); i > 0; --i) noise += "ab\n\t1 x"[random() % 7];
        expectRoundTrip(before, noise);
    }
}

} // namespace
} // namespace quillonix::core
