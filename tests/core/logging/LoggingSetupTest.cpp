/*
 * Checks setupLogging, which creates the app log folder under the given home and registers its
 * back-ends on the given hub. The system-log handler comes first, and the crash-report handler
 * follows unless the standard defaults disable it. Recording back-ends let each test see what
 * every handler received.
 */
#include "core/logging/LoggingSetup.h"
#include "core/logging/NkLog.h"
#include "core/logging/OSLogHandler.h"
#include "core/logging/RecordingBackends.h"
#include "core/logging/RecordingHandler.h"
#include "core/logging/SentryLogHandler.h"
#include "platform/defaults/PlistDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

class LoggingSetup : public ::testing::Test {
protected:
    // Named with a lower-case s, so gtest does not call it on its own. Each test writes any
    // defaults it needs first and then calls it, and one test calls it twice.
    void setUp() {
        ::testing::internal::CaptureStdout();  // the log folder replaces the one an earlier test set
        setupLogging(home.path(), {sink, client}, hub);
        ::testing::internal::GetCapturedStdout();
    }

    test::TempHome home;
    NkLogHub hub;
    std::shared_ptr<test::RecordingLogSink> sink = std::make_shared<test::RecordingLogSink>();
    std::shared_ptr<test::RecordingCrashClient> client = std::make_shared<test::RecordingCrashClient>();
};

TEST_F(LoggingSetup, TheGuiLogsToTheSystemLogAndTheCrashReports) {
    setUp();
    EXPECT_TRUE(std::filesystem::is_directory(home / "Library/Logs/qv/app"));
    const auto handlers = hub.handlers();
    ASSERT_EQ(handlers.size(), 2u);
    EXPECT_NE(dynamic_cast<OSLogHandler*>(handlers[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<SentryLogHandler*>(handlers[1].get()), nullptr);

    hub.log(test::recordOf("launched"));
    EXPECT_EQ(sink->entries(),
              (std::vector<std::pair<UnifiedLogType, std::string>>{{UnifiedLogType::info, "launched"}}));
    ASSERT_EQ(client->breadcrumbs().size(), 1u);
    EXPECT_EQ(client->breadcrumbs()[0].message, "launched");
}

TEST_F(LoggingSetup, CrashReportingCanBeTurnedOff) {
    PlistDefaults defaults(home.path());
    // Written before setUp, because setupLogging reads this setting at the moment it registers the
    // handlers.
    ASSERT_TRUE(DefaultsDomain::standard(defaults).set("AppSentryDisabled", true));
    setUp();
    const auto handlers = hub.handlers();
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_NE(dynamic_cast<OSLogHandler*>(handlers[0].get()), nullptr);
}

TEST_F(LoggingSetup, UnderATestRunnerNoAppLogIsWritten) {
    // The switch is forced on so the test can see setupLogging turn it off, and it is restored
    // after each half. The variable takes effect even when its value is empty.
    const bool wasEnabled = fileLoggingEnabled.exchange(true);
    ::setenv("XCTestBundlePath", "", 1);
    setUp();
    ::unsetenv("XCTestBundlePath");
    EXPECT_FALSE(fileLoggingEnabled);
    EXPECT_TRUE(std::filesystem::is_directory(home / "Library/Logs/qv/app"));
    fileLoggingEnabled = wasEnabled;

    fileLoggingEnabled = true;
    setUp();
    EXPECT_TRUE(fileLoggingEnabled) << "outside a test runner the app log stays on";
    fileLoggingEnabled = wasEnabled;
}

}  // namespace
}  // namespace qv
