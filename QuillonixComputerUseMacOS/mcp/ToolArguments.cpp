#include "mcp/ToolArguments.h"

#include "QuillonixComputerUseMacOSCore/ToolArgumentWords.h"

#include <cmath>
#include <vector>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

std::string jsonTypeName(const json& value) {
    switch (value.type()) {
    case json::value_t::string:
        return "a string";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "an integer";
    case json::value_t::number_float:
        return "a number";
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    default:
        return "null";
    }
}

bool hasType(const json& value, const std::string& type) {
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "number") return value.is_number();
    if (type == "integer") {
        if (value.is_number_integer()) return true;
        // 3.0 is an integer in JSON Schema.
        return value.is_number_float() && std::isfinite(value.get<double>()) &&
               std::trunc(value.get<double>()) == value.get<double>();
    }
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    return true;
}

std::string typeWanted(const std::string& type) {
    if (type == "integer") return "an integer";
    if (type == "number") return "a number";
    if (type == "boolean") return "a boolean (true or false)";
    if (type == "object") return "an object";
    if (type == "array") return "an array";
    return "a " + type;
}

// A short, safe picture of what was sent.
std::string shown(const json& value) {
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

const std::vector<std::string>& toolNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ToolDefinition& tool : toolCatalog()) all.push_back(tool.name);
        return all;
    }();
    return names;
}

} // namespace

std::optional<std::string> argumentProblem(const ToolDefinition& tool, const json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const json& properties = tool.inputSchema.contains("properties") ? tool.inputSchema["properties"] : json::object();
    std::vector<std::string> known;
    for (const auto& [name, rule] : properties.items()) known.push_back(name);
    for (const auto& [name, value] : arguments.items()) {
        const auto rule = properties.find(name);
        if (rule == properties.end()) {
            std::string problem = tool.name + " takes no argument '" + name + "'";
            if (const auto nearest = core::ToolArgumentWords::nearestName(name, known)) {
                problem += "; did you mean '" + *nearest + "'?";
            } else if (known.empty()) {
                problem += "; it takes no arguments";
            } else {
                std::string list;
                for (const std::string& each : known) list += (list.empty() ? "" : ", ") + each;
                problem += "; it takes " + list;
            }
            return problem;
        }
        const auto type = rule->find("type");
        if (type == rule->end() || !type->is_string()) continue;
        if (!hasType(value, type->get<std::string>())) {
            return name + " must be " + typeWanted(type->get<std::string>()) + ", not " + jsonTypeName(value) + " (" +
                   shown(value) + ")";
        }
    }
    return std::nullopt;
}

std::string inToolWords(const std::string& message) {
    return core::ToolArgumentWords::inToolWords(message, toolNames());
}

} // namespace quillonix::mcp
