/*
 * Wires the store migration to the real operations. Each StoreMigration::Steps member is a lambda
 * forwarding to LauncherBundle or TerminalApp, and StoreMigration::run then drives those steps for
 * the given home.
 */
#include "core/cli/StoreUpkeep.h"

#include "core/runner/TerminalApp.h"
#include "core/store/LauncherBundle.h"
#include "core/store/StoreMigration.h"

namespace qv::Headless {

void migrateStore(const std::string& home) {
    StoreMigration::Steps steps;
    steps.rewriteBundle = [](const std::string& bundle, const std::string& id) {
        LauncherBundle::rewriteBundle(bundle, id, true);
    };
    steps.addArchitecturePriority = [](const std::vector<Launcher>& launchers) {
        LauncherBundle::addArchitecturePriority(launchers, true);
    };
    steps.terminalBundleID = [](const std::optional<AppDefinition>& definition) {
        return TerminalApp::bundleID(definition);
    };
    StoreMigration::run(home, steps);
}

}  // namespace qv::Headless
