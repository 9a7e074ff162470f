#include "platform/linux/atspi/AtspiTreeCache.h"

#include "platform/linux/atspi/AtspiAllText.h"
#include "platform/linux/atspi/AtspiDeferredExtents.h"
#include "platform/linux/atspi/AtspiVisibility.h"
#include "platform/linux/atspi/AtspiWebContent.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace quillonix::platform::linux_desktop {

std::uint32_t atspiinterface::fromName(const char* name) {
    static const std::map<std::string, std::uint32_t, std::less<>> names = {
        {"org.a11y.atspi.Action", action},       {"org.a11y.atspi.Component", component},
        {"org.a11y.atspi.Text", text},           {"org.a11y.atspi.EditableText", editableText},
        {"org.a11y.atspi.Value", value},         {"org.a11y.atspi.Application", application},
        {"org.a11y.atspi.Selection", selection}, {"org.a11y.atspi.Hyperlink", hyperlink},
    };
    const auto found = names.find(std::string_view(name));
    return found == names.end() ? 0 : found->second;
}

namespace {

constexpr const char* nullPath = "/org/a11y/atspi/null";

// Actions read per object at most; the position of each is its index.
constexpr gsize maximumActions = 32;

AtspiStates statesFrom(GVariant* words) {
    std::uint32_t parts[2] = {0, 0};
    GVariantIter iter;
    g_variant_iter_init(&iter, words);
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(&iter, "u", &word); ++i) parts[i] = word;
    return AtspiStates::fromWords(parts[0], parts[1]);
}

std::uint32_t interfacesFrom(GVariant* names) {
    std::uint32_t bits = 0;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) bits |= atspiinterface::fromName(name);
    return bits;
}

// Reading one application: the tree being built and the calls still to make.
class TreeLoad {
public:
    TreeLoad(AtspiBus& bus, std::shared_ptr<AtspiAppTree> tree, std::shared_ptr<const AtspiAppTree> previous)
        : bus_(bus), tree_(std::move(tree)), previous_(std::move(previous)) {}

    // The structure and the details in one batch: the details of what the
    // bulk read gave are asked while the objects it left out are still
    // being read, so the application is never left waiting on us.
    bool read(std::chrono::milliseconds bound) {
        AtspiBus::Batch batch(bus_);
        // First, so that the toolkit is known when the items come.
        readToolkit(batch);
        batch.add(tree_->bus, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
                  "(a((so)(so)(so)iiassusau))", [&](GVariant* reply) {
                      if (reply) {
                          takeItems(reply);
                          completeChildren(batch);
                          for (auto& [path, node] : tree_->nodes) {
                              if (reachable(node)) readDetails(batch, node);
                          }
                      } else {
                          readObject(batch, atspiRootPath, "");
                      }
                  });
        batch.run(bound);
        // An application that has gone or hangs could not even say what it is.
        const AtspiNode* root = tree_->find(atspiRootPath);
        return root != nullptr && root->role != 0;
    }

    // Whether the logic can reach the object: what is not on screen is never
    // asked about, so its details are not worth a call.
    bool reachable(const AtspiNode& node) const {
        const AtspiNode* current = &node;
        for (std::size_t depth = 0; current && depth < AtspiTreeCache::maximumObjects; ++depth) {
            if (current->parent.empty()) return true;
            const AtspiNode* parent = tree_->find(current->parent);
            if (!parent) return false;
            // A closed select's list is hidden, yet its chosen option is what
            // the select shows.
            if (!AtspiVisibility::isShown(*tree_, *current) && parent->role != atspirole::comboBox) return false;
            current = parent;
        }
        return false;
    }

    void readDetails(AtspiBus::Batch& batch, AtspiNode& node) {
        const std::string& path = node.path;
        AtspiNode* target = &node;
        if (node.offers(atspiinterface::component)) {
            if (AtspiDeferredExtents::canWait(*tree_, node)) {
                node.extentsDeferred = true;
            } else {
                AtspiDeferredExtents::add(batch, tree_->bus, node);
            }
        }
        if (node.offers(atspiinterface::text) && node.role != atspirole::passwordText) {
            AtspiAllText::add(batch, tree_->bus, path, [target](std::optional<std::string> text) {
                if (text) target->text = std::move(*text);
            });
        }
        if (node.role == atspirole::link && node.offers(atspiinterface::hyperlink)) {
            batch.add(tree_->bus, path, "org.a11y.atspi.Hyperlink", "GetURI", g_variant_new("(i)", 0), "(s)",
                      [target](GVariant* reply) {
                          if (!reply) return;
                          const gchar* uri = nullptr;
                          g_variant_get(reply, "(&s)", &uri);
                          if (uri && *uri) target->url = uri;
                      });
        }
        if (node.offers(atspiinterface::value)) {
            batch.add(tree_->bus, path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"), "(v)",
                      [target](GVariant* reply) {
                          if (!reply) return;
                          GVariant* boxed = nullptr;
                          g_variant_get(reply, "(v)", &boxed);
                          if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_DOUBLE)) {
                              target->value = g_variant_get_double(boxed);
                          }
                          g_variant_unref(boxed);
                      });
        }
        if (node.offers(atspiinterface::action) && !actionsKnownBefore(node)) {
            // GetActions gives the localised names (empty in Chromium,
            // ";;" in Firefox); only GetName gives the name itself.
            batch.add(tree_->bus, path, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))",
                      [this, &batch, target](GVariant* reply) {
                          if (!reply) return;
                          GVariant* list = g_variant_get_child_value(reply, 0);
                          const auto count = std::min<gsize>(g_variant_n_children(list), maximumActions);
                          std::vector<std::string> given;
                          for (gsize index = 0; index < count; ++index) {
                              const gchar* name = nullptr;
                              g_variant_get_child(list, index, "(&sss)", &name, nullptr, nullptr);
                              given.emplace_back(name ? name : "");
                          }
                          g_variant_unref(list);
                          // GTK gives usable names here; asking again costs a call each.
                          if (std::all_of(given.begin(), given.end(), [](const std::string& name) {
                                  return std::any_of(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
                              })) {
                              target->actions = std::move(given);
                              return;
                          }
                          if (const std::vector<std::string>* known = knownActions(*target, count)) {
                              target->actions = *known;
                              return;
                          }
                          target->actions.assign(count, std::string());
                          for (gsize index = 0; index < count; ++index) {
                              batch.add(tree_->bus, target->path, "org.a11y.atspi.Action", "GetName",
                                        g_variant_new("(i)", static_cast<gint32>(index)), "(s)",
                                        [target, index](GVariant* named) {
                                            if (!named) return;
                                            const gchar* name = nullptr;
                                            g_variant_get(named, "(&s)", &name);
                                            if (name) target->actions[index] = name;
                                        });
                          }
                      });
        }
    }

    // Chromium builds the accessible objects of its windows only once a
    // screen reader shows interest, and until then names their children
    // null. Its own test for interest is a request for an object's
    // attributes, which screen readers make; after one, the children are
    // there to be read.
    bool wakeSleepingObjects(std::chrono::milliseconds bound) {
        if (asleep_.empty()) return false;
        AtspiBus::Batch batch(bus_);
        for (const std::string& path : asleep_) {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})",
                      [](GVariant*) {});
        }
        batch.run(bound);
        return true;
    }

private:
    // Read as libatspi reads them, one property at a time: Qt 5 crashes on
    // Properties.GetAll of an accessible object.
    void readProperty(AtspiBus::Batch& batch, const std::string& path, const char* interface, const char* property,
                      std::function<void(GVariant*)> onValue) {
        batch.add(tree_->bus, path, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", interface, property), "(v)",
                  [onValue = std::move(onValue)](GVariant* reply) {
                      GVariant* boxed = nullptr;
                      if (reply) g_variant_get(reply, "(v)", &boxed);
                      onValue(boxed);
                      if (boxed) g_variant_unref(boxed);
                  });
    }

    void readText(AtspiBus::Batch& batch, const std::string& path, const char* interface, const char* property,
                  std::string* target) {
        readProperty(batch, path, interface, property, [target](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) *target = g_variant_get_string(value, nullptr);
        });
    }

    void readToolkit(AtspiBus::Batch& batch) {
        readText(batch, atspiRootPath, "org.a11y.atspi.Application", "ToolkitName", &tree_->toolkit.name);
        readText(batch, atspiRootPath, "org.a11y.atspi.Application", "Version", &tree_->toolkit.version);
    }

    // A widget keeps its class, and with it its actions, for as long as it
    // lives under one path: what an earlier read found still holds, and
    // asking again is a call per object.
    bool actionsKnownBefore(AtspiNode& node) const {
        if (!tree_->toolkit.keepsActions() || !previous_) return false;
        const AtspiNode* before = previous_->find(node.path);
        if (!before || before->role != node.role || before->interfaces != node.interfaces || before->actions.empty() ||
            std::any_of(before->actions.begin(), before->actions.end(), [](const std::string& name) { return name.empty(); })) {
            return false;
        }
        node.actions = before->actions;
        return true;
    }

    const std::vector<std::string>* knownActions(const AtspiNode& node, gsize count) const {
        const AtspiNode* before = previous_ ? previous_->find(node.path) : nullptr;
        if (!before || before->role != node.role || before->actions.size() != count) return nullptr;
        const bool complete = std::none_of(before->actions.begin(), before->actions.end(),
                                           [](const std::string& name) { return name.empty(); });
        return complete ? &before->actions : nullptr;
    }

    void takeItems(GVariant* reply) {
        GVariant* items = g_variant_get_child_value(reply, 0);
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        std::map<std::string, std::vector<std::pair<gint32, std::string>>> indexed;
        GVariant* item = nullptr;
        while ((item = g_variant_iter_next_value(&iter)) != nullptr) {
            const gchar *bus = nullptr, *path = nullptr, *parentBus = nullptr, *parentPath = nullptr;
            const gchar *name = nullptr, *description = nullptr;
            gint32 index = 0, childCount = 0;
            guint32 role = 0;
            GVariant* interfaces = nullptr;
            GVariant* states = nullptr;
            g_variant_get(item, "((&s&o)(so)(&s&o)ii@as&su&s@au)", &bus, &path, nullptr, nullptr, &parentBus,
                          &parentPath, &index, &childCount, &interfaces, &name, &role, &description, &states);
            if (tree_->nodes.size() < AtspiTreeCache::maximumObjects) {
                AtspiNode& node = tree_->nodes[path];
                node.path = path;
                node.parent = std::strcmp(path, atspiRootPath) == 0 || tree_->bus != parentBus ? "" : parentPath;
                node.role = role;
                node.name = name;
                node.description = description;
                node.states = statesFrom(states);
                node.interfaces = interfacesFrom(interfaces);
                node.childCount = childCount;
                if (!node.parent.empty()) indexed[node.parent].emplace_back(index, node.path);
            }
            g_variant_unref(interfaces);
            g_variant_unref(states);
            g_variant_unref(item);
        }
        g_variant_unref(items);
        for (auto& [parent, children] : indexed) {
            auto found = tree_->nodes.find(parent);
            if (found == tree_->nodes.end()) continue;
            std::stable_sort(children.begin(), children.end());
            for (auto& child : children) found->second.children.push_back(std::move(child.second));
        }
    }

    // Where the bulk read left children out, ask those parents directly;
    // only parents on screen, since nothing else is ever asked about.
    void completeChildren(AtspiBus::Batch& batch) {
        if (!tree_->find(atspiRootPath)) {
            readObject(batch, atspiRootPath, "");
            return;
        }
        std::vector<std::string> incomplete;
        for (const auto& [path, node] : tree_->nodes) {
            const bool complete = node.childCount >= 0 && static_cast<std::size_t>(node.childCount) == node.children.size();
            if (!complete && reachable(node)) incomplete.push_back(path);
        }
        for (const std::string& path : incomplete) readChildren(batch, path);
    }

    void readChildren(AtspiBus::Batch& batch, const std::string& path) {
        batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))",
                  [this, &batch, path](GVariant* reply) {
                      if (!reply) return;
                      std::vector<std::string> children;
                      GVariantIter* iter = nullptr;
                      g_variant_get(reply, "(a(so))", &iter);
                      const gchar *bus = nullptr, *child = nullptr;
                      while (g_variant_iter_next(iter, "(&s&o)", &bus, &child)) {
                          if (std::strcmp(child, nullPath) == 0) {
                              // Only a window with no real child is asleep:
                              // GTK names a child null now and then too.
                              const AtspiNode* parent = tree_->find(path);
                              if (parent && parent->parent == atspiRootPath && children.empty()) asleep_.push_back(path);
                          } else if (tree_->bus == bus) {
                              children.emplace_back(child);
                          }
                      }
                      g_variant_iter_free(iter);
                      auto found = tree_->nodes.find(path);
                      if (found == tree_->nodes.end()) return;
                      found->second.children = children;
                      for (const std::string& child : children) {
                          if (!tree_->find(child)) readObject(batch, child, path);
                      }
                  });
    }

    // One object the bulk read did not give: its own properties, then its
    // children when it is on screen.
    void readObject(AtspiBus::Batch& batch, const std::string& path, const std::string& parent) {
        if (tree_->nodes.size() >= AtspiTreeCache::maximumObjects) return;
        AtspiNode& node = tree_->nodes[path];
        node.path = path;
        node.parent = parent;
        AtspiNode* target = &node;
        batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)",
                  [target](GVariant* reply) {
                      if (reply) g_variant_get(reply, "(u)", &target->role);
                  });
        batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)",
                  [target](GVariant* reply) {
                      if (!reply) return;
                      GVariant* words = g_variant_get_child_value(reply, 0);
                      target->states = statesFrom(words);
                      g_variant_unref(words);
                  });
        const AtspiNode* before = previous_ && tree_->toolkit.pathsNameOneObject() ? previous_->find(path) : nullptr;
        if (before && before->interfaces != 0) {
            // An object's interfaces come with its class.
            target->interfaces = before->interfaces;
        } else {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)",
                      [target](GVariant* reply) {
                          if (!reply) return;
                          GVariant* names = g_variant_get_child_value(reply, 0);
                          target->interfaces = interfacesFrom(names);
                          g_variant_unref(names);
                      });
        }
        // The state comes first (one connection answers in order): what is
        // not on screen keeps its descendants unread.
        const auto counted = [this, &batch, target](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) target->childCount = g_variant_get_int32(value);
            if (!reachable(*target)) return;
            readDetails(batch, *target);
            if (target->childCount != 0) readChildren(batch, target->path);
        };
        if (tree_->toolkit.answersGetAll()) {
            batch.add(tree_->bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                      g_variant_new("(s)", "org.a11y.atspi.Accessible"), "(a{sv})", [target, counted](GVariant* reply) {
                          GVariant* properties = reply ? g_variant_get_child_value(reply, 0) : nullptr;
                          const auto property = [properties](const char* key, const GVariantType* type) {
                              return properties ? g_variant_lookup_value(properties, key, type) : nullptr;
                          };
                          for (auto [key, field] : {std::pair{"Name", &target->name},
                                                    std::pair{"Description", &target->description}}) {
                              if (GVariant* text = property(key, G_VARIANT_TYPE_STRING)) {
                                  *field = g_variant_get_string(text, nullptr);
                                  g_variant_unref(text);
                              }
                          }
                          GVariant* count = property("ChildCount", G_VARIANT_TYPE_INT32);
                          counted(count);
                          if (count) g_variant_unref(count);
                          if (properties) g_variant_unref(properties);
                      });
            return;
        }
        readText(batch, path, "org.a11y.atspi.Accessible", "Name", &target->name);
        readText(batch, path, "org.a11y.atspi.Accessible", "Description", &target->description);
        readProperty(batch, path, "org.a11y.atspi.Accessible", "ChildCount", counted);
    }

    AtspiBus& bus_;
    std::shared_ptr<AtspiAppTree> tree_;
    std::shared_ptr<const AtspiAppTree> previous_;
    std::vector<std::string> asleep_;
};

} // namespace

std::shared_ptr<AtspiAppTree> AtspiTreeCache::load(AtspiBus& bus, const std::string& busName,
                                                   std::chrono::milliseconds bound,
                                                   std::shared_ptr<const AtspiAppTree> previous) {
    const auto start = std::chrono::steady_clock::now();
    auto tree = std::make_shared<AtspiAppTree>();
    tree->bus = busName;
    tree->takenAt = start;
    auto load = std::make_unique<TreeLoad>(bus, tree, previous);
    if (!load->read(bound) || bus.isUnresponsive(busName)) return nullptr;
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
    if (load->wakeSleepingObjects(std::max(bound - elapsed(), std::chrono::milliseconds(1)))) {
        tree = std::make_shared<AtspiAppTree>();
        tree->bus = busName;
        tree->takenAt = start;
        load = std::make_unique<TreeLoad>(bus, tree, previous);
        if (!load->read(std::max(bound - elapsed(), std::chrono::milliseconds(1)))) return nullptr;
    }
    AtspiWebContent::readHeadingLevels(bus, *tree, std::max(bound - elapsed(), std::chrono::milliseconds(1)));
    AtspiWebContent::present(*tree);
    tree->readTime = std::chrono::steady_clock::now() - start;
    return tree;
}

} // namespace quillonix::platform::linux_desktop
