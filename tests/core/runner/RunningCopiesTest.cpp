/*
 * Checks SandboxRunner::runningInstance against a real running copy. The fixture lays out an
 * Editor.app bundle in the temporary home whose executable is a copy of /bin/sleep, and each test
 * starts that copy with test::ChildProcess and looks it up through an AppTable. One test finds it
 * by bundle identifier or by bundle path; the other confines it and writes a session folder, so
 * the answer also carries the session's launcher and its id.
 */
#include "core/catalog/CatalogFixture.h"
#include "core/runner/ChildProcess.h"
#include "core/runner/RunnerFixture.h"
#include "core/runner/ProcessOwnership.h"
#include "core/runner/SandboxRunner.h"

#include <filesystem>

#include <unistd.h>

namespace qv {
namespace {

class RunningCopiesTest : public test::RunnerFixture {
protected:
    void SetUp() override {
        RunnerFixture::SetUp();
        // An app bundle whose executable is a real program, so that a running copy shows up in /proc.
        home.mkdir("Applications/Editor.app/Contents/MacOS");
        bundle = home / "Applications/Editor.app";
        // CFBundleName gives the name the bundle lookup reports, and CFBundleExecutable points at
        // the copied program.
        home.write("Applications/Editor.app/Contents/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>" + bundleID + "</string>"
                   "<key>CFBundleExecutable</key><string>editor</string>"
                   "<key>CFBundleName</key><string>Editor</string></dict></plist>\n");
        executable = bundle + "/Contents/MacOS/editor";
        std::filesystem::copy_file("/bin/sleep", executable);
        chmod(executable.c_str(), 0755);
    }

    test::HomeApps homeApps{home};
    // Running copies are found machine-wide: an identifier of this test process's own keeps the copies
    // started by tests running beside it out of the answer.
    const std::string bundleID = "org.example.editor" + std::to_string(getpid());
    std::string bundle;
    std::string executable;
};

TEST_F(RunningCopiesTest, CopiesAreFoundByBundleIdentifierOrByExecutable) {
    AppDefinition byBundle;
    byBundle.bundle = bundleID;
    AppDefinition byPath;
    byPath.displayName = "Editor App";
    byPath.path = bundle;
    AppDefinition tool;
    tool.command = "sleep";
    const AppTable apps{{"editor", byBundle}, {"path", byPath}, {"tool", tool}};

    // Before the copy starts nothing runs this bundle's executable, so there is no answer.
    EXPECT_EQ(SandboxRunner::runningInstance("editor", apps, home.path()), std::nullopt);
    test::ChildProcess copy(false, {}, executable);
    // The bundle lookup reports Editor from the plist; the path lookup keeps the definition's
    // displayName and differs in the third field.
    EXPECT_EQ(SandboxRunner::runningInstance("editor", apps, home.path()),
              (SandboxRunner::RunningInstance{"Editor", copy.pid(), true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(SandboxRunner::runningInstance("path", apps, home.path()),
              (SandboxRunner::RunningInstance{"Editor App", copy.pid(), false, false, std::nullopt, std::nullopt}));
    // term, exec and unknown are not in the table and tool has only a bare command, so none of
    // them answer.
    for (const char* mode : {"term", "exec", "tool", "unknown"}) {
        EXPECT_EQ(SandboxRunner::runningInstance(mode, apps, home.path()), std::nullopt) << mode;
    }
    // An empty table knows no mode.
    EXPECT_EQ(SandboxRunner::runningInstance("editor", {}, home.path()), std::nullopt);
}

TEST_F(RunningCopiesTest, ConfinedCopyCarriesItsSession) {
    if (!detectsSandbox()) GTEST_SKIP() << "this machine cannot tell sandboxed processes (no Landlock or /proc)";
    AppDefinition byBundle;
    byBundle.bundle = bundleID;
    test::ChildProcess copy(true, {}, executable);
    // The pid file ties this session folder to the running copy, so its launcher and launcher-id
    // fill the last two fields and the fourth becomes true.
    home.write(".qv/sessions/0a1b2c3d/pid", std::to_string(copy.pid()) + "\n");
    home.write(".qv/sessions/0a1b2c3d/launcher", "Work\n");
    home.write(".qv/sessions/0a1b2c3d/launcher-id", "k3x9abcd\n");
    EXPECT_EQ(SandboxRunner::runningInstance("editor", {{"editor", byBundle}}, home.path()),
              (SandboxRunner::RunningInstance{"Editor", copy.pid(), true, true, "Work", "k3x9abcd"}));
}

}  // namespace
}  // namespace qv
