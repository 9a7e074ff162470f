#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// Finding elements in a rendered tree without reading all of it: the element
// lines (a run of tabs for the depth, the element's number, a blank, then its
// role, states and name) that match, each with the lines of the elements it
// sits in, so a model sees where a match is and can act on its number.
struct TreeLineSearch {
    struct Query {
        // Matches a line whose text after the number contains it, ignoring
        // letter case.
        std::optional<std::string> text;
        // Matches a line whose text after the number begins with this role
        // as whole words ("button" matches "button Save" and "button (disabled)
        // Save", not "buttons" nor "radio button").
        std::optional<std::string> role;
    };

    struct Match {
        int elementIndex = 0;
        std::string line;                    // as rendered, tabs included
        std::vector<std::string> ancestors;  // outermost first, as rendered
        bool operator==(const Match&) const = default;
    };

    struct Result {
        std::vector<Match> matches;  // in tree order, at most the limit
        std::size_t totalMatches = 0;
        // The matched lines and their ancestors, each line once, in tree
        // order: a small tree of its own.
        std::string excerpt;
    };

    // Both parts of the query must hold where both are given; a query with
    // neither (or only empty parts) matches nothing. Lines that are not
    // element lines (the header, the focused-element sentence, a value's
    // continuation lines) never match and are never ancestors.
    static Result search(std::string_view treeText, const Query& query, std::size_t limit);
};

} // namespace quillonix::core
