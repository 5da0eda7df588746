/*
 * Carries a heap-allocated task through FLTK's queue as a bare pointer, with one owner at a time.
 */
#include "main_thread_post.h"

#include <FL/Fl.H>

#include <chrono>
#include <memory>
#include <thread>

namespace zorva {

namespace {

using Task = std::function<void()>;

constexpr auto repostPause = std::chrono::milliseconds(10);

void runPosted(void* data) {
    const std::unique_ptr<Task> task(static_cast<Task*>(data));
    (*task)();
}

} // namespace

bool postToMainThread(std::function<void()> task, Delivery delivery) {
    auto posted = std::make_unique<Task>(std::move(task));
    // Ownership passes only once FLTK has taken the pointer; a refused lossy task is freed on
    // return.
    while (Fl::awake(runPosted, posted.get()) == -1) {
        if (delivery == Delivery::lossy)
            return false;
        std::this_thread::sleep_for(repostPause);
    }
    (void)posted.release();
    return true;
}

} // namespace zorva
