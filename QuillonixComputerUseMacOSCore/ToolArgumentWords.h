#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// The words a client of the tools reads in answers: argument and tool names
// as the tools spell them, not as a command line does.
struct ToolArgumentWords {
    // The known name an unknown one most likely meant: the same ignoring
    // letter case, "_" and "-" ("element_index" for "elementIndex"), else
    // the closest by edit distance, within a third of its length (at least
    // two edits). Nothing when none is that close.
    static std::optional<std::string> nearestName(std::string_view unknown, const std::vector<std::string>& known);

    // A message with command-line words in the tools' words: an option
    // "--restore-window" becomes the argument "restoreWindow", and a command
    // such as "set-value" the tool "set_value" when that is one of `tools`.
    static std::string inToolWords(std::string_view message, const std::vector<std::string>& tools);
};

} // namespace quillonix::core
