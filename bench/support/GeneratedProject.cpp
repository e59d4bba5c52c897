/*
 * Builds the shared large project once per process under a fresh temporary home, and removes the
 * home when the process exits. The constructor creates 5,000 leaf folders with ten files each,
 * where the first file of every leaf is a ".log". generatedProject hands out the single instance
 * made on first call.
 */
#include "GeneratedProject.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv::bench {

namespace fs = std::filesystem;

GeneratedProject::GeneratedProject() {
    std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = fs::canonical(pattern).string();
    project_ = home_ + "/proj";
    int ruleFiles = 0;
    for (int a = 0; a < 50; ++a) {
        const std::string top = project_ + "/a" + std::to_string(a);
        // Top folders a0, a10, a20, a30 and a40 keep their leaves under node_modules.
        const std::string leaves = a % 10 == 0 ? top + "/node_modules" : top;
        for (int b = 0; b < 100; ++b) {
            const std::string leaf = leaves + "/b" + std::to_string(b);
            fs::create_directories(leaf);
            for (int f = 0; f < 10; ++f) {
                std::ofstream(leaf + "/f" + std::to_string(f) + (f == 0 ? ".log" : ".txt")) << "x";
            }
        }
        // Rule files go only into other top folders, with a cap of 30: a1–a9, a11–a19 and a21–a29
        // give 27, then a31 to a33 complete the count.
        if (a % 10 != 0 && ruleFiles < 30) {
            std::ofstream(top + "/.qvignore") << "*.log\nbuild\n!keep.log\nRO: b7\n/tmp-*\n";
            ++ruleFiles;
        }
    }
}

GeneratedProject::~GeneratedProject() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

const GeneratedProject& generatedProject() {
    static const GeneratedProject instance;
    return instance;
}

}  // namespace qv::bench
