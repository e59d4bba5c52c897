/*
 * Checks where the sandbox helper is found: in the Helpers folder of the overridden bundle, at an
 * override path while one is set, and next to the test executable when the bundle info is empty;
 * the alert tool has a fixed system path.
 */
#include "platform/process/ToolPaths.h"

#include "platform/bundle/BundleInfo.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ToolPathsTest, SandboxHelperLivesInTheRunningBundleUnlessOverridden) {
    BundleInfo bundle;
    bundle.bundlePath = "/opt/QV.app";
    BundleInfo::override(bundle);
    EXPECT_EQ(ToolPaths::path(ToolPaths::Tool::sandboxExec), "/opt/QV.app/Contents/Helpers/qv-sandbox-exec");
    ToolPaths::override(ToolPaths::Tool::sandboxExec, "/tmp/fake-helper");
    EXPECT_EQ(ToolPaths::path(ToolPaths::Tool::sandboxExec), "/tmp/fake-helper");
    // Overriding with nullopt drops the override, and the bundle path applies again.
    ToolPaths::override(ToolPaths::Tool::sandboxExec, std::nullopt);
    EXPECT_EQ(ToolPaths::path(ToolPaths::Tool::sandboxExec), "/opt/QV.app/Contents/Helpers/qv-sandbox-exec");

    // Outside a bundle the helper is looked for next to the running executable.
    BundleInfo::override(BundleInfo{});
    const std::string helper = ToolPaths::path(ToolPaths::Tool::sandboxExec);
    EXPECT_TRUE(helper.ends_with("/tests/qv-sandbox-exec")) << helper;
    // Clearing the bundle override returns later tests to the real bundle info.
    BundleInfo::override(std::nullopt);

    EXPECT_EQ(ToolPaths::path(ToolPaths::Tool::alert), "/usr/bin/zenity");
}

}  // namespace
}  // namespace qv
