// Start-up cost of the sandbox: `qv-sandbox-exec -f <profile> ... /bin/true` against `/bin/true` alone,
// for the profile of a project of 10,000 files compiled by the policy builder. Goal: at most 20 ms added
// at the median.
#include "core/policy/PolicyBuilder.h"
#include "core/policy/PolicyProfile.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fixture is a temporary home holding a project of 100 folders × 100 files = 10,000 files. It
// also holds a ".env" that the project's ".qvignore" lists and a key under ".ssh". The compiled
// profile is written into the same home, and the destructor removes all of it.
struct Fixture {
    std::string home;
    std::string project;
    std::string profile;
    std::string helper;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qv-bench-home-XXXXXX").string();
        // The temporary name is made canonical, so the paths compiled into the profile match the
        // real folder.
        home = fs::canonical(mkdtemp(pattern.data())).string();
        project = home + "/project";
        for (int folder = 0; folder < 100; ++folder) {
            std::string dir = project + "/src/module" + std::to_string(folder);
            fs::create_directories(dir);
            for (int file = 0; file < 100; ++file) std::ofstream(dir + "/file" + std::to_string(file) + ".c") << "x";
        }
        std::ofstream(project + "/.env") << "SECRET=1";
        std::ofstream(project + "/.qvignore") << ".env\n";
        fs::create_directories(home + "/.ssh");
        std::ofstream(home + "/.ssh/id_rsa") << "key";

        qv::PolicyBuilder::BuildInputs inputs;
        inputs.home = home;
        inputs.workDirs = {project};
        // Network access is switched off for the compiled policy.
        inputs.network = qv::NetworkAccess::off;
        profile = home + "/profile.sb";
        std::ofstream(profile) << qv::sbpl(qv::PolicyBuilder::build(inputs));
        // The helper is looked up two levels above the running benchmark binary, inside the app
        // bundle's Helpers folder.
        helper =
            (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "QV.app/Contents/Helpers/qv-sandbox-exec")
                .string();
    }
    ~Fixture() { fs::remove_all(home); }
};

// The fixture is built on first call and removed at process exit.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The child changes into `folder` and runs execv, which does no PATH search, so args[0] must be a
// full path. The child exits with 120 if chdir fails and 127 if exec fails. The parent aborts on
// any abnormal or nonzero exit, so a failing sandbox stops the run instead of being timed.
void runToEnd(std::vector<std::string> args, const std::string& folder) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(120);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// RUSAGE_CHILDREN covers only children that have been waited for. User and system time are summed
// in milliseconds: 1 s plus 250,000 µs gives 1,250 ms.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall time depends on how busy the machine is; the processor time the children used does not, so it is
// reported as well.
void measure(benchmark::State& state, const std::vector<std::string>& command) {
    Fixture& f = fixture();
    // The snapshot taken before the loop excludes child time spent earlier in the process.
    // Dividing by the iterations gives the average per run.
    double before = childrenCpuMs();
    for (auto _ : state) runToEnd(command, f.project);
    state.counters["child_cpu_ms"] =
        benchmark::Counter((childrenCpuMs() - before) / static_cast<double>(state.iterations()));
}

void TrueAlone(benchmark::State& state) { measure(state, {"/bin/true"}); }

void TrueInSandbox(benchmark::State& state) {
    Fixture& f = fixture();
    // The two -D arguments supply the home and project values that the profile refers to.
    measure(state, {f.helper, "-f", f.profile, "-D", "HOME=" + f.home, "-D", "WORK=" + f.project, "/bin/true"});
}

// Both cases run five repetitions on wall-clock time, and only the aggregate rows (mean, median
// and so on) are reported.
BENCHMARK(TrueAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TrueInSandbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
