#include "mcp/ToolResults.h"

#include "mcp/JsonRpcMessages.h"

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

json textContent(std::string text) {
    return {{"type", "text"}, {"text", std::move(text)}};
}

bool isObservation(const json& result) {
    if (!result.is_object()) return false;
    const auto snapshot = result.find("snapshot");
    return snapshot != result.end() && snapshot->is_object() && snapshot->contains("treeText") &&
           (*snapshot)["treeText"].is_string();
}

json observationContent(json facts) {
    json& snapshot = facts["snapshot"];
    std::string treeText = snapshot["treeText"].get<std::string>();
    snapshot.erase("treeText");

    json content = json::array();
    content.push_back(textContent(std::move(treeText)));
    std::string pngBase64;
    if (auto screenshot = facts.find("screenshot"); screenshot != facts.end() && screenshot->is_object()) {
        if (auto data = screenshot->find("data"); data != screenshot->end() && data->is_string()) {
            pngBase64 = data->get<std::string>();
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
    std::string pngBase64 = facts["screenshot"]["data"].get<std::string>();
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
