#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <string>
#include <string>

namespace quillonix::platform::linux_desktop {

// An accessible object on the accessibility bus, the system-wide element, the
// application element of a process that has no accessible application, or a
// window of such a process as the X server knows it (AtspiTreelessWindows).
class AtspiElement final : public AXBackendElement {
public:
    enum class Kind { systemWide, absentApplication, object, treelessWindow };

    static AtspiElement systemWide() { return AtspiElement(Kind::systemWide, "", "", 0); }
    static AtspiElement absentApplication(int pid) { return AtspiElement(Kind::absentApplication, "", "", pid); }
    static AtspiElement object(std::string bus, std::string path) {
        return AtspiElement(Kind::object, std::move(bus), std::move(path), 0);
    }
    static AtspiElement treelessWindow(int pid, unsigned long window) {
        return AtspiElement(Kind::treelessWindow, "", std::to_string(window), pid);
    }

    Kind kind() const { return kind_; }
    const std::string& bus() const { return bus_; }
    const std::string& path() const { return path_; }
    int pid() const { return pid_; }

    bool isEqual(const AXBackendElement& other) const override {
        const auto* element = dynamic_cast<const AtspiElement*>(&other);
        return element != nullptr && element->kind_ == kind_ && element->bus_ == bus_ && element->path_ == path_ &&
               element->pid_ == pid_;
    }
    std::size_t hash() const override {
        return std::hash<std::string>()(bus_) * 31 + std::hash<std::string>()(path_) + static_cast<std::size_t>(pid_);
    }

private:
    AtspiElement(Kind kind, std::string bus, std::string path, int pid)
        : kind_(kind), bus_(std::move(bus)), path_(std::move(path)), pid_(pid) {}

    Kind kind_;
    std::string bus_;
    std::string path_;
    int pid_;
};

} // namespace quillonix::platform::linux_desktop
