#pragma once

#include <functional>

namespace quillonix {

// Hands a piece of work to a queue that runs it later on the queue's own
// thread: a worker queue, or the main run loop. Code that only schedules work
// takes one of these, so a test can hold the work back and run it when it
// chooses.
using PostWork = std::function<void(std::function<void()>)>;

} // namespace quillonix
