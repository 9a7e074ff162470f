#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform {

struct ProcessResult {
    int exitStatus = 0;          // the child's exit status; non-zero for a signal
    std::string standardOutput;  // collected in full
};

// Running child processes ("/bin/ps", "/usr/bin/open").
class Processes {
public:
    virtual ~Processes() = default;
    // Runs the executable with the arguments, standard error discarded, and waits
    // for it. Nothing when it cannot be started.
    virtual std::optional<ProcessResult> run(const std::string& executable, const std::vector<std::string>& arguments) = 0;
};

} // namespace quillonix::platform
