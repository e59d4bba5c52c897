/*
 * Connects the logging back-ends to the hub at startup. The standard set writes to the system
 * journal and to a crash-report outbox under the home folder. setupLogging sets the log folder and
 * adds the unified-log handler, plus the crash-report handler unless the defaults disable it.
 */
#include "core/logging/LoggingSetup.h"

#include "core/cli/Headless.h"
#include "core/files/FileKit.h"
#include "core/logging/NkLog.h"
#include "core/logging/OSLogHandler.h"
#include "core/logging/SentryLogHandler.h"
#include "platform/crash/LocalCrashReportClient.h"
#include "platform/defaults/PlistDefaults.h"
#include "platform/journal/JournalLogSink.h"

namespace qv {

LoggingBackends LoggingBackends::standard(const std::string& home) {
    return {std::make_shared<JournalLogSink>(OSLogHandler::subsystem(), "qv"),
            std::make_shared<LocalCrashReportClient>(LocalCrashReportClient::outboxFolder(home))};
}

void setupLogging(const std::string& home, const LoggingBackends& backends, NkLogHub& hub) {
    // Test runs turn file logging off; the log folder is still set below.
    if (Headless::isRunningTests()) fileLoggingEnabled = false;
    NkLog::setLogFolder(FileKit::join({home, "Library", "Logs", "qv", "app"}));
    hub.add(std::make_shared<OSLogHandler>(backends.unifiedLog));
    PlistDefaults defaults(home);
    // The flag is read from the defaults stored under the given home folder; when it is true, no
    // crash-report handler is added.
    if (!DefaultsDomain::standard(defaults).boolFor("AppSentryDisabled")) {
        hub.add(std::make_shared<SentryLogHandler>(backends.crashReports));
    }
}

}  // namespace qv
