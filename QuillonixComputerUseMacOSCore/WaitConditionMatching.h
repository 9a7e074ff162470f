#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// What "wait" looks for in an observation, as pure rules over its texts.
// Every comparison ignores letter case (the full Unicode mapping).
struct WaitConditionMatching {
    // A pattern with "*" (any run of characters, also none) and "?" (any one
    // code point) matched against the whole text. Only the last "*" is ever
    // retried, so a hostile pattern costs at most pattern times text steps.
    static bool globMatches(std::string_view pattern, std::string_view text);

    // Whether the text occurs in the tree text's window title line or in
    // one of its element lines (not in the lines the observation adds
    // around them, such as "The focused UI element is").
    static bool treeContainsText(std::string_view treeText, std::string_view text);

    // What identifies an element for a condition.
    struct ElementFacts {
        std::string role;             // the platform's role, e.g. "AXCheckBox"
        std::string roleDescription;  // as its line shows it, e.g. "check box"
        std::vector<std::string> names;  // title, label, link text
    };
    // `role` (when not empty) is the role as the line shows it or the
    // platform's, with or without its "AX" ("check box", "AXCheckBox",
    // "checkbox"); `name` (when not empty) is a pattern one of the names
    // matches whole.
    static bool elementMatches(const ElementFacts& element, std::string_view role, std::string_view name);
};

} // namespace quillonix::core
