/*
 * Turns the JSON text of a desktop file into the DesktopDescription a simulated desktop is built
 * from. loadDesktopFile reads the bytes and passes them to parseDesktopDescription, which parses
 * them and hands the document to desktop(); from there small readers descend through applications,
 * windows, elements, actions and effects. The readers carry the JSON Pointer of their value along,
 * so the first problem is thrown with its place and ends the whole load. Callers get either a
 * complete description or a one-line text, and ids are copied without checking that they name
 * anything.
 */
#include "platform/simulated/DesktopFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace quillonix::platform::simulated {
namespace {

using Json = nlohmann::ordered_json;

// A schema problem at one place of the document. Thrown only inside this
// file and turned into the one-line answer at the top.
struct SchemaError {
    // A JSON Pointer such as "/applications/0/pid"; "/" stands for the whole document.
    std::string pointer;
    std::string problem;
};

// Being [[noreturn]] lets a reader that returns a value end with a call to this, as transform()
// and permission() do. The document's own pointer is the empty string, which would make the final
// message start with a bare colon, hence the "/".
[[noreturn]] void fail(const std::string& pointer, const std::string& problem) {
    throw SchemaError{pointer.empty() ? "/" : pointer, problem};
}

// Escapes the key as JSON Pointer demands: the key "a/b~c" under "/x" gives "/x/a~1b~0c". The loop
// passes over the key once, so the "~" of an escape it has just written is not escaped again.
std::string child(const std::string& pointer, const std::string& key) {
    std::string escaped;
    for (char c : key) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return pointer + "/" + escaped;
}

// For array elements, counted from 0: child("/screens", 0) gives "/screens/0".
std::string child(const std::string& pointer, std::size_t index) { return pointer + "/" + std::to_string(index); }

// Walks the members of an object, refusing members it does not know so that
// a misspelt key is reported instead of silently ignored.
class ObjectReader {
public:
    // `allowed` is only read during construction.
    ObjectReader(const Json& object, std::string pointer, const std::set<std::string>& allowed)
        : object_(object), pointer_(std::move(pointer)) {
        // Must come before the loop below: the library also iterates arrays as members, with the
        // indexes as keys, so an array would be reported as having an unknown member "0".
        if (!object_.is_object()) {
            fail(pointer_, "expected an object");
        }
        // "comment" passes in any object read through this class, whatever its value. Objects that
        // must hold exactly one member, such as effects and references, count it like any other
        // and therefore refuse it.
        for (const auto& member : object_.items()) {
            if (member.key() != "comment" && !allowed.count(member.key())) {
                fail(child(pointer_, member.key()), "unknown member");
            }
        }
    }

    const std::string& pointer() const { return pointer_; }
    std::string at(const std::string& key) const { return child(pointer_, key); }
    // Also true for a member that is null. The typed getters below then fail, as null has none of
    // their types, so a caller that accepts null has to test for it before it calls a getter.
    bool has(const std::string& key) const { return object_.contains(key); }
    // Call has() first: at() throws for a missing member, and that would surface as a library
    // message without a pointer.
    const Json& operator[](const std::string& key) const { return object_.at(key); }

    // The typed getters share one contract: a missing member gives nothing, so the caller picks
    // the default, while a member of the wrong type ends the load with the member's own pointer.
    std::optional<std::string> text(const std::string& key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        if (!object_.at(key).is_string()) {
            fail(at(key), "expected a string");
        }
        return object_.at(key).get<std::string>();
    }
    std::optional<bool> boolean(const std::string& key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        if (!object_.at(key).is_boolean()) {
            fail(at(key), "expected true or false");
        }
        return object_.at(key).get<bool>();
    }
    // Both limits are inclusive. Only numbers written as integers pass: 3.0 is a floating-point
    // number to the parser and is refused.
    std::optional<std::int64_t> integer(const std::string& key, std::int64_t minimum = std::numeric_limits<std::int64_t>::min(),
                                        std::int64_t maximum = std::numeric_limits<std::int64_t>::max()) const {
        if (!has(key)) {
            return std::nullopt;
        }
        const Json& value = object_.at(key);
        // The parser stores integers without a minus sign as unsigned, up to 2^64 - 1, so they are
        // compared as unsigned before the narrowing cast. This relies on `maximum` not being
        // negative, which holds for the callers here.
        if (value.is_number_unsigned()) {
            const std::uint64_t unsignedValue = value.get<std::uint64_t>();
            // `minimum` is cast only when positive. The default minimum would become
            // 9223372036854775808 as unsigned, and every ordinary number would then count as too
            // small.
            if (unsignedValue > static_cast<std::uint64_t>(maximum) ||
                (minimum > 0 && unsignedValue < static_cast<std::uint64_t>(minimum))) {
                fail(at(key), "out of range");
            }
            return static_cast<std::int64_t>(unsignedValue);
        }
        if (!value.is_number_integer()) {
            fail(at(key), "expected an integer");
        }
        // Numbers written with a minus sign get here: -1 with a minimum of 0 is out of range.
        const std::int64_t result = value.get<std::int64_t>();
        if (result < minimum || result > maximum) {
            fail(at(key), "out of range");
        }
        return result;
    }
    // Integers are accepted too: a backing scale written as 2 is read as 2.0.
    std::optional<double> real(const std::string& key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        if (!object_.at(key).is_number()) {
            fail(at(key), "expected a number");
        }
        return object_.at(key).get<double>();
    }
    // The answer points into the document, so it is valid only as long as the document is. Null
    // means the member is missing; an empty array gives a pointer to that empty array.
    const Json* array(const std::string& key) const {
        if (!has(key)) {
            return nullptr;
        }
        if (!object_.at(key).is_array()) {
            fail(at(key), "expected an array");
        }
        return &object_.at(key);
    }

private:
    // Held by reference, so the document must outlive the reader. It does because readers are
    // local to the functions below desktop(), and parseDesktopDescription keeps the document until
    // desktop() has returned.
    const Json& object_;
    std::string pointer_;
};

// Demands exactly `count` numbers. A wrong length is reported at the array, a wrong element at its
// index: [0, 0, "w", 10] under "/bounds" fails at "/bounds/2".
std::vector<double> numbers(const Json& value, const std::string& pointer, std::size_t count) {
    if (!value.is_array() || value.size() != count) {
        fail(pointer, "expected an array of " + std::to_string(count) + " numbers");
    }
    std::vector<double> result;
    for (std::size_t i = 0; i < count; ++i) {
        if (!value[i].is_number()) {
            fail(child(pointer, i), "expected a number");
        }
        result.push_back(value[i].get<double>());
    }
    return result;
}

// The order in the file is x, y, width, height.
Rect rect(const Json& value, const std::string& pointer) {
    const auto n = numbers(value, pointer, 4);
    return makeRect(n[0], n[1], n[2], n[3]);
}

// Statuses are written as plain numeric codes, and a code is not compared with the ones axstatus
// names.
AXStatus status(const Json& value, const std::string& pointer) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
        value.get<std::int64_t>() > std::numeric_limits<int>::max()) {
        fail(pointer, "expected an integer status");
    }
    return static_cast<AXStatus>(value.get<std::int64_t>());
}

// An empty array is valid and gives an empty list. Order and duplicates are kept as written.
std::vector<std::string> strings(const Json& value, const std::string& pointer) {
    if (!value.is_array()) {
        fail(pointer, "expected an array of strings");
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            fail(child(pointer, i), "expected a string");
        }
        result.push_back(value[i].get<std::string>());
    }
    return result;
}

// Must have no name in common with attributeSpecKeys: attributeDescription() tells a typed value
// from an attribute specification by the member names alone.
const std::set<std::string> typedValueKeys = {"text", "number", "url", "element", "elements", "point",
                                              "size", "range", "opaque"};

// Values come in two notations: a bare string, boolean or number, or an object whose single key
// names the type, such as {"point": [10, 20]}. The second is needed for types JSON lacks, and to
// tell a URL or an element id from ordinary text.
DescribedValue describedValue(const Json& value, const std::string& pointer) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // Tested before is_number_integer(), which is also true for unsigned numbers. A value above
    // the signed 64-bit maximum, such as 9223372036854775808, is kept as a double, since it would
    // turn negative as a signed integer.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return AXNumber{value.get<double>()};
        }
        return AXNumber{static_cast<std::int64_t>(value.get<std::uint64_t>())};
    }
    if (value.is_number_integer()) {
        return AXNumber{value.get<std::int64_t>()};
    }
    if (value.is_number_float()) {
        return AXNumber{value.get<double>()};
    }
    // Null, arrays and empty objects end up here as well. The checks run from left to right, so
    // begin() is looked at only once the value is known to be an object with one member.
    if (!value.is_object() || value.size() != 1 || !typedValueKeys.count(value.begin().key())) {
        fail(pointer, "expected a value: a string, number, boolean, or an object with one of text, number, url, "
                      "element, elements, point, size, range, opaque");
    }
    const std::string kind = value.begin().key();
    const Json& inner = value.begin().value();
    const std::string at = child(pointer, kind);
    if (kind == "text" || kind == "url" || kind == "element" || kind == "opaque") {
        if (!inner.is_string()) {
            fail(at, "expected a string");
        }
        const auto text = inner.get<std::string>();
        if (kind == "text") {
            return text;
        }
        if (kind == "url") {
            return AXURL{text};
        }
        if (kind == "element") {
            return ElementReference{text};
        }
        return AXOpaque{text};
    }
    if (kind == "number") {
        if (!inner.is_number()) {
            fail(at, "expected a number");
        }
        return inner.is_number_float() ? AXNumber{inner.get<double>()} : AXNumber{inner.get<std::int64_t>()};
    }
    if (kind == "elements") {
        std::vector<ElementReference> references;
        for (const auto& id : strings(inner, at)) {
            references.push_back(ElementReference{id});
        }
        return references;
    }
    if (kind == "range") {
        // Not read through numbers(), which would let fractions such as 1.5 through.
        if (!inner.is_array() || inner.size() != 2 || !inner[0].is_number_integer() || !inner[1].is_number_integer()) {
            fail(at, "expected [location, length] integers");
        }
        return AXRange{inner[0].get<std::int64_t>(), inner[1].get<std::int64_t>()};
    }
    // Only "point" and "size" are left, both pairs of numbers. A type added to typedValueKeys
    // needs its own branch above, or it would be read as a Size here.
    const auto pair = numbers(inner, at, 2);
    if (kind == "point") {
        return Point{pair[0], pair[1]};
    }
    return Size{pair[0], pair[1]};
}

// A value that is not a string becomes the empty name, which matches no choice, so both kinds of
// mistake end in the same message.
TextTransform transform(const Json& value, const std::string& pointer) {
    const std::string name = value.is_string() ? value.get<std::string>() : "";
    if (name == "none") return TextTransform::none;
    if (name == "uppercase") return TextTransform::uppercase;
    if (name == "lowercase") return TextTransform::lowercase;
    if (name == "trim") return TextTransform::trim;
    if (name == "reject") return TextTransform::reject;
    fail(pointer, "expected one of none, uppercase, lowercase, trim, reject");
}

const std::set<std::string> attributeSpecKeys = {"value",    "status",    "failFirstReads", "settable",
                                                 "settableStatus", "setStatus", "transform"};

// An attribute is written in one of three ways: null, a value as describedValue() reads it, or a
// specification object that adds statuses, settability and a transform.
AttributeDescription attributeDescription(const std::string& name, const Json& value, const std::string& pointer) {
    AttributeDescription attribute;
    attribute.name = name;
    // Null declares an attribute that exists but has no value, which is different from leaving the
    // attribute out.
    if (value.is_null()) {
        return attribute;
    }
    // An object is a specification only if all its members are specification keys. {"value": "Hi",
    // "settable": true} is one; {"text": "Hi"} is a typed value. One misspelt key is enough to
    // send the object to describedValue(), which refuses it with its message about values. An
    // empty object is no specification and is refused there too.
    bool isSpec = value.is_object() && !value.empty();
    if (isSpec) {
        for (const auto& member : value.items()) {
            if (!attributeSpecKeys.count(member.key())) {
                isSpec = false;
            }
        }
    }
    if (!isSpec) {
        attribute.value = describedValue(value, pointer);
        return attribute;
    }
    ObjectReader reader(value, pointer, attributeSpecKeys);
    // With "value" missing or null the attribute stays unset, while the rest of the specification
    // still applies.
    if (reader.has("value") && !reader["value"].is_null()) {
        attribute.value = describedValue(reader["value"], reader.at("value"));
    }
    if (reader.has("status")) attribute.readStatus = status(reader["status"], reader.at("status"));
    attribute.failFirstReads = static_cast<int>(reader.integer("failFirstReads", 0, 1'000'000).value_or(0));
    // Kept absent when the file is silent, without a default here, because absent means that the
    // element's role decides.
    attribute.settable = reader.boolean("settable");
    if (reader.has("settableStatus")) attribute.settableStatus = status(reader["settableStatus"], reader.at("settableStatus"));
    if (reader.has("setStatus")) attribute.setStatus = status(reader["setStatus"], reader.at("setStatus"));
    if (reader.has("transform")) attribute.transform = transform(reader["transform"], reader.at("transform"));
    return attribute;
}

// Declared ahead because the readers are mutually recursive: an action holds effects, and a
// setActions effect holds actions again.
std::vector<ActionDescription> actions(const Json& value, const std::string& pointer);

// An effect's target may be null or an empty string; both give the empty id, which stands for the
// acting element or its window. {"toggle": null} thus toggles the element that was pressed.
std::string optionalText(const Json& value, const std::string& pointer) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_string()) {
        fail(pointer, "expected a string id");
    }
    return value.get<std::string>();
}

// The single member's key is the kind of effect and its value the argument, as in {"openWindow":
// "settings"}. Several effects therefore need several objects in the list. The size is checked
// first because begin() may not be dereferenced on an empty object.
Effect effect(const Json& value, const std::string& pointer) {
    if (!value.is_object() || value.size() != 1) {
        fail(pointer, "expected an effect: an object with one of toggle, set, openWindow, closeWindow, focus, "
                      "setActions, activate");
    }
    const std::string kind = value.begin().key();
    const Json& inner = value.begin().value();
    const std::string at = child(pointer, kind);
    if (kind == "toggle") return ToggleEffect{optionalText(inner, at)};
    if (kind == "openWindow") return OpenWindowEffect{optionalText(inner, at)};
    if (kind == "closeWindow") return CloseWindowEffect{optionalText(inner, at)};
    if (kind == "focus") return FocusEffect{optionalText(inner, at)};
    if (kind == "activate") {
        if (!inner.is_number_integer()) {
            fail(at, "expected a process id");
        }
        return ActivateEffect{inner.get<int>()};
    }
    if (kind == "set") {
        // Here the acting element is chosen by leaving "element" out or giving an empty string.
        // Null does not work as it does for toggle, because text() accepts only strings.
        ObjectReader reader(inner, at, {"element", "attribute", "value"});
        if (!reader.has("attribute") || !reader.has("value")) {
            fail(at, "needs attribute and value");
        }
        return SetAttributeEffect{reader.text("element").value_or(""), *reader.text("attribute"),
                                  describedValue(reader["value"], reader.at("value"))};
    }
    if (kind == "setActions") {
        ObjectReader reader(inner, at, {"element", "actions"});
        // Without "actions" the list is empty, and the element offers no actions once the effect
        // has run.
        const Json* list = reader.array("actions");
        return SetActionsEffect{reader.text("element").value_or(""),
                                list ? actions(*list, reader.at("actions")) : std::vector<ActionDescription>{}};
    }
    fail(pointer, "unknown effect '" + kind + "'");
}

// Keeps the order of the file and accepts an empty list.
std::vector<Effect> effects(const Json& value, const std::string& pointer) {
    if (!value.is_array()) {
        fail(pointer, "expected an array of effects");
    }
    std::vector<Effect> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        result.push_back(effect(value[i], child(pointer, i)));
    }
    return result;
}

// Expects `value` to be an array and does not check it: both callers pass what ObjectReader::array
// has already checked. A string is short for an action with only a name, so "AXPress" means the
// same as {"name": "AXPress"}: it succeeds and has no effects.
std::vector<ActionDescription> actions(const Json& value, const std::string& pointer) {
    std::vector<ActionDescription> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = child(pointer, i);
        if (value[i].is_string()) {
            ActionDescription named;
            named.name = value[i].get<std::string>();
            result.push_back(std::move(named));
            continue;
        }
        ObjectReader reader(value[i], at, {"name", "status", "effects"});
        const auto name = reader.text("name");
        if (!name) {
            fail(at, "an action needs a name");
        }
        ActionDescription action;
        action.name = *name;
        if (reader.has("status")) action.status = status(reader["status"], reader.at("status"));
        if (const Json* list = reader.array("effects")) action.effects = effects(*list, reader.at("effects"));
        result.push_back(std::move(action));
    }
    return result;
}

// A key that readElementMembers reads must also be listed here, or ObjectReader refuses it before
// it is read. "ref" is the exception in the other direction: it is listed, but handled by the loop
// over the children.
const std::set<std::string> elementKeys = {
    "id",       "ref",      "role",       "roleDescription", "subrole",       "title",
    "description", "value", "placeholder", "attributes",     "frame",         "actions",
    "actionNamesStatus", "attributeNames", "attributeNamesStatus", "hash", "focusable", "scroll",
    "children", "settable", "transform"};

// Serves both child elements and windows; a window passes the reader of its whole object. The
// reader has already refused unknown members, so keys that belong to the window alone are simply
// not looked at here.
void readElementMembers(const ObjectReader& reader, ElementDescription& element) {
    if (auto id = reader.text("id")) element.id = *id;
    if (auto role = reader.text("role")) element.role = *role;
    // The position in `attributes` is the advertised order. Shortcuts come first, in the order of
    // this table whatever the order in the file; the members of "attributes" follow in file order,
    // which ordered_json preserves.
    const std::pair<const char*, const char*> shortcuts[] = {{"roleDescription", "AXRoleDescription"},
                                                             {"subrole", "AXSubrole"},
                                                             {"title", "AXTitle"},
                                                             {"description", "AXDescription"},
                                                             {"value", "AXValue"},
                                                             {"placeholder", "AXPlaceholderValue"}};
    for (const auto& [key, attribute] : shortcuts) {
        if (reader.has(key)) {
            element.attributes.push_back(attributeDescription(attribute, reader[key], reader.at(key)));
        }
    }
    if (reader.has("attributes") && !reader["attributes"].is_object()) {
        fail(reader.at("attributes"), "expected an object");
    }
    if (reader.has("attributes")) {
        const Json& list = reader["attributes"];
        for (const auto& member : list.items()) {
            AttributeDescription attribute =
                attributeDescription(member.key(), member.value(), child(reader.at("attributes"), member.key()));
            // Catches an attribute given both by shortcut and by name, such as "title" together
            // with "AXTitle" under "attributes". Keeping both would leave two entries of one name
            // in the list.
            auto existing = std::find_if(element.attributes.begin(), element.attributes.end(),
                                         [&](const AttributeDescription& a) { return a.name == attribute.name; });
            if (existing != element.attributes.end()) {
                fail(child(reader.at("attributes"), member.key()), "attribute given twice");
            }
            element.attributes.push_back(std::move(attribute));
        }
    }
    if (reader.has("frame")) element.frame = rect(reader["frame"], reader.at("frame"));
    if (const Json* list = reader.array("actions")) element.actions = actions(*list, reader.at("actions"));
    if (reader.has("actionNamesStatus"))
        element.actionNamesStatus = status(reader["actionNamesStatus"], reader.at("actionNamesStatus"));
    // Missing and empty differ: without the member the element advertises every attribute it has,
    // with an empty array it advertises none.
    if (reader.has("attributeNames")) element.advertisedNames = strings(reader["attributeNames"], reader.at("attributeNames"));
    if (reader.has("attributeNamesStatus"))
        element.attributeNamesStatus = status(reader["attributeNamesStatus"], reader.at("attributeNamesStatus"));
    if (auto hash = reader.integer("hash", 0)) element.hash = static_cast<std::size_t>(*hash);
    element.focusable = reader.boolean("focusable");
    // An empty object is enough to make the element a scroll area; sizes and offsets left out are
    // 0.
    if (reader.has("scroll")) {
        ObjectReader scroll(reader["scroll"], reader.at("scroll"), {"contentHeight", "contentWidth", "offsetX", "offsetY"});
        element.scroll = ScrollDescription{scroll.real("contentHeight").value_or(0), scroll.real("contentWidth").value_or(0),
                                           scroll.real("offsetX").value_or(0), scroll.real("offsetY").value_or(0)};
    }
    // This and the transform below wait until the shortcuts and "attributes" are read, so they
    // meet an attribute whichever way it was given. The list can only make attributes settable; to
    // forbid setting, write "settable": false in the attribute's specification.
    if (reader.has("settable")) {
        for (const auto& name : strings(reader["settable"], reader.at("settable"))) {
            element.settable(name);
        }
    }
    if (reader.has("transform")) {
        element.transform("AXValue", transform(reader["transform"], reader.at("transform")));
    }
    // Descends depth first through readElementMembers itself. The pointer grows with each level,
    // as in "/children/2/children/0", so a mistake deep in a tree is still located exactly.
    if (const Json* list = reader.array("children")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string at = child(reader.at("children"), i);
            ObjectReader childReader((*list)[i], at, elementKeys);
            ElementDescription described;
            // A reference stands for an element described elsewhere, so nothing else may be said
            // about it; even a "comment" makes the size 2 and is refused. Only the id is kept
            // here, which is why it may name an ancestor or an element further down in the file.
            if (auto target = childReader.text("ref")) {
                if ((*list)[i].size() != 1) {
                    fail(at, "a reference holds only ref");
                }
                described.referenceTo = *target;
            } else {
                readElementMembers(childReader, described);
            }
            element.children.push_back(std::move(described));
        }
    }
}

// Keys of the window itself, on top of those it shares with elements. A key that window() reads
// must be in one of the two sets.
const std::set<std::string> windowOnlyKeys = {"number",   "bounds",        "layer",          "alpha",
                                              "sharingState", "onScreen", "minimized",      "open",
                                              "desktopElement", "record", "accessibility",  "axWindowNumber",
                                              "content",  "capture"};

// Built once at start-up from the two sets above. Objects in one file are initialised in the order
// of their definition, so this must stay below both. "ref" goes because a window cannot be a
// reference, "frame" because "bounds" gives its place.
const std::set<std::string> windowKeys = [] {
    std::set<std::string> keys = elementKeys;
    keys.insert(windowOnlyKeys.begin(), windowOnlyKeys.end());
    keys.erase("ref");
    keys.erase("frame");
    return keys;
}();

// One JSON object describes both the window-server side and the accessibility element of a window.
// This function reads the former and leaves the latter to readElementMembers, with "id" and
// "title" going to both. Only "number" and "bounds" are required.
WindowDescription window(const Json& value, const std::string& pointer) {
    ObjectReader reader(value, pointer, windowKeys);
    WindowDescription described;
    described.id = reader.text("id").value_or("");
    const auto number = reader.integer("number", 0, std::numeric_limits<std::uint32_t>::max());
    if (!number) {
        fail(pointer, "a window needs a number");
    }
    described.number = static_cast<std::uint32_t>(*number);
    if (!reader.has("bounds")) {
        fail(pointer, "a window needs bounds");
    }
    described.bounds = rect(reader["bounds"], reader.at("bounds"));
    // The title is read twice: here for the window server, which takes only a plain string, and by
    // readElementMembers as "AXTitle". Null or a specification object therefore fails here; for
    // such an "AXTitle", leave "title" out and use "attributes".
    if (reader.has("title")) {
        if (!reader["title"].is_string()) {
            fail(reader.at("title"), "expected a string (give odd titles through attributes or record)");
        }
        described.title = reader["title"].get<std::string>();
    }
    described.layer = reader.integer("layer").value_or(0);
    described.alpha = reader.real("alpha").value_or(1.0);
    described.sharingState = reader.integer("sharingState").value_or(1);
    described.onScreen = reader.boolean("onScreen").value_or(true);
    described.minimized = reader.boolean("minimized").value_or(false);
    described.open = reader.boolean("open").value_or(true);
    described.desktopElement = reader.boolean("desktopElement").value_or(false);
    // "set" adds or replaces keys of the window-server record and "omit" removes keys. The values
    // under "set" are not checked, since malformed records are a purpose of this member.
    if (reader.has("record")) {
        ObjectReader record(reader["record"], reader.at("record"), {"set", "omit"});
        if (record.has("set")) {
            if (!record["set"].is_object()) {
                fail(record.at("set"), "expected an object");
            }
            // Writing the value out and parsing it again turns the order-keeping JSON type of this
            // file into the plain nlohmann::json that the description stores. Other raw JSON below
            // is converted the same way.
            described.recordOverrides = nlohmann::json::parse(record["set"].dump());
        }
        if (record.has("omit")) described.omittedKeys = strings(record["omit"], record.at("omit"));
    }
    described.hasAccessibilityElement = reader.boolean("accessibility").value_or(true);
    described.exposesWindowNumber = reader.boolean("axWindowNumber").value_or(true);
    if (reader.has("content")) {
        ObjectReader content(reader["content"], reader.at("content"), {"pattern", "seed", "pixelWidth", "pixelHeight"});
        if (auto pattern = content.text("pattern")) {
            if (*pattern == "document") described.content.pattern = ContentPattern::document;
            else if (*pattern == "flat") described.content.pattern = ContentPattern::flat;
            else if (*pattern == "noise") described.content.pattern = ContentPattern::noise;
            else fail(content.at("pattern"), "expected one of document, flat, noise");
        }
        // Limited to 32 bits so that the cast keeps the number as written. Without "seed" it is 0,
        // which selects the window number as seed.
        described.content.seed = static_cast<std::uint32_t>(content.integer("seed", 0, std::numeric_limits<std::uint32_t>::max()).value_or(0));
        if (auto width = content.integer("pixelWidth", 1, 20000)) described.content.pixelWidth = static_cast<int>(*width);
        if (auto height = content.integer("pixelHeight", 1, 20000)) described.content.pixelHeight = static_cast<int>(*height);
    }
    if (reader.has("capture")) {
        // The defaults describe a window that is captured normally: listed, without delay or
        // error, and with an image. A delay may be at most 600,000 ms, which is ten minutes.
        ObjectReader capture(reader["capture"], reader.at("capture"), {"listed", "delayMs", "never", "error", "image"});
        described.capture.listed = capture.boolean("listed").value_or(true);
        described.capture.delayMilliseconds = static_cast<int>(capture.integer("delayMs", 0, 600'000).value_or(0));
        described.capture.neverCompletes = capture.boolean("never").value_or(false);
        described.capture.error = capture.text("error");
        described.capture.imageAvailable = capture.boolean("image").value_or(true);
    }
    // Runs even with "accessibility": false, so mistakes in the element part are reported for such
    // windows as well.
    readElementMembers(reader, described.element);
    // Filled in after the members are read, so a role from the file wins. An explicitly empty role
    // also becomes "AXWindow".
    if (described.element.role.empty()) {
        described.element.role = "AXWindow";
    }
    return described;
}

// As in transform(), a value that is not a string is turned into an empty name and fails with the
// same message as an unknown policy.
ActivationPolicy activationPolicy(const Json& value, const std::string& pointer) {
    const std::string name = value.is_string() ? value.get<std::string>() : "";
    if (name == "regular") return ActivationPolicy::regular;
    if (name == "accessory") return ActivationPolicy::accessory;
    if (name == "prohibited") return ActivationPolicy::prohibited;
    fail(pointer, "expected one of regular, accessory, prohibited");
}

// Only "pid" is required. Ids in "focusedWindow" and "focusedElement" are taken as written, and an
// empty one has the same meaning as a missing one.
ApplicationDescription application(const Json& value, const std::string& pointer) {
    ObjectReader reader(value, pointer,
                        {"name", "bundleId", "pid", "activationPolicy", "terminated", "hidden", "alive", "windows",
                         "focusedWindow", "focusedElement", "attributes", "hash", "keyBindings",
                         "requiresManualAccessibility"});
    ApplicationDescription described;
    described.name = reader.text("name").value_or("");
    // Null means an application without a bundle id, as does leaving the member out. It has to be
    // tested first because text() fails on null.
    if (reader.has("bundleId") && !reader["bundleId"].is_null()) described.bundleId = reader.text("bundleId");
    // The limits match a positive 32-bit process id, so the cast to int below keeps the value.
    // Zero and negative numbers are refused.
    const auto pid = reader.integer("pid", 1, std::numeric_limits<std::int32_t>::max());
    if (!pid) {
        fail(pointer, "an application needs a pid");
    }
    described.pid = static_cast<int>(*pid);
    if (reader.has("activationPolicy")) described.activationPolicy = activationPolicy(reader["activationPolicy"], reader.at("activationPolicy"));
    described.terminated = reader.boolean("terminated").value_or(false);
    described.hidden = reader.boolean("hidden").value_or(false);
    described.alive = reader.boolean("alive").value_or(true);
    described.requiresManualAccessibility = reader.boolean("requiresManualAccessibility").value_or(false);
    if (const Json* list = reader.array("windows")) {
        // Windows keep the order of the file, which is front to back within the application.
        for (std::size_t i = 0; i < list->size(); ++i) {
            described.windows.push_back(window((*list)[i], child(reader.at("windows"), i)));
        }
    }
    described.focusedWindow = reader.text("focusedWindow").value_or("");
    described.focusedElement = reader.text("focusedElement").value_or("");
    if (reader.has("attributes") && !reader["attributes"].is_object()) {
        fail(reader.at("attributes"), "expected an object");
    }
    // No check for repeated names as for elements: an application has no shortcut keys that could
    // name the same attribute a second time.
    if (reader.has("attributes")) {
        for (const auto& member : reader["attributes"].items()) {
            described.attributes.push_back(
                attributeDescription(member.key(), member.value(), child(reader.at("attributes"), member.key())));
        }
    }
    if (auto hash = reader.integer("hash", 0)) described.hash = static_cast<std::size_t>(*hash);
    // The key text is stored as written, without checking the modifiers or the key name. A binding
    // without "effects" is accepted and kept with an empty list.
    if (const Json* list = reader.array("keyBindings")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string at = child(reader.at("keyBindings"), i);
            ObjectReader binding((*list)[i], at, {"keys", "effects"});
            const auto keys = binding.text("keys");
            if (!keys) {
                fail(at, "a key binding needs keys");
            }
            const Json* list2 = binding.array("effects");
            described.keyBindings.push_back(KeyBindingDescription{
                *keys, list2 ? effects(*list2, binding.at("effects")) : std::vector<Effect>{}});
        }
    }
    return described;
}

// {"grantedAfterProbes": 2} refuses two probes and grants from the third on. An object without
// that member falls through to the same message as any other unknown value.
PermissionDescription permission(const Json& value, const std::string& pointer) {
    if (value.is_string() && value.get<std::string>() == "granted") return {PermissionDescription::Kind::granted, 0};
    if (value.is_string() && value.get<std::string>() == "denied") return {PermissionDescription::Kind::denied, 0};
    if (value.is_object()) {
        ObjectReader reader(value, pointer, {"grantedAfterProbes"});
        if (auto probes = reader.integer("grantedAfterProbes", 0, 1'000'000)) {
            return {PermissionDescription::Kind::grantedAfterProbes, static_cast<int>(*probes)};
        }
    }
    fail(pointer, "expected \"granted\", \"denied\" or {\"grantedAfterProbes\": N}");
}

// Strict decoding: characters outside the alphabet, line breaks included, give nothing. For "QUI="
// the values 16, 20 and 8 bring in 18 bits: after the second character 12 bits are waiting and
// 0x41 goes out, after the third 10 are waiting and 0x42 goes out, and the last 2 bits are
// dropped. An empty text is valid and gives no bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        // Padding may stand only at the end, so any other character after a "=" is refused.
        if (padding > 0) {
            return std::nullopt;
        }
        const auto position = alphabet.find(c);
        if (position == std::string::npos) {
            return std::nullopt;
        }
        // Old bits are shifted out at the top of the buffer without harm: at most 12 bits are
        // waiting at any time, and only those are read.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(position);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // The length includes the padding, so text without its padding is refused, and so are three or
    // more "=".
    if (padding > 2 || (text.size() % 4) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// The file holds an array of items, and each item is itself an array of typed entries, so an item
// can offer the same content in several types.
std::vector<PasteboardItem> pasteboard(const Json& value, const std::string& pointer) {
    if (!value.is_array()) {
        fail(pointer, "expected an array of items");
    }
    std::vector<PasteboardItem> items;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string itemPointer = child(pointer, i);
        if (!value[i].is_array()) {
            fail(itemPointer, "expected an array of typed entries");
        }
        PasteboardItem item;
        for (std::size_t j = 0; j < value[i].size(); ++j) {
            const std::string at = child(itemPointer, j);
            ObjectReader reader(value[i][j], at, {"type", "text", "base64", "unreadable"});
            const auto type = reader.text("type");
            if (!type) {
                fail(at, "an entry needs a type");
            }
            // An entry starts without data, and "unreadable": true leaves it that way. That
            // differs from an empty "text", which gives data of zero bytes.
            PasteboardEntry entry{*type, std::nullopt};
            // "text" is looked at first, so it wins over "base64" if an entry has both. Its bytes
            // are taken as they stand in the JSON string, which is UTF-8.
            if (auto text = reader.text("text")) {
                entry.data = std::vector<std::uint8_t>(text->begin(), text->end());
            } else if (auto encoded = reader.text("base64")) {
                entry.data = base64Decode(*encoded);
                if (!entry.data) {
                    fail(reader.at("base64"), "not valid base64");
                }
            } else if (!reader.boolean("unreadable").value_or(false)) {
                fail(at, "an entry needs text, base64 or \"unreadable\": true");
            }
            item.entries.push_back(std::move(entry));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Numbers of the event creations that fail, counted from 1: [1, 3] lets the first and the third
// fail. Order and duplicates are kept.
std::vector<int> ordinals(const Json& value, const std::string& pointer) {
    if (!value.is_array()) {
        fail(pointer, "expected an array of creation numbers");
    }
    std::vector<int> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number_integer() || value[i].get<std::int64_t>() < 1 ||
            value[i].get<std::int64_t>() > std::numeric_limits<int>::max()) {
            fail(child(pointer, i), "expected a creation number from 1");
        }
        result.push_back(value[i].get<int>());
    }
    return result;
}

// The top of the descent. Every member is optional, so {} is a valid file: a desktop with one
// default screen, both permissions granted and no applications.
DesktopDescription desktop(const Json& document) {
    ObjectReader reader(document, "",
                        {"name", "clock", "screens", "mainScreen", "permissions", "applications", "frontmost",
                         "windowOrder", "extraWindowRecords", "windowList", "windowListAvailable",
                         "shareableContentError", "pasteboard", "systemWide", "eventFailures", "openURLSucceeds"});
    DesktopDescription described;
    described.name = reader.text("name").value_or("desktop");
    if (auto clock = reader.text("clock")) {
        if (*clock == "simulated") described.clock = ClockKind::simulated;
        else if (*clock == "real") described.clock = ClockKind::real;
        else fail(reader.at("clock"), "expected simulated or real");
    }
    if (!reader.has("screens")) {
        // A desktop file without screens gets one ordinary Retina screen.
        described.screens.push_back(
            ScreenDescription{makeRect(0, 0, 1440, 900), makeRect(0, 25, 1440, 875), 2.0, 1});
    }
    // An empty array is not the same as a missing member: it passes the test above and leaves the
    // desktop without any screen.
    if (const Json* list = reader.array("screens")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string at = child(reader.at("screens"), i);
            ObjectReader screen((*list)[i], at, {"frame", "visibleFrame", "backingScale", "displayNumber"});
            if (!screen.has("frame")) {
                fail(at, "a screen needs a frame");
            }
            ScreenDescription described2;
            described2.frame = rect(screen["frame"], screen.at("frame"));
            // Without a visible frame the whole screen counts as visible, as if there were no menu
            // bar or Dock.
            described2.visibleFrame =
                screen.has("visibleFrame") ? rect(screen["visibleFrame"], screen.at("visibleFrame")) : described2.frame;
            described2.backingScale = screen.real("backingScale").value_or(2.0);
            if (auto number = screen.integer("displayNumber", 0, std::numeric_limits<std::uint32_t>::max())) {
                described2.displayNumber = static_cast<std::uint32_t>(*number);
            }
            described.screens.push_back(described2);
        }
    }
    // Three cases: a missing member keeps the default, the first screen; null means no main
    // screen; a number is an index from 0. Null is sorted out first because integer() refuses it,
    // and as the member is known to exist, the result can be dereferenced.
    if (reader.has("mainScreen")) {
        if (reader["mainScreen"].is_null()) {
            described.mainScreen = std::nullopt;
        } else {
            described.mainScreen = static_cast<std::size_t>(*reader.integer("mainScreen", 0, 1000));
        }
    }
    if (reader.has("permissions")) {
        ObjectReader permissions(reader["permissions"], reader.at("permissions"), {"accessibility", "screenCapture"});
        if (permissions.has("accessibility"))
            described.accessibility = permission(permissions["accessibility"], permissions.at("accessibility"));
        if (permissions.has("screenCapture"))
            described.screenCapture = permission(permissions["screenCapture"], permissions.at("screenCapture"));
    }
    // The order of the array is the order in which the platform lists the applications.
    if (const Json* list = reader.array("applications")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            described.applications.push_back(application((*list)[i], child(reader.at("applications"), i)));
        }
    }
    if (auto pid = reader.integer("frontmost", 1, std::numeric_limits<std::int32_t>::max())) {
        described.frontmostPid = static_cast<int>(*pid);
    }
    if (reader.has("windowOrder")) described.windowOrder = strings(reader["windowOrder"], reader.at("windowOrder"));
    // The records may be any JSON values and are not checked, so that odd window-list entries can
    // be simulated.
    if (const Json* list = reader.array("extraWindowRecords")) {
        for (const auto& record : *list) {
            described.extraWindowRecords.push_back(nlohmann::json::parse(record.dump()));
        }
    }
    // Null counts as an override here: "windowList": null makes null the whole answer, while
    // leaving the member out keeps the list made from the described windows.
    if (reader.has("windowList")) described.windowListOverride = nlohmann::json::parse(reader["windowList"].dump());
    described.windowListAvailable = reader.boolean("windowListAvailable").value_or(true);
    described.shareableContentError = reader.text("shareableContentError");
    if (reader.has("pasteboard")) described.pasteboard = pasteboard(reader["pasteboard"], reader.at("pasteboard"));
    if (reader.has("systemWide")) {
        ObjectReader systemWide(reader["systemWide"], reader.at("systemWide"),
                                {"answersFocusedWindow", "focusedApplicationStatus", "elementAtPositionStatus"});
        described.systemWide.answersFocusedWindow = systemWide.boolean("answersFocusedWindow").value_or(false);
        if (systemWide.has("focusedApplicationStatus"))
            described.systemWide.focusedApplicationStatus =
                status(systemWide["focusedApplicationStatus"], systemWide.at("focusedApplicationStatus"));
        if (systemWide.has("elementAtPositionStatus"))
            described.systemWide.elementAtPositionStatus =
                status(systemWide["elementAtPositionStatus"], systemWide.at("elementAtPositionStatus"));
    }
    // Both ways of failing can be combined: a switch such as "allMouse" covers every creation of
    // its kind, the lists pick single ones by number.
    if (reader.has("eventFailures")) {
        ObjectReader failures(reader["eventFailures"], reader.at("eventFailures"),
                              {"source", "allMouse", "allKeyboard", "allScroll", "mouseAt", "keyboardAt", "scrollAt"});
        auto& f = described.eventFailures;
        f.source = failures.boolean("source").value_or(false);
        f.allMouse = failures.boolean("allMouse").value_or(false);
        f.allKeyboard = failures.boolean("allKeyboard").value_or(false);
        f.allScroll = failures.boolean("allScroll").value_or(false);
        if (failures.has("mouseAt")) f.mouseAt = ordinals(failures["mouseAt"], failures.at("mouseAt"));
        if (failures.has("keyboardAt")) f.keyboardAt = ordinals(failures["keyboardAt"], failures.at("keyboardAt"));
        if (failures.has("scrollAt")) f.scrollAt = ordinals(failures["scrollAt"], failures.at("scrollAt"));
    }
    described.openURLSucceeds = reader.boolean("openURLSucceeds").value_or(true);
    return described;
}

// Line and column (both from 1) of a byte offset, counting columns in bytes.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

} // namespace

// Works in two stages, so that a text that is no JSON is reported by line and column, and a JSON
// document with the wrong shape by the pointer of the member. Neither kind of problem leaves this
// function as an exception.
std::variant<DesktopDescription, std::string> parseDesktopDescription(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's byte is the one that made it stop, counted from 1.
        const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        const auto [line, column] = lineAndColumn(text, offset);
        std::string reason = error.what();
        // The library's text begins with an exception name and its own position. Everything up to
        // the first ": " after "column" is cut, as the position is already in our message; if the
        // text has another form, it is kept whole.
        if (const auto column = reason.find("column"); column != std::string::npos) {
            if (const auto colon = reason.find(": ", column); colon != std::string::npos) {
                reason = reason.substr(colon + 2);
            }
        }
        std::ostringstream message;
        message << "invalid JSON at line " << line << ", column " << column << " (byte " << offset << "): " << reason;
        return message.str();
    } catch (const nlohmann::json::exception& error) {
        // A well-formed number too large for any number type, say.
        return std::string("invalid JSON: ") + error.what();
    }
    try {
        // SchemaError does not derive from a standard exception, so it needs its own handler. The
        // second one turns errors the library itself throws during a conversion or a lookup into
        // text; those carry no pointer.
        return desktop(document);
    } catch (const SchemaError& error) {
        return error.pointer + ": " + error.problem;
    } catch (const nlohmann::json::exception& error) {
        return std::string("unexpected value: ") + error.what();
    }
}

// Any failure, from opening the file to a schema problem, comes back as one line that starts with
// the path. Nothing of a partly read file reaches the caller.
std::variant<DesktopDescription, std::string> loadDesktopFile(const std::string& path) {
    const std::string prefix = "desktop file " + path + ": ";
    // O_CLOEXEC keeps the descriptor from passing to a program started while the file is being
    // read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return prefix + "cannot read: " + std::strerror(errno);
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        // A read may return less than the buffer holds, so the loop goes on until a read returns
        // 0. A signal that interrupts the call is no failure, and the read is tried again. A
        // directory can be opened like a file and fails only here.
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // Saved before close(), which may change errno and so put the wrong reason into the
            // message.
            const int error = errno;
            ::close(descriptor);
            return prefix + "cannot read: " + std::strerror(error);
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    auto parsed = parseDesktopDescription(contents);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        return prefix + *problem;
    }
    return parsed;
}

} // namespace quillonix::platform::simulated
