/*
 * Exercises BlockingAsync::run, which starts an operation, hands it a stop token and a completion,
 * and blocks until a result arrives or the time limit passes. The tests complete from another
 * thread, during the start, twice, too late or not at all, and check which value or error the
 * caller gets. Threads started by an operation are held outside it and joined after run has
 * returned.
 */
#include "windows/BlockingAsync.h"

#include "protocol/ProviderError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillonix {
namespace {

using namespace std::chrono_literals;
using Completion = BlockingAsync::Completion<int>;

TEST(BlockingAsync, AnswersTheValueOfACompletionOnAnotherThread) {
    std::thread worker;
    const int value = BlockingAsync::run<int>(5s, [&](std::stop_token, Completion complete) {
        // The completion is captured by copy because the operation returns, ending its parameter's
        // life, before the thread uses it.
        worker = std::thread([complete] {
            std::this_thread::sleep_for(20ms);
            complete(42);
        });
    });
    worker.join();
    EXPECT_EQ(value, 42);
}

TEST(BlockingAsync, AnswersACompletionMadeBeforeTheWaitStarts) {
    // The completion is called inside the operation itself, so the result has to be stored for the
    // wait to find; a bare wake-up would be lost.
    EXPECT_EQ(BlockingAsync::run<int>(5s, [](std::stop_token, Completion complete) { complete(7); }), 7);
}

TEST(BlockingAsync, RethrowsTheOperationsError) {
    struct Case {
        std::string name;
        BlockingAsync::Operation<int> operation;
        std::string message;
    };
    const Case cases[] = {
        {"completed with an error",
         [](std::stop_token, Completion complete) {
             complete(std::make_exception_ptr(std::runtime_error("engine refused")));
         },
         "engine refused"},
        {"threw while starting",
         [](std::stop_token, Completion) { throw std::runtime_error("could not start"); }, "could not start"},
        {"completed with a null error",
         [](std::stop_token, Completion complete) { complete(std::exception_ptr{}); },
         "asynchronous operation failed without an error"},
    };
    for (const Case& c : cases) {
        try {
            BlockingAsync::run<int>(5s, c.operation);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ProviderError& error) {
            // This handler comes first so that a coded error, such as a timeout, counts as a
            // failure even if its type is also a std::runtime_error.
            ADD_FAILURE() << c.name << ": " << error.rendering();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
}

TEST(BlockingAsync, KeepsTheFirstOfTwoCompletions) {
    EXPECT_EQ(BlockingAsync::run<int>(5s,
                                      [](std::stop_token, Completion complete) {
                                          complete(1);
                                          complete(2);
                                      }),
              1);
}

// The waiter gives up, asks the operation to stop, and a completion that
// arrives afterwards writes into the still-live box and is discarded.
TEST(BlockingAsync, TimesOutWithACodedErrorAndSurvivesALateCompletion) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread late;
    std::atomic<bool> sawStop{false};
    const auto start = std::chrono::steady_clock::now();
    try {
        BlockingAsync::run<std::string>(
            50ms, [&](std::stop_token stop, BlockingAsync::Completion<std::string> complete) {
                late = std::thread([stop, complete, released, &sawStop] {
                    // Holds the thread until the test has seen the timeout, so both completions
                    // are late by the order of events and not by a guessed sleep.
                    released.wait();
                    sawStop = stop.stop_requested();
                    complete(std::string(1000, 'x'));
                    complete(std::make_exception_ptr(std::runtime_error("second")));
                });
            });
        ADD_FAILURE() << "no timeout";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.code(), "action_timeout");
        EXPECT_EQ(error.message(), "screenshot capture timed out");
    }
    // Only a lower bound is checked, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    // Has to come before the join, since the thread waits for it and joining first would block
    // forever. The join then makes sawStop final and ends the thread's use of that local.
    release.set_value();
    late.join();
    EXPECT_TRUE(sawStop);
}

TEST(BlockingAsync, AnOperationThatNeverCompletesTimesOut) {
    // Declared outside the operation so that the completion can still be called after run has
    // thrown.
    Completion kept;
    EXPECT_THROW(BlockingAsync::run<int>(10ms, [&](std::stop_token, Completion complete) { kept = complete; }),
                 ProviderError);
    kept(3);  // long after the wait: harmless
}

} // namespace
} // namespace quillonix
