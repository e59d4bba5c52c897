/*
 * Tests the crash report client. Each captured event is stored as its own private JSON file in an
 * outbox folder, together with a bounded trail of the breadcrumbs added before it.
 */
#include "platform/crash/LocalCrashReportClient.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(LocalCrashReportClient, OutboxLivesInTheAppsSupportFolder) {
    // The outbox is a fixed path below the given home folder.
    EXPECT_EQ(LocalCrashReportClient::outboxFolder("/home/ann"),
              "/home/ann/Library/Application Support/de.marlowen.workshop.qv/outbox");
}

TEST(LocalCrashReportClient, EventsWaitInTheOutboxWithTheirTrail) {
    test::TempHome home;
    LocalCrashReportClient client(LocalCrashReportClient::outboxFolder(home.path()));
    // Adding 105 breadcrumbs goes past trailLimit, so the oldest ones drop out. The checks below
    // expect steps 5 to 104, which is 100 entries.
    for (int i = 0; i < 105; ++i) {
        client.addBreadcrumb({CrashReportLevel::info, "log", "step " + std::to_string(i), {{"origin", "<A:1>"}}, {}});
    }
    client.captureEvent({CrashReportLevel::error, "could not save ~/<hidden>", {{"origin", "<Main:42>"}}});

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(client.outbox())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".json");
    struct stat status {};
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    // The report file is readable only by its owner (0600), and the outbox folder likewise (0700).
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(client.outbox().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const auto report = nlohmann::json::parse(test::readFile(files[0]));
    EXPECT_EQ(report["level"], "error");
    EXPECT_EQ(report["message"], "could not save ~/<hidden>");
    EXPECT_EQ(report["extra"]["origin"], "<Main:42>");
    // Each event gets a 32-character ID.
    EXPECT_EQ(report["event_id"].get<std::string>().size(), 32u);
    const auto& trail = report["breadcrumbs"];
    ASSERT_EQ(trail.size(), LocalCrashReportClient::trailLimit);
    EXPECT_EQ(trail.front()["message"], "step 5");
    EXPECT_EQ(trail.back()["message"], "step 104");
    EXPECT_EQ(trail.back()["category"], "log");
    EXPECT_EQ(trail.back()["level"], "info");
    EXPECT_EQ(trail.back()["data"]["origin"], "<A:1>");
}

TEST(LocalCrashReportClient, EachEventIsAFileOfItsOwn) {
    test::TempHome home;
    LocalCrashReportClient client(home / "outbox");
    client.captureEvent({CrashReportLevel::error, "first", {}});
    client.captureEvent({CrashReportLevel::error, "second", {}});
    // Two events give two files, so a second capture never overwrites the first.
    EXPECT_EQ(std::distance(fs::directory_iterator(client.outbox()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qv
