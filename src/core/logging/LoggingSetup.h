#pragma once

#include "core/logging/NkLogHub.h"
#include "platform/crash/CrashReportClient.h"
#include "platform/journal/UnifiedLogSink.h"

#include <memory>
#include <string>

namespace qv {

// The platform back-ends the logging set-up connects to the hub.
struct LoggingBackends {
    std::shared_ptr<UnifiedLogSink> unifiedLog;
    std::shared_ptr<CrashReportClient> crashReports;

    // The system journal (this app's subsystem, category "qv") and the crash-report outbox below `home`.
    static LoggingBackends standard(const std::string& home);
};

// The GUI's logging set-up, before anything logs: no app log file under a test runner; the app log folder
// <home>/Library/Logs/qv/app; the system log; and, unless the setting "AppSentryDisabled" is true, the
// crash-report back-end. Writes no record itself, so the log file opens at the first record.
void setupLogging(const std::string& home, const LoggingBackends& backends, NkLogHub& hub = *NkLogHub::shared());

}  // namespace qv
