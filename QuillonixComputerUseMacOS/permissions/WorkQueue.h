#pragma once

#include "permissions/PostWork.h"

#include <functional>
#include <memory>
#include <string>

namespace quillonix {

// A labelled queue of work run on threads of its own. A serial queue runs one
// piece at a time in the order posted; a concurrent queue starts every piece
// as soon as it is posted, adding a thread whenever all of its threads are
// busy, and keeps idle threads for later work.
//
// Destroying the queue lets the work already posted finish first. It may be
// destroyed from inside its own work (the last reference can be dropped
// there); the thread then winds down on its own.
class WorkQueue {
public:
    enum class Attribute { serial, concurrent };

    WorkQueue(std::string label, Attribute attribute);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Thread-safe.
    void async(std::function<void()> work);

    const std::string& label() const { return label_; }
    Attribute attribute() const { return attribute_; }

    // A PostWork that keeps the queue alive for as long as it is held.
    static PostWork poster(std::shared_ptr<WorkQueue> queue);

private:
    struct State;

    std::string label_;
    Attribute attribute_;
    std::shared_ptr<State> state_;
};

} // namespace quillonix
