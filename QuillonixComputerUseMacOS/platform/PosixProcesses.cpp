/*
 * Runs a program to completion and collects its standard output and exit status. The child gets
 * the write end of a pipe as standard output, with standard input and standard error tied to
 * /dev/null; the caller reads until end of file and only then waits for the child. A failure to
 * set up, spawn or wait gives nothing, while a program that runs and fails gives a result with its
 * nonzero status. The call blocks with no time limit.
 */
#include "platform/PosixProcesses.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillonix::platform {

namespace {

// Owns the spawn attributes and file actions so every early return releases them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    // The flags limit this to what was initialised; destroying an object whose init did not
    // succeed would be undefined.
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attributesReady) posix_spawnattr_destroy(&attributes);
    }
};

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace

std::optional<ProcessResult> PosixProcesses::run(const std::string& executable, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Close-on-exec so that children spawned concurrently from other threads
    // never inherit the write end and keep our read from seeing end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const int readEnd = pipeFds[0];
    const int writeEnd = pipeFds[1];

    SpawnSetup setup;
    if (posix_spawn_file_actions_init(&setup.actions) != 0) {
        closeQuietly(readEnd);
        closeQuietly(writeEnd);
        return std::nullopt;
    }
    setup.actionsReady = true;
    if (posix_spawnattr_init(&setup.attributes) != 0) {
        closeQuietly(readEnd);
        closeQuietly(writeEnd);
        return std::nullopt;
    }
    setup.attributesReady = true;

    // The agent ignores SIGPIPE and its threads may block signals; a child
    // should start with the ordinary dispositions and an empty mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    // The signal defaults and mask take effect only through the flags set with them. The copy made
    // by dup2 does not carry close-on-exec, so standard output survives into the new program while
    // the original pipe descriptors close.
    bool ok = posix_spawnattr_setsigdefault(&setup.attributes, &defaults) == 0 &&
              posix_spawnattr_setsigmask(&setup.attributes, &emptyMask) == 0 &&
              posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
              posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO) == 0 &&
              posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
    if (!ok) {
        closeQuietly(readEnd);
        closeQuietly(writeEnd);
        return std::nullopt;
    }

    std::vector<char*> argv;
    // Two extra slots: the executable as argv[0] and the closing null pointer.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawnError = posix_spawn(&child, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // While this copy stayed open the pipe could never reach end of file, and the loop below would
    // hang after the child exits.
    closeQuietly(writeEnd);
    if (spawnError != 0) {
        closeQuietly(readEnd);
        return std::nullopt;
    }

    ProcessResult result;
    char buffer[4096];
    // Reading comes before waitpid because a child that fills the pipe blocks until it is drained;
    // waiting first could deadlock.
    for (;;) {
        const ssize_t count = ::read(readEnd, buffer, sizeof buffer);
        if (count > 0) {
            result.standardOutput.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    closeQuietly(readEnd);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return std::nullopt;

    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Death by a signal maps above 128, as shells report it: SIGKILL, 9, gives 137.
        result.exitStatus = 128 + WTERMSIG(status);
    } else {
        result.exitStatus = 1;
    }
    return result;
}

} // namespace quillonix::platform
