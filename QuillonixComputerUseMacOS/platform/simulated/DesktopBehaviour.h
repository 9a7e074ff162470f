#pragma once

// What the simulated applications do: attribute reads and writes with their
// derived values, actions and their effects, text editing, hit testing.
// Internal to the simulated desktop; every function expects the desktop's
// lock to be held.

#include "platform/simulated/DesktopModel.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::simulated {

class DesktopBehaviour {
public:
    DesktopBehaviour(const void* desktop, SimulatedDesktop::Model& model) : desktop_(desktop), model_(model) {}

    AXElement handle(const HandleKey& key) const;
    std::optional<HandleKey> keyOf(const AXElement& element) const;
    AttributeValue toAttributeValue(const StoredValue& value) const;
    std::optional<StoredValue> fromAttributeValue(const AttributeValue& value) const;

    // Whether the handle denotes something that answers at all; otherwise
    // the status every call on it gets.
    AXStatus validity(const HandleKey& key) const;

    AXResult<StoredValue> read(const HandleKey& key, const std::string& attribute);
    AXResult<std::vector<std::string>> attributeNames(const HandleKey& key);
    AXResult<std::vector<std::string>> actionNames(const HandleKey& key);
    AXResult<bool> settable(const HandleKey& key, const std::string& attribute);
    AXStatus write(const HandleKey& key, const std::string& attribute, const StoredValue& value);
    AXStatus perform(const HandleKey& key, const std::string& action);

    // The value as a reader would see it, without failure injection.
    std::optional<StoredValue> peek(const HandleKey& key, const std::string& attribute) const;

    // The deepest element under a global point, front-most window first.
    std::optional<HandleKey> elementAt(Point point) const;
    // The deepest scroll area of the process under a global point.
    std::optional<ElementIndex> scrollAreaAt(int pid, Point point) const;
    void scrollBy(ElementIndex scrollArea, double deltaX, double deltaY);

    // Input delivered to the front-most application.
    void typeUnit(char16_t unit);
    void keyDown(std::uint16_t keyCode, std::uint64_t flags);
    void click(Point point, int button, std::int64_t clickState);

    // Empty ids in the effects mean the actor (or its window).
    void runEffects(std::optional<ElementIndex> actor, const std::vector<Effect>& effects);

private:
    std::optional<StoredValue> derived(const HandleKey& key, const std::string& attribute) const;
    std::vector<std::string> derivedNames(const HandleKey& key) const;
    bool defaultSettable(const HandleKey& key, const std::string& attribute) const;
    void store(ElementIndex index, const std::string& attribute, StoredValue value);
    void setText(ElementIndex index, const std::string& text, std::int64_t caret);
    std::optional<ElementIndex> focusedTextElement() const;
    // A password entry: its subrole is "AXSecureTextField".
    bool isSecureTextElement(ElementIndex index) const;
    void replaceSelectionWith(ElementIndex index, const std::u16string& inserted);
    void pasteInto(ElementIndex index);
    std::vector<ActionDescription> actionsOf(ElementIndex index) const;
    void builtInAction(ElementIndex index, const std::string& action);

    const void* desktop_;
    SimulatedDesktop::Model& model_;
};

} // namespace quillonix::platform::simulated
