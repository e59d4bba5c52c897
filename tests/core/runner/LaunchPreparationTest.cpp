/*
 * Tests SandboxRunner::prepare and its helpers. prepare turns a LaunchRequest (mode, project
 * folders, app arguments, settings) and an app table into a PreparedLaunch holding the command,
 * working folder, policy and data paths, or throws a LaunchError. The fixture writes fake app
 * bundles under ~/Applications with an Info.plist and a script executable. It can add an
 * entitlements plist that enables App Sandbox and names an application group. The tests cover
 * folder validation and its order, terminal shells, app arguments and data paths, network and
 * other settings, terminal use, extra writable paths and detection of the program's own bundle.
 */
#include "core/catalog/CatalogFixture.h"
#include "core/runner/RunnerFixture.h"
#include "core/runner/SandboxRunner.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/paths/PlatformPaths.h"

#include <filesystem>

namespace qv {
namespace {

using Kind = LaunchError::Kind;
using Strings = std::vector<std::string>;

class LaunchPreparationTest : public test::RunnerFixture {
protected:
    // An app bundle in ~/Applications with an executable "Contents/MacOS/<exe>".
    std::string app(const std::string& name, const std::string& id, const std::string& exe) {
        const std::string bundle = "Applications/" + name + ".app";
        home.write(bundle + "/Contents/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>" +
                       id +
                       "</string>"
                       "<key>CFBundleExecutable</key><string>" +
                       exe +
                       "</string>"
                       "<key>CFBundleName</key><string>" +
                       name + "</string></dict></plist>\n");
        script(bundle + "/Contents/MacOS/" + exe, "exit 0\n");
        // Returns the absolute bundle path, the form AppDefinition.path expects.
        return home / bundle;
    }
    void sandboxEntitlements(const std::string& bundle) {
        // home.write takes paths below the home, so the absolute bundle path is made relative
        // first.
        home.write(std::filesystem::relative(bundle, home.path()).string() + "/Contents/Resources/entitlements.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>com.apple.security.app-sandbox</key><true/>"
                   "<key>com.apple.security.application-groups</key><array><string>GRP.example</string></array>"
                   "</dict></plist>\n");
    }
    PreparedLaunch prepare(const LaunchRequest& request, const AppTable& apps = {}) {
        return SandboxRunner::prepare(request, home.path(), apps);
    }
    // Returns the thrown LaunchError so that cases can compare kind and payload. It returns
    // nullopt when preparation succeeds, and lets any other exception propagate.
    std::optional<LaunchError> failure(const LaunchRequest& request, const AppTable& apps = {}) {
        try {
            prepare(request, apps);
        } catch (const LaunchError& error) {
            return error;
        }
        return std::nullopt;
    }

    test::HomeApps homeApps{home};
    test::ScopedEnv shell{"SHELL"};
};

// Only mode, folders and app arguments are set; every other request field keeps its default.
LaunchRequest request(std::string mode, Strings workDirs = {}, Strings appArgs = {}) {
    LaunchRequest r;
    r.mode = std::move(mode);
    r.workDirs = std::move(workDirs);
    r.appArgs = std::move(appArgs);
    return r;
}

TEST_F(LaunchPreparationTest, ProjectFoldersAreExpandedResolvedAndDeduplicated) {
    const std::string project = home.mkdir("proj");
    std::filesystem::create_directory_symlink(project, home / "link");
    home.mkdir("a1");
    home.mkdir("a2");
    // "link", with no "~", resolves against the home. The first three entries all reach proj and
    // collapse into one, and "~/a*" expands to a1 and a2 in order.
    EXPECT_EQ(
        SandboxRunner::validatedWorkDirs(request("term", {"~/proj", "link", home / "proj/", "~/a*"}), home.path(), {}),
        (Strings{project, home / "a1", home / "a2"}));

    // With no folders the policy lists none, and the working folder falls back to the platform
    // default.
    const auto none = prepare(request("term"));
    EXPECT_TRUE(none.policy.workDirs.empty());
    EXPECT_EQ(none.workDir, PlatformPaths::current().defaultWorkingFolder);

    // An app's default folders stand in for an empty request.
    AppDefinition editor;
    editor.path = app("Editor", "org.example.editor", "editor");
    editor.paths = Strings{"~/proj"};
    // The editor's paths apply because the request names no folder, so ~/proj becomes the working
    // folder.
    EXPECT_EQ(prepare(request("editor"), {{"editor", editor}}).workDir, project);
}

TEST_F(LaunchPreparationTest, BadProjectFoldersFailInOrder) {
    home.write("file.txt", "x");
    home.mkdir("closed");
    home.write("closed/.qvignore", "# everything\n/\n");
    test::TempHome outside;
    outside.mkdir("elsewhere");
    std::filesystem::create_directory_symlink(outside / "elsewhere", home / "escape");

    const struct {
        Strings folders;
        LaunchError error;
    } cases[] = {
        {{"~/file.txt"}, LaunchError(Kind::workDirMissing, home / "file.txt")},
        {{"~/nothing"}, LaunchError(Kind::workDirMissing, home / "nothing")},
        {{"~"}, LaunchError(Kind::workDirIsHome)},
        {{"~/escape"}, LaunchError(Kind::workDirOutsideHome, outside / "elsewhere")},
        {{"~/closed"}, LaunchError(Kind::workDirSelfProtected, home / "closed")},
        {{"~/closed", "~/file.txt"}, LaunchError(Kind::workDirSelfProtected, home / "closed")},
        {{"~/file.txt", "~/closed"}, LaunchError(Kind::workDirMissing, home / "file.txt")},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(request("term", c.folders)), c.error) << c.folders.front();
    // Folder errors come before an unknown mode.
    EXPECT_EQ(failure(request("nosuchmode", {"~"})), LaunchError(Kind::workDirIsHome));
    // Without folders there is nothing to check first, so the unknown mode is reported.
    EXPECT_EQ(failure(request("nosuchmode", {})), LaunchError(Kind::unknownMode, "nosuchmode"));
}

TEST_F(LaunchPreparationTest, HomeReachedThroughALinkAcceptsFoldersInBothForms) {
    test::TempHome real;
    const std::string project = real.mkdir("proj");
    const std::string linkedHome = home / "linked-home";
    std::filesystem::create_directory_symlink(real.path(), linkedHome);
    // Paths through the linked home and the real path are both accepted and collapse into the
    // resolved project.
    const auto folders =
        SandboxRunner::validatedWorkDirs(request("term", {linkedHome + "/proj", project}), linkedHome, {});
    EXPECT_EQ(folders, (Strings{project}));
    // prepare uses the fixture home, not linkedHome, so the link resolves outside it and the real
    // path is reported.
    EXPECT_EQ(failure(request("term", {linkedHome})), LaunchError(Kind::workDirOutsideHome, real.path()));
    try {
        // Here linkedHome is the home, so passing the link itself is the home folder.
        SandboxRunner::validatedWorkDirs(request("term", {linkedHome}), linkedHome, {});
        ADD_FAILURE() << "the home folder itself was accepted";
    } catch (const LaunchError& error) {
        EXPECT_EQ(error, LaunchError(Kind::workDirIsHome));
    }
}

TEST_F(LaunchPreparationTest, TerminalModesGetTheirCommands) {
    EXPECT_EQ(failure(request("exec")), LaunchError(Kind::missingCommand));
    // "sh" is resolved to a full path, while a command that cannot be found is passed on as
    // written.
    EXPECT_EQ(prepare(request("exec", {}, {"sh", "-c", "true"})).command, (Command{"/usr/bin/sh", {"-c", "true"}, {}}));
    EXPECT_EQ(prepare(request("exec", {}, {"no-such-tool-anywhere", "x"})).command,
              (Command{"no-such-tool-anywhere", {"x"}, {}}));

    // When SHELL is unset or names a file that does not exist, a zsh login shell is used.
    unsetenv("SHELL");
    EXPECT_EQ(prepare(request("term")).command, (Command{"/bin/zsh", {"-l"}, {}}));
    setenv("SHELL", (home / "missing-shell").c_str(), 1);
    EXPECT_EQ(prepare(request("term")).command, (Command{"/bin/zsh", {"-l"}, {}}));
    setenv("SHELL", "/bin/sh", 1);
    const auto term = prepare(request("term"));
    EXPECT_EQ(term.command, (Command{"/bin/sh", {"-l"}, {}}));
    EXPECT_TRUE(term.appDataPaths.empty());
    EXPECT_EQ(term.nestedSandboxWarning, std::nullopt);
    // terminalCommand rejects a mode that is not a terminal mode.
    EXPECT_THROW(SandboxRunner::terminalCommand("vim", home.path(), {}), LaunchError);
}

TEST_F(LaunchPreparationTest, AppsGetTheirArgumentsFoldersAndData) {
    const std::string project = home.mkdir("proj");
    const std::string second = home.mkdir("second");
    const std::string electron = app("Chat", "org.example.chat", "chat");
    home.mkdir("Applications/Chat.app/Contents/Frameworks/Electron Framework.framework");
    const std::string plain = app("Editor", "org.example.editor", "editor");

    AppDefinition chat;
    chat.displayName = "Chat";
    chat.bundle = "org.example.chat";
    chat.path = electron;
    chat.dataPaths = Strings{"~/.chat"};
    AppDefinition chatWithFlag = chat;
    chatWithFlag.args = Strings{"--no-sandbox", "--new-window"};
    AppDefinition editor;
    editor.path = plain;
    editor.passPaths = PassPaths::first(1);
    AppDefinition missing;
    missing.path = home / "Applications/Gone.app";
    const AppTable apps{{"chat", chat}, {"chatflag", chatWithFlag}, {"editor", editor}, {"gone", missing}};

    const auto launched = prepare(request("chat", {"~/proj", "~/second"}, {"--verbose"}), apps);
    // The chat bundle, which has an Electron Framework folder, gets "--no-sandbox" before the
    // request's arguments, followed by every project folder. The editor bundle gets no such flag.
    EXPECT_EQ(launched.command,
              (Command{electron + "/Contents/MacOS/chat", {"--no-sandbox", "--verbose", project, second}, {}}));
    EXPECT_EQ(launched.workDir, project);
    const auto& data = launched.appDataPaths;
    EXPECT_NE(std::find(data.begin(), data.end(), home / ".chat"), data.end());
    // The app's places named after its bundle identifier come first, its own data paths last.
    ASSERT_FALSE(data.empty());
    EXPECT_NE(data.front().find("org.example.chat"), std::string::npos) << data.front();
    EXPECT_EQ(data.back(), home / ".chat");
    // Data paths contain no duplicates.
    EXPECT_EQ(std::set<std::string>(data.begin(), data.end()).size(), data.size());
    // App launches default to no toolchain and to opening with other apps, while exec mode turns
    // the toolchain on.
    EXPECT_FALSE(launched.policy.toolchain);
    EXPECT_TRUE(launched.policy.openWithOtherApps);

    // The flag already in the app's own arguments is not added again, and with no folders nothing
    // is appended.
    EXPECT_EQ(prepare(request("chatflag"), apps).command.args, (Strings{"--no-sandbox", "--new-window"}));
    // PassPaths::first(1) passes only the first project folder, after the request's arguments.
    EXPECT_EQ(prepare(request("editor", {"~/proj", "~/second"}, {"-n"}), apps).command.args, (Strings{"-n", project}));
    // A bundle path that does not exist gives appNotFound with the mode name. A mode missing from
    // the table gives unknownMode.
    EXPECT_EQ(failure(request("gone"), apps), LaunchError(Kind::appNotFound, "gone"));
    EXPECT_EQ(failure(request("other"), apps), LaunchError(Kind::unknownMode, "other"));
}

TEST_F(LaunchPreparationTest, SandboxedAppsAreWarnedAboutButToolsAreNot) {
    const std::string bundle = app("Notes", "org.example.notes", "notes");
    sandboxEntitlements(bundle);
    const std::string toolBundle = app("Tool", "org.example.tool", "tool");
    sandboxEntitlements(toolBundle);
    // The first source answers every lookup with the tool bundle's MacOS folder, so the command
    // "tool" resolves into that bundle.
    LoginPath::useSources(
        {[&](const std::string&) { return std::optional<std::string>(toolBundle + "/Contents/MacOS"); },
         [] { return false; }, [] { return false; }, [] { return std::optional<std::string>(); }});
    LoginPath::reset();

    AppDefinition notes;
    notes.path = bundle;
    AppDefinition tool;
    tool.command = "tool";
    tool.args = Strings{"--flag"};
    tool.env = std::map<std::string, std::string>{{"TOOL_MODE", "1"}};
    const AppTable apps{{"notes", notes}, {"tool", tool}};

    const auto app = prepare(request("notes"), apps);
    // The bundle app with the sandbox entitlement gets the warning, and its application group adds
    // its Group Containers folder to the data paths.
    EXPECT_EQ(app.nestedSandboxWarning,
              "\"notes\" has Apple's App Sandbox enabled - the qv sandbox may not apply correctly.");
    const auto& data = app.appDataPaths;
    EXPECT_NE(std::find(data.begin(), data.end(), home / "Library/Group Containers/GRP.example"), data.end());

    const auto command = prepare(request("tool", {}, {"x"}), apps);
    // The command-defined tool resolves into a bundle that has the same entitlement yet gets no
    // warning. Its definition's environment ends up in the Command, and the toolchain is on.
    EXPECT_EQ(command.nestedSandboxWarning, std::nullopt);
    EXPECT_EQ(command.command, (Command{toolBundle + "/Contents/MacOS/tool", {"--flag", "x"}, {{"TOOL_MODE", "1"}}}));
    EXPECT_TRUE(command.policy.toolchain);
}

TEST_F(LaunchPreparationTest, SettingsReachThePolicy) {
    const struct {
        std::optional<std::string> network;
        NetworkAccess expected;
    } networks[] = {{std::nullopt, NetworkAccess::full}, {"local", NetworkAccess::local}, {"off", NetworkAccess::off},
                    {"LOCAL", NetworkAccess::full},      {" off", NetworkAccess::full},   {"", NetworkAccess::full}};
    for (const auto& n : networks) {
        LaunchRequest r = request("exec", {}, {"true"});
        r.network = n.network;
        EXPECT_EQ(prepare(r).policy.network, n.expected) << n.network.value_or("(none)");
    }
    LaunchRequest r = request("exec", {}, {"true"});
    EXPECT_TRUE(prepare(r).policy.toolchain);
    r.toolchain = false;
    r.openWithOtherApps = false;
    r.rules = {"RW: ~/notes"};
    const auto prepared = prepare(r);
    EXPECT_FALSE(prepared.policy.toolchain);
    EXPECT_FALSE(prepared.policy.openWithOtherApps);
    // The request's rule lines are passed through unchanged.
    EXPECT_EQ(prepared.rules, r.rules);
}

TEST_F(LaunchPreparationTest, TerminalUseByModeAndTerminal) {
    AppDefinition tool;
    tool.command = "claude";
    AppDefinition editor;
    editor.bundle = "org.example.editor";
    const AppTable apps{{"claude", tool}, {"editor", editor}};
    const struct {
        std::string mode;
        bool owns;
        TerminalUse use;
    } cases[] = {{"term", true, TerminalUse::current},   {"exec", false, TerminalUse::window},
                 {"claude", true, TerminalUse::current}, {"claude", false, TerminalUse::window},
                 {"editor", true, TerminalUse::none},    {"unknown", true, TerminalUse::none}};
    for (const auto& c : cases) {
        EXPECT_EQ(SandboxRunner::terminalUse(c.mode, apps, c.owns), c.use) << c.mode;
        EXPECT_EQ(SandboxRunner::runsInTerminal(c.mode, apps), c.use != TerminalUse::none) << c.mode;
    }
}

TEST_F(LaunchPreparationTest, ExtraWritablePathsKeepProjectFoldersAndRuleOpenings) {
    PreparedLaunch prepared;
    prepared.policy.workDirs = {"/h/proj"};
    prepared.policy.allowedPaths = {"/h/proj", "/h/Library/App", "/h/notes", "/h/arg"};
    prepared.appDataPaths = {"/h/Library/App"};
    prepared.argumentPaths = {"/h/proj", "/h/arg"};
    // App data and argument paths are removed from the allowed paths, but the project folder stays
    // even though it is also an argument path.
    EXPECT_EQ(prepared.extraWritablePaths(), (Strings{"/h/proj", "/h/notes"}));
}

TEST_F(LaunchPreparationTest, OwnBundleCountsOnlyInsideTheHomeFolder) {
    BundleInfo inside;
    inside.bundlePath = home / "Applications/QV.app";
    BundleInfo::override(inside);
    // A bundle inside the home is returned as its only entry, and one outside gives an empty list.
    EXPECT_EQ(SandboxRunner::ownBundleInHome(home.path()), (Strings{home / "Applications/QV.app"}));
    BundleInfo outside;
    outside.bundlePath = "/opt/QV.app";
    BundleInfo::override(outside);
    EXPECT_TRUE(SandboxRunner::ownBundleInHome(home.path()).empty());
    // Clearing the override keeps the fake bundle from affecting later tests.
    BundleInfo::override(std::nullopt);
}

}  // namespace
}  // namespace qv
