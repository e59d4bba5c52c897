/*
 * Tests the support report of the doctor command, which describes launchers only by their states.
 * It checks one line per launcher built from its config and LauncherState, a summary of running
 * copies, and the whole report for an empty store. Home paths, mode names and failure details are
 * kept out of the text.
 */
#include "core/cli/Doctor.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Doctor::LauncherState;

TEST(SupportReportTest, LauncherLinesHoldStatesOnly) {
    LauncherConfig term;
    term.mode = "term";
    LauncherState never;
    // An app resolved only at run time, with no work folder and no last session, gives "resolved
    // at launch", "project: none" and "never started".
    never.app = LauncherState::App::resolvedWhenItRuns("term");
    EXPECT_EQ(Doctor::supportLine(term, never, false),
              "  mode: term  project: none  app: resolved at launch  starter: no  observe: off  running: no  last: "
              "never started");

    LauncherConfig ide;
    ide.mode = "ide";
    ide.workDir = "/home/ann/site";
    LauncherState ran;
    ran.app = LauncherState::App::found("/usr/bin/ide");
    ran.lastSession = LauncherState::LastSession{"2026-01-02 11:00:00 ide /home/ann/site", "--- exit 0 after 4.2s"};
    // The third argument shows as "starter: yes". The last session's outcome appears without its
    // "--- " prefix.
    EXPECT_EQ(Doctor::supportLine(ide, ran, true),
              "  mode: ide  project: yes  app: installed  starter: yes  observe: off  running: no  last: exit 0 "
              "after 4.2s");

    // A missing project folder reads MISSING, and the no-record outcome reads "no record".
    ran.projectMissing = true;
    ran.lastSession->outcome = Doctor::noRecordText;
    EXPECT_NE(Doctor::supportLine(ide, ran, true).find("project: MISSING"), std::string::npos);
    EXPECT_TRUE(Doctor::supportLine(ide, ran, true).ends_with("last: no record"));
}

TEST(SupportReportTest, FailureReasonAndModeAreRedacted) {
    LauncherConfig config;
    config.mode = "ann-smith@example.com";
    LauncherState failed;
    failed.app = LauncherState::App::unknownMode(config.mode);
    // Neither the address-like mode nor the home path in the failure message may appear. The path
    // shows from "~" on, and the colon after "failed" becomes a comma.
    failed.lastSession = LauncherState::LastSession{"h", "failed: cannot open /home/ann/secret/project"};
    const std::string line = Doctor::supportLine(config, failed, false);
    EXPECT_EQ(line.find("/home/ann"), std::string::npos) << line;
    EXPECT_EQ(line.find("example.com"), std::string::npos) << line;
    EXPECT_NE(line.find("last: failed, cannot open ~"), std::string::npos) << line;
    // An unknown mode shows as UNKNOWN MODE instead of its name.
    EXPECT_NE(line.find("app: UNKNOWN MODE  "), std::string::npos) << line;
}

TEST(SupportReportTest, RunningSummary) {
    EXPECT_EQ(Doctor::runningSummary({}), "no");
    // Both entries count towards 2. In the last case, the entry whose third field is false is
    // counted as coming from an earlier qv session.
    EXPECT_EQ(Doctor::runningSummary({{1, true, true, {}, false}, {2, false, true, {}, false}}), "2");
    EXPECT_EQ(Doctor::runningSummary({{1, false, true, {}, false}, {2, true, false, {}, false}}),
              "2, 1 from an earlier qv session");
}

TEST(SupportReportTest, EmptyStoreReport) {
    test::TempHome home;
    // Even with no launchers, the report holds the launcher header with a count of 0 and a closing
    // line saying no sessions run, and the home path never appears.
    const std::string report = Doctor::supportReport(home.path());
    EXPECT_NE(report.find("\n\nlaunchers (0), without their names\n\n"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\nqv sessions running now: none")) << report;
    EXPECT_EQ(report.find(home.path()), std::string::npos) << "home paths are redacted";
}

}  // namespace
}  // namespace qv
