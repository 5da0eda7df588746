/*
 * Keeps only the newest amount, and spaces out the posts that fetch it.
 */
#include "shared_progress.h"

namespace zorva {

namespace {

// Often enough to look smooth, rarely enough to cost nothing.
constexpr auto amountInterval = std::chrono::milliseconds(100);

} // namespace

void SharedProgress::offerAmount(const StepAmount& amount, const std::function<bool()>& post) {
    const std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    latest = Latest{amount, postedSteps.load()};
    const auto now = std::chrono::steady_clock::now();
    // Even when no post follows, the amount is stored: a post already waiting picks it up.
    if (amountPosted || now - lastAmountPost < amountInterval)
        return;
    // A refused post changes neither field, so the next offer may try at once.
    if (post()) {
        amountPosted = true;
        lastAmountPost = now;
    }
}

SharedProgress::Latest SharedProgress::takeAmount() {
    const std::lock_guard<std::mutex> lock(mutex);
    amountPosted = false;
    return latest;
}

} // namespace zorva
