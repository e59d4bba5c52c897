// The whole command "qv dry exec <project> --sbpl -- true" on a project of 50,000 files, process start
// included, beside `find <project> -name .qvignore` over the same tree in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A temporary home with one project of 5,050 folders and 50,000 files: 50 top folders of 100 leaf folders
// with 10 files each. Every tenth top folder keeps its leaves under node_modules; 30 top folders hold a
// rule file.
class ProjectTree {
public:
    ProjectTree() {
        std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        home_ = fs::canonical(pattern).string();
        project_ = home_ + "/proj";
        int ruleFiles = 0;
        for (int a = 0; a < 50; ++a) {
            const std::string top = project_ + "/a" + std::to_string(a);
            const std::string leaves = a % 10 == 0 ? top + "/node_modules" : top;
            for (int b = 0; b < 100; ++b) {
                const std::string leaf = leaves + "/b" + std::to_string(b);
                fs::create_directories(leaf);
                for (int f = 0; f < 10; ++f) {
                    std::ofstream(leaf + "/f" + std::to_string(f) + (f == 0 ? ".log" : ".txt")) << "x";
                }
            }
            if (a % 10 != 0 && ruleFiles < 30) {
                std::ofstream(top + "/.qvignore") << "*.log\nbuild\n!keep.log\nRO: b7\n/tmp-*\n";
                ++ruleFiles;
            }
        }
    }
    ~ProjectTree() {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    const std::string& home() const { return home_; }
    const std::string& project() const { return project_; }

private:
    std::string home_;
    std::string project_;
};

const ProjectTree& tree() {
    static const ProjectTree instance;
    return instance;
}

// Runs a command with its output thrown away and HOME set to the tree's home; its exit status.
int runQuietly(std::vector<std::string> command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment{"HOME=" + tree().home(), "PATH=/usr/local/bin:/usr/bin:/bin"};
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
    tree();  // made before the clock runs
    for (auto _ : state) {
        if (runQuietly({qv, "dry", "exec", tree().project(), "--sbpl", "--", "true"}) != 0) {
            state.SkipWithError("qv dry failed");
            return;
        }
    }
}
BENCHMARK(BM_QvDrySbpl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_FindRuleFiles(benchmark::State& state) {
    tree();
    for (auto _ : state) {
        if (runQuietly({"/usr/bin/find", tree().project(), "-name", ".qvignore"}) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}
BENCHMARK(BM_FindRuleFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
