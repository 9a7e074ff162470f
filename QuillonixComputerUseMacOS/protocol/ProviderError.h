#pragma once

#include <stdexcept>
#include <string>

namespace quillonix {

// The only error of the agent mode: a fixed code and a message passed to the
// client unchanged.
class ProviderError : public std::runtime_error {
public:
    static ProviderError coded(std::string code, std::string message) {
        return ProviderError(std::move(code), std::move(message));
    }

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }

    // coded("code", "message"): how a coded error reads in a diagnostic line.
    std::string rendering() const { return "coded(\"" + code_ + "\", \"" + message_ + "\")"; }

private:
    ProviderError(std::string code, std::string message)
        : std::runtime_error(message), code_(std::move(code)), message_(std::move(message)) {}
    std::string code_;
    std::string message_;
};

} // namespace quillonix
