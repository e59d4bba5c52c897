// Listing a store of 1,000 launchers, as every "qv list" and every reload of the launcher list does.
#include "core/store/Launcher.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

namespace {

// A temporary home filled with `count` launchers, each with its settings and a rules file. The
// whole folder is removed on destruction.
class Store {
public:
    explicit Store(int count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        for (int i = 0; i < count; ++i) {
            qv::LauncherConfig config;
            config.name = "Launcher " + std::to_string(i);
            config.alias = "launcher-" + std::to_string(i);
            // Odd numbers get "term" and even numbers get "code", so the two modes are split
            // evenly.
            config.mode = i % 2 ? "term" : "code";
            config.workDir = "~/work/project-" + std::to_string(i);
            config.appArgs = {"--flag", "/some/path"};
            const std::string id = qv::Launcher::newID(home_);
            qv::Launcher::writeSettings(config, id, home_);
            // The rule lines mix a read-write, a plain, an empty and a read-only line, so the
            // parser sees each form.
            qv::Launcher::writeRuleLines({"RW: ~/shared", "~/.secrets", "", "RO: ~/docs"},
                                         qv::Launcher::rulesURL(id, home_));
        }
    }
    ~Store() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    const std::string& home() const { return home_; }

private:
    std::string home_;
};

void BM_LoadAll1000(benchmark::State& state) {
    // The store is built once per benchmark run, outside the timed loop.
    const Store store(1000);
    for (auto _ : state) {
        auto launchers = qv::Launcher::loadAll(store.home());
        // A short listing marks the run as errored instead of reporting a misleading time.
        if (launchers.size() != 1000) state.SkipWithError("not every launcher was listed");
        benchmark::DoNotOptimize(launchers);
    }
}
BENCHMARK(BM_LoadAll1000)->Unit(benchmark::kMillisecond);

}  // namespace
