/*
 * Writes the files a session passes to its processes: the effective-rules snapshot and the private
 * zsh folder. The snapshot is built from the launch policy, its app data, argument paths, rule
 * files and this program's own bundle. Each writer reports success through its result or through
 * the markers it fills, so a failure just leaves a marker out.
 */
#include "core/session/SessionFiles.h"

#include "core/files/FileKit.h"
#include "core/policy/EffectiveRules.h"
#include "core/runner/SandboxRunner.h"
#include "platform/files/FileIO.h"

#include <cstdlib>
#include <filesystem>

namespace qv::SessionFiles {

std::string rulesText(const PreparedLaunch& prepared, const std::string& home) {
    EffectiveRulesInputs inputs;
    inputs.appDataPaths = prepared.appDataPaths;
    inputs.argumentPaths = prepared.argumentPaths;
    inputs.appBundle = SandboxRunner::ownBundleInHome(home);
    inputs.ruleFiles = prepared.policy.ruleFiles;
    return effectiveRules(prepared.policy, inputs);
}

std::optional<std::string> writeRulesSnapshot(const PreparedLaunch& prepared, const std::string& path,
                                              const std::string& home) {
    std::error_code ignored;
    // Errors are ignored here. A folder that could not be made shows up as a failed write below,
    // which returns none.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    try {
        FileIO::writeAtomically(path, rulesText(prepared, home), FileIO::Access::ownerOnly);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return path;
}

void addZshFolder(SessionMarkers& markers, const std::string& folder, const std::string& home) {
    // An inherited ZDOTDIR is respected, so the user's own zsh setup is not replaced.
    if (std::getenv("ZDOTDIR") != nullptr) return;
    if (!SessionMarkers::writeZshFiles(folder, home)) return;
    markers.zdotdir = folder;
    markers.historyPath = FileKit::join({folder, ".zsh_history"});
}

}  // namespace qv::SessionFiles
