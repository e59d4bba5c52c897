/*
 * Covers the scan of shell startup files for the files they load with "source" or ".". The scan
 * follows those loads into further files and splits what it finds into files and folders. The
 * fixture writes .zshrc and scans it together with .zprofile, passing a fixed list of
 * credential-store folders. Whole-scan tests cover common loading shapes, relative and absolute
 * arguments, nesting depth and loops, unreadable start files, and store folders. The lower-level
 * helpers for assignments, words, quotes, source arguments and variable expansion are tested one
 * by one at the end.
 */
#include "core/policy/ShellStartupScan.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempHome;
namespace Scan = ShellStartupScan;

// A file loaded from inside one of these folders is reported as a file instead of opening the
// folder. ".config/gh" is matched as a whole path, not through ".config".
const Lines kStores = {".aws", ".cargo", ".config/gh", ".docker", ".ssh"};

class ShellStartup : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return home_.path() + "/" + relative; }
    Scan::SourcedPaths scan(const std::string& zshrc) {
        home_.write(".zshrc", zshrc);
        // .zprofile is always passed even when no test writes it, so a missing start file has to
        // be skipped quietly.
        return Scan::sourcedPaths(home_.path(), {".zshrc", ".zprofile"}, kStores);
    }
    TempHome home_;
};

TEST_F(ShellStartup, FindsLoadedFilesInCommonShapes) {
    home_.write(".oh-my-zsh/oh-my-zsh.sh", "");
    home_.write(".fzf.zsh", "");
    home_.write(".aliases", "");
    home_.write(".zsh/a.zsh", "");
    home_.write("x/y", "");
    home_.write("my file.sh", "");
    home_.write("my\\", "");
    struct Case {
        std::string zshrc;
        Lines files;
        Lines folders;
    };
    const std::vector<Case> cases = {
        {"export ZSH=\"$HOME/.oh-my-zsh\"\nsource $ZSH/oh-my-zsh.sh\n", {}, {at(".oh-my-zsh")}},
        {"[ -f ~/.fzf.zsh ] && source ~/.fzf.zsh", {at(".fzf.zsh")}, {}},
        {"if [ -f ~/.aliases ]; then . ~/.aliases; fi", {at(".aliases")}, {}},
        {"for f in ~/.zsh/*.zsh; do source $f; done\nsource ~/.zsh/*.zsh\nsource ${UNSET}/x", {}, {}},
        {"# source ~/.aliases\n  #source ~/.aliases\necho hi # source ~/.aliases\nsource\t~/.aliases", {}, {}},
        {"A=x\nA=\"\"\nsource ~/$A/y\nA=$HOME/x\nsource $A/y\nsource ${A}/y", {at("x/y")}, {}},
        {"PATH=$PATH:/bin\nsource $PATH/y", {}, {}},
        {"source \"my file.sh\"\nsource my\\ file.sh", {at("my file.sh"), at("my\\")}, {}},
        {"source '\"my file.sh\"'", {at("my file.sh")}, {}},
        {"{ source ~/.aliases; } || . ~/.fzf.zsh other args", {at(".aliases"), at(".fzf.zsh")}, {}},
        {"source ~/.zsh\nsource ~/missing\nsource ~", {}, {}},
    };
    // Both lists are compared in order, so the order of first discovery is part of the
    // expectation.
    for (const Case& c : cases) {
        const Scan::SourcedPaths result = scan(c.zshrc);
        EXPECT_EQ(result.files, c.files) << c.zshrc;
        EXPECT_EQ(result.folders, c.folders) << c.zshrc;
    }
}

TEST_F(ShellStartup, ResolvesRelativeAndAbsoluteArguments) {
    TempHome elsewhere;
    const std::string outside = elsewhere.write("extra", "");
    const std::string inParentOfHome = fs::path(home_.path()).parent_path().string() + "/qv-shellscan-" +
                                       fs::path(home_.path()).filename().string() + ".sh";
    // Writing one character is enough to make the file exist in the home's parent folder.
    std::ofstream(inParentOfHome).put('\n');
    home_.write("shared/common.sh", "");
    home_.write("dotfiles/zshrc", "source ../shared/common.sh\nsource " + outside + "\nsource " + inParentOfHome);
    // "../shared/common.sh" resolves from the loading file's own folder, dotfiles. The file in
    // another temporary folder is reported, but the one in the home's parent folder is not.
    EXPECT_EQ(Scan::sourcedFiles(home_.path(), {"dotfiles/zshrc"}), (Lines{at("shared/common.sh"), outside}));
    // The file sits in the home's parent, not inside a temporary folder, so the test deletes it
    // itself.
    fs::remove(inParentOfHome);
}

TEST_F(ShellStartup, FollowsThreeLevelsAndReportsEachFileOnce) {
    home_.write(".zshrc", "source ~/chain/a\nsource ~/loop/a");
    home_.write("chain/a", "source b");
    home_.write("chain/b", "source c");
    home_.write("chain/c", "source d");
    home_.write("chain/d", "");
    home_.write("loop/a", "source b\nsource a");
    home_.write("loop/b", "source a");
    // The order is level by level: chain/a and loop/a, then chain/b and loop/b, then chain/c.
    // chain/d, one level further, is not reported, and the loop files appear once each.
    EXPECT_EQ(Scan::sourcedFiles(home_.path(), {".zshrc"}),
              (Lines{at("chain/a"), at("loop/a"), at("chain/b"), at("loop/b"), at("chain/c")}));

    home_.write(".zshrc", "source ~/.zprofile");
    home_.write(".zprofile", "source ~/.zshrc");
    // Start files that load each other are not reported as loaded files.
    EXPECT_EQ(Scan::sourcedFiles(home_.path(), {".zshrc", ".zprofile"}), Lines{});
}

TEST_F(ShellStartup, UnreadableStartFilesContributeNothing) {
    home_.write(".aliases", "");
    home_.mkdir(".zshrc");
    home_.write(".zprofile", "source ~/.aliases\n\xff\n");
    // A folder in place of .zshrc, a .zprofile with a \xff byte, and a missing file each
    // contribute nothing. The invalid byte discards the whole file, including its valid source
    // line.
    EXPECT_EQ(Scan::sourcedFiles(home_.path(), {".zshrc", ".zprofile", ".missing"}), Lines{});
    // The explicit length 20 keeps the NUL byte, which a plain string literal would cut off. A
    // file with a NUL byte is still read.
    home_.write(".zprofile", std::string("source ~/.aliases\n\0\n", 20));
    EXPECT_EQ(Scan::sourcedFiles(home_.path(), {".zprofile"}), Lines{at(".aliases")});
}

TEST_F(ShellStartup, AFileLoadedFromACredentialStoreDoesNotOpenTheStore) {
    home_.write(".cargo/env", "");
    home_.write(".docker/init-zsh.sh", "");
    home_.write(".config/gh/hook.sh", "");
    home_.write(".config/fish/x.sh", "");
    home_.write(".zshrc",
                ". \"$HOME/.cargo/env\"\nsource ~/.docker/init-zsh.sh\nsource ~/.config/gh/hook.sh\n"
                "source ~/.config/fish/x.sh");
    const Scan::SourcedPaths result = Scan::sourcedPaths(home_.path(), {".zshrc"}, kStores);
    // Files under .cargo, .docker and .config/gh are reported as files. The load from .config/fish
    // opens .config, because only ".config/gh" is a store.
    EXPECT_EQ(result.files, (Lines{at(".cargo/env"), at(".docker/init-zsh.sh"), at(".config/gh/hook.sh")}));
    EXPECT_EQ(result.folders, Lines{at(".config")});
    // Without the store list every loaded file is reported through its top-level folder.
    EXPECT_EQ(Scan::sourcedPaths(home_.path(), {".zshrc"}, {}).folders,
              (Lines{at(".cargo"), at(".docker"), at(".config")}));
}

TEST(ShellStartupWords, ParsesAssignmentsWordsAndQuotes) {
    using Assignment = std::optional<std::pair<std::string, std::string>>;
    // The accepted forms are an optional "export " with a single space, quoted values with the
    // quotes removed, and names with underscores, digits after the first character or a non-ASCII
    // first letter. The rejected forms are two spaces after export, a leading digit, an empty
    // name, an empty quoted value, "local", an assignment inside an if, and a second word before
    // the name.
    const std::vector<std::pair<std::string, Assignment>> assignments = {
        {"  export ZSH=\"$HOME/x\" ", std::make_pair(std::string("ZSH"), std::string("$HOME/x"))},
        {"A_1='v'", std::make_pair(std::string("A_1"), std::string("v"))},
        {"é9=v", std::make_pair(std::string("é9"), std::string("v"))},
        {"export  A=v", std::nullopt},
        {"1A=v", std::nullopt},
        {"=v", std::nullopt},
        {"A=\"\"", std::nullopt},
        {"local A=v", std::nullopt},
        {"if true; then export A=v; fi", std::nullopt},
        {"A B=v", std::nullopt},
    };
    for (const auto& [line, expected] : assignments) EXPECT_EQ(Scan::assignment(line), expected) << line;

    // Double quotes group words, an unclosed single quote does not, and a backslash does not join
    // "a" and "b".
    EXPECT_EQ(Scan::firstWord("\"a b\" c"), "\"a b\"");
    EXPECT_EQ(Scan::firstWord("'a b"), "'a");
    EXPECT_EQ(Scan::firstWord("a\\ b"), "a\\");
    EXPECT_EQ(Scan::firstWord("a\u3000b"), "a");
    // Only a matching pair of quotes is removed. A mixed pair or a lone quote is left as it is.
    EXPECT_EQ(Scan::unquote("\"x\""), "x");
    EXPECT_EQ(Scan::unquote("'x\""), "'x\"");
    EXPECT_EQ(Scan::unquote("\""), "\"");
    // "source" and "." count at the start of a line and after then, do or else. Only the first
    // argument is taken, an empty "source ;" is skipped, and ". e" after the command x is ignored.
    EXPECT_EQ(Scan::sourceArguments("then source a b; do . 'c d'; else source ; x . e"), (Lines{"a", "c d"}));

    const std::map<std::string, std::string> variables = {{"HOME", "/h"}, {"HOMEDIR", "/d"}};
    // The longest defined name wins: with HOMEDIR defined, $HOMEDIR beats $HOME. Without it,
    // "$HOMEX" expands HOME and keeps the X.
    EXPECT_EQ(Scan::expand("$HOMEDIR/x", variables, "/h"), "/d/x");
    EXPECT_EQ(Scan::expand("$HOMEX", {{"HOME", "/h"}}, "/h"), "/hX");
    // A quoted '~' still expands to the home. "~user" and the "${HOME:-/x}" default form are left
    // untouched.
    EXPECT_EQ(Scan::expand("'~'", variables, "/h"), "/h");
    EXPECT_EQ(Scan::expand("~/${HOME}", variables, "/h"), "/h//h");
    EXPECT_EQ(Scan::expand("~user/x", variables, "/h"), "~user/x");
    EXPECT_EQ(Scan::expand("${HOME:-/x}", variables, "/h"), "${HOME:-/x}");
}

}  // namespace
}  // namespace qv
