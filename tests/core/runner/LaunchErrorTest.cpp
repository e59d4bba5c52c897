/*
 * Pins each LaunchError kind to its exact user-facing text and checks that what() returns the same
 * text. It also checks that equality needs both kind and payload to match. The payload is quoted
 * for mode and app names, follows a colon for folders, follows a prefix for exec failures, and
 * leads the text for terminals. Kinds without a payload are built with an empty one.
 */
#include "core/runner/LaunchError.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Kind = LaunchError::Kind;

TEST(LaunchErrorTest, EveryCaseHasItsUserText) {
    const struct {
        Kind kind;
        std::string payload;
        std::string text;
    } cases[] = {
        {Kind::unknownMode, "vim", "Unknown mode \"vim\"."},
        {Kind::appNotFound, "zed",
         "Could not find \"zed\". An app has to be installed, and a command line tool has to be in the PATH your "
         "terminal uses."},
        {Kind::workDirOutsideHome, "/opt/x", "Working directory is outside your home folder: /opt/x"},
        {Kind::workDirSelfProtected, "/h/p",
         "Working directory is self-protected: /h/p\nRemove the \"/\" line from its .qvignore."},
        {Kind::workDirMissing, "/h/gone", "Working directory does not exist: /h/gone"},
        {Kind::execFailed, "No such file or directory", "Failed to start the sandbox: No such file or directory"},
        {Kind::terminalMissing, "Ghostty",
         "Ghostty is not there any more. Pick another terminal in the QV settings, or for this launcher."},
        {Kind::nestedSandbox, "", "Already running inside a qv sandbox. Nesting sandbox profiles fails silently."},
        {Kind::workDirIsHome, "",
         "The working directory cannot be your home folder. Sandboxing all of $HOME is not supported."},
        {Kind::missingCommand, "", "exec mode needs a command to run."},
    };
    for (const auto& c : cases) {
        const LaunchError error(c.kind, c.payload);
        EXPECT_EQ(error.text(), c.text);
        // what() returns a C string, so its content is compared with EXPECT_STREQ, not its
        // pointer.
        EXPECT_STREQ(error.what(), c.text.c_str());
    }
}

TEST(LaunchErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(LaunchError(Kind::unknownMode, "a"), LaunchError(Kind::unknownMode, "a"));
    EXPECT_FALSE(LaunchError(Kind::unknownMode, "a") == LaunchError(Kind::unknownMode, "b"));
    EXPECT_FALSE(LaunchError(Kind::unknownMode, "a") == LaunchError(Kind::appNotFound, "a"));
}

}  // namespace
}  // namespace qv
