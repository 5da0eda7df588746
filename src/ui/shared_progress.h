#pragma once
// Inside ui: what the progress window's worker and its main thread share. Everything else in
// the window (its widgets, what it shows) is the main thread's alone.

#include "report.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zorva {

// The worker numbers the steps it posts, so that the main thread can tell what belongs to
// the step it shows, and leaves the latest amount here for the main thread to take, so that
// however often bytes move at most one post of an amount waits in FLTK's queue.
//
// Locking: the step count is atomic, and only the worker changes it. `mutex` guards the
// amount. The worker only tries it, and leaves an amount out rather than wait (the next one
// comes soon); it posts while it holds it, so that the post and the note of it go together.
// The main thread holds it only to copy the amount out, and calls nothing meanwhile.
class SharedProgress {
public:
    // Worker: the number of the step about to be posted.
    std::uint64_t nextStep() { return ++postedSteps; }
    // Worker: the number of the latest step posted.
    std::uint64_t currentStep() const { return postedSteps.load(); }

    // Worker: keeps `amount` as the latest of the current step and, when no post of an amount
    // waits and the last one is old enough, has `post` hand it to the main thread (false when
    // the post was dropped).
    void offerAmount(const StepAmount& amount, const std::function<bool()>& post);

    struct Latest {
        StepAmount amount;
        std::uint64_t step = 0;
    };
    // Main thread, in the posted task: the latest amount and its step; the next offer may
    // post again.
    Latest takeAmount();

private:
    std::atomic<std::uint64_t> postedSteps{0};
    std::mutex mutex;
    Latest latest;
    bool amountPosted = false;
    std::chrono::steady_clock::time_point lastAmountPost;
};

} // namespace zorva
