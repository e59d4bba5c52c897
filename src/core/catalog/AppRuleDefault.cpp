/*
 * Holds a fixed table of rows, each pairing bundle identifiers with explanatory comment lines and
 * rule lines, and writes a row into a launcher's rule file as plain text. A call to adding checks
 * the lines for the marker through hasMarker. If the marker is absent, block looks up the row
 * through forBundleID, which scans the table from all(). The marker is the first line of every
 * block, so once it is written, later calls to adding with the same identifier leave the file
 * unchanged. The table and the file header are each built once, as function-local statics, and
 * shared afterwards.
 */
#include "core/catalog/AppRuleDefault.h"

#include "core/text/TextTrim.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qv {

namespace {

// The trailing space separates the prefix from the identifier, so the marker for an identifier is
// this text followed directly by it.
const std::string markerPrefix = "# qv:defaults ";

// Takes head by value and appends tail to it, letting each row build its comment or rules from its
// own lines followed by a shared list.
std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each row is aggregate-initialised in field order: identifiers, then comment lines, then rule
// lines.
std::vector<AppRuleDefault> buildTable() {
    // The first three rows append this explanation, and the matching rule list below, after their
    // own text.
    const std::vector<std::string> agentComment{
        "The dot folders below are for the coding agents rather than the app itself -",
        "Claude Code, Codex, Gemini CLI and Copilot run in the app's terminal and keep",
        "their login, their settings and their project history there. Without them each",
        "one starts signed out and forgets every conversation. Delete the ones you do",
        "not use. The starred line covers the temporary files an atomic save goes",
        "through, which is why it is a pattern and not a path.",
    };
    // These rules share one list so that every row using them carries the same entries in the same
    // order.
    const std::vector<std::string> agentRules{"RW: ~/.agents", "RW: ~/.claude", "RW: ~/.claude.*",
                                              "RW: ~/.codex",  "RW: ~/.gemini", "RW: ~/.copilot"};
    // Rows keep this order, and forBundleID returns the first row that lists an identifier, so an
    // identifier listed twice would take the earlier row.
    return {
        {
            {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.todesktop.230313mzl4w4u92",
             "com.exafunction.windsurf", "com.trae.app", "com.google.antigravity"},
            concat({"VSCode and its forks keep two things outside their own support directory:",
                    "a storage shared between all windows, and a device id below the vendor",
                    "folder. Without them the app starts with an unreadable database and",
                    "writes an EPERM into its log rather than saying anything."},
                   agentComment),
            concat({"RW: ~/.vscode/", "RW: ~/.vscode-shared/",
                    "RW: ~/Library/Application Support/Microsoft/DeveloperTools"},
                   agentRules),
        },
        {
            {"com.vscodium", "com.vscodium.insiders", "com.visualstudio.code.oss"},
            concat({"VSCodium is VSCode with the Microsoft parts taken out, and the rename",
                    "reaches the two directories: they are .vscode-oss and .vscode-oss-shared",
                    "here. The third one keeps the old name - the device id still goes below",
                    "the Microsoft folder the build inherited it from. Without the shared one",
                    "the app starts with an unreadable database and writes an EPERM into its",
                    "log rather than saying anything."},
                   agentComment),
            concat({"RW: ~/.vscode-oss/", "RW: ~/.vscode-oss-shared/",
                    "RW: ~/Library/Application Support/Microsoft/DeveloperTools"},
                   agentRules),
        },
        {
            {"com.jetbrains.intellij", "com.jetbrains.intellij.ce", "com.jetbrains.pycharm", "com.jetbrains.pycharm.ce",
             "com.jetbrains.WebStorm", "com.jetbrains.PhpStorm", "com.jetbrains.CLion", "com.jetbrains.goland",
             "com.jetbrains.rider", "com.jetbrains.rubymine", "com.jetbrains.datagrip", "com.jetbrains.rustrover",
             "com.jetbrains.fleet", "com.jetbrains.toolbox"},
            concat({"JetBrains IDEs keep nothing under their bundle id. Everything sits in a",
                    "vendor folder named after the product and the version, so no convention",
                    "finds it: IntelliJ writes to JetBrains/IntelliJIdea2026.2, and the next",
                    "release writes next door. Without the first of these the IDE cannot",
                    "create its .lock and stops at startup with an unexplained internal error."},
                   agentComment),
            concat({"RW: ~/Library/Application Support/JetBrains", "RW: ~/Library/Caches/JetBrains",
                    "RW: ~/Library/Logs/JetBrains"},
                   agentRules),
        },
        {
            {"com.apple.dt.Xcode"},
            {"Xcode keeps its developer accounts and the settings around them in a group",
             "container it declares through a private entitlement rather than through",
             "com.apple.security.application-groups - so reading the signature finds",
             "group.com.apple.dt.Xcode and misses the one below, and the accounts cannot",
             "be saved. The second line is the cookie file that sits next to the app's own",
             "HTTPStorages directory: the directory follows the bundle id and is derived,",
             "the .binarycookies file beside it is not, so it is a pattern rather than a",
             "path. Without it Xcode starts signed out of the Apple developer services it", "talked to last time."},
            {"RW: ~/Library/Group Containers/group.com.apple.dt.Xcode.SecureSettingsContainer",
             "RW: ~/Library/HTTPStorages/com.apple.dt.Xcode.*"},
        },
        {
            {"com.openai.codex", "com.openai.chat"},
            {"ChatGPT brings the Codex CLI along and runs it out of its own bundle, but",
             "the CLI keeps its login, its settings and the sessions it resumes in a dot",
             "directory shared with the copy you run in a terminal. Without the first",
             "line you are signed out of Codex inside the app and every past session is",
             "gone; the app itself still opens. The second is a support folder named",
             "after the CLI rather than the app, which no rule derived from the app's",
             "name reaches. The third is where the app downloads the runtime Codex runs",
             "on - its own node, python, pnpm and git, about 1.5 GB of them. Without it",
             "the download has nowhere to go and everything Codex does fails, while the",
             "chat beside it carries on as if nothing were wrong."},
            {"RW: ~/.codex", "RW: ~/Library/Application Support/Codex", "RW: ~/.cache/codex-runtimes"},
        },
        {
            {"com.github.githubapp"},
            {"GitHub Copilot keeps its whole state in a dot directory rather than below",
             "its bundle id: the database, the logs, the crash reports and the session",
             "it resumes from. The second one is the GitHub login it shares with the",
             "editor plugins - drop that line if you would rather sign in each time."},
            {"RW: ~/.copilot", "RW: ~/.config/github-copilot"},
        },
    };
}

// Converts both UTF-8 strings to ICU strings and compares them under default case folding; a
// result of zero means they are equal ignoring case.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

// Built on the first call and reused after that; initialisation of a function-local static happens
// only once, even with concurrent first callers.
const std::vector<AppRuleDefault>& AppRuleDefault::all() {
    static const std::vector<AppRuleDefault> table = buildTable();
    return table;
}

// Used only when a rule file starts empty, so an existing file keeps its own top.
const std::vector<std::string>& AppRuleDefault::fileHeader() {
    static const std::vector<std::string> header{
        "# Rules for this launcher, in .qvignore format.",
        "#",
        "# RW: opens a path read-write, RO: read-only, a bare pattern denies one.",
        "# Paths are relative to your home folder, not to this file: \"work/apple\"",
        "# means ~/work/apple. A deny follows gitignore - \"/secrets\" is anchored",
        "# there too, a bare \"secrets\" matches at any depth.",
        "# Applied after ~/.qvignore, and the last matching line wins - so a line",
        "# here overrides a global one.",
    };
    return header;
}

// Returns a copy of the matching row, compared with equalsIgnoringCase, or nothing when no row
// lists the identifier.
std::optional<AppRuleDefault> AppRuleDefault::forBundleID(const std::string& bundleID) {
    for (const auto& row : all()) {
        for (const auto& id : row.bundleIDs) {
            if (equalsIgnoringCase(id, bundleID)) return row;
        }
    }
    return std::nullopt;
}

bool AppRuleDefault::hasMarker(const std::vector<std::string>& lines, const std::string& bundleID) {
    // The comparison below is exact, case included, unlike the lookup in forBundleID. A marker is
    // therefore found only for the spelling it was written with.
    const std::string marker = markerPrefix + bundleID;
    for (const auto& line : lines) {
        // Trimming lets an indented marker still count, but any other text on the line stops it
        // matching.
        if (text::trimSpacesAndTabs(line) == marker) return true;
    }
    return false;
}

std::vector<std::string> AppRuleDefault::block(const std::string& bundleID) {
    const auto row = forBundleID(bundleID);
    if (!row) return {};
    // The marker comes first, followed by two notice lines. For a row with 10 comment lines and 3
    // rules, the block has 1 + 2 + 10 + 3 = 16 lines.
    std::vector<std::string> lines{
        markerPrefix + bundleID,
        "# Added by QV for this app. Change or delete the rules as you like, but keep",
        "# this comment - it is what stops QV from adding them again.",
    };
    // Comment entries are stored without the comment sign, so it is added here to keep them from
    // being read as rules.
    for (const auto& line : row->comment) lines.push_back("# " + line);
    lines.insert(lines.end(), row->lines.begin(), row->lines.end());
    return lines;
}

std::vector<std::string> AppRuleDefault::adding(const std::vector<std::string>& lines,
                                                const std::optional<std::string>& bundleID) {
    // The identifier is tested before it is dereferenced; an existing marker means the block was
    // added before, whether or not its rules were changed since.
    if (!bundleID || hasMarker(lines, *bundleID)) return lines;
    const auto added = block(*bundleID);
    // An identifier with no row yields an empty block, and the input comes back unchanged.
    if (added.empty()) return lines;
    // An empty input is treated as a new file and starts with the 8 header lines. A 16-line block
    // then gives 8 + 1 + 16 = 25 lines.
    std::vector<std::string> result = lines.empty() ? fileHeader() : lines;
    // The empty line separates the block from whatever came before it.
    result.emplace_back();
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

}  // namespace qv
