#include "QuillonixComputerUseMacOSCore/OpenTargetRule.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillonix::core {
namespace {

constexpr std::array<std::string_view, 4> allowedSchemes = {"http", "https", "mailto", "file"};

std::string lowercasedAscii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool isSchemeCharacter(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || (!first && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
}

OpenTargetRule::Refused refused(std::string message) { return OpenTargetRule::Refused{std::move(message)}; }

} // namespace

bool OpenTargetRule::isRunnableContentType(std::string_view contentType) {
    static constexpr std::string_view runnable[] = {
        "application/x-desktop",          "application/x-executable",      "application/x-pie-executable",
        "application/x-sharedlib",        "application/x-shellscript",     "application/x-sh",
        "application/x-csh",              "application/x-perl",            "application/x-python",
        "text/x-python",                  "text/x-python3",                "application/x-ruby",
        "application/x-ms-dos-executable", "application/x-msdownload",     "application/x-msi",
        "application/x-ms-shortcut",      "application/java-archive",      "application/x-java-archive",
        "application/x-java-jnlp-file",   "application/vnd.appimage",      "application/x-appimage",
        "application/x-flatpak",          "application/vnd.flatpak.ref",   "application/vnd.debian.binary-package",
        "application/x-deb",              "application/x-rpm",             "application/x-executable-script",
    };
    const std::string lowered = lowercasedAscii(contentType);
    return std::find(std::begin(runnable), std::end(runnable), lowered) != std::end(runnable) ||
           lowered.rfind("text/x-shellscript", 0) == 0;
}

std::string OpenTargetRule::fileUri(std::string_view absolutePath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolutePath) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[u >> 4]);
            uri.push_back(hex[u & 0x0F]);
        }
    }
    return uri;
}

std::variant<OpenTargetRule::Accepted, OpenTargetRule::Refused> OpenTargetRule::check(std::string_view target) {
    if (target.empty()) return refused("target must not be empty");
    if (std::any_of(target.begin(), target.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        })) {
        return refused("target must not hold control characters");
    }
    if (target.front() == ' ' || target.back() == ' ') return refused("target must not begin or end with a blank");
    if (target.front() == '/') return Accepted{fileUri(target), "file"};

    std::size_t colon = 0;
    while (colon < target.size() && isSchemeCharacter(target[colon], colon == 0)) ++colon;
    if (colon == 0 || colon >= target.size() || target[colon] != ':') {
        return refused("target must be an http, https, mailto or file address, or an absolute path");
    }
    const std::string scheme = lowercasedAscii(target.substr(0, colon));
    if (std::find(allowedSchemes.begin(), allowedSchemes.end(), scheme) == allowedSchemes.end()) {
        return refused("only http, https, mailto and file addresses can be opened, not '" + scheme + ":'");
    }
    const std::string_view rest = target.substr(colon + 1);
    std::string uri = scheme + ":" + std::string(rest);
    if (scheme == "mailto") {
        if (rest.empty()) return refused("a mailto address needs a recipient");
        return Accepted{std::move(uri), scheme};
    }
    if (rest.substr(0, 2) != "//") return refused("a " + scheme + " address must begin with " + scheme + "://");
    const std::string_view authority = rest.substr(2, rest.find('/', 2) == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : rest.find('/', 2) - 2);
    if (scheme == "file") {
        if (!authority.empty() && lowercasedAscii(authority) != "localhost") {
            return refused("only files on this machine can be opened (file:///path)");
        }
        if (rest.size() <= 2 + authority.size()) return refused("a file address needs a path");
    } else if (authority.empty()) {
        return refused("a " + scheme + " address needs a host");
    }
    return Accepted{std::move(uri), scheme};
}

} // namespace quillonix::core
