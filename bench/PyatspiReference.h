#pragma once

// The pyatspi reference script (bench/atspi_reference_reads.py) as a
// co-process of the desktop benchmarks: one request line in, one answer line
// out.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quillonix::bench {

class PyatspiReference {
public:
    PyatspiReference(const std::string& script, std::chrono::milliseconds answerTimeout)
        : answerTimeout_(answerTimeout) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string python = "/usr/bin/python3";
        std::string path = script;
        char* argv[] = {python.data(), path.data(), nullptr};
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = fromChild[0];
        ready_ = pid_ > 0 && line() == "ready";
    }
    ~PyatspiReference() {
        if (in_) std::fclose(in_);  // end of input ends the script
        if (out_ >= 0) ::close(out_);
        // A script that stopped answering may never see the end of its input.
        if (pid_ > 0 && silent_) ::kill(pid_, SIGKILL);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }

    // Milliseconds and objects of one "dump" or "floor"; nothing on failure.
    std::optional<std::pair<double, int>> measure(const std::string& what, const std::string& app) {
        std::fprintf(in_, "%s %s\n", what.c_str(), app.c_str());
        std::fflush(in_);
        const std::string answer = line();
        double took = 0;
        int objects = 0;
        if (std::sscanf(answer.c_str(), "%lf %d", &took, &objects) != 2) {
            std::fprintf(stderr, "pyatspi reference: %s %s: %s\n", what.c_str(), app.c_str(), answer.c_str());
            return std::nullopt;
        }
        return std::pair(took, objects);
    }

private:
    // One answer line; empty when the script ended or stayed silent for
    // `answerTimeout_` (libatspi in the script has been seen to deadlock).
    std::string line() {
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                return text;
            }
            pollfd readable{out_, POLLIN, 0};
            if (out_ < 0 || ::poll(&readable, 1, static_cast<int>(answerTimeout_.count())) <= 0) {
                if (out_ >= 0) std::fprintf(stderr, "pyatspi reference: the script did not answer\n");
                silent_ = true;
                return {};
            }
            char buffer[4096];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::chrono::milliseconds answerTimeout_;
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    int out_ = -1;
    std::string pending_;
    bool silent_ = false;
    bool ready_ = false;
};


inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace quillonix::bench
