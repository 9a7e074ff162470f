#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quillonix::core {

// What may be handed to the desktop's default handler: web addresses, mail
// addresses and local files, nothing else. Other schemes reach handlers that
// run code or reach other machines (a terminal, "smb:", an application's own
// scheme), so they are refused, and the target is only ever passed as one
// argument to the handler, never through a shell.
struct OpenTargetRule {
    struct Accepted {
        std::string uri;     // the URI to hand over
        std::string scheme;  // "http", "https", "mailto" or "file", lower case
        bool operator==(const Accepted&) const = default;
    };
    struct Refused {
        std::string message;
        bool operator==(const Refused&) const = default;
    };

    // An "http:", "https:", "mailto:" or "file:" URI (scheme in any case; a
    // file URI for this machine only: no host but "localhost"), or an
    // absolute path, which becomes a file URI with the bytes a URI cannot
    // hold percent-encoded. Control characters and blanks around the target
    // are refused, as are relative paths and every other scheme.
    static std::variant<Accepted, Refused> check(std::string_view target);

    // Whether files of this content type are programs or launchers, whose
    // default handler would run them (a desktop entry, an executable, a
    // script, a Java archive, a Windows program): those are never opened.
    static bool isRunnableContentType(std::string_view contentType);

    // "/tmp/a b.html" as "file:///tmp/a%20b.html".
    static std::string fileUri(std::string_view absolutePath);
};

} // namespace quillonix::core
