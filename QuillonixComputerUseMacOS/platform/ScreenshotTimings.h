#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace quillonix::platform {

// Where one screenshot's time goes on its way from the window server to the
// reply line, phase by phase, for profiling the agent where a user waits.
// Off unless the environment variable QUILLONIX_SCREENSHOT_TIMINGS is set
// when the process starts: "1" writes one line per screenshot reply on
// standard error, a path beginning with "/" appends it to that file. Off,
// a phase costs one test of a flag and nothing is written anywhere.
//
// The record belongs to the calling thread: an observation captures,
// encodes and writes its reply on the thread of its connection.
class ScreenshotTimings {
public:
    // In the order the line names them. A phase may lie inside another
    // (the conversion inside the capture, the compression inside the
    // encoding): each is timed on its own.
    enum class Phase : std::size_t {
        capture,      // the whole capture of the window, conversion included
        conversion,   // the server's pixel layout to RGBA
        encoding,     // the PNG within its byte budget, every attempt
        scanlines,    // filtering rows into PNG scanlines
        compression,  // deflating the scanlines
        base64,       // the PNG as Base64 text
        reply,        // the reply line: written out and sent
        request,      // the whole request, from its line read to its reply sent
    };
    static constexpr std::size_t phaseCount = 8;

    static bool enabled();

    // Clears the calling thread's record, at the start of a request.
    static void begin();
    static void add(Phase phase, std::chrono::steady_clock::duration took);
    // Writes the calling thread's record, when it holds a capture, and
    // clears it: at the end of a request.
    static void finish();

    // The line finish() writes for a record, without the line feed.
    static std::string line(const std::array<double, phaseCount>& milliseconds);

    // Times one phase from construction to destruction.
    class Scope {
    public:
        explicit Scope(Phase phase) : phase_(phase), on_(enabled()) {
            if (on_) start_ = std::chrono::steady_clock::now();
        }
        ~Scope() {
            if (on_) add(phase_, std::chrono::steady_clock::now() - start_);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Phase phase_;
        bool on_;
        std::chrono::steady_clock::time_point start_;
    };
};

} // namespace quillonix::platform
