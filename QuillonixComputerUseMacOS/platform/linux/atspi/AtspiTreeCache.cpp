#include "platform/linux/atspi/AtspiTreeCache.h"

#include "QuillonixComputerUseMacOSCore/BoundedChildReads.h"

#include "platform/linux/atspi/AtspiAllText.h"
#include "platform/linux/atspi/AtspiCacheItems.h"
#include "platform/linux/atspi/AtspiControlLabels.h"
#include "platform/linux/atspi/AtspiDeferredExtents.h"
#include "platform/linux/atspi/AtspiDocumentText.h"
#include "platform/linux/atspi/AtspiReplies.h"
#include "platform/linux/atspi/AtspiVisibility.h"
#include "platform/linux/atspi/AtspiWebContent.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

namespace quillonix::platform::linux_desktop {

std::uint32_t atspiinterface::fromName(std::string_view name) {
    static const std::map<std::string, std::uint32_t, std::less<>> names = {
        {"org.a11y.atspi.Action", action},       {"org.a11y.atspi.Component", component},
        {"org.a11y.atspi.Text", text},           {"org.a11y.atspi.EditableText", editableText},
        {"org.a11y.atspi.Value", value},         {"org.a11y.atspi.Application", application},
        {"org.a11y.atspi.Selection", selection}, {"org.a11y.atspi.Hyperlink", hyperlink},
        {"org.a11y.atspi.Table", table},
    };
    const auto found = names.find(name);
    return found == names.end() ? 0 : found->second;
}

std::uint32_t atspiinterface::fromNames(GVariant* names) {
    std::uint32_t bits = 0;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) bits |= fromName(name);
    return bits;
}

namespace {

constexpr const char* nullPath = "/org/a11y/atspi/null";

// Actions read per object at most; the position of each is its index.
constexpr gsize maximumActions = 32;

// Cells of large tables remembered at most (AtspiAppTree::tableCells).
constexpr std::size_t mostKnownCells = 50000;

// The cells read of a table whose corners are not known, from its first.
constexpr std::int64_t screenOfRows = 50;
constexpr std::int64_t screenOfColumns = 26;

// LibreOffice gives its toolbar buttons, separators and boxes a value of 0
// that stands for nothing a person sees.
bool valueMeansNothing(std::uint32_t role) {
    constexpr std::uint32_t filler = 20, panel = 39, pushButton = 43, separator = 50;
    return role == filler || role == panel || role == pushButton || role == separator;
}

// Reading one application: the tree being built and the calls still to make.
class TreeLoad {
public:
    TreeLoad(AtspiBus& bus, std::shared_ptr<AtspiAppTree> tree, std::shared_ptr<const AtspiAppTree> previous)
        : bus_(bus), tree_(std::move(tree)), previous_(std::move(previous)) {
        if (previous_) tree_->tableCells = previous_->tableCells;
        std::size_t known = 0;
        for (const auto& [table, cells] : tree_->tableCells) known += cells.byPosition.size();
        // Cells of tables long gone, or of a sheet scrolled far.
        if (known > mostKnownCells) tree_->tableCells.clear();
    }

    // The structure and the details in one batch: the details of what the
    // bulk read gave are asked while the objects it left out are still
    // being read, so the application is never left waiting on us.
    bool read(std::chrono::milliseconds bound) {
        AtspiBus::Batch batch(bus_);
        // First, so that the toolkit is known when the items come.
        readToolkit(batch);
        const auto revealFromRoot = [this, &batch] {
            if (tree_->find(atspiRootPath)) {
                reveal(batch, atspiRootPath);
            } else {
                readObject(batch, atspiRootPath, "");
            }
        };
        batch.addWithWireReply(
            tree_->bus, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
            "(a((so)(so)(so)iiassusau))",
            [this, revealFromRoot](GVariant* reply) {
                if (reply) takeItems(AtspiCacheItems::fromVariant(reply, AtspiTreeCache::maximumObjects));
                revealFromRoot();
            },
            [this, revealFromRoot](std::string_view body, bool littleEndian) {
                if (const auto items = AtspiCacheItems::fromWire(body, littleEndian, AtspiTreeCache::maximumObjects)) {
                    takeItems(*items);
                }
                revealFromRoot();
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
        if (node.offers(atspiinterface::component) && !extentsAsked_.count(path)) {
            if (AtspiDeferredExtents::canWait(*tree_, node)) {
                node.extentsDeferred = true;
            } else {
                extentsAsked_.insert(path);
                AtspiDeferredExtents::add(batch, tree_->bus, node);
            }
        }
        if (AtspiControlLabels::wantsLabels(node)) {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetRelationSet", nullptr, "(a(ua(so)))",
                      [this, &batch, target](GVariant* reply) {
                          if (!reply) return;
                          target->labelledBy = AtspiControlLabels::labelsIn(reply, tree_->bus);
                          if (target->labelledBy->empty() && AtspiControlLabels::placedBesideLabel(target->role)) {
                              readPlacesBeside(batch, *target);
                          }
                      });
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
        if (node.offers(atspiinterface::value) && !valueMeansNothing(node.role)) {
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
        // An application's toolkit is the one it started with; its bus
        // name is never given to another application.
        if (previous_ && !previous_->toolkit.name.empty()) {
            tree_->toolkit = previous_->toolkit;
            return;
        }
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

    void takeItems(const std::vector<AtspiCacheItem>& items) {
        std::map<std::string, std::vector<std::pair<gint32, std::string>>, std::less<>> indexed;
        for (const AtspiCacheItem& item : items) {
            if (tree_->nodes.size() >= AtspiTreeCache::maximumObjects) break;
            std::string path(item.path);
            AtspiNode& node = tree_->nodes[path];
            node.path = std::move(path);
            if (item.path != atspiRootPath && item.parentBus == tree_->bus) {
                node.parent = item.parentPath;
            } else {
                node.parent.clear();
            }
            node.role = item.role;
            node.name = item.name;
            node.description = item.description;
            node.states = AtspiStates::fromWords(item.states[0], item.states[1]);
            node.interfaces = item.interfaces;
            node.childCount = item.childCount;
            if (!node.parent.empty()) indexed[node.parent].emplace_back(item.index, node.path);
        }
        for (auto& [parent, children] : indexed) {
            auto found = tree_->nodes.find(parent);
            if (found == tree_->nodes.end()) continue;
            std::stable_sort(children.begin(), children.end());
            for (auto& child : children) found->second.children.push_back(std::move(child.second));
        }
    }

    static bool childrenComplete(const AtspiNode& node) {
        return node.childCount >= 0 && static_cast<std::size_t>(node.childCount) == node.children.size();
    }

    // A field that no label names may be named by the label beside it
    // (AtspiControlLabels): the extents that rule compares, of the field
    // and of the shown labels among its siblings, are read in this batch
    // rather than in one of their own after it.
    void readPlacesBeside(AtspiBus::Batch& batch, AtspiNode& control) {
        std::vector<AtspiNode*> places{&control};
        if (const AtspiNode* parent = tree_->find(control.parent)) {
            for (const std::string& path : parent->children) {
                const auto sibling = tree_->nodes.find(path);
                if (sibling != tree_->nodes.end() && sibling->second.role == atspirole::label &&
                    reachable(sibling->second)) {
                    places.push_back(&sibling->second);
                }
            }
        }
        for (AtspiNode* place : places) {
            if (place->extents || !place->offers(atspiinterface::component) || !extentsAsked_.insert(place->path).second) {
                continue;
            }
            AtspiDeferredExtents::add(batch, tree_->bus, *place);
        }
    }

    void readDetailsOnce(AtspiBus::Batch& batch, AtspiNode& node) {
        if (detailed_.insert(node.path).second) readDetails(batch, node);
    }

    // The details of what is on screen below `path` among the objects read
    // so far, and the children of those whose children were left out. The
    // bulk read gives objects whose parent it leaves out (LibreOffice's
    // window contents hang below a GTK container it does not list): they
    // become reachable only once that parent has been read.
    void reveal(AtspiBus::Batch& batch, const std::string& path) {
        std::vector<std::string> pending{path};
        for (std::size_t visited = 0; !pending.empty() && visited < AtspiTreeCache::maximumObjects; ++visited) {
            const auto found = tree_->nodes.find(pending.back());
            pending.pop_back();
            if (found == tree_->nodes.end() || !reachable(found->second)) continue;
            AtspiNode& node = found->second;
            readDetailsOnce(batch, node);
            // What the bulk read gives below an object that manages its
            // descendants is what it made once: LibreOffice replaces a
            // paragraph's object as it is typed into.
            if (!childrenComplete(node) || node.states.has(AtspiState::managesDescendants)) {
                readChildrenBounded(batch, node.path);
                continue;
            }
            pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
        }
    }

    // A child the parent named: read it when it is new, else show what
    // lies below it. The bulk read may name as its parent an object that
    // it does not list and that no parent names (LibreOffice's root pane
    // says its parent is a GTK container outside the tree): the parent that
    // names it as its child is the one it is shown under.
    void adopt(AtspiBus::Batch& batch, const std::string& parent, const std::string& child) {
        const auto known = tree_->nodes.find(child);
        if (known == tree_->nodes.end()) {
            readObject(batch, child, parent);
            return;
        }
        if (!known->second.parent.empty() && !tree_->find(known->second.parent)) known->second.parent = parent;
        reveal(batch, child);
    }

    // Never more children than an observation can show: an object that
    // manages its descendants makes each one it is asked for, and a
    // spreadsheet says it has 2^31 of them.
    void readChildrenBounded(AtspiBus::Batch& batch, const std::string& path) {
        if (!childrenAsked_.insert(path).second) return;
        const AtspiNode* node = tree_->find(path);
        if (!node) return;
        readChildrenBy(batch, path, core::BoundedChildReads::way(node->childCount, node->offers(atspiinterface::table)));
    }

    void readChildrenBy(AtspiBus::Batch& batch, const std::string& path, core::BoundedChildReads::Way way) {
        using Way = core::BoundedChildReads::Way;
        switch (way) {
        case Way::countFirst:
            readProperty(batch, path, "org.a11y.atspi.Accessible", "ChildCount", [this, &batch, path](GVariant* value) {
                const auto found = tree_->nodes.find(path);
                if (found == tree_->nodes.end()) return;
                AtspiNode& node = found->second;
                if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) node.childCount = g_variant_get_int32(value);
                const bool table = node.offers(atspiinterface::table);
                readChildrenBy(batch, path,
                               node.childCount >= 0 ? core::BoundedChildReads::way(node.childCount, table)
                                                    : (table ? Way::visibleCells : Way::firstChildren));
            });
            return;
        case Way::everyChild:
            readChildren(batch, path);
            return;
        case Way::visibleCells:
            readVisibleCells(batch, path);
            return;
        case Way::firstChildren:
            readFirstChildren(batch, path);
            return;
        }
    }

    void readFirstChildren(AtspiBus::Batch& batch, const std::string& path) {
        const auto found = tree_->nodes.find(path);
        if (found == tree_->nodes.end()) return;
        found->second.children.clear();
        const std::int64_t count = found->second.childCount < 0
                                       ? core::BoundedChildReads::mostChildren
                                       : std::min<std::int64_t>(found->second.childCount,
                                                                core::BoundedChildReads::mostChildren);
        for (std::int64_t index = 0; index < count; ++index) {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                      g_variant_new("(i)", static_cast<gint32>(index)), "((so))", [this, &batch, path](GVariant* reply) {
                          const std::optional<std::string> child = objectIn(reply);
                          const auto parent = tree_->nodes.find(path);
                          if (!child || parent == tree_->nodes.end()) return;
                          parent->second.children.push_back(*child);
                          adopt(batch, path, *child);
                      });
        }
    }

    // An object of this application in a "((so))" reply.
    std::optional<std::string> objectIn(GVariant* reply) const {
        if (!reply) return std::nullopt;
        const gchar *bus = nullptr, *path = nullptr;
        g_variant_get(reply, "((&s&o))", &bus, &path);
        if (!bus || !path || tree_->bus != bus || std::strcmp(path, nullPath) == 0) return std::nullopt;
        return std::string(path);
    }

    // Finding the cells on screen: the cells under two corners of the
    // table's area and their rows and columns.
    struct CellSearch {
        std::string table;
        std::int64_t rows = -1;
        std::int64_t columns = -1;
        std::optional<core::BoundedChildReads::Cell> corners[2];
        int cornersAnswered = 0;
        std::set<std::string> asked;
        // The cells listed, by row and column: their replies come in any order.
        std::map<std::pair<std::int64_t, std::int64_t>, std::string> listed;
    };

    void readVisibleCells(AtspiBus::Batch& batch, const std::string& table) {
        auto search = std::make_shared<CellSearch>();
        search->table = table;
        readProperty(batch, table, "org.a11y.atspi.Table", "NRows", [search](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) search->rows = g_variant_get_int32(value);
        });
        readProperty(batch, table, "org.a11y.atspi.Table", "NColumns", [search](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) search->columns = g_variant_get_int32(value);
        });
        batch.add(tree_->bus, table, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0U), "((iiii))",
                  [this, &batch, search](GVariant* reply) {
                      gint32 x = 0, y = 0, width = 0, height = 0;
                      if (reply) g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
                      if (width < 2 || height < 2) {
                          search->cornersAnswered = 1;
                          cornerFound(batch, search);
                          return;
                      }
                      // Inside the corners, clear of the grid lines.
                      const std::pair<gint32, gint32> corners[2] = {{x + 1, y + 1}, {x + width - 2, y + height - 2}};
                      for (int corner = 0; corner < 2; ++corner) findCorner(batch, search, corner, corners[corner]);
                  });
    }

    // The cell under a corner: the one found there before while it still
    // covers the point, since asking for the cell at a point makes a new one.
    void findCorner(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search, int corner,
                    std::pair<gint32, gint32> point) {
        const std::string known = tree_->tableCells[search->table].corners[corner];
        if (known.empty()) {
            askCorner(batch, search, corner, point);
            return;
        }
        batch.add(tree_->bus, known, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0U), "((iiii))",
                  [this, &batch, search, corner, point, known](GVariant* reply) {
                      gint32 x = 0, y = 0, width = 0, height = 0;
                      if (reply) g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
                      const bool covers = point.first >= x && point.second >= y && point.first < x + width &&
                                          point.second < y + height;
                      if (covers) {
                          cornerCell(batch, search, corner, known);
                      } else {
                          askCorner(batch, search, corner, point);
                      }
                  });
    }

    void askCorner(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search, int corner,
                   std::pair<gint32, gint32> point) {
        batch.add(tree_->bus, search->table, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                  g_variant_new("(iiu)", point.first, point.second, 0U), "((so))",
                  [this, &batch, search, corner](GVariant* reply) {
                      const std::optional<std::string> cell = objectIn(reply);
                      if (!cell || *cell == search->table) {
                          cornerFound(batch, search);
                          return;
                      }
                      tree_->tableCells[search->table].corners[corner] = *cell;
                      cornerCell(batch, search, corner, *cell);
                  });
    }

    void cornerCell(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search, int corner,
                    const std::string& cell) {
        batch.add(tree_->bus, cell, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)",
                  [this, &batch, search, corner](GVariant* indexReply) {
                      if (!indexReply) {
                          cornerFound(batch, search);
                          return;
                      }
                      gint32 index = -1;
                      g_variant_get(indexReply, "(i)", &index);
                      auto row = std::make_shared<gint32>(-1);
                      batch.add(tree_->bus, search->table, "org.a11y.atspi.Table", "GetRowAtIndex",
                                g_variant_new("(i)", index), "(i)", [row](GVariant* answer) {
                                    if (answer) g_variant_get(answer, "(i)", row.get());
                                });
                      batch.add(tree_->bus, search->table, "org.a11y.atspi.Table", "GetColumnAtIndex",
                                g_variant_new("(i)", index), "(i)", [this, &batch, search, corner, row](GVariant* answer) {
                                    gint32 column = -1;
                                    if (answer) g_variant_get(answer, "(i)", &column);
                                    if (*row >= 0 && column >= 0) {
                                        search->corners[corner] = core::BoundedChildReads::Cell{*row, column};
                                    }
                                    cornerFound(batch, search);
                                });
                  });
    }

    void cornerFound(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search) {
        if (++search->cornersAnswered < 2) return;
        // Without its corners, a table is read from its first cell, as far
        // as it goes (a table that ends above its area's bottom has no cell
        // there) or a screen's worth. Never its children one by one: each
        // cell asked for so would be made anew at every read.
        using Cell = core::BoundedChildReads::Cell;
        const Cell first = search->corners[0].value_or(Cell{0, 0});
        const Cell last = search->corners[1].value_or(
            Cell{search->rows > 0 ? search->rows - 1 : first.row + screenOfRows - 1,
                 search->columns > 0 ? search->columns - 1 : first.column + screenOfColumns - 1});
        const std::optional<core::BoundedChildReads::Range> range = core::BoundedChildReads::visibleCells(
            first, last, search->rows, search->columns, core::BoundedChildReads::mostCells);
        if (!range) return;
        const auto table = tree_->nodes.find(search->table);
        if (table == tree_->nodes.end()) return;
        table->second.children.clear();
        for (std::int64_t row = range->first.row; row < range->first.row + range->rows; ++row) {
            for (std::int64_t column = range->first.column; column < range->first.column + range->columns; ++column) {
                findCell(batch, search, {row, column});
            }
        }
    }

    // The cell read before at this position while it is still there (its
    // index in the table unchanged), else the table's cell there now.
    void findCell(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search,
                  std::pair<std::int64_t, std::int64_t> position) {
        auto& known = tree_->tableCells[search->table].byPosition;
        const auto before = known.find(position);
        if (before == known.end()) {
            askCell(batch, search, position);
            return;
        }
        const AtspiAppTree::KnownCell cell = before->second;
        batch.add(tree_->bus, cell.path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)",
                  [this, &batch, search, position, cell](GVariant* reply) {
                      gint32 index = -1;
                      if (reply) g_variant_get(reply, "(i)", &index);
                      if (index >= 0 && index == cell.index) {
                          listCell(batch, search, position, cell.path);
                      } else {
                          askCell(batch, search, position);
                      }
                  });
    }

    void askCell(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search,
                 std::pair<std::int64_t, std::int64_t> position) {
        batch.add(tree_->bus, search->table, "org.a11y.atspi.Table", "GetAccessibleAt",
                  g_variant_new("(ii)", static_cast<gint32>(position.first), static_cast<gint32>(position.second)),
                  "((so))", [this, &batch, search, position](GVariant* reply) {
                      const std::optional<std::string> cell = objectIn(reply);
                      if (!cell) return;
                      batch.add(tree_->bus, *cell, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)",
                                [this, search, position, path = *cell](GVariant* indexReply) {
                                    gint32 index = -1;
                                    if (indexReply) g_variant_get(indexReply, "(i)", &index);
                                    tree_->tableCells[search->table].byPosition[position] = {path, index};
                                });
                      listCell(batch, search, position, *cell);
                  });
    }

    void listCell(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search,
                  std::pair<std::int64_t, std::int64_t> position, const std::string& cell) {
        if (search->asked.insert(cell).second) readCellIfShown(batch, search, position, cell);
    }

    // An empty cell is listed only where the focus is: a screen of empty
    // cells would fill the observation with nothing.
    void readCellIfShown(AtspiBus::Batch& batch, const std::shared_ptr<CellSearch>& search,
                         std::pair<std::int64_t, std::int64_t> position, const std::string& cell) {
        auto focused = std::make_shared<bool>(false);
        batch.add(tree_->bus, cell, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)", [focused](GVariant* reply) {
            if (!reply) return;
            GVariant* words = g_variant_get_child_value(reply, 0);
            *focused = statesOf(words).has(AtspiState::focused);
            g_variant_unref(words);
        });
        batch.add(tree_->bus, cell, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)",
                  [this, &batch, search, position, cell, focused](GVariant* reply) {
                      const gchar* text = nullptr;
                      if (reply) g_variant_get(reply, "(&s)", &text);
                      const bool empty = text && std::all_of(text, text + std::strlen(text), [](char c) {
                                             return std::isspace(static_cast<unsigned char>(c));
                                         });
                      const auto table = tree_->nodes.find(search->table);
                      if ((empty && !*focused) || table == tree_->nodes.end() ||
                          search->listed.size() >= static_cast<std::size_t>(core::BoundedChildReads::mostChildren)) {
                          return;
                      }
                      search->listed.emplace(position, cell);
                      std::vector<std::string>& children = table->second.children;
                      children.clear();
                      for (const auto& [at, path] : search->listed) children.push_back(path);
                      adopt(batch, search->table, cell);
                  });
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
                      for (const std::string& child : children) adopt(batch, path, child);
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
        const AtspiNode* before = previous_ && tree_->toolkit.pathsNameOneObject() ? previous_->find(path) : nullptr;
        if (before && before->role != 0 && tree_->toolkit.keepsActions()) {
            // A widget's role, as its interfaces, comes with its class; a
            // web page's object takes the role its page gives it now.
            target->role = before->role;
        } else {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)",
                      [target](GVariant* reply) {
                          if (reply) g_variant_get(reply, "(u)", &target->role);
                      });
        }
        batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)",
                  [target](GVariant* reply) {
                      if (!reply) return;
                      GVariant* words = g_variant_get_child_value(reply, 0);
                      target->states = statesOf(words);
                      g_variant_unref(words);
                  });
        if (before && before->interfaces != 0) {
            // An object's interfaces come with its class.
            target->interfaces = before->interfaces;
        } else {
            batch.add(tree_->bus, path, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)",
                      [target](GVariant* reply) {
                          if (!reply) return;
                          GVariant* names = g_variant_get_child_value(reply, 0);
                          target->interfaces = atspiinterface::fromNames(names);
                          g_variant_unref(names);
                      });
        }
        // The state comes first (one connection answers in order): what is
        // not on screen keeps its descendants unread.
        const auto counted = [this, &batch, target](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) target->childCount = g_variant_get_int32(value);
            if (!reachable(*target)) return;
            readDetailsOnce(batch, *target);
            if (target->childCount != 0) readChildrenBounded(batch, target->path);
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
    std::unordered_set<std::string> detailed_;
    // Objects whose extents are being read already.
    std::unordered_set<std::string> extentsAsked_;
    std::unordered_set<std::string> childrenAsked_;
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
    AtspiDocumentText::present(*tree);
    tree->readTime = std::chrono::steady_clock::now() - start;
    return tree;
}

} // namespace quillonix::platform::linux_desktop
