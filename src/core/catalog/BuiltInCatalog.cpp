/*
 * Builds the fixed mode tables of the catalogue: desktop apps found by bundle identifier,
 * command-line tools found by command name, and their union. Each table is built once, on first
 * use, inside a function-local static, so concurrent first calls initialise it once and later
 * calls return the same object. The union starts from the app table, so a tool row never replaces
 * an app row of the same mode. isCommandMode and displayName read these tables to tell how a mode
 * starts and what it is called.
 */
#include "core/catalog/AppCatalog.h"

namespace qv::AppCatalog {

namespace {

// One literal app row. An optional left as nullopt stays unset in the definition, and resolution
// then skips that step: binary is joined onto the found bundle's folder, fallback is an absolute
// path tried last, and args and passPaths are copied through unchanged.
struct AppRow {
    const char* mode;
    const char* displayName;
    const char* bundle;
    std::optional<std::string> binary;
    std::optional<std::string> fallback;
    std::optional<std::vector<std::string>> args;
    std::optional<PassPaths> passPaths;
    // Kept as "~" text; nothing in this file expands them.
    std::vector<std::string> dataPaths;
};

AppTable buildApps() {
    const AppRow rows[] = {
        {"code",
         "Visual Studio Code",
         "com.microsoft.VSCode",
         "Contents/MacOS/Electron",
         "/Applications/Visual Studio Code.app/Contents/MacOS/Electron",
         std::vector<std::string>{"--no-sandbox"},
         std::nullopt,
         {"~/Library/Application Support/Code", "~/.vscode"}},
        {"code-insiders",
         "VSCode Insiders",
         "com.microsoft.VSCodeInsiders",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"~/Library/Application Support/Code - Insiders", "~/.vscode-insiders"}},
        {"cursor",
         "Cursor",
         "com.todesktop.230313mzl4w4u92",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"~/Library/Application Support/Cursor", "~/.cursor"}},
        {"windsurf",
         "Windsurf",
         "com.exafunction.windsurf",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"~/Library/Application Support/Windsurf", "~/.windsurf", "~/.codeium"}},
        {"trae",
         "Trae",
         "com.trae.app",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"~/Library/Application Support/Trae", "~/.trae"}},
        {"antigravity",
         "Antigravity",
         "com.google.antigravity",
         "Contents/MacOS/Antigravity",
         "/Applications/Antigravity.app/Contents/MacOS/Antigravity",
         std::nullopt,
         std::nullopt,
         {"~/Library/Application Support/Antigravity", "~/.antigravity"}},
        {"claude-desktop",
         "Claude Desktop",
         "com.anthropic.claudefordesktop",
         std::nullopt,
         "/Applications/Claude.app/Contents/MacOS/Claude",
         std::nullopt,
         PassPaths::none(),
         {"~/Library/Application Support/Claude", "~/.claude", "~/.claude.json"}},
        {"xcode",
         "Xcode",
         "com.apple.dt.Xcode",
         "Contents/MacOS/Xcode",
         "/Applications/Xcode.app/Contents/MacOS/Xcode",
         std::nullopt,
         PassPaths::none(),
         {"~/Library/Developer", "~/Library/MobileDevice", "~/Library/Application Support/com.apple.dt.Xcode"}},
    };
    AppTable table;
    for (const auto& row : rows) {
        AppDefinition definition;
        definition.displayName = row.displayName;
        definition.bundle = row.bundle;
        definition.binary = row.binary;
        definition.fallback = row.fallback;
        definition.args = row.args;
        definition.passPaths = row.passPaths;
        definition.dataPaths = row.dataPaths;
        // Every built-in app row turns on toolchain and keychain; no row here can turn either off.
        definition.toolchain = true;
        definition.keychain = true;
        table.emplace(row.mode, std::move(definition));
    }
    return table;
}

// Tool rows set only a display name, the command (equal to the mode) and data paths, with no
// bundle or path, so resolving them goes through the login PATH alone.
AppTable buildTools() {
    const std::pair<const char*, std::pair<const char*, std::vector<std::string>>> rows[] = {
        {"claude", {"Claude Code", {"~/.claude", "~/.claude.json"}}},
        {"codex", {"Codex", {"~/.codex", "~/Library/Application Support/Codex"}}},
        {"gemini", {"Gemini CLI", {"~/.gemini"}}},
        {"copilot", {"GitHub Copilot CLI", {"~/.copilot", "~/.config/github-copilot"}}},
        {"opencode", {"opencode", {"~/.config/opencode", "~/.local/share/opencode"}}},
        {"pi", {"pi", {"~/.pi"}}},
        {"cursor-agent", {"Cursor CLI", {"~/.cursor", "~/.local/share/cursor-agent"}}},
        {"amp", {"Amp", {"~/.config/amp", "~/.cache/amp"}}},
        {"aider", {"Aider", {"~/.aider", "~/.aider.conf.yml", "~/.aider.model.settings.yml"}}},
        {"crush", {"Crush", {"~/.config/crush", "~/.local/share/crush"}}},
        {"goose", {"Goose", {"~/.config/goose", "~/.local/share/goose"}}},
        {"droid", {"Factory Droid", {"~/.factory"}}},
        {"qwen", {"Qwen Code", {"~/.qwen"}}},
    };
    AppTable table;
    for (const auto& [mode, row] : rows) {
        AppDefinition definition;
        definition.displayName = row.first;
        definition.command = mode;
        definition.dataPaths = row.second;
        definition.toolchain = true;
        definition.keychain = true;
        table.emplace(mode, std::move(definition));
    }
    return table;
}

}  // namespace

const AppTable& builtInApps() {
    static const AppTable table = buildApps();
    return table;
}

const AppTable& tools() {
    static const AppTable table = buildTools();
    return table;
}

const AppTable& all() {
    static const AppTable table = [] {
        // Copies the app table, so the static built-in table stays untouched by the insert below.
        AppTable merged = builtInApps();
        // A mode in both tables keeps the app's row.
        merged.insert(tools().begin(), tools().end());
        return merged;
    }();
    return table;
}

// "term" and "exec" count as command modes with no table row. Any other mode counts only if its
// row names a command, so in all() "claude" is a command mode and "claude-desktop" is not.
bool isCommandMode(const std::string& mode, const AppTable& apps) {
    if (mode == "term" || mode == "exec") return true;
    const auto found = apps.find(mode);
    return found != apps.end() && found->second.command.has_value();
}

// Looks in the given table first, then in the tool table, so a tool mode gets its name even when
// apps holds the app rows only. "term" and "exec" get fixed names, and any other mode is shown as
// its own text, so "foo" stays "foo".
std::string displayName(const std::string& forMode, const AppTable& apps) {
    if (const auto found = apps.find(forMode); found != apps.end() && found->second.displayName) {
        return *found->second.displayName;
    }
    if (const auto found = tools().find(forMode); found != tools().end() && found->second.displayName) {
        return *found->second.displayName;
    }
    if (forMode == "term") return "Terminal";
    if (forMode == "exec") return "Command";
    return forMode;
}

}  // namespace qv::AppCatalog
