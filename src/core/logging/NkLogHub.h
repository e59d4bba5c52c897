#pragma once

#include "core/logging/NkLogHandler.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Hands every record to each registered back-end, in registration order. The lock guards only the list:
// delivery copies it and calls the handlers without holding the lock.
class NkLogHub final : public NkLogHandler {
public:
    // The one hub of the process, created empty on first use.
    static const std::shared_ptr<NkLogHub>& shared();

    // Registers a handler; an object that is already registered is not added again.
    void add(std::shared_ptr<NkLogHandler> handler);
    // Unregisters every entry that is this very object.
    void remove(const NkLogHandler* handler);
    // The registered handlers, in order.
    std::vector<std::shared_ptr<NkLogHandler>> handlers() const;

    void log(const LogRecord& record) override;
    void flush() override;

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<NkLogHandler>> handlers_;
};

}  // namespace qv
