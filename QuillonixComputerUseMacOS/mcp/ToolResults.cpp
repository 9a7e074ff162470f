#include "mcp/ToolResults.h"

#include "QuillonixComputerUseMacOSCore/TreeTextChangesText.h"
#include "mcp/JsonRpcMessages.h"

#include <algorithm>
#include <utility>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

json textContent(std::string text) {
    return {{"type", "text"}, {"text", std::move(text)}};
}

bool isObservation(const json& result) {
    if (!result.is_object()) return false;
    const auto snapshot = result.find("snapshot");
    if (snapshot == result.end() || !snapshot->is_object()) return false;
    if (snapshot->contains("treeText") && (*snapshot)["treeText"].is_string()) return true;
    return snapshot->contains("treeChanges") && (*snapshot)["treeChanges"].is_object();
}

std::vector<core::TreeTextChange> treeChangesFromJSON(const json& list) {
    std::vector<core::TreeTextChange> changes;
    if (!list.is_array()) return changes;
    for (const json& item : list) {
        core::TreeTextChange change;
        change.line = item.value("line", std::size_t{1}) - 1;
        change.renumberedCount = item.value("count", std::size_t{0});
        change.renumberedBy = item.value("renumberedBy", std::int64_t{0});
        change.removed = item.value("removed", std::vector<std::string>{});
        change.added = item.value("added", std::vector<std::string>{});
        changes.push_back(std::move(change));
    }
    return changes;
}

// What a model reads instead of the whole tree: which observation the
// changes apply to, the changes as blocks of marked lines, and the focused
// line, which a model needs whether it changed or not.
std::string treeChangesText(json& snapshot) {
    json& changes = snapshot["treeChanges"];
    std::string title = snapshot.contains("window") ? snapshot["window"].value("title", "") : "";
    // The header stays one line, as the tree's own window line does.
    std::replace_if(title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    const std::string basedOn = changes.value("basedOn", "");
    const std::vector<core::TreeTextChange> list = treeChangesFromJSON(changes["changes"]);
    std::string text = "Window \"" + title + "\": " +
                       (list.empty() ? std::string("no changes")
                                     : std::to_string(list.size()) + (list.size() == 1 ? " change" : " changes")) +
                       " since snapshot " + basedOn + " (its line numbers, new element numbers):";
    const std::string focusedLine = changes.value("focusedLine", "");
    const std::string blocks = core::TreeTextChangesText::render(list);
    if (!list.empty()) text += "\n" + blocks;
    // Said once: the blocks end with it when it changed.
    const std::string changedFocus = "\n+" + focusedLine;
    const bool focusShown = blocks.size() >= changedFocus.size() &&
                            blocks.compare(blocks.size() - changedFocus.size(), changedFocus.size(), changedFocus) == 0;
    if (!focusShown) text += "\n\n" + focusedLine;
    // The facts keep where the changes apply, not the changes again.
    changes.erase("changes");
    changes.erase("focusedLine");
    return text;
}

json observationContent(json facts) {
    json& snapshot = facts["snapshot"];
    std::string treeText;
    if (snapshot.contains("treeText")) {
        treeText = std::move(snapshot["treeText"].get_ref<std::string&>());
        snapshot.erase("treeText");
    } else {
        treeText = treeChangesText(snapshot);
    }

    json content = json::array();
    content.push_back(textContent(std::move(treeText)));
    std::string pngBase64;
    if (auto screenshot = facts.find("screenshot"); screenshot != facts.end() && screenshot->is_object()) {
        if (auto data = screenshot->find("data"); data != screenshot->end() && data->is_string()) {
            // Moved, not copied: over a megabyte for a large window.
            pngBase64 = std::move(data->get_ref<std::string&>());
            // The pixels travel once, as the image; the facts keep their size and scale.
            screenshot->erase("data");
        }
    }
    content.push_back(textContent(serializeMessage(facts)));
    if (!pngBase64.empty()) {
        content.push_back({{"type", "image"}, {"data", std::move(pngBase64)}, {"mimeType", "image/png"}});
    }
    return content;
}

// A "screenshot" answer without a tree: its facts, then the PNG as an image.
bool isScreenshotOnly(const json& result) {
    if (!result.is_object() || result.contains("snapshot")) return false;
    const auto screenshot = result.find("screenshot");
    return screenshot != result.end() && screenshot->is_object() && screenshot->contains("data") &&
           (*screenshot)["data"].is_string();
}

json screenshotContent(json facts) {
    std::string pngBase64 = std::move(facts["screenshot"]["data"].get_ref<std::string&>());
    facts["screenshot"].erase("data");
    return json::array({textContent(serializeMessage(facts)),
                        {{"type", "image"}, {"data", std::move(pngBase64)}, {"mimeType", "image/png"}}});
}

} // namespace

json toolResult(json providerResult) {
    if (isScreenshotOnly(providerResult)) {
        return {{"content", screenshotContent(std::move(providerResult))}, {"isError", false}};
    }
    json content = isObservation(providerResult) ? observationContent(std::move(providerResult))
                                                 : json::array({textContent(serializeMessage(providerResult))});
    return {{"content", std::move(content)}, {"isError", false}};
}

json toolErrorResult(const std::string& code, const std::string& message) {
    return {{"content", json::array({textContent(code + ": " + message)})}, {"isError", true}};
}

} // namespace quillonix::mcp
