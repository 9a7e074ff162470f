#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quillonix {

struct JSONValue;
using JSONObject = std::map<std::string, JSONValue>;
using JSONArray = std::vector<JSONValue>;
struct JSONNull {
    bool operator==(const JSONNull&) const = default;
};

// One decoded JSON value of a request's parameters. Only ever decoded: replies
// are built as nlohmann::json.
struct JSONValue {
    // Cases in order: string, number, bool, object, array, null.
    std::variant<std::string, double, bool, JSONObject, JSONArray, JSONNull> value;

    bool isString() const { return std::holds_alternative<std::string>(value); }
    bool isNumber() const { return std::holds_alternative<double>(value); }
    bool isBool() const { return std::holds_alternative<bool>(value); }
    bool isObject() const { return std::holds_alternative<JSONObject>(value); }
    bool isArray() const { return std::holds_alternative<JSONArray>(value); }
    bool isNull() const { return std::holds_alternative<JSONNull>(value); }

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const double* number() const { return std::get_if<double>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const JSONObject* object() const { return std::get_if<JSONObject>(&value); }
    const JSONArray* array() const { return std::get_if<JSONArray>(&value); }

    bool operator==(const JSONValue&) const = default;
};

} // namespace quillonix
