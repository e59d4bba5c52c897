#pragma once

#include "core/cli/Headless.h"
#include "core/observe/ObservedAccess.h"
#include "core/policy/Policy.h"
#include "core/runner/SandboxRunner.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// "qv run" and "qv dry": an ad-hoc session of a mode with folders from the command line, or its policy shown.
namespace qv::Headless {

// The words of "qv run" / "qv dry" once read.
struct RunArguments {
    std::string mode;
    // The project folders, resolved against the current folder ("~" forms left as typed).
    std::vector<std::string> folders;
    // Everything after the first "--", later "--" words dropped.
    std::vector<std::string> appArgs;
    bool observe = false;

    bool operator==(const RunArguments&) const = default;
};

// The outcome of reading the words: the arguments, or the unknown option that ended the reading; neither
// when no positional word was given.
struct ParsedRun {
    std::optional<RunArguments> arguments;
    std::optional<std::string> unknownOption;
};
ParsedRun parseRunArguments(const std::vector<std::string>& words, bool dry, const std::string& currentDirectory);

// The command: `dry` prints the prepared policy instead of starting it.
ExitCode run(const std::vector<std::string>& arguments, const std::string& home, bool dry);

// The run's refusal when a copy of the app already runs.
std::string runningCopyMessage(const SandboxRunner::RunningInstance& copy);

// The summary of denied accesses; nothing for an empty list.
void printObserved(const std::vector<ObservedAccess>& observed, const std::string& home, std::ostream& out);

enum class DryOutput { tree, rules, classify, sbpl };
// "--sbpl" wins over "--rules", which wins over "--classify"; all words count, those after "--" too.
DryOutput dryOutput(const std::vector<std::string>& words);

// Reads paths line by line and prints each one's answer as soon as its line is read.
void classify(const Policy& policy, const std::string& home, std::istream& in, std::ostream& out);

}  // namespace qv::Headless
