#pragma once

#include <string>
#include <string_view>

namespace quillonix::core {

// Text operations whose Unicode behaviour matters to the agent: names, queries
// and keys are compared the way a person reads them, not byte by byte.
struct UnicodeText {
    // Removes Unicode white space and line breaks from both ends.
    static std::string trimmed(std::string_view text);
    // The full Unicode lower-case mapping (root locale), so "İ" and "ẞ" map as they should.
    static std::string lowercased(std::string_view text);
    // Equality under full case folding, without locale tailoring.
    static bool caseInsensitiveEquals(std::string_view a, std::string_view b);
    // A locale-aware, case-insensitive ordering: negative, zero or positive.
    static int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
};

} // namespace quillonix::core
