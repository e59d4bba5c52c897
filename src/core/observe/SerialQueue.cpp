/*
 * Runs SerialQueue's single worker thread. post and startTimer change the shared deque and timer
 * under one mutex and wake the thread with the condition variable; run drains queued work before
 * it looks at the timer, and drops the lock while any item or tick executes. The destructor sets
 * stopping_ under the lock, then joins.
 */
#include "core/observe/SerialQueue.h"

#include <future>

namespace qv {

// thread_ is the last member declared, so the mutex, deque and timer exist before run starts.
SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        work_.clear();
        timer_.reset();
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void SerialQueue::sync(std::function<void()> work) {
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void SerialQueue::startTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
    {
        std::lock_guard lock(mutex_);
        timer_ = Timer{std::chrono::steady_clock::now() + interval, interval, std::move(tick)};
    }
    wake_.notify_all();
}

void SerialQueue::cancelTimer() {
    std::lock_guard lock(mutex_);
    timer_.reset();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Queued work always goes before a due tick.
        if (!work_.empty()) {
            auto work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (!timer_) {
            // Sleeps until post, startTimer or the destructor notifies.
            wake_.wait(lock);
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (now < timer_->next) {
            wake_.wait_until(lock, timer_->next);
            continue;
        }
        // A late tick does not make up for the ones it missed.
        timer_->next = std::max(timer_->next + timer_->interval, now);
        // Copied so that startTimer or cancelTimer can replace the timer while this tick runs
        // unlocked.
        auto tick = timer_->tick;
        lock.unlock();
        tick();
        lock.lock();
    }
}

}  // namespace qv
