/*
 * Holds termination signals pending by blocking them, then takes them one at a time on a dedicated
 * thread, so block() has to run before watch() and before other threads start.
 */
#include "host/TerminationSignals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace quillonix {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void TerminationSignals::block() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TerminationSignals::watch(std::function<void(int signal)> onSignal) {
    std::thread([onSignal = std::move(onSignal)] {
        const sigset_t set = terminationSet();
        for (;;) {
            int signal = 0;
            // The callback runs as ordinary thread code, not inside a signal handler, so it may
            // lock and allocate.
            if (sigwait(&set, &signal) == 0) onSignal(signal);
        }
    }).detach();
}

} // namespace quillonix
