/*
 * Implements "qv run" and "qv dry". parseRunArguments splits the words into a mode, project
 * folders, app arguments and flags, and appTable supplies the apps the mode may refer to.
 * SandboxRunner::prepare then builds the policy. Without dry, start refuses when a copy of the app
 * already runs, can attach a ViolationMonitor, writes session markers under a run id derived from
 * the mode, waits for the exit and prints the denied accesses it saw. With dry, dryOutput picks
 * one view of the policy to print: the tree, the rules, the SBPL text, or classify, which answers
 * path queries read from standard input.
 */
#include "core/cli/RunCommand.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/policy/PolicyLookup.h"
#include "core/policy/PolicyProfile.h"
#include "core/policy/PolicyTree.h"
#include "core/session/SessionFiles.h"
#include "core/store/Launcher.h"
#include "core/text/TextTrim.h"
#include "platform/terminal/TerminalControl.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

namespace qv::Headless {

namespace {

const char* const legend = "[rw] read-write   [ro] read-only   [--] denied";

bool isKnownOption(const std::string& word, bool dry) {
    // "--observe" is unknown to dry and the three output options are unknown to run, so each ends
    // parsing as an unknown option in the other command.
    if (dry) return word == "--rules" || word == "--sbpl" || word == "--classify";
    return word == "--observe";
}

std::string currentDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    // The fallback "/" means relative folders are then resolved against the root.
    return error ? std::string("/") : path.string();
}

// The catalogue, plus the catalogued tool that a typed path or command stands for.
AppTable appTable(const std::string& mode, const std::string& home) {
    AppTable apps = AppCatalog::all();
    // Modes in the catalogue, and the two built-in modes "term" and "exec", use the catalogue as
    // it is.
    if (apps.contains(mode) || mode == "term" || mode == "exec") return apps;
    if (const auto tool = AppCatalog::tool(mode, home)) {
        const auto& catalogued = AppCatalog::tools();
        // The tool found for the typed mode is added under that mode only when AppCatalog::tools
        // holds the same key with an equal entry.
        if (const auto entry = catalogued.find(tool->first); entry != catalogued.end() && entry->second == tool->second)
            apps[mode] = tool->second;
    }
    return apps;
}

std::string accessTag(AccessRule rule) {
    switch (rule) {
        case AccessRule::readWrite:
            return "rw";
        case AccessRule::readOnly:
            return "ro";
        case AccessRule::denied:
            break;
    }
    // denied falls out of the switch, so it shares this "--" with any value the switch does not
    // list.
    return "--";
}

std::string leftAligned(const std::string& text, std::size_t width) {
    // Longer text comes back unchanged, not cut: leftAligned("ab", 5) gives "ab   " and
    // leftAligned("abcdef", 5) gives "abcdef".
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

ExitCode start(const RunArguments& parsed, const PreparedLaunch& prepared, const AppTable& apps,
               const std::string& home) {
    if (prepared.nestedSandboxWarning) writeToStandardError("qv: " + *prepared.nestedSandboxWarning);
    // Unlike the launch command, run asks nothing: any running copy ends it with cancelled.
    if (const auto copy = SandboxRunner::runningInstance(parsed.mode, apps, home)) {
        writeToStandardError("qv: " + runningCopyMessage(*copy));
        return ExitCode::cancelled;
    }

    std::shared_ptr<ViolationMonitor> monitor;
    if (parsed.observe) {
        // The lambda holds the shared_ptr, so the lookup lives as long as the monitor keeps its
        // options.
        auto lookup = std::make_shared<PolicyLookup>(prepared.policy);
        ViolationMonitor::Options options;
        options.home = home;
        options.lookup = [lookup](const std::string& path) -> std::optional<AccessRule> {
            const auto match = lookup->lookup(path);
            return match ? std::optional(match->rule) : std::nullopt;
        };
        monitor = std::make_shared<ViolationMonitor>(std::move(options));
    }

    // The sandbox owns the terminal only when the mode runs in the current terminal.
    const bool ownsTerminal = SandboxRunner::terminalUse(parsed.mode, apps, isInteractive()) == TerminalUse::current;
    // The run id depends only on the mode's slug, so repeated runs of the same mode reuse the same
    // snapshot and zsh paths.
    const std::string runID = "run-" + Launcher::slug(parsed.mode);
    SessionMarkers markers;
    markers.rulesPath = SessionFiles::writeRulesSnapshot(prepared, Launcher::rulesSnapshotURL(runID, home), home);
    markers.roots = prepared.extraWritablePaths();
    SessionFiles::addZshFolder(markers, Launcher::zshDirectory(runID, home), home);

    std::unique_ptr<RunningSandbox> running;
    try {
        running = SandboxRunner::launch(prepared, home, std::nullopt, ownsTerminal, markers, monitor);
    } catch (const std::exception& error) {
        writeToStandardError(std::string("qv: ") + error.what());
        return ExitCode::launchFailed;
    }
    SandboxRunner::bringToFront(parsed.mode, apps, 1.0);
    const int status = running->waitForExit();
    running->finish();
    printObserved(running->observed(), home, std::cout);
    // Any nonzero exit status of the program becomes launchFailed.
    return status == 0 ? ExitCode::success : ExitCode::launchFailed;
}

}  // namespace

ParsedRun parseRunArguments(const std::vector<std::string>& words, bool dry, const std::string& cwd) {
    ParsedRun result;
    RunArguments parsed;
    std::vector<std::string> positional;
    bool options = true;
    for (const auto& word : words) {
        if (word == "--") {
            options = false;  // the first one ends the options; later ones are dropped
            continue;
        }
        if (!options) {
            parsed.appArgs.push_back(word);
            continue;
        }
        if (word.starts_with("--")) {
            // The first unknown option stops parsing, and the result then carries no arguments.
            if (!isKnownOption(word, dry)) {
                result.unknownOption = word;
                return result;
            }
            if (word == "--observe") parsed.observe = true;
            continue;
        }
        // Words with a single leading '-' are not options here; they count as positional.
        positional.push_back(word);
    }
    // With no positional word, neither field is set, and run prints the usage text.
    if (positional.empty()) return result;
    parsed.mode = positional.front();
    // For {"code", "src", "--", "-v"}, the mode is "code", the folders hold "src" resolved against
    // cwd, and appArgs is {"-v"}.
    for (std::size_t i = 1; i < positional.size(); ++i) parsed.folders.push_back(FileKit::resolve(positional[i], cwd));
    result.arguments = std::move(parsed);
    return result;
}

ExitCode run(const std::vector<std::string>& arguments, const std::string& home, bool dry) {
    const ParsedRun parsing = parseRunArguments(arguments, dry, currentDirectory());
    if (parsing.unknownOption) {
        writeToStandardError("qv: unknown option " + *parsing.unknownOption + " - flags for the app go after \"--\"");
        return ExitCode::usage;
    }
    if (!parsing.arguments) {
        printLine(usage);
        return ExitCode::usage;
    }
    const RunArguments& parsed = *parsing.arguments;
    const AppTable apps = appTable(parsed.mode, home);

    // The request carries no rules, so prepare works from the mode, folders and app arguments
    // alone.
    LaunchRequest request;
    request.mode = parsed.mode;
    request.workDirs = parsed.folders;
    request.appArgs = parsed.appArgs;
    std::optional<PreparedLaunch> prepared;
    try {
        prepared = SandboxRunner::prepare(request, home, apps);
    } catch (const std::exception& error) {
        writeToStandardError(std::string("qv: ") + error.what());
        return ExitCode::policyError;
    }
    // These warnings are printed for run and dry alike, before either one goes on.
    for (const auto& entry : prepared->policy.ineffectiveOverrides)
        writeToStandardError("qv: rule has no effect, /Volumes and other users' folders stay closed: " + entry);

    if (!dry) return start(parsed, *prepared, apps, home);

    switch (dryOutput(arguments)) {
        case DryOutput::sbpl:
            printLine(sbpl(prepared->policy));
            break;
        case DryOutput::rules:
            printLine(SessionFiles::rulesText(*prepared, home));
            break;
        case DryOutput::classify:
            classify(prepared->policy, home, std::cin, std::cout);
            break;
        case DryOutput::tree:
            printLine(PolicyTree::render(PolicyTree::build(prepared->policy), ""));
            printLine(legend);
            break;
    }
    return ExitCode::success;
}

std::string runningCopyMessage(const SandboxRunner::RunningInstance& copy) {
    const std::string pid = copy.pid ? " (pid " + std::to_string(*copy.pid) + ")" : "";
    // The text splits the same way as runningCopyQuestion: a sandboxed copy unknown to
    // LaunchServices against every other copy.
    const std::string place =
        copy.confined && !copy.knownToLaunchServices
            ? "in an earlier qv session" + pid + ", and the folder would open there under that session's rules"
            : "outside the sandbox" + pid + ", and the folder would open there with no sandbox at all";
    return copy.name + " is already running " + place + ". Quit it first, then run this again.";
}

void printObserved(const std::vector<ObservedAccess>& observed, const std::string& home, std::ostream& out) {
    if (observed.empty()) return;
    int64_t total = 0;
    // The total counts every entry, though at most 30 lines are printed below it.
    for (const auto& entry : observed) total += entry.count;
    out << "\nqv: " << total << " denied accesses, " << observed.size() << " distinct targets\n";
    const std::size_t shown = std::min<std::size_t>(observed.size(), 30);
    for (std::size_t i = 0; i < shown; ++i) {
        const ObservedAccess& entry = observed[i];
        std::string target = entry.target;
        // The home prefix becomes "~" only when a '/' and more text follow it. With home "/h/u",
        // "/h/u/x" becomes "~/x", while "/h/ux" and "/h/u/" stay as they are.
        if (target.size() > home.size() + 1 && target.starts_with(home) && target[home.size()] == '/')
            target = "~" + target.substr(home.size());
        out << "  " << rightAligned(std::to_string(entry.count), 5) << "x  " << leftAligned(entry.operation, 22) << "  "
            << target << '\n';
    }
    if (observed.size() > 30) out << "  ... and " << observed.size() - 30 << " more\n";
    out.flush();
}

DryOutput dryOutput(const std::vector<std::string>& words) {
    const auto has = [&words](const char* option) {
        return std::find(words.begin(), words.end(), option) != words.end();
    };
    if (has("--sbpl")) return DryOutput::sbpl;
    if (has("--rules")) return DryOutput::rules;
    if (has("--classify")) return DryOutput::classify;
    return DryOutput::tree;
}

void classify(const Policy& policy, const std::string& home, std::istream& in, std::ostream& out) {
    const PolicyLookup lookup(policy);
    std::string line;
    while (std::getline(in, line)) {
        // Removing a trailing '\r' lets input with CRLF line endings resolve to the same paths.
        if (line.ends_with('\r')) line.pop_back();
        const std::string trimmed = text::trimSpacesAndTabs(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        const std::string path = FileKit::expand(trimmed, home);
        if (const auto match = lookup.lookup(path)) {
            // The columns are the tag, the expanded path and the policy path that matched. An
            // unmatched path prints "--" and "-".
            out << accessTag(match->rule) << '\t' << path << '\t' << match->path << '\n';
        } else {
            out << "--\t" << path << "\t-\n";
        }
        // Flushing after each answer lets a program on the other end of a pipe read it before
        // sending the next path.
        out.flush();
    }
}

}  // namespace qv::Headless
