#include "platform/linux/atspi/AtspiWebContent.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

namespace quillonix::platform::linux_desktop {
namespace {

namespace role {
constexpr std::uint32_t checkBox = 7;
constexpr std::uint32_t comboBox = atspirole::comboBox;
constexpr std::uint32_t label = 29;
constexpr std::uint32_t listItem = 32;
constexpr std::uint32_t panel = 39;
constexpr std::uint32_t passwordText = 40;
constexpr std::uint32_t pushButton = 43;
constexpr std::uint32_t radioButton = 44;
constexpr std::uint32_t slider = 51;
constexpr std::uint32_t spinButton = 52;
constexpr std::uint32_t text = 61;
constexpr std::uint32_t toggleButton = 62;
constexpr std::uint32_t paragraph = 73;
constexpr std::uint32_t heading = 83;
constexpr std::uint32_t entry = 79;
constexpr std::uint32_t section = 85;
constexpr std::uint32_t listBox = 98;
constexpr std::uint32_t staticText = 116;
} // namespace role

// What a label can hold and name.
bool isControl(std::uint32_t number) {
    static constexpr std::array controls = {role::checkBox,    role::comboBox, role::passwordText, role::pushButton,
                                            role::radioButton, role::slider,   role::spinButton,   role::text,
                                            role::toggleButton, role::entry,   role::listBox};
    return std::find(controls.begin(), controls.end(), number) != controls.end();
}

// Objects that only carry text: when one repeats what its parent already
// says, it can go.
bool carriesOnlyText(std::uint32_t number) {
    return number == role::staticText || number == role::label || number == role::paragraph ||
           number == role::section || number == role::panel;
}

// Firefox offers editing on every object of a page; only the editable state
// tells a field from the text around it.
bool isEditable(const AtspiNode& node) { return node.states.has(AtspiState::editable) || isControl(node.role); }

bool holdsEmbeddedObjects(const std::string& text) {
    return text.find(AtspiWebContent::objectReplacement) != std::string::npos;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

class Presentation {
public:
    explicit Presentation(AtspiAppTree& tree) : tree_(tree) {}

    void document(const std::string& path) {
        std::vector<std::string> pending{path};
        std::vector<AtspiNode*> order;
        while (!pending.empty() && order.size() < AtspiTreeCache::maximumObjects) {
            AtspiNode* node = find(pending.back());
            pending.pop_back();
            if (!node || !seen_.insert(node->path).second) continue;
            order.push_back(node);
            flattenLabel(*node);
            dropRepeatedText(*node);
            presentOption(*node);
            for (const std::string& child : node->children) pending.push_back(child);
        }
        for (AtspiNode* node : order) presentText(*node);
    }

private:
    AtspiNode* find(const std::string& path) {
        const auto found = tree_.nodes.find(path);
        return found == tree_.nodes.end() ? nullptr : &found->second;
    }

    // The one text an object shows, when it shows nothing else.
    std::optional<std::string> soleText(const std::string& path, int depth = 0) {
        const AtspiNode* node = find(path);
        if (!node || depth > 4 || !carriesOnlyText(node->role)) return std::nullopt;
        if (node->children.empty()) {
            std::string text = AtspiWebContent::withoutEmbeddedObjects(node->text.value_or(""));
            return text.empty() ? trimmed(node->name) : text;
        }
        if (node->children.size() == 1) return soleText(node->children.front(), depth + 1);
        return std::nullopt;
    }

    // A label around a control: the control carries the label's text as its
    // name, so the label stands back and its text is not said twice.
    void flattenLabel(AtspiNode& node) {
        if (node.role != role::label) return;
        std::vector<std::string> names;
        for (const std::string& path : node.children) {
            if (const AtspiNode* child = find(path); child && isControl(child->role)) names.push_back(child->name);
        }
        if (names.empty()) return;
        std::erase_if(node.children, [&](const std::string& path) {
            const std::optional<std::string> text = soleText(path);
            return text && std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                       return name.find(*text) != std::string::npos;
                   });
        });
        node.axRole = "AXGroup";
        node.name.clear();
        node.text.reset();
    }

    // Both browsers call an option of a list box (a select's list, an ARIA
    // listbox) a "list item", which reads as a table's cell. It reads as its
    // text, the way the items of a list do; selected, when it is.
    void presentOption(AtspiNode& node) {
        if (node.role != role::listItem || node.axRole) return;
        const AtspiNode* parent = find(node.parent);
        if (!node.states.has(AtspiState::selectable) && !(parent && parent->role == role::listBox)) return;
        node.axRole = "AXStaticText";
        node.roleDescription = "text";
    }

    // Chromium gives a heading, a link or a fieldset its text twice: as its
    // name and as a child holding the same text.
    void dropRepeatedText(AtspiNode& node) {
        const std::string name = trimmed(node.name);
        if (name.empty()) return;
        std::erase_if(node.children, [&](const std::string& path) { return soleText(path) == name; });
    }

    void presentText(AtspiNode& node) {
        // Chromium gives a slider an empty text beside its number.
        if (node.value && node.text && node.text->empty()) node.text.reset();
        if (node.role == role::comboBox) {
            // What a select shows is its chosen option, not its list.
            if (const AtspiNode* chosen = selectedDescendant(node)) node.text = trimmed(chosen->name);
            return;
        }
        if (!node.text) return;
        if (isEditable(node)) return;
        if (!node.children.empty()) {
            // The children say it, each in its place, unless it is a
            // sentence around them.
            if (!composeAroundObjects(node)) node.text.reset();
            return;
        }
        node.text = AtspiWebContent::withoutEmbeddedObjects(*node.text);
        const AXRoleName shown = AtspiRoles::axRole(node.role, node.states);
        if (!node.axRole && !node.text->empty() && node.role != role::listItem &&
            (shown.role == "AXGroup" || shown.role == "AXUnknown")) {
            node.axRole = "AXStaticText";
            node.roleDescription = "text";
        }
    }

    // A sentence with a link in it reads whole, with the object's own text
    // where the text held U+FFFC, and the object stays below it to be
    // pressed. The sentence becomes the name: a text would be shown
    // without the objects below it, and a nameless group not at all.
    // Chromium lists the runs of plain text around the objects as children
    // too; the sentence says them now. False when the text is only objects,
    // which say it themselves, or when its U+FFFC and the children do not
    // pair up.
    bool composeAroundObjects(AtspiNode& node) {
        const std::string& text = *node.text;
        const bool sentence = carriesOnlyText(node.role) || node.role == role::heading || node.role == role::listItem;
        if (!sentence || !holdsEmbeddedObjects(text) || AtspiWebContent::withoutEmbeddedObjects(text).empty()) {
            return false;
        }
        std::vector<const AtspiNode*> objects;
        for (const std::string& path : node.children) {
            const AtspiNode* child = find(path);
            if (!child) return false;
            if (child->role != role::staticText) objects.push_back(child);
        }
        const std::string_view replacement(AtspiWebContent::objectReplacement);
        std::string composed;
        std::size_t next = 0;
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, replacement.size(), replacement) != 0) {
                composed.push_back(text[at++]);
                continue;
            }
            if (next == objects.size()) return false;
            const AtspiNode& object = *objects[next++];
            const std::string name = trimmed(object.name);
            composed += name.empty() ? AtspiWebContent::withoutEmbeddedObjects(object.text.value_or("")) : name;
            at += replacement.size();
        }
        if (next != objects.size()) return false;
        node.name = trimmed(composed);
        node.text.reset();
        std::erase_if(node.children, [&](const std::string& path) {
            const AtspiNode* child = find(path);
            return child && child->role == role::staticText;
        });
        return true;
    }

    const AtspiNode* selectedDescendant(const AtspiNode& node) {
        std::vector<const AtspiNode*> pending{&node};
        for (std::size_t visited = 0; !pending.empty() && visited < 1000; ++visited) {
            const AtspiNode* current = pending.back();
            pending.pop_back();
            if (current != &node && current->states.has(AtspiState::selected)) return current;
            for (const std::string& path : current->children) {
                if (const AtspiNode* child = find(path)) pending.push_back(child);
            }
        }
        return nullptr;
    }

    AtspiAppTree& tree_;
    std::unordered_set<std::string> seen_;
};

} // namespace

std::string AtspiWebContent::withoutEmbeddedObjects(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    const std::string_view replacement(objectReplacement);
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, replacement.size(), replacement) == 0) {
            at += replacement.size();
            continue;
        }
        result.push_back(text[at++]);
    }
    return trimmed(result);
}

std::optional<std::string> AtspiWebContent::headingDescription(const std::string& level) {
    const bool whole = !level.empty() && level.size() <= 2 && level.front() != '0' &&
                       std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!whole) return std::nullopt;
    return "heading level " + level;
}

void AtspiWebContent::readHeadingLevels(AtspiBus& bus, AtspiAppTree& tree, std::chrono::milliseconds bound) {
    AtspiBus::Batch batch(bus);
    bool asked = false;
    for (auto& [path, node] : tree.nodes) {
        if (node.role != role::heading) continue;
        AtspiNode* target = &node;
        batch.add(tree.bus, path, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})",
                  [target](GVariant* reply) {
                      if (!reply) return;
                      GVariant* attributes = g_variant_get_child_value(reply, 0);
                      const gchar* level = nullptr;
                      if (g_variant_lookup(attributes, "level", "&s", &level) && level) {
                          if (auto description = headingDescription(level)) target->roleDescription = *description;
                      }
                      g_variant_unref(attributes);
                  });
        asked = true;
    }
    if (asked) batch.run(bound);
}

void AtspiWebContent::present(AtspiAppTree& tree) {
    std::vector<std::string> documents;
    for (auto& [path, node] : tree.nodes) {
        if (node.role == atspirole::documentWeb) documents.push_back(path);
    }
    Presentation presentation(tree);
    for (const std::string& path : documents) presentation.document(path);
    for (auto& [path, node] : tree.nodes) {
        // Browsers draw their own windows as pages too: U+FFFC stands for a
        // child there as well, and the children say what it stands for.
        if (node.text && !node.states.has(AtspiState::editable) && holdsEmbeddedObjects(*node.text)) {
            if (node.children.empty()) {
                node.text = withoutEmbeddedObjects(*node.text);
            } else {
                node.text.reset();
            }
        }
    }
}

} // namespace quillonix::platform::linux_desktop
