/*
 * Runs the observation code against a desktop loaded from a fixture and helps compare the outcome.
 * A test loads a description, may edit it, and moves or copies it into ObservationTest, which
 * wires desktop, clock, store and observer together. Results then go through golden for long texts
 * or providerErrorOf for expected failures.
 */
#pragma once

#include "BuildPaths.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillonix::testing {

inline std::string observationFixturePath(const std::string& relative) {
    return std::string(QUILLONIX_TEST_FIXTURES) + "/" + relative;
}

inline platform::simulated::DesktopDescription observationDesktop(const std::string& name) {
    auto loaded = platform::simulated::loadDesktopFile(observationFixturePath("desktops/" + name + ".json"));
    if (auto* problem = std::get_if<std::string>(&loaded)) throw std::runtime_error(*problem);
    return std::get<platform::simulated::DesktopDescription>(std::move(loaded));
}

// A provider's observation side on a simulated desktop with virtual time.
struct ObservationTest {
    // Members initialise in declaration order: the clock exists before the platform takes
    // ownership of it, and the store and observer are built from members already constructed. Keep
    // that order when adding a field.
    explicit ObservationTest(platform::simulated::DesktopDescription description)
        : clock(new platform::simulated::SimulatedClock),
          platform(platform::simulated::SimulatedDesktop::make(std::move(description)),
                   std::unique_ptr<platform::Clock>(clock)),
          store(*clock),
          observer(platform, store) {}

    platform::simulated::SimulatedDesktop& desktop() { return platform.desktop(); }

    platform::simulated::SimulatedClock* clock;  // owned by `platform`
    platform::simulated::SimulatedPlatform platform;
    SnapshotStore store;
    AppStateObserver observer;
};

// Catches ProviderError alone; another exception type passes through to the test framework. A run
// that does not throw gives a text that no expected error equals.
inline std::string providerErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ProviderError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

// The expected text of a golden file; QUILLONIX_UPDATE_GOLDEN=1 rewrites it
// from `actual` instead (review the diff before committing).
inline std::optional<std::string> golden(const std::string& name, const std::string& actual) {
    const std::string path = observationFixturePath("golden/" + name);
    // The variable's presence is what counts, not its value. Returning the actual text makes the
    // caller's comparison succeed during an update.
    if (std::getenv("QUILLONIX_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return actual;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace quillonix::testing
