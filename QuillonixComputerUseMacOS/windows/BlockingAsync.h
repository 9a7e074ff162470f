#pragma once

#include "protocol/ProviderError.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <variant>

namespace quillonix {

// What an asynchronous operation completed with: its value or its error.
template <typename Value>
using AsyncResult = std::variant<Value, std::exception_ptr>;

// The one slot through which a completion hands its outcome to the waiting
// thread. It is shared between the waiter and the completion, so a completion
// that arrives after the waiter gave up still writes into a live box.
template <typename Value>
class AsyncBox {
public:
    // The first outcome is kept; a second completion of a misbehaving
    // platform is dropped rather than replacing what a waiter may have taken.
    void fill(AsyncResult<Value> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (result_) {
                return;
            }
            result_.emplace(std::move(outcome));
        }
        filled_.notify_all();
    }

    // The outcome once it is there, or nothing when the deadline passes first.
    std::optional<AsyncResult<Value>> waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!filled_.wait_until(lock, deadline, [this] { return result_.has_value(); })) {
            return std::nullopt;
        }
        return std::move(result_);
    }

private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<AsyncResult<Value>> result_;
};

// Waits a bounded time for an operation whose work happens elsewhere (on the
// platform's own threads) and whose completion may come late or never.
struct BlockingAsync {
    template <typename Value>
    using Completion = std::function<void(AsyncResult<Value>)>;

    // Starts the work and returns at once. It calls the completion at most
    // once, from any thread, possibly after run has given up; the stop token
    // asks it to skip whatever it has not started yet.
    template <typename Value>
    using Operation = std::function<void(std::stop_token, Completion<Value>)>;

    // The operation's value; its error rethrown; or ("action_timeout",
    // "screenshot capture timed out") when `timeout` passes first, after
    // which the operation is asked to stop and its outcome is discarded.
    template <typename Value>
    static Value run(std::chrono::milliseconds timeout, const Operation<Value>& operation) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto box = std::make_shared<AsyncBox<Value>>();
        std::stop_source stop;
        try {
            operation(stop.get_token(), [box](AsyncResult<Value> outcome) { box->fill(std::move(outcome)); });
        } catch (...) {
            box->fill(std::current_exception());
        }
        std::optional<AsyncResult<Value>> outcome = box->waitUntil(deadline);
        if (!outcome) {
            stop.request_stop();
            throw ProviderError::coded("action_timeout", "screenshot capture timed out");
        }
        if (auto* error = std::get_if<std::exception_ptr>(&*outcome)) {
            if (!*error) {
                // Rethrowing a null exception_ptr is undefined; a failure
                // without an error is still a failure.
                throw std::runtime_error("asynchronous operation failed without an error");
            }
            std::rethrow_exception(*error);
        }
        return std::move(std::get<Value>(*outcome));
    }
};

} // namespace quillonix
