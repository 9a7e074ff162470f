#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillonix::core {

// Everything one accessibility element contributes to its snapshot line, read
// from the platform beforehand so the line rules never touch it.
struct SnapshotRenderNode {
    std::string role;
    std::optional<std::string> roleDescription;
    std::optional<std::string> title;
    std::optional<std::string> label;
    std::optional<std::string> linkText;
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    std::optional<std::string> url;
    // "selected", "expanded", "disabled", "settable", in that order.
    std::vector<std::string> traits;
    std::vector<std::string> rawActions;
    int childCount = 0;
    std::optional<std::string> summary;
    std::optional<std::string> rowSummary;
    // 0 for a web area itself, the distance below the outermost web area for
    // elements inside web content, absent elsewhere.
    std::optional<int> webAreaDepth;

    bool operator==(const SnapshotRenderNode&) const = default;
};

} // namespace quillonix::core
