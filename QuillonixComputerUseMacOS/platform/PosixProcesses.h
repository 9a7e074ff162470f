#pragma once

#include "platform/Processes.h"

namespace quillonix::platform {

// Child processes started directly with posix_spawn: no shell, no PATH search,
// standard input and standard error on /dev/null, standard output collected.
class PosixProcesses final : public Processes {
public:
    std::optional<ProcessResult> run(const std::string& executable, const std::vector<std::string>& arguments) override;
};

} // namespace quillonix::platform
