/*
 * Fans records out to registered back-ends. `add` and `remove` edit the list under the lock. `log`
 * and `flush` take a copy through `handlers()` and call each handler without the lock, so a
 * handler may add or remove handlers during delivery without deadlock; such changes apply from the
 * next record.
 */
#include "core/logging/NkLogHub.h"

#include <algorithm>

namespace qv {

const std::shared_ptr<NkLogHub>& NkLogHub::shared() {
    static const std::shared_ptr<NkLogHub> hub = std::make_shared<NkLogHub>();
    return hub;
}

void NkLogHub::add(std::shared_ptr<NkLogHandler> handler) {
    if (!handler) return;
    std::lock_guard guard(lock_);
    // Duplicates are detected by pointer identity, and a null handler is ignored above.
    if (std::ranges::any_of(handlers_, [&](const auto& entry) { return entry == handler; })) return;
    handlers_.push_back(std::move(handler));
}

void NkLogHub::remove(const NkLogHandler* handler) {
    std::lock_guard guard(lock_);
    std::erase_if(handlers_, [&](const auto& entry) { return entry.get() == handler; });
}

std::vector<std::shared_ptr<NkLogHandler>> NkLogHub::handlers() const {
    std::lock_guard guard(lock_);
    return handlers_;
}

void NkLogHub::log(const LogRecord& record) {
    for (const auto& handler : handlers()) handler->log(record);
}

void NkLogHub::flush() {
    for (const auto& handler : handlers()) handler->flush();
}

}  // namespace qv
