#include "QuillonixComputerUseMacOSCore/TreeTextChangesText.h"

#include <charconv>

namespace quillonix::core {

namespace {

std::string lineRange(std::size_t first, std::size_t count) {
    if (count <= 1) return "line " + std::to_string(first);
    return "lines " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::optional<std::size_t> decimal(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

struct BlockHeader {
    std::size_t first = 0;
    std::size_t count = 1;
    std::string_view kind;
};

// "@@ line 13: changed", "@@ lines 23-60: element numbers +3".
std::optional<BlockHeader> blockHeader(std::string_view line) {
    constexpr std::string_view marker = "@@ ";
    if (line.substr(0, marker.size()) != marker) return std::nullopt;
    line.remove_prefix(marker.size());
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view range = line.substr(0, colon);
    BlockHeader header;
    header.kind = line.substr(colon + 2);
    if (range.substr(0, 6) == "lines ") {
        range.remove_prefix(6);
        const std::size_t dash = range.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        const auto first = decimal(range.substr(0, dash));
        const auto last = decimal(range.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        header.first = *first;
        header.count = *last - *first + 1;
    } else if (range.substr(0, 5) == "line ") {
        const auto first = decimal(range.substr(5));
        if (!first) return std::nullopt;
        header.first = *first;
    } else {
        return std::nullopt;
    }
    if (header.first == 0) return std::nullopt;
    return header;
}

} // namespace

std::string TreeTextChangesText::render(const std::vector<TreeTextChange>& changes) {
    std::string text;
    for (const TreeTextChange& change : changes) {
        if (!text.empty()) text += '\n';
        const std::size_t first = change.line + 1;
        if (change.isRenumbering()) {
            text += "@@ " + lineRange(first, change.renumberedCount) + ": element numbers " +
                    (change.renumberedBy > 0 ? "+" : "") + std::to_string(change.renumberedBy);
            continue;
        }
        const char* kind = change.removed.empty() ? "added" : change.added.empty() ? "removed" : "changed";
        text += "@@ " + lineRange(first, change.removed.size()) + ": " + kind;
        for (const std::string& line : change.removed) text += "\n-" + line;
        for (const std::string& line : change.added) text += "\n+" + line;
    }
    return text;
}

std::optional<std::vector<TreeTextChange>> TreeTextChangesText::parse(std::string_view text) {
    std::vector<TreeTextChange> changes;
    if (text.empty()) return changes;
    std::optional<BlockHeader> open;
    for (std::string_view line : TreeTextChanges::lines(text)) {
        if (const std::optional<BlockHeader> header = blockHeader(line)) {
            TreeTextChange change;
            change.line = header->first - 1;
            constexpr std::string_view numbers = "element numbers ";
            if (header->kind.substr(0, numbers.size()) == numbers) {
                std::string_view delta = header->kind.substr(numbers.size());
                if (!delta.empty() && delta.front() == '+') delta.remove_prefix(1);
                std::int64_t by = 0;
                const auto [end, error] = std::from_chars(delta.data(), delta.data() + delta.size(), by);
                if (error != std::errc{} || end != delta.data() + delta.size() || by == 0) return std::nullopt;
                change.renumberedCount = header->count;
                change.renumberedBy = by;
            } else if (header->kind != "changed" && header->kind != "added" && header->kind != "removed") {
                return std::nullopt;
            }
            changes.push_back(std::move(change));
            open = header;
            continue;
        }
        if (!open || changes.back().isRenumbering() || line.empty()) return std::nullopt;
        if (line.front() == '-') {
            if (!changes.back().added.empty()) return std::nullopt;
            changes.back().removed.emplace_back(line.substr(1));
        } else if (line.front() == '+') {
            changes.back().added.emplace_back(line.substr(1));
        } else {
            return std::nullopt;
        }
    }
    return changes;
}

} // namespace quillonix::core
