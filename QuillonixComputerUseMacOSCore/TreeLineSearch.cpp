#include "QuillonixComputerUseMacOSCore/TreeLineSearch.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <charconv>
#include <set>

namespace quillonix::core {
namespace {

struct ElementLine {
    std::size_t depth = 0;
    int index = 0;
    std::string_view body;  // after the number and its blank
};

std::optional<ElementLine> elementLine(std::string_view line) {
    ElementLine element;
    while (element.depth < line.size() && line[element.depth] == '\t') ++element.depth;
    const std::string_view rest = line.substr(element.depth);
    const char* begin = rest.data();
    const char* end = rest.data() + rest.size();
    const auto [after, error] = std::from_chars(begin, end, element.index);
    if (error != std::errc() || after == begin || after == end || *after != ' ' || element.index < 0) {
        return std::nullopt;
    }
    element.body = rest.substr(static_cast<std::size_t>(after - begin) + 1);
    return element;
}

bool beginsWithRole(std::string_view lowercasedBody, std::string_view lowercasedRole) {
    if (lowercasedRole.empty() || lowercasedBody.substr(0, lowercasedRole.size()) != lowercasedRole) return false;
    return lowercasedBody.size() == lowercasedRole.size() || lowercasedBody[lowercasedRole.size()] == ' ' ||
           lowercasedBody[lowercasedRole.size()] == ',';
}

} // namespace

TreeLineSearch::Result TreeLineSearch::search(std::string_view treeText, const Query& query, std::size_t limit) {
    const std::string text = query.text ? UnicodeText::lowercased(*query.text) : std::string();
    const std::string role = query.role ? UnicodeText::lowercased(UnicodeText::trimmed(*query.role)) : std::string();
    Result result;
    if (text.empty() && role.empty()) return result;

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= treeText.size();) {
        const std::size_t end = treeText.find('\n', start);
        lines.push_back(treeText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    // The element lines enclosing the current one, by depth.
    std::vector<std::size_t> open;
    std::set<std::size_t> shown;
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::optional<ElementLine> element = elementLine(lines[number]);
        if (!element) continue;
        while (!open.empty() && elementLine(lines[open.back()])->depth >= element->depth) open.pop_back();
        const std::string body = UnicodeText::lowercased(element->body);
        const bool matches = (text.empty() || body.find(text) != std::string::npos) &&
                             (role.empty() || beginsWithRole(body, role));
        if (matches) {
            ++result.totalMatches;
            if (result.matches.size() < limit) {
                Match match{element->index, std::string(lines[number]), {}};
                for (const std::size_t ancestor : open) {
                    match.ancestors.emplace_back(lines[ancestor]);
                    shown.insert(ancestor);
                }
                shown.insert(number);
                result.matches.push_back(std::move(match));
            }
        }
        open.push_back(number);
    }
    for (const std::size_t number : shown) {
        result.excerpt.append(lines[number]);
        result.excerpt.push_back('\n');
    }
    if (!result.excerpt.empty()) result.excerpt.pop_back();
    return result;
}

} // namespace quillonix::core
