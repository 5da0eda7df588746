#pragma once
// Inside ui: how a worker thread hands work to the main thread, the one way every window
// takes what its worker tells. FLTK queues a post from any thread, without its lock, and runs
// it on the main thread in the order of posting, inside the main thread's event wait (the
// event loop's or a dialog's); its queue holds 1,023 waiting posts.

#include <functional>

namespace zorva {

enum class Delivery {
    // Progress: dropped when the queue is full, since the next one comes soon.
    lossy,
    // An outcome: posted again after a short pause until the queue takes it, so that it always
    // reaches the window.
    untilTaken,
};

// Runs `task` on the main thread, never waiting for it to run. False when a lossy task was
// dropped.
bool postToMainThread(std::function<void()> task, Delivery delivery);

} // namespace zorva
