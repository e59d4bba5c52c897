/*
 * Checks the built-in catalogue: its desktop-app rows and command-line tool rows, the flags every
 * row shares, and the launch fields some rows carry. It also checks how isCommandMode and
 * displayName answer against whichever table they are handed. The tests only read the static
 * tables AppCatalog exposes.
 */
#include "core/catalog/AppCatalog.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(BuiltInCatalogTest, HoldsEightAppsAndThirteenTools) {
    // Mode key and expected display name for each of the eight app rows.
    const std::pair<const char*, const char*> apps[] = {
        {"code", "Visual Studio Code"},
        {"code-insiders", "VSCode Insiders"},
        {"cursor", "Cursor"},
        {"windsurf", "Windsurf"},
        {"trae", "Trae"},
        {"antigravity", "Antigravity"},
        {"claude-desktop", "Claude Desktop"},
        {"xcode", "Xcode"},
    };
    // Mode key and display name for each tool row; each tool is expected to run its own mode as
    // its command.
    const std::pair<const char*, const char*> tools[] = {
        {"claude", "Claude Code"},
        {"codex", "Codex"},
        {"gemini", "Gemini CLI"},
        {"copilot", "GitHub Copilot CLI"},
        {"opencode", "opencode"},
        {"pi", "pi"},
        {"cursor-agent", "Cursor CLI"},
        {"amp", "Amp"},
        {"aider", "Aider"},
        {"crush", "Crush"},
        {"goose", "Goose"},
        {"droid", "Factory Droid"},
        {"qwen", "Qwen Code"},
    };
    const auto& all = AppCatalog::all();
    // all() holds the eight apps plus the thirteen tools, 8 + 13 = 21, so no mode key appears in
    // both tables.
    EXPECT_EQ(all.size(), 21u);
    EXPECT_EQ(AppCatalog::builtInApps().size(), 8u);
    EXPECT_EQ(AppCatalog::tools().size(), 13u);
    // "term" and "exec" are command modes without a catalogue row; CommandModesAndDisplayNames
    // shows they are recognised even with an empty table.
    EXPECT_FALSE(all.contains("term"));
    EXPECT_FALSE(all.contains("exec"));
    for (const auto& [mode, name] : apps) {
        ASSERT_TRUE(all.contains(mode)) << mode;
        const AppDefinition& app = all.at(mode);
        EXPECT_EQ(app.displayName, name);
        EXPECT_FALSE(AppCatalog::isCommandMode(mode, all)) << mode;
        // Apps are found by bundle identifier and must name at least one data path.
        EXPECT_TRUE(app.bundle && app.dataPaths && !app.dataPaths->empty()) << mode;
        EXPECT_EQ(app.toolchain, true);
        EXPECT_EQ(app.keychain, true);
        EXPECT_FALSE(app.path || app.command || app.paths || app.env) << mode;
    }
    for (const auto& [mode, name] : tools) {
        ASSERT_TRUE(all.contains(mode)) << mode;
        const AppDefinition& tool = all.at(mode);
        EXPECT_EQ(tool.displayName, name);
        EXPECT_EQ(tool.command, mode);
        EXPECT_TRUE(AppCatalog::isCommandMode(mode, all)) << mode;
        EXPECT_EQ(tool.toolchain, true);
        EXPECT_EQ(tool.keychain, true);
        // Tools set nothing beyond names, command and the two flags, although dataPaths may still
        // be present, as the aider row below shows.
        EXPECT_FALSE(tool.bundle || tool.binary || tool.path || tool.fallback || tool.args || tool.passPaths ||
                     tool.paths || tool.env)
            << mode;
    }
}

TEST(BuiltInCatalogTest, RowsCarryTheirOwnLaunchDetails) {
    const auto& apps = AppCatalog::builtInApps();
    EXPECT_EQ(apps.at("code").args, std::vector<std::string>{"--no-sandbox"});
    EXPECT_EQ(apps.at("code").fallback, "/Applications/Visual Studio Code.app/Contents/MacOS/Electron");
    // An explicit PassPaths::none() is a set value and differs from leaving passPaths unset, which
    // is what the code row does.
    EXPECT_EQ(apps.at("claude-desktop").passPaths, PassPaths::none());
    EXPECT_EQ(apps.at("xcode").passPaths, PassPaths::none());
    EXPECT_FALSE(apps.at("code").passPaths);
    EXPECT_EQ(apps.at("windsurf").dataPaths,
              (std::vector<std::string>{"~/Library/Application Support/Windsurf", "~/.windsurf", "~/.codeium"}));

    // The whole expected row is built so that operator== also proves every other field of it is
    // unset.
    AppDefinition insiders;
    insiders.displayName = "VSCode Insiders";
    insiders.bundle = "com.microsoft.VSCodeInsiders";
    insiders.dataPaths =
        std::vector<std::string>{"~/Library/Application Support/Code - Insiders", "~/.vscode-insiders"};
    insiders.toolchain = true;
    insiders.keychain = true;
    EXPECT_EQ(apps.at("code-insiders"), insiders);
    EXPECT_EQ(AppCatalog::tools().at("aider").dataPaths,
              (std::vector<std::string>{"~/.aider", "~/.aider.conf.yml", "~/.aider.model.settings.yml"}));
}

TEST(BuiltInCatalogTest, CommandModesAndDisplayNames) {
    // With an empty table only the two fixed modes are command modes; "claude" counts only when
    // the table holds it as a command row. Matching is case-sensitive.
    const AppTable empty;
    EXPECT_TRUE(AppCatalog::isCommandMode("term", empty));
    EXPECT_TRUE(AppCatalog::isCommandMode("exec", empty));
    EXPECT_FALSE(AppCatalog::isCommandMode("claude", empty));
    EXPECT_TRUE(AppCatalog::isCommandMode("claude", AppCatalog::all()));
    EXPECT_FALSE(AppCatalog::isCommandMode("unknown", AppCatalog::all()));
    EXPECT_FALSE(AppCatalog::isCommandMode("Term", empty));

    // Against an empty table, the fixed modes get their own names and tool modes take the built-in
    // tool name. App modes such as claude-desktop fall back to the mode text itself, and so does
    // any unknown mode, the empty one included.
    const std::pair<const char*, const char*> names[] = {
        {"claude-desktop", "claude-desktop"},
        {"codex", "Codex"},
        {"term", "Terminal"},
        {"exec", "Command"},
        {"Term", "Term"},
        {"", ""},
    };
    for (const auto& [mode, name] : names) EXPECT_EQ(AppCatalog::displayName(mode, empty), name) << mode;
    // App display names are used only when the table passed in holds the row.
    EXPECT_EQ(AppCatalog::displayName("claude-desktop", AppCatalog::all()), "Claude Desktop");

    AppTable own;
    // A name in the given table wins over the built-in "Terminal".
    own["term"].displayName = "My Shell";
    own["codex"].command = "codex";  // no display name of its own: the tool table's name is used
    EXPECT_EQ(AppCatalog::displayName("term", own), "My Shell");
    EXPECT_EQ(AppCatalog::displayName("codex", own), "Codex");
}

}  // namespace
}  // namespace qv
