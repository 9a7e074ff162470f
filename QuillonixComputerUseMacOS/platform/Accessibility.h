#pragma once

#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillonix::platform {

// What a backend keeps behind an element handle. Equality and hash follow the
// CFEqual/CFHash contract: equal elements hash equal; different elements may
// share a hash.
class AXBackendElement {
public:
    virtual ~AXBackendElement() = default;
    virtual bool isEqual(const AXBackendElement& other) const = 0;
    virtual std::size_t hash() const = 0;
};

// An accessibility element: a cheap, shared, immutable reference to a
// backend element. Copies denote the same element.
class AXElement {
public:
    explicit AXElement(std::shared_ptr<const AXBackendElement> backend) : backend_(std::move(backend)) {}

    // Same element as the platform sees it (CFEqual).
    bool operator==(const AXElement& other) const {
        return backend_ == other.backend_ || backend_->isEqual(*other.backend_);
    }
    // CFHash.
    std::size_t hash() const { return backend_->hash(); }

    const AXBackendElement& backend() const { return *backend_; }
    const std::shared_ptr<const AXBackendElement>& backendPointer() const { return backend_; }

private:
    std::shared_ptr<const AXBackendElement> backend_;
};

// Status of an accessibility call: 0 is success, anything else means the
// value is missing or the call failed. Callers never tell the others apart;
// backends use the platform's values so that diagnostics read familiar.
using AXStatus = int;
namespace axstatus {
inline constexpr AXStatus success = 0;
inline constexpr AXStatus failure = -25200;
inline constexpr AXStatus illegalArgument = -25201;
inline constexpr AXStatus invalidElement = -25202;
inline constexpr AXStatus cannotComplete = -25204;
inline constexpr AXStatus attributeUnsupported = -25205;
inline constexpr AXStatus actionUnsupported = -25206;
inline constexpr AXStatus notImplemented = -25208;
inline constexpr AXStatus apiDisabled = -25211;
inline constexpr AXStatus noValue = -25212;
} // namespace axstatus

// A URL value; the logic only ever uses its absolute string.
struct AXURL {
    std::string absoluteString;
    bool operator==(const AXURL&) const = default;
};

// A number value, integral or floating as the application stored it.
struct AXNumber {
    std::variant<std::int64_t, double> value;
    bool operator==(const AXNumber&) const = default;

    bool isInteger() const { return std::holds_alternative<std::int64_t>(value); }
    double asDouble() const {
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            return static_cast<double>(*integer);
        }
        return std::get<double>(value);
    }
    // Decimal text: integers as digits, floating values in their shortest
    // round-trip form ("0.5", "1e+20").
    std::string decimalText() const;
};

// A packed range, counted in UTF-16 code units (kind 4).
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// A value of a kind the logic does not read (a date, a rectangle, an
// attributed string, a list of mixed values...). Type tests answer false.
struct AXOpaque {
    std::string typeName;
    bool operator==(const AXOpaque&) const = default;
};

// One attribute value: text, URL, number, boolean, element, list of
// elements, packed point (kind 1), packed size (kind 2), packed range
// (kind 4), or something else.
using AttributeValue = std::variant<std::string, AXURL, AXNumber, bool, AXElement, std::vector<AXElement>, Point,
                                    Size, AXRange, AXOpaque>;
using AXValue = AttributeValue;

// Status plus value. `value` is set only when `status` is 0, and a
// successful call may still carry no value.
template <typename T>
struct AXResult {
    AXStatus status = axstatus::failure;
    std::optional<T> value;

    bool ok() const { return status == axstatus::success && value.has_value(); }
};

// The accessibility API of the desktop. Every call may fail; failures come
// back as a non-zero status, never as an exception.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // AXIsProcessTrusted: whether this process holds the Accessibility
    // permission, without prompting.
    virtual bool isProcessTrusted() = 0;
    // Why the desktop's accessibility service cannot be asked anything now
    // (it went away), as a sentence for the user; nothing while it can.
    // Not a permission: a trusted process can find the service gone.
    virtual std::optional<std::string> serviceOutage() { return std::nullopt; }
    // AXUIElementCreateApplication.
    virtual AXElement createApplication(int pid) = 0;
    // AXUIElementCreateSystemWide.
    virtual AXElement createSystemWide() = 0;
    // AXUIElementCopyAttributeValue.
    virtual AXResult<AttributeValue> copyAttributeValue(const AXElement& element, const std::string& attribute) = 0;
    // AXUIElementCopyAttributeNames: the names the element advertises.
    virtual AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) = 0;
    // AXUIElementCopyActionNames, in platform order.
    virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) = 0;
    // AXUIElementIsAttributeSettable.
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, const std::string& attribute) = 0;
    // AXUIElementSetAttributeValue.
    virtual AXStatus setAttributeValue(const AXElement& element, const std::string& attribute,
                                       const AttributeValue& value) = 0;
    // AXUIElementPerformAction.
    virtual AXStatus performAction(const AXElement& element, const std::string& action) = 0;
    // AXUIElementCopyElementAtPosition, asked of the system-wide element with
    // a global screen point given as 32-bit floats.
    virtual AXResult<AXElement> copyElementAtPosition(const AXElement& systemWide, float x, float y) = 0;
    // AXUIElementGetPid.
    virtual AXResult<int> getPid(const AXElement& element) = 0;
    // A backend that serves reads from a copy it took earlier drops it, so
    // that the next read asks the applications again: they have told us
    // they changed since.
    virtual void forgetReadCopies() {}
    // While `keep` holds, a backend that serves reads from an earlier copy
    // may serve one a while longer than it would otherwise, as long as its
    // application has sent no change notice since it was read: the pauses
    // of an action (bringing a window forward) do not make the copy it
    // acts on any less true.
    virtual void keepUnchangedCopies(bool) {}
};

} // namespace quillonix::platform

template <>
struct std::hash<quillonix::platform::AXElement> {
    std::size_t operator()(const quillonix::platform::AXElement& element) const noexcept { return element.hash(); }
};
