/*
 * Checks PolicyBuilder::build, which turns BuildInputs (home, work folders, rule lines, argument
 * paths, toolchain and keychain flags) and a PlatformPaths table into a Policy of path lists, and
 * sbpl, which renders that Policy as profile text. Tests that touch the login PATH or an
 * environment variable change them through scoped helpers whose destructors put back the previous
 * state, so each helper must stay alive for the whole build call. TempHome gives a real folder, so
 * existence and link checks run against disk.
 */
#include "core/policy/PolicyBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "core/files/LoginPath.h"
#include "core/policy/BuiltinPaths.h"
#include "core/policy/PolicyProfile.h"
#include "support/TempHome.h"

namespace qv::PolicyBuilder {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Shared macOS table; a test that needs other platform values copies it first.
const PlatformPaths& mac = PlatformPaths::macOS();

// The login PATH comes from a fixed text instead of the user's shell.
class FixedLoginPath {
public:
    // The cache is cleared before the sources are swapped so no PATH read by an earlier test
    // survives. The first source returns the fixed text whatever it is asked; the other three give
    // false, false and no value.
    explicit FixedLoginPath(std::string path) {
        LoginPath::reset();
        LoginPath::useSources(LoginPath::Sources{
            [path](const std::string&) { return std::optional<std::string>(path); },
            [] { return false; },
            [] { return false; },
            [] { return std::optional<std::string>(); },
        });
    }
    // Puts the system sources back and clears the cache again, so later tests read the real login
    // PATH.
    ~FixedLoginPath() {
        LoginPath::useSources(LoginPath::systemSources());
        LoginPath::reset();
    }
};

// Sets one environment variable for its lifetime; the destructor restores the earlier value or
// unsets the variable if it had none. Only the name pointer is kept, so the name must outlive the
// object, as the string literals used here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Only home is set; every other input keeps its default.
BuildInputs inputsFor(const std::string& home) {
    BuildInputs inputs;
    inputs.home = home;
    return inputs;
}

// The home here does not exist on disk, so the builder yields only its built-in groups and the
// text can be compared block by block.
TEST(PolicyBuilderTest, TheWorkedExampleRendersItsBlocksExactly) {
    const Policy policy = build(inputsFor("/Users/u"), mac);
    const std::string text = sbpl(policy, mac);

    EXPECT_THAT(text, HasSubstr("\n\n; Everything personal is off by default and reopened below\n(deny file*\n"
                                "  (subpath \"/Users/u\")\n)\n"));
    EXPECT_THAT(text, HasSubstr("\n\n; The write floor - never writable from inside, whatever the rules say\n"
                                "(deny file-write*\n"
                                "  (subpath \"/Users/u/.qv/launchers\")\n"
                                "  (subpath \"/Users/u/.qv/sessions\")\n"
                                "  (subpath \"/Users/u/Applications/qv\")\n"
                                "  (subpath \"/Users/u/Applications/qv-debug\")\n"
                                "  (regex #\"^/Users/u/(.*/)?\\.qvignore$\")\n"
                                "  (regex #\"^/Users/u/Library/Logs/qv(/[^/]+)?$\")\n"
                                ")\n\n"));
    EXPECT_THAT(text, HasSubstr("  (subpath \"/private/var/db/timezone\")\n"));

    // The same Policy rendered with the Linux table swaps the system roots but keeps every
    // home-derived line, such as the write floor.
    const std::string linux = sbpl(policy, PlatformPaths::linux());
    EXPECT_THAT(linux, HasSubstr("  (subpath \"/lib64\")\n"));
    EXPECT_THAT(linux, Not(HasSubstr("/private/var/db/timezone")));
    EXPECT_THAT(linux, HasSubstr("(subpath \"/Users/u/.qv/launchers\")"));
}

// The .zshrc sources two files and the builder follows them: the one under ~/.oh-my-zsh makes that
// whole folder read-only, while ~/.aliases joins the read-only files.
TEST(PolicyBuilderTest, APolicyWithoutRulesHoldsOnlyTheBuiltInGroups) {
    test::TempHome home;
    home.write(".zshrc", "source ~/.aliases\nsource ~/.oh-my-zsh/init.zsh\n");
    home.write(".aliases", "");
    home.write(".oh-my-zsh/init.zsh", "");
    BuildInputs inputs = inputsFor(home.path());
    // The app's own bundle becomes a read-only folder, listed after the shell's folder.
    inputs.ownBundle = {home / "Applications/QV.app"};

    const Policy policy = build(inputs, mac);

    EXPECT_THAT(policy.allowedPaths, IsEmpty());
    EXPECT_THAT(policy.readOnlyDirs, ElementsAre(home / ".oh-my-zsh", home / "Applications/QV.app"));
    EXPECT_THAT(policy.essentialPaths,
                ElementsAre(home / "Library/Caches", home / "Library/Logs", home / "Library/Saved Application State"));
    // Twelve read-only files, with the sourced ~/.aliases as the last one.
    EXPECT_EQ(policy.readOnlyFiles.size(), 12u);
    EXPECT_EQ(policy.readOnlyFiles.back(), home / ".aliases");
    EXPECT_THAT(policy.hiddenPaths, IsEmpty());
    EXPECT_THAT(policy.exposedPaths, IsEmpty());
    EXPECT_THAT(policy.reopenedOverrides, IsEmpty());
    EXPECT_THAT(policy.pathBinDirs, IsEmpty());
    EXPECT_THAT(policy.ruleFiles, IsEmpty());
}

TEST(PolicyBuilderTest, RuleLinesFillTheOpenedListsInTheirOrder) {
    test::TempHome home;
    const std::string p = home.mkdir("p");
    const std::string q = home.mkdir("q");
    const std::string data = home.mkdir("Library/Application Support/App");
    home.mkdir("z-ro");
    home.mkdir("a-ro");
    BuildInputs inputs = inputsFor(home.path());
    // q is both a work folder and the target of an RO: rule; data is both a work folder and an app
    // data path.
    inputs.workDirs = {p, q, data};
    inputs.rules = {"RO: ~/q", "RO: ~/z-ro", "RO: ~/a-ro"};
    inputs.appDataPaths = {data, home / "Library/Caches/App"};

    const Policy policy = build(inputs, mac);

    // q is gone because its RO: rule wins, and data shows once though it came in twice.
    EXPECT_THAT(policy.allowedPaths, ElementsAre(p, data, home / "Library/Caches/App"));
    // The read-only folders come out sorted by path, not in the order the rules gave them.
    EXPECT_THAT(policy.readOnlyDirs, ElementsAre(home / "a-ro", q, home / "z-ro"));
    EXPECT_EQ(policy.workDirs, inputs.workDirs);
}

TEST(PolicyBuilderTest, ToolchainKeepsLoginPathFoldersReadOnlyUnlessARuleOpensThem) {
    test::TempHome home;
    home.mkdir(".local/bin");
    const std::string bin = home.mkdir("bin");
    const std::string tools = home.mkdir("dev/tools/bin");
    // Four PATH entries: two folders in home that exist, one in home that does not, and one
    // outside home.
    const FixedLoginPath loginPath(bin + ":" + tools + ":" + home / "missing" + ":/usr/bin");
    BuildInputs inputs = inputsFor(home.path());
    inputs.toolchain = true;

    Policy policy = build(inputs, mac);
    // Only the PATH folders that exist inside home are kept; ~/missing and /usr/bin are dropped.
    EXPECT_THAT(policy.pathBinDirs, ElementsAre(bin, tools));
    // ~/.local/bin is read-only even though the login PATH does not name it.
    EXPECT_THAT(policy.readOnlyDirs, ElementsAre(home / ".local/bin", bin, tools));
    EXPECT_EQ(policy.essentialPaths.size(), 28u);
    EXPECT_THAT(policy.essentialPatterns, ElementsAre(PatternRule{".zcompdump*", home.path(), ".zcompdump*", {}}));

    // The RW: rules open ~/.local/bin directly and tools/bin through ~/dev, so both leave the
    // read-only list while bin stays.
    inputs.rules = {"RW: ~/.local/bin", "RW: ~/dev"};
    policy = build(inputs, mac);
    // pathBinDirs ignores the rules and still names both folders.
    EXPECT_THAT(policy.pathBinDirs, ElementsAre(bin, tools));
    EXPECT_THAT(policy.readOnlyDirs, ElementsAre(bin));
    EXPECT_THAT(policy.unwritableOverrides, IsEmpty());
    // The write floor is rendered from pathBinDirs, so tools/bin and its direct children stay
    // unwritable under an RW: rule, and that rule is not reported in unwritableOverrides.
    EXPECT_THAT(sbpl(policy, mac), HasSubstr("  (regex #\"^" + home.path() + "/dev/tools/bin(/[^/]+)?$\")\n"));
}

TEST(PolicyBuilderTest, RulesThePolicyCannotHonourAreReported) {
    test::TempHome home;
    test::TempHome homes;
    homes.mkdir("other/docs");
    homes.mkdir("Shared");
    homes.write("plain-file", "");
    // A copy of the macOS table with the other users' folder and removable volumes pointed at a
    // temporary folder.
    PlatformPaths platform = mac;
    platform.userHomesFolder = homes.path();
    platform.removableVolumes = {homes / "Volumes"};
    home.write(".zshrc", "");
    home.mkdir(".qv/launchers");
    BuildInputs inputs = inputsFor(home.path());
    inputs.rules = {"RW: ~/.zshrc", "RW: ~/.qv", "RW: ~/p/.qvignore", "RO: " + homes / "other/docs",
                    "RW: " + homes / "other"};

    const Policy policy = build(inputs, platform);

    // Only the RW: rule on another user's folder is refused outright as system-denied.
    EXPECT_THAT(policy.systemDeniedPaths, ElementsAre(homes / "other"));
    // An RW: rule on a shell init file is reported as dangerous, the file leaves the read-only
    // files, and it is still opened.
    EXPECT_THAT(policy.dangerousOverrides, ElementsAre(home / ".zshrc"));
    EXPECT_THAT(policy.readOnlyFiles, Not(Contains(home / ".zshrc")));
    // Both rules under the other users' folder are reported as ineffective, "other" before
    // "other/docs" though the rules named them the other way round.
    EXPECT_THAT(policy.ineffectiveOverrides, ElementsAre(homes / "other", homes / "other/docs"));
    // Any .qvignore is under the write floor, so an RW: rule on one is reported as unwritable.
    EXPECT_THAT(policy.unwritableOverrides, ElementsAre(home / "p/.qvignore"));
    // A rule that opens a folder above the launcher store leaves the store readable, not writable.
    EXPECT_THAT(policy.readOnlyDirs, Contains(home / ".qv/launchers"));
    EXPECT_THAT(policy.allowedPaths, Contains(home / ".zshrc"));
}

TEST(PolicyBuilderTest, ArgumentPathsFollowNoLinkOutOfTheHomeFolder) {
    test::TempHome home;
    test::TempHome outside;
    const std::string secret = outside.write("secret", "x");
    const std::string notes = home.write("proj/notes.md", "x");
    fs::create_symlink(secret, home / "proj/planted.md");
    BuildInputs inputs = inputsFor(home.path());
    // A file in home, a link in home to a file outside, the outside file itself, and a file in
    // home that does not exist yet.
    inputs.argumentPaths = {notes, home / "proj/planted.md", secret, home / "proj/new.md"};

    const Policy policy = build(inputs, mac);

    // Only the two paths that reach their target without leaving home are opened; a path not yet
    // on disk counts as staying inside.
    EXPECT_THAT(policy.allowedPaths, ElementsAre(notes, home / "proj/new.md"));
}

TEST(PolicyBuilderTest, CredentialSocketsStayClosedWithoutTheKeychain) {
    test::TempHome home;
    test::TempHome runtime;
    // The runtime folder is read from the environment, so it must be set before build.
    const ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    BuildInputs inputs = inputsFor(home.path());

    // Without the keychain flag, four sockets in the runtime folder are hidden.
    const Policy closed = build(inputs, PlatformPaths::linux());
    EXPECT_THAT(closed.hiddenPaths,
                ElementsAre(runtime / "bus", runtime / "keyring", runtime / "gnupg", runtime / "gcr"));
    // Hidden sockets are rendered as exact-name entries in the protected-paths block.
    EXPECT_THAT(sbpl(closed, PlatformPaths::linux()),
                HasSubstr("; Protected paths (built-in list and .qvignore)\n(deny file*\n  (literal \"" +
                          runtime / "bus" + "\")\n"));

    // With the flag on, the sockets are no longer hidden, and the login keychain folder is opened
    // even on the Linux table.
    inputs.keychain = true;
    const Policy open = build(inputs, PlatformPaths::linux());
    EXPECT_THAT(open.hiddenPaths, IsEmpty());
    EXPECT_THAT(open.keychainPaths, ElementsAre(home / "Library/Keychains"));
}

TEST(PolicyBuilderTest, AFolderNameCannotAddAProfileLine) {
    test::TempHome home;
    // A folder name holding a newline and a whole profile rule; its .qvignore makes the builder
    // write a pattern under it.
    const std::string evil = home.mkdir("x\n(allow file* (subpath \"/\"))");
    home.write("x\n(allow file* (subpath \"/\"))/.qvignore", "build\n");
    BuildInputs inputs = inputsFor(home.path());
    inputs.workDirs = {evil};

    const std::string text = sbpl(build(inputs, mac), mac);

    // The name may show inside a comment or a quoted string, never as a rule of its own.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string payload = "(allow file* (subpath \"/\"))";
        // Leading spaces are stripped so filter lines, which are indented, are checked too; a
        // blank line becomes an empty rule.
        const std::size_t indent = line.find_first_not_of(' ');
        const std::string rule = indent == std::string::npos ? "" : line.substr(indent);
        EXPECT_FALSE(rule.starts_with(payload)) << line;
    }
    // In the regex the newline is written as \n, the parentheses and star are escaped, and each
    // double quote becomes a "." wildcard.
    EXPECT_THAT(text, HasSubstr("(regex #\"^" + home.path() + "/x\\n\\(allow file\\* \\(subpath ./.\\)\\)/"));
}

TEST(PolicyBuilderTest, RuleFilesListsTheGlobalFileThenThoseAboveAndInsideEachRuleFolder) {
    test::TempHome home;
    // With no .qvignore anywhere the list is empty.
    EXPECT_THAT(ruleFiles(home.path(), {}, {}), IsEmpty());
    home.write(".qvignore", "RW: ~/work/p\n");
    // A third argument naming nothing on disk adds nothing; only the global file is listed.
    EXPECT_THAT(ruleFiles(home.path(), {}, {"unrelated"}), ElementsAre(home / ".qvignore"));

    home.write("work/.qvignore", "x\n");
    home.write("work/p/.qvignore", "y\n");
    home.write("work/p/sub/.qvignore", "z\n");
    home.write("work/p/closed/.qvignore", ".\n");
    home.write("work/p/closed/deeper/.qvignore", "z\n");
    home.write("work/p/node_modules/m/.qvignore", "z\n");
    // The global RW: rule names ~/work/p, so the file above it and those inside it are listed. The
    // file in "closed" holds ".", which closes that folder, and neither it nor the one deeper is
    // listed; node_modules is not entered.
    EXPECT_THAT(ruleFiles(home.path(), {}, {}), ElementsAre(home / ".qvignore", home / "work/.qvignore",
                                                            home / "work/p/.qvignore", home / "work/p/sub/.qvignore"));
    const Policy policy = build(inputsFor(home.path()), mac);
    EXPECT_THAT(policy.ruleFiles, ElementsAre(home / ".qvignore", home / "work/.qvignore", home / "work/p/.qvignore",
                                              home / "work/p/sub/.qvignore"));
    // The "." line hides the folder holding that .qvignore.
    EXPECT_THAT(policy.hiddenPaths, ElementsAre(home / "work/p/closed"));
}

}  // namespace
}  // namespace qv::PolicyBuilder
