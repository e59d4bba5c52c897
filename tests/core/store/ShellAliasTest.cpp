/*
 * Tests ShellAlias, which writes ~/.qv-aliases with one shell function per acceptable alias and
 * keeps a marked block in the login shell's rc file that sources it. It also tests remove, status
 * and sync. Tests that depend on which rc file is chosen set SHELL through ShellVariable for their
 * own scope. header and block hold the exact text expected on disk. status reports whether the
 * aliases file and the block match what install would write now; sync rewrites only the aliases
 * file, and only when it is already there.
 */
#include "core/store/ShellAlias.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Sets SHELL for one test and puts the old value back.
class ShellVariable {
public:
    // The old value is saved before SHELL is changed; a null value unsets the variable.
    explicit ShellVariable(const char* value) {
        if (const char* old = std::getenv("SHELL")) old_ = old;
        if (value) {
            ::setenv("SHELL", value, 1);
        } else {
            ::unsetenv("SHELL");
        }
    }
    // Puts back the saved value, or unsets SHELL if it was unset when the object was made.
    ~ShellVariable() {
        if (old_) {
            ::setenv("SHELL", old_->c_str(), 1);
        } else {
            ::unsetenv("SHELL");
        }
    }

private:
    // Empty when SHELL was unset at construction.
    std::optional<std::string> old_;
};

// Each launcher has only its alias set; nullopt stands for a launcher with no alias.
std::vector<Launcher> withAliases(const std::vector<std::optional<std::string>>& aliases) {
    std::vector<Launcher> launchers;
    for (const auto& alias : aliases) {
        Launcher launcher;
        launcher.config.alias = alias;
        launchers.push_back(launcher);
    }
    return launchers;
}

// The six comment lines at the top of the aliases file; aliasLines returns them as its first
// entries.
const std::string header =
    "# Written by QV - your launchers, each one a command of its own.\n"
    "# Edit them in QV.app rather than here: this file is replaced whole the\n"
    "# next time they change.\n"
    "#\n"
    "# Your shell reads it through this line, wherever you keep it:\n"
    "#   [ -f \"$HOME/.qv-aliases\" ] && . \"$HOME/.qv-aliases\"\n";

// The lines install adds to the rc file, start and end markers included.
const std::string block =
    "# >>> QV launchers >>>\n"
    "# Written by QV. Your launchers are shell functions in ~/.qv-aliases,\n"
    "# and this line is what reads them. Move it into whichever file you like:\n"
    "# QV keeps that file up to date and does not put this line back.\n"
    "[ -f \"$HOME/.qv-aliases\" ] && . \"$HOME/.qv-aliases\"\n"
    "# <<< QV launchers <<<\n";

TEST(ShellAliasTest, AliasesFileTextIsSortedByCodePoint) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    ShellAlias::install(withAliases({"zed", "a-b", std::nullopt, "ab"}), home.path());
    // The launcher without an alias is dropped. "a-b" sorts before "ab" because '-' has a lower
    // code point than 'b'.
    EXPECT_EQ(test::readFile(home / ".qv-aliases"), header +
                                                        "a-b() { qv a-b \"$@\"; }\n"
                                                        "ab() { qv ab \"$@\"; }\n"
                                                        "zed() { qv zed \"$@\"; }\n");
    EXPECT_EQ(test::readFile(home / ".zshrc"), block);
    // Order does not matter for status; the same set of aliases is current.
    EXPECT_EQ(ShellAlias::status(withAliases({"ab", "zed", "a-b"}), home.path()), ShellAlias::Status::current);
    // Missing or extra aliases make the installed file outdated.
    EXPECT_EQ(ShellAlias::status(withAliases({"ab"}), home.path()), ShellAlias::Status::outdated);
}

TEST(ShellAliasTest, AliasesAShellWouldReadAsCodeAreLeftOut) {
    // Each rejected alias has something a shell would not read as a plain name: shell syntax, a
    // leading dash, an upper-case letter, emptiness, a space or non-ASCII letters. "qv" and "qvd"
    // are rejected as well. Only ok-1 and 9lives pass.
    const auto lines = ShellAlias::aliasLines(withAliases(
        {"ok-1", "x; rm -rf ~", "$(id)", "-flag", "Upper", "", "qv", "qvd", "a b", "ünï", "9lives", "x`id`"}));
    // Skipping the six header lines leaves the function lines, with 9lives first because '9' comes
    // before 'o'.
    EXPECT_EQ(Lines(lines.begin() + 6, lines.end()),
              (Lines{"9lives() { qv 9lives \"$@\"; }", "ok-1() { qv ok-1 \"$@\"; }"}));
    // With no alias to write, the header is dropped too, so the result is empty.
    EXPECT_TRUE(ShellAlias::aliasLines(withAliases({"qv", std::nullopt})).empty());
}

TEST(ShellAliasTest, RcFileFollowsTheLoginShell) {
    // Only a basename of exactly "bash" picks .bash_profile. Everything else, including bash5, an
    // empty value and an unset SHELL, falls back to .zshrc.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/usr/local/bin/bash", "/h/.bash_profile"},
        {"bash", "/h/.bash_profile"},
        {"/bin/bash5", "/h/.zshrc"},
        {"/bin/sh", "/h/.zshrc"},
        {"/usr/local/bin/fish", "/h/.zshrc"},
        {"", "/h/.zshrc"},
        {nullptr, "/h/.zshrc"},
    };
    for (const auto& [value, rc] : cases) {
        ShellVariable shell(value);
        EXPECT_EQ(ShellAlias::rcFile("/h"), rc) << (value ? value : "(unset)");
    }
}

TEST(ShellAliasTest, InstallAndRemoveKeepTheRestOfTheRcFile) {
    test::TempHome home;
    ShellVariable shell("/bin/bash");
    home.write(".bash_profile", "export A=1\n");
    ShellAlias::install(withAliases({"notes"}), home.path());
    // One empty line separates the existing text from the block, and installing again leaves the
    // file as it is rather than adding a second block.
    EXPECT_EQ(test::readFile(home / ".bash_profile"), "export A=1\n\n" + block);
    ShellAlias::install(withAliases({"notes"}), home.path());
    EXPECT_EQ(test::readFile(home / ".bash_profile"), "export A=1\n\n" + block);

    // remove takes out the block and the empty line before it, and deletes the aliases file, so
    // status then reports absent.
    ShellAlias::remove(home.path());
    EXPECT_EQ(test::readFile(home / ".bash_profile"), "export A=1\n");
    EXPECT_FALSE(fs::exists(home / ".qv-aliases"));
    EXPECT_EQ(ShellAlias::status(withAliases({"notes"}), home.path()), ShellAlias::Status::absent);
}

TEST(ShellAliasTest, RcFileWithWindowsLineEndsComesBackByteForByte) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    home.write(".zshrc", "export A=1\r\nexport B=2\r\n");
    ShellAlias::install(withAliases({"n"}), home.path());
    ShellAlias::remove(home.path());
    EXPECT_EQ(test::readFile(home / ".zshrc"), "export A=1\r\nexport B=2\r\n");
}

// An install with no aliases deletes a stale aliases file but still writes the block. Since what
// is on disk matches, status is current.
TEST(ShellAliasTest, InstallWithoutAliasesAndRemovingTheOnlyBlock) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    home.write(".qv-aliases", "old\n");
    ShellAlias::install({}, home.path());
    EXPECT_FALSE(fs::exists(home / ".qv-aliases"));
    EXPECT_EQ(test::readFile(home / ".zshrc"), block);
    EXPECT_EQ(ShellAlias::status({}, home.path()), ShellAlias::Status::current);
    // Removing the block leaves nothing, so the rc file itself is deleted.
    ShellAlias::remove(home.path());
    EXPECT_FALSE(fs::exists(home / ".zshrc"));
}

TEST(ShellAliasTest, RemoveTrimsTrailingEmptyLinesAndInstallAddsOneBeforeTheBlock) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    home.write(".zshrc", "a\n\n\n");
    // remove trims trailing empty lines even when there is no block, leaving one final newline.
    ShellAlias::remove(home.path());
    EXPECT_EQ(test::readFile(home / ".zshrc"), "a\n");
    home.write(".zshrc", "a\n\n");
    // install keeps the existing empty line and adds its own before the block.
    ShellAlias::install({}, home.path());
    EXPECT_EQ(test::readFile(home / ".zshrc"), "a\n\n\n" + block);
}

TEST(ShellAliasTest, BlockWithoutEndMarkerRunsToTheEndOfTheFile) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    home.write(".zshrc", "a\n# >>> QV launchers >>>\nold line\nb\n");
    // A start marker with no end marker makes the block run to the end of the file. Replacing it
    // also drops "old line" and "b".
    ShellAlias::install(withAliases({"x"}), home.path());
    EXPECT_EQ(ShellAlias::status(withAliases({"x"}), home.path()), ShellAlias::Status::current);
    home.write(".zshrc", "a\n# >>> QV launchers >>>\nold line\nb\n");
    // The unterminated block's text differs from the expected block, so status is outdated.
    EXPECT_EQ(ShellAlias::status(withAliases({"x"}), home.path()), ShellAlias::Status::outdated);
    ShellAlias::install(withAliases({"x"}), home.path());
    EXPECT_EQ(test::readFile(home / ".zshrc"), "a\n\n" + block);
}

TEST(ShellAliasTest, BlockRangeAndReplacementEdges) {
    using Range = std::optional<std::pair<size_t, size_t>>;
    const Lines start = {"# >>> QV launchers >>>"}, end = {"# <<< QV launchers <<<"};
    // The marker must be the whole line, so a leading space means there is no block.
    EXPECT_EQ(ShellAlias::blockRange({"a", " # >>> QV launchers >>>", "b"}), Range{});
    // The first end marker after the start closes the range. With no end marker, as next, the
    // range ends at the last line.
    EXPECT_EQ(ShellAlias::blockRange({"a", start[0], "x", end[0], "b", end[0]}), (Range{{1, 3}}));
    EXPECT_EQ(ShellAlias::blockRange({start[0], "x"}), (Range{{0, 1}}));
    // A block at the top is replaced without an empty line before it; a second block further down stays.
    EXPECT_EQ(ShellAlias::replacingBlock({start[0], end[0], "b", start[0], end[0]}, {"new"}),
              (Lines{"new", "b", start[0], end[0]}));
    // An empty replacement also drops the empty line that came before the block.
    EXPECT_EQ(ShellAlias::replacingBlock({"a", "", start[0], end[0], "b"}, {}), (Lines{"a", "b"}));
    EXPECT_EQ(ShellAlias::replacingBlock({}, {"new"}), Lines{"new"});
}

// Both files are symlinks; writing goes through each link to its target, and the dangling link's
// target gets created.
TEST(ShellAliasTest, SymlinkedFilesStayLinksAndTheirTargetsAreRewritten) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    home.write("dotfiles/zshrc", "export A=1\n");
    fs::create_symlink("dotfiles/zshrc", home / ".zshrc");
    fs::create_symlink(home / "dotfiles/aliases", home / ".qv-aliases");  // dangling until written

    ShellAlias::install(withAliases({"n"}), home.path());
    EXPECT_TRUE(fs::is_symlink(home / ".zshrc"));
    EXPECT_TRUE(fs::is_symlink(home / ".qv-aliases"));
    EXPECT_EQ(test::readFile(home / "dotfiles/zshrc"), "export A=1\n\n" + block);
    EXPECT_EQ(test::readFile(home / "dotfiles/aliases"), header + "n() { qv n \"$@\"; }\n");

    ShellAlias::remove(home.path());
    // remove keeps the link to the aliases target in place, and the target reads back empty.
    EXPECT_TRUE(fs::is_symlink(home / ".qv-aliases"));
    EXPECT_EQ(test::readFile(home / "dotfiles/aliases"), "");
    EXPECT_EQ(test::readFile(home / "dotfiles/zshrc"), "export A=1\n");
}

TEST(ShellAliasTest, RcFileThatIsNotTextIsNeverRewritten) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    const std::string binary = std::string("export A=1\n\xff\xfe binary\n");
    home.write(".zshrc", binary);
    home.write(".qv-aliases", "kept\n");
    // The unary plus turns each captureless lambda into a function pointer, so both have one type
    // in the list.
    for (auto action : {+[](const std::string& h) { ShellAlias::install(withAliases({"n"}), h); },
                        +[](const std::string& h) { ShellAlias::remove(h); }}) {
        try {
            action(home.path());
            ADD_FAILURE() << "expected notWritable";
        } catch (const ShellAlias::AliasError& error) {
            EXPECT_EQ(error.path(), home / ".zshrc");
            EXPECT_EQ(std::string(error.what()), home / ".zshrc" + " could not be written to.");
        }
        // Both actions fail on the rc file, and the aliases file is untouched as well, so nothing
        // is written once the rc file is refused.
        EXPECT_EQ(test::readFile(home / ".zshrc"), binary);
        EXPECT_EQ(test::readFile(home / ".qv-aliases"), "kept\n");
    }
}

TEST(ShellAliasTest, FailedWriteNamesThePathGiven) {
    test::TempHome home;
    home.mkdir("folder");
    try {
        // Writing to a path that is a folder fails, and the error names that path.
        ShellAlias::writeLines({"x"}, home / "folder");
        ADD_FAILURE() << "expected notWritable";
    } catch (const ShellAlias::AliasError& error) {
        EXPECT_EQ(error.path(), home / "folder");
    }
    // The folder is not replaced or removed by the failed write.
    EXPECT_TRUE(fs::is_directory(home / "folder"));
}

TEST(ShellAliasTest, SyncRefreshesOnlyAnInstalledFile) {
    test::TempHome home;
    ShellVariable shell("/bin/zsh");
    // Nothing has been installed yet, so sync writes nothing and returns false.
    EXPECT_FALSE(ShellAlias::sync(withAliases({"a"}), home.path()));
    EXPECT_FALSE(fs::exists(home / ".qv-aliases"));

    ShellAlias::install(withAliases({"a"}), home.path());
    const std::string rc = test::readFile(home / ".zshrc");
    // sync returns true only when it actually rewrote the aliases file, and it leaves the rc file
    // alone.
    EXPECT_FALSE(ShellAlias::sync(withAliases({"a"}), home.path()));
    EXPECT_TRUE(ShellAlias::sync(withAliases({"a", "b"}), home.path()));
    EXPECT_EQ(test::readFile(home / ".qv-aliases"), header + "a() { qv a \"$@\"; }\nb() { qv b \"$@\"; }\n");
    EXPECT_EQ(test::readFile(home / ".zshrc"), rc);

    // With no aliases the file is deleted, and after that sync no longer counts the aliases as
    // installed.
    EXPECT_TRUE(ShellAlias::sync({}, home.path()));
    EXPECT_FALSE(fs::exists(home / ".qv-aliases"));
    EXPECT_FALSE(ShellAlias::sync(withAliases({"a"}), home.path()));
}

}  // namespace
}  // namespace qv
