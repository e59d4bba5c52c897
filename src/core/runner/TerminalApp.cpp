/*
 * Picks the terminal app that opens session windows and reports what the settings can show about
 * terminal apps. A choice comes from the launcher first, then the user's "TerminalApp" default,
 * then the system terminal id. The known list fixes the order of installed terminals and the
 * spelling returned when a definition's bundle identifier matches ignoring case. findTerminal
 * decides whether a choice can open a session script.
 */
#include "core/runner/TerminalApp.h"

#include "core/catalog/AppCatalog.h"
#include "platform/defaults/PlistDefaults.h"
#include "platform/terminal/TerminalRegistry.h"

#include <algorithm>
#include <cctype>

namespace qv::TerminalApp {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

const std::vector<std::string>& known() {
    static const std::vector<std::string> terminals = {"com.apple.Terminal", "com.googlecode.iterm2",
                                                       "com.mitchellh.ghostty"};
    return terminals;
}

std::optional<std::string> preferred(const std::string& home) {
    PlistDefaults defaults(home);
    auto choice = DefaultsDomain::standard(defaults).stringFor("TerminalApp");
    // An empty stored setting counts as no choice, so bundleID falls through to
    // "com.apple.Terminal".
    if (!choice || choice->empty()) return std::nullopt;
    return choice;
}

std::string bundleID(const std::optional<std::string>& override, const std::string& home) {
    if (override && !override->empty()) return *override;
    return preferred(home).value_or("com.apple.Terminal");
}

std::optional<std::string> bundleID(const std::optional<AppDefinition>& of) {
    if (!of || !of->bundle) return std::nullopt;
    const std::string wanted = lowered(*of->bundle);
    for (const auto& terminal : known()) {
        // Comparing lowered forms lets "com.GoogleCode.iTerm2" match, yet the known spelling
        // "com.googlecode.iterm2" is what comes back.
        if (lowered(terminal) == wanted) return terminal;
    }
    return std::nullopt;
}

std::vector<std::string> installed() {
    std::vector<std::string> found;
    for (const auto& terminal : known()) {
        if (findTerminal(terminal)) found.push_back(terminal);
    }
    return found;
}

bool opensCommandFiles(const std::string& choice) {
    if (findTerminal(choice)) return true;
    // A choice that is neither a known terminal nor a resolvable application is not ruled out.
    // Only an app that resolves but has no terminal command yields false.
    return !AppCatalog::applicationURL(choice).has_value();
}

std::string name(const std::string& reference) {
    if (auto known = knownTerminalName(reference)) return *known;
    return AppCatalog::applicationName(reference);
}

}  // namespace qv::TerminalApp
