#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qv {

// One worker thread that runs posted work one item at a time, in order, and an optional repeating timer
// whose ticks run on the same thread between items.
class SerialQueue {
public:
    SerialQueue();
    // Drops work that has not started and waits for the item in progress.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> work);
    // Runs work on the queue after everything posted before it and waits for it. Never call it from the
    // queue's own thread.
    void sync(std::function<void()> work);
    // Ticks first `interval` from now, then every `interval`; replaces an earlier timer.
    void startTimer(std::chrono::milliseconds interval, std::function<void()> tick);
    void cancelTimer();

private:
    struct Timer {
        std::chrono::steady_clock::time_point next;
        std::chrono::milliseconds interval;
        std::function<void()> tick;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    std::optional<Timer> timer_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qv
