/*
 * Tests the functions that gather the app's log files as attachments, using LogFileFixture with a
 * logger and a RecordingHandler. logFileAttachments flushes the handler, then offers the current
 * log once it has lines and the previous log when that has content. redactedLogData returns the
 * previous log's tail, cut to a byte limit, with home paths and mail addresses hidden.
 */
#include "core/logging/LogAttachments.h"
#include "core/logging/LogFileFixture.h"
#include "core/logging/RecordingHandler.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

class LogAttachments : public test::LogFileFixture {
protected:
    // Writes in binary so the text lands byte for byte at the previous log path.
    void writePrevious(const std::string& text) const { std::ofstream(previous(), std::ios::binary) << text; }

    NkLog logger{home.path(), screen};
    test::RecordingHandler hub;
};

TEST_F(LogAttachments, FirstRunOffersOnlyTheCurrentLogOnceItHasLines) {
    logger.openLogFile();
    // With no previous log there is no data, and an empty current log is not offered.
    EXPECT_EQ(redactedLogData(262144, logger), std::nullopt);
    EXPECT_EQ(logFileAttachments(logger, hub), std::vector<LogAttachment>{});
    EXPECT_EQ(hub.flushes(), 1);

    logger.log(test::recordOf("started"));
    EXPECT_EQ(logFileAttachments(logger, hub), (std::vector<LogAttachment>{{"qv-app.log", current()}}));
}

TEST_F(LogAttachments, ThePreviousLogComesCleanedAndCut) {
    logger.openLogFile();
    logger.log(test::recordOf("started"));
    writePrevious("I|*    2025-03-01T17:04:05Z [core] saved /home/ann/Taxes/a.pdf for ann@example.com\n");

    // A path under a home folder becomes ~/<hidden>, and the mail address becomes <mail>.
    EXPECT_EQ(redactedLogData(262144, logger), "I|*    2025-03-01T17:04:05Z [core] saved ~/<hidden> for <mail>\n");
    // The limit cuts the raw file before cleaning: its last 20 bytes are "for", the address and
    // the newline, which become "for <mail>\n". A negative limit gives nullopt.
    EXPECT_EQ(redactedLogData(20, logger), "for <mail>\n");
    EXPECT_EQ(redactedLogData(-5, logger), std::nullopt);
    EXPECT_EQ(logFileAttachments(logger, hub),
              (std::vector<LogAttachment>{{"qv-app.log", current()}, {"qv-app-previous.log", previous()}}));
}

TEST_F(LogAttachments, AnEmptyPreviousLogGivesNothing) {
    logger.openLogFile();
    writePrevious("");
    EXPECT_EQ(redactedLogData(262144, logger), std::nullopt);
    EXPECT_EQ(logFileAttachments(logger, hub), std::vector<LogAttachment>{});
}

}  // namespace
}  // namespace qv
