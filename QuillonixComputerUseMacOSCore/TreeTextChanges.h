#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// One step from an earlier tree text to a later one, addressed by line
// positions of the earlier text (0-based; lines are what lies between line
// feeds). Either an edit: the lines from `line` on that `removed` lists are
// replaced by `added` (only removed: lines went away; only added: lines
// inserted before `line`); or a renumbering: the `renumberedCount` lines from
// `line` on stay as they were, except that every one that starts (after its
// tabs) with an element number has that number raised by `renumberedBy`.
// Element numbers run in line order, so an element that appears or goes away
// shifts the numbers of every line after it: a renumbering says that in one
// step instead of repeating each of those lines.
struct TreeTextChange {
    std::size_t line = 0;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::size_t renumberedCount = 0;
    std::int64_t renumberedBy = 0;

    bool isRenumbering() const { return renumberedCount > 0; }
    bool operator==(const TreeTextChange&) const = default;
};

// The diff of two tree texts and its application, both pure.
struct TreeTextChanges {
    // Beyond this many lines added plus removed the change is most of any
    // tree worth diffing, and finding the shortest edit would cost more
    // than sending the tree.
    static constexpr std::size_t maximumEditedLines = 1000;

    // The changes that turn `before` into `after`, in line order; none when
    // more than `maximumEditedLines` lines would be added or removed.
    // Identical texts give an empty list.
    static std::optional<std::vector<TreeTextChange>> between(std::string_view before, std::string_view after,
                                                              std::size_t maximumEdits = maximumEditedLines);

    // `before` with `changes` applied; none when they do not fit it (a
    // position past its end, steps out of order or overlapping, a removed
    // line that is not the line there): a client's copy that went astray is
    // never patched into a wrong tree.
    static std::optional<std::string> apply(std::string_view before, const std::vector<TreeTextChange>& changes);

    // Roughly how many characters the changes take to send: the lines they
    // carry plus a little per step.
    static std::size_t weight(const std::vector<TreeTextChange>& changes);

    // Whether sending the changes is worth it: they weigh less than the new
    // tree, and they add fewer lines than half of it (a change to most of
    // the tree is read more easily as the tree).
    static bool worthSending(const std::vector<TreeTextChange>& changes, std::string_view after);

    // The text split at every line feed: n line feeds give n + 1 lines.
    static std::vector<std::string_view> lines(std::string_view text);

    // A line's element number: after its leading tabs, a decimal number
    // without leading zeros followed by a space. Its position and length
    // come back so that it can be replaced.
    struct ElementNumber {
        std::int64_t value;
        std::size_t offset;
        std::size_t length;
    };
    static std::optional<ElementNumber> elementNumber(std::string_view line);
};

} // namespace quillonix::core
