// The large project the policy benchmarks run over, made once per process in a temporary home.
#pragma once

#include <string>

namespace qv::bench {

// A temporary home with one project of 5,050 folders and 50,000 files: 50 top folders of 100 leaf folders
// with 10 files each. Every tenth top folder keeps its leaves under node_modules; 30 top folders hold a
// rule file. The home is removed when the process ends.
class GeneratedProject {
public:
    GeneratedProject();
    ~GeneratedProject();
    GeneratedProject(const GeneratedProject&) = delete;
    GeneratedProject& operator=(const GeneratedProject&) = delete;

    const std::string& home() const { return home_; }
    const std::string& project() const { return project_; }

private:
    std::string home_;
    std::string project_;
};

// The one generated project of this process, made on first use.
const GeneratedProject& generatedProject();

}  // namespace qv::bench
