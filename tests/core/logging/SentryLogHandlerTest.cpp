/*
 * Checks SentryLogHandler, which turns log records into crash-report breadcrumbs and turns errors
 * into events as well. Breadcrumbs and events carry the cleaned message and an origin made of the
 * file's base name and line. An error becomes an event only if the reporter has not already
 * handled it and at least five seconds have passed since the last event. Each test gets a fresh
 * handler and client from the fixture.
 */
#include "core/logging/RecordingBackends.h"
#include "core/logging/RecordingHandler.h"
#include "core/logging/SentryLogHandler.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::recordOf;

class SentryLogHandlerTest : public ::testing::Test {
protected:
    std::shared_ptr<test::RecordingCrashClient> client = std::make_shared<test::RecordingCrashClient>();
    SentryLogHandler handler{client};
};

TEST_F(SentryLogHandlerTest, LevelsBecomeBreadcrumbsOfTheirKind) {
    // Nine records give five breadcrumbs, for levels 1 to 31 in that order, while 63 and above and
    // 0 are dropped. Exactly one event results.
    for (LogLevel level : {1, 3, 7, 15, 31, 63, 127, 255, 0}) {
        const std::string message = "level " + std::to_string(level);
        handler.log(recordOf(message, level));
    }
    handler.flush();
    const auto breadcrumbs = client->breadcrumbs();
    ASSERT_EQ(breadcrumbs.size(), 5u);
    const CrashReportLevel expected[] = {CrashReportLevel::error, CrashReportLevel::warning, CrashReportLevel::warning,
                                         CrashReportLevel::info, CrashReportLevel::info};
    for (std::size_t i = 0; i < breadcrumbs.size(); ++i) {
        EXPECT_EQ(breadcrumbs[i].level, expected[i]) << i;
        EXPECT_EQ(breadcrumbs[i].category, "log");
    }
    EXPECT_EQ(client->events().size(), 1u);
}

TEST_F(SentryLogHandlerTest, BreadcrumbsAndEventsCarryCleanedTextAndOrigin) {
    LogRecord record = recordOf("could not open /Users/ann/Taxes/2025.pdf for ann@example.com", LogLevels::error);
    record.file = "/src/UI/Main";
    record.line = 42;
    handler.log(record);
    handler.flush();

    const auto breadcrumbs = client->breadcrumbs();
    ASSERT_EQ(breadcrumbs.size(), 1u);
    EXPECT_EQ(breadcrumbs[0].message, "could not open ~/<hidden> for <mail>");
    EXPECT_EQ(breadcrumbs[0].data, (std::map<std::string, std::string>{{"origin", "<Main:42>"}}));
    const auto events = client->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, CrashReportLevel::error);
    EXPECT_EQ(events[0].message, "could not open ~/<hidden> for <mail>");
    EXPECT_EQ(events[0].extra, (std::map<std::string, std::string>{{"origin", "<Main:42>"}}));
}

TEST_F(SentryLogHandlerTest, ErrorsInQuickSuccessionMakeOneEvent) {
    // The second and third errors fall within five seconds of the first, so they add breadcrumbs
    // only.
    for (const char* message : {"one", "two", "three"}) handler.log(recordOf(message, LogLevels::error));
    handler.flush();
    EXPECT_EQ(client->breadcrumbs().size(), 3u);
    const auto events = client->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "one");
}

TEST_F(SentryLogHandlerTest, ErrorsTheReporterSentLeaveOnlyABreadcrumb) {
    // The marker is found through the std::any that the record's extra points to. Any other held
    // type leaves the error eligible for an event.
    const std::any handled = LogSentryHandled{};
    LogRecord marked = recordOf("already reported", LogLevels::error);
    marked.extra = &handled;
    handler.log(marked);
    const std::any other = 7;
    LogRecord unmarked = recordOf("new error", LogLevels::error);
    unmarked.extra = &other;
    handler.log(unmarked);
    handler.flush();

    EXPECT_EQ(client->breadcrumbs().size(), 2u);
    const auto events = client->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "new error");
}

TEST_F(SentryLogHandlerTest, EventsAreAtLeastFiveSecondsApart) {
    // shouldSendEvent remembers each time it answers true. 5000 ms is exactly five seconds after
    // 0, 9999 ms is only 4999 ms after 5000, 4000 ms lies before the last send, and 10000 ms is
    // five seconds after 5000.
    const auto start = SentryLogHandler::Clock::now();
    struct Step {
        std::chrono::milliseconds at;
        bool sent;
    };
    const Step steps[] = {
        {0ms, true}, {4900ms, false}, {5000ms, true}, {9999ms, false}, {4000ms, false}, {10000ms, true},
    };
    for (const Step& step : steps) EXPECT_EQ(handler.shouldSendEvent(start + step.at), step.sent) << step.at.count();
}

}  // namespace
}  // namespace qv
