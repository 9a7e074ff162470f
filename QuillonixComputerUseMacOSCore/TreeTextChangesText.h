#pragma once

#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// The changes as text a model reads at a glance and a program applies
// exactly. One block per change, in order; positions are 1-based lines of
// the earlier tree:
//
//   @@ line 13: changed          the lines marked "-" (starting at line 13)
//   -	12 check box Pinned        become the lines marked "+"
//   +	12 check box (checked) Pinned
//   @@ line 20: added            "+" lines inserted before line 20
//   @@ lines 21-22: removed      "-" lines that went away
//   @@ lines 23-60: element numbers +3
//
// After the marker comes the tree line exactly as it is, tabs included.
struct TreeTextChangesText {
    static std::string render(const std::vector<TreeTextChange>& changes);
    // The changes a rendered text describes; none when it is not one.
    static std::optional<std::vector<TreeTextChange>> parse(std::string_view text);
};

} // namespace quillonix::core
