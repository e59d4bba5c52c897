// The whole command "qv dry exec <project> --sbpl -- true" on a project of 50,000 files, process start
// included, beside `find <project> -name .qvignore` over the same tree in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/GeneratedProject.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a command with its output thrown away and HOME set to the generated project's home; its exit status.
int runQuietly(std::vector<std::string> command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment{"HOME=" + qv::bench::generatedProject().home(),
                                         "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& part : environment) envp.push_back(part.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_QvDrySbpl(benchmark::State& state) {
    // The benchmarks sit in <build>/bench; the program is <build>/qv.
    const std::string qv = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "qv").string();
    if (!fs::exists(qv)) {
        state.SkipWithError("the qv binary is not built");
        return;
    }
    qv::bench::generatedProject();  // made before the clock runs
    for (auto _ : state) {
        if (runQuietly({qv, "dry", "exec", qv::bench::generatedProject().project(), "--sbpl", "--", "true"}) != 0) {
            state.SkipWithError("qv dry failed");
            return;
        }
    }
}
BENCHMARK(BM_QvDrySbpl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_FindRuleFiles(benchmark::State& state) {
    qv::bench::generatedProject();
    for (auto _ : state) {
        if (runQuietly({"/usr/bin/find", qv::bench::generatedProject().project(), "-name", ".qvignore"}) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}
BENCHMARK(BM_FindRuleFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
