#pragma once

#include "core/logging/NkLogHandler.h"
#include "platform/journal/UnifiedLogSink.h"

#include <memory>
#include <string>

namespace qv {

// Copies every record's message into the system log: levels 1, 3 and 7 as errors, 15 and 31 as
// information, everything else as debug entries. Context, source position and extra never go there.
class OSLogHandler final : public NkLogHandler {
public:
    explicit OSLogHandler(std::shared_ptr<UnifiedLogSink> logger) : logger_(std::move(logger)) {}

    // The system log with this app's subsystem (its bundle identifier, or the identifier it was built
    // with) and the category "qv".
    static std::shared_ptr<OSLogHandler> forApp();
    static std::string subsystem();

    void log(const LogRecord& record) override;
    void flush() override {}

private:
    const std::shared_ptr<UnifiedLogSink> logger_;
};

}  // namespace qv
