// Compiling a policy and writing its profile for a large project, beside a plain `find` for rule files over
// the same tree; and path classifications per second of a lookup with 50 deny patterns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/policy/BuiltinPaths.h"
#include "core/policy/PolicyBuilder.h"
#include "core/policy/PolicyLookup.h"
#include "core/policy/PolicyProfile.h"
#include "support/GeneratedProject.h"

// The process environment, handed to posix_spawnp so that `find` inherits the benchmark's PATH and
// other variables.
extern char** environ;

namespace {

// Each iteration builds the whole policy for the generated home and project, then renders it as
// profile text. DoNotOptimize on the text keeps the rendering from being dropped. The hiddenPaths
// counter reports the count from the last iteration.
void BM_CompileAndProfile(benchmark::State& state) {
    qv::PolicyBuilder::BuildInputs inputs;
    inputs.home = qv::bench::generatedProject().home();
    inputs.workDirs = {qv::bench::generatedProject().project()};
    std::size_t hidden = 0;
    for (auto _ : state) {
        const qv::Policy policy = qv::PolicyBuilder::build(inputs);
        const std::string profile = qv::sbpl(policy);
        benchmark::DoNotOptimize(profile.data());
        hidden = policy.hiddenPaths.size();
    }
    state.counters["hiddenPaths"] = static_cast<double>(hidden);
}
// MinTime(2.0) keeps each measurement running for at least two seconds, so that the slow compile
// still gets enough iterations.
BENCHMARK(BM_CompileAndProfile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The comparison case runs an external `find` for rule files over the same project. Its output
// goes to /dev/null through file actions that are set up once and reused by every spawn, and the
// process start is counted in each iteration.
void BM_FindRuleFiles(benchmark::State& state) {
    const std::string project = qv::bench::generatedProject().project();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        // argv points into `words`, so `words` must stay alive until the spawn returns. The
        // trailing null ends the argument list.
        std::vector<std::string> words = {"find", project, "-name", ".qvignore"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawnp looks "find" up in PATH. If the spawn fails, the benchmark is marked as
        // errored and the loop is left, so the file actions are still destroyed afterwards.
        if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("find could not be started");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_FindRuleFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 50 deny patterns in five project folders, the restore expressions they bring, and a mix of paths inside
// and outside the home folder.
void BM_LookupClassifications(benchmark::State& state) {
    // The policy is built by hand around "/home/u", with the essential paths, three read-only
    // start-up files and five allowed project folders p0 to p4.
    qv::Policy policy;
    policy.home = "/home/u";
    policy.essentialReadOnlyPaths = qv::PolicyBuilder::essentialReadOnlyPaths(policy.home);
    policy.essentialPaths = qv::PolicyBuilder::essentialPaths(policy.home, true);
    policy.readOnlyFiles = {"/home/u/.zshrc", "/home/u/.profile", "/home/u/.bashrc"};
    for (int p = 0; p < 5; ++p) policy.allowedPaths.push_back("/home/u/p" + std::to_string(p));
    for (int i = 0; i < 50; ++i) {
        const std::string glob = i % 2 == 0 ? "**/secret" + std::to_string(i) : "build" + std::to_string(i) + "/*.log";
        policy.hiddenPatterns.push_back(qv::PatternRule{glob, "/home/u/p" + std::to_string(i % 5), glob, std::nullopt});
    }
    const qv::PolicyLookup lookup(policy);
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        const std::string p = "/home/u/p" + std::to_string(i % 7);
        switch (i % 5) {
            case 0:
                paths.push_back(p + "/src/module" + std::to_string(i) + "/file.ts");
                break;
            case 1:
                paths.push_back(p + "/deep/a/b/secret" + std::to_string(i % 50) + "/x");
                break;
            case 2:
                paths.push_back(p + "/build" + std::to_string(i % 50) + "/out.log");
                break;
            case 3:
                paths.push_back(p + "/node_modules/pkg/index.js");
                break;
            default:
                // Every fifth path lies outside the home folder altogether.
                paths.push_back("/usr/lib/x86_64-linux-gnu/lib" + std::to_string(i) + ".so");
        }
    }
    std::size_t denied = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const auto match = lookup.lookup(path);
            // A path counts as denied only when the lookup returns a match whose rule is denied. A
            // missing match adds nothing.
            denied += match && match->rule == qv::AccessRule::denied ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(denied);
    // This reports 1,000 classifications per iteration, so the output reads as classifications per
    // second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_LookupClassifications);

}  // namespace
