// Drives the dialogs and the progress window for the tests under a real X server. Every
// line it prints is flushed at once: the tests read them while it runs.
#include "dialogs.h"
#include "progress_window.h"

#include <FL/Fl.H>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void say(const std::string& line) { std::cout << line << std::endl; }

void waitForFile(const fs::path& path) {
    while (!fs::exists(path))
        std::this_thread::sleep_for(10ms);
}

// Says so when static objects are destroyed while a worker still runs: ending the process
// that way pulls process-wide state from under the worker.
struct WorkerWatch {
    std::atomic<bool> workerRunning{false};
    ~WorkerWatch() {
        if (workerRunning)
            say("static objects destroyed under a running worker");
    }
};
WorkerWatch workerWatch;

// A run whose "download" waits until the test creates release-N in the folder, so the
// window can be inspected mid-work. The first run fails, every later one succeeds.
int driveProgress(const fs::path& folder) {
    zorva::ProgressWindowOwner owner;
    std::atomic<int> runs{0};
    const int result = zorva::runProgressWindow(owner, [&owner, &runs, folder] {
        const int run = ++runs;
        workerWatch.workerRunning = true;
        zorva::ProgressWindow& window = *owner;
        say("worker " + std::to_string(run) + " started");
        zorva::postProgress(window, {0, 4, "Starting"});
        zorva::postProgress(window, {1, 4, "Downloading modpak 7"});
        waitForFile(folder / ("release-" + std::to_string(run)));
        // A step without a total keeps the earlier maximum.
        zorva::postProgress(window, {2, 0, "Halfway"});
        waitForFile(folder / ("finish-" + std::to_string(run)));
        if (run == 1) {
            zorva::postFailure(window, "Download failed for modpak 7");
        } else {
            zorva::postProgress(window, {4, 4, "Applied modpak 9"});
            zorva::postSuccess(window, "Update complete! You are all set to connect.");
        }
        say("worker " + std::to_string(run) + " posted its outcome");
        workerWatch.workerRunning = false;
    });
    say("event loop returned " + std::to_string(result));
    return 2;
}

// Holds the main thread inside a posted handler until opened, so that FLTK's queue fills up.
struct MainThreadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

void holdMainThread(void* data) {
    auto* gate = static_cast<MainThreadGate*>(data);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [gate] { return gate->open; });
}

void ignorePost(void*) {}

void floodWhileMainThreadHeld(zorva::ProgressWindow& window, MainThreadGate& gate) {
    (void)Fl::awake(holdMainThread, &gate);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.changed.wait(lock, [&gate] { return gate.entered; });
    }
    for (int done = 0; done < 1100; ++done)
        zorva::postProgress(window, {done, 1100, "Step " + std::to_string(done)});
    if (Fl::awake(ignorePost, nullptr) == -1)
        say("queue full");
}

// The success notice meets a full queue; it must still arrive once the main thread drains it.
int driveFlood() {
    zorva::ProgressWindowOwner owner;
    MainThreadGate gate;
    (void)zorva::runProgressWindow(owner, [&owner, &gate] {
        floodWhileMainThreadHeld(*owner, gate);
        std::thread opener([&gate] {
            std::this_thread::sleep_for(200ms);
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.open = true;
            gate.changed.notify_all();
        });
        zorva::postSuccess(*owner, "Flood finished");
        opener.join();
        say("success posted");
    });
    return 2;
}

void holdMainThreadWhile(MainThreadGate& gate, const std::function<void()>& work) {
    (void)Fl::awake(holdMainThread, &gate);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.changed.wait(lock, [&gate] { return gate.entered; });
    }
    work();
    const std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
}

// Bytes moving within the steps: a download, then an unpacking, each halfway, the download's
// amounts a flood posted while the main thread is held, and a step posted behind a second
// flood; the test reads the bar at each stop.
int driveAmounts(const fs::path& folder) {
    zorva::ProgressWindowOwner owner;
    (void)zorva::runProgressWindow(owner, [&owner, folder] {
        using Kind = zorva::StepAmount::Kind;
        zorva::ProgressWindow& window = *owner;
        zorva::postProgress(window, {0, 2, "Starting"});
        zorva::postProgress(window, {1, 2, "Fetching modpak 1"});
        const std::uint64_t total = 2'000'000;
        MainThreadGate downloading;
        holdMainThreadWhile(downloading, [&] {
            for (std::uint64_t done = 0; done <= total / 2; ++done)
                zorva::postAmount(window, {Kind::Download, done, total});
        });
        say("downloading half");
        waitForFile(folder / "release-1");
        zorva::postProgress(window, {1, 2, "Applying modpak 1"});
        zorva::postAmount(window, {Kind::Unpack, 1, 2});
        say("unpacking half");
        waitForFile(folder / "release-2");
        MainThreadGate unpacking;
        holdMainThreadWhile(unpacking, [&] {
            // Short of the end: only the step can fill the bar.
            for (std::uint64_t done = 0; done <= total / 2; ++done)
                zorva::postAmount(window, {Kind::Unpack, done, total});
            zorva::postProgress(window, {2, 2, "Applied modpak 1"});
        });
        say("applied");
        waitForFile(folder / "finish");
        zorva::postSuccess(window, "Update complete! You are all set to connect.");
    });
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Fl::lock();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "confirm" && argc == 3) {
        say(zorva::showConfirmDialog(argv[2]) ? "answer OK" : "answer Cancel");
        return 0;
    }
    if (mode == "inform" && argc == 3) {
        zorva::showInformDialog(argv[2]);
        say("dismissed");
        return 0;
    }
    if (mode == "progress" && argc == 3)
        return driveProgress(argv[2]);
    if (mode == "flood")
        return driveFlood();
    if (mode == "amounts" && argc == 3)
        return driveAmounts(argv[2]);
    std::cerr << "usage: ui_driver confirm TEXT | inform TEXT | progress FOLDER | flood | "
                 "amounts FOLDER\n";
    return 64;
}
