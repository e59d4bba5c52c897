// Expanding a broad pattern over a generated tree of 50,000 files: time per expansion and folders listed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// 50 projects x 10 folders x 100 files, with a build folder in every project folder, plus package, cache and
// dot folders that broad patterns must not walk.
class Tree {
public:
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = fs::canonical(pattern).string();
        for (int project = 0; project < 50; ++project) {
            const fs::path projectPath = fs::path(root_) / ("project" + std::to_string(project));
            fs::create_directories(projectPath / "node_modules/left-pad");
            fs::create_directories(projectPath / ".git/objects");
            ++walkable_;
            for (int folder = 0; folder < 10; ++folder) {
                const fs::path folderPath = projectPath / ("src" + std::to_string(folder));
                fs::create_directories(folderPath / "build");
                walkable_ += 2;
                for (int file = 0; file < 100; ++file) {
                    std::ofstream(folderPath / ("file" + std::to_string(file) + ".js")).put('\n');
                    ++files_;
                }
            }
        }
        ++walkable_;  // the root
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    int walkableFolders() const { return walkable_; }
    int files() const { return files_; }

private:
    std::string root_;
    int walkable_ = 0;
    int files_ = 0;
};

const Tree& tree() {
    static const Tree instance;
    return instance;
}

// As the policy builder runs it: a listing cache per work item, so the cache's size is the number of folders
// read from disk, each once.
void expandWithListingCache(benchmark::State& state) {
    const Tree& generated = tree();
    std::size_t matches = 0, listed = 0;
    for (auto _ : state) {
        FileKit::ListingCacheScope scope;
        matches = Glob::expand({"**/build"}, generated.root(), Glob::skippedFolderNames()).size();
        listed = FileKit::currentListingCache()->listings.size();
    }
    state.counters["files"] = generated.files();
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["foldersListed"] = static_cast<double>(listed);
    state.counters["foldersWalkable"] = generated.walkableFolders();
}
BENCHMARK(expandWithListingCache)->Unit(benchmark::kMillisecond);

void expandWithoutCache(benchmark::State& state) {
    const Tree& generated = tree();
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = Glob::expand({"**/build", "**/*.js"}, generated.root(), Glob::skippedFolderNames()).size();
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(expandWithoutCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
