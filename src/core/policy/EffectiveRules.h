#pragma once

#include <string>
#include <vector>

#include "core/policy/AccessRule.h"
#include "core/policy/Policy.h"
#include "platform/paths/PlatformPaths.h"

namespace qv {

// What only the launch knows besides its policy.
struct EffectiveRulesInputs {
    // The app's data places (from its bundle id, name and code signature).
    std::vector<std::string> appDataPaths;
    // Paths handed to the app on its command line.
    std::vector<std::string> argumentPaths;
    // The program's own bundle when it lies inside the home folder, else empty.
    std::vector<std::string> appBundle;
    // The rule files that apply to the launch (callers pass the policy's `ruleFiles`).
    std::vector<std::string> ruleFiles;
};

// The policy written for people in the rule-file language: one path or pattern per line under comment headers
// that say where each group comes from and how many lines it holds. Never fails.
std::string effectiveRules(const Policy& policy, const EffectiveRulesInputs& inputs,
                           const PlatformPaths& platform = PlatformPaths::current());

// An empty line, "# <comment> (<count>)" and one line per distinct path: "RW: " or "RO: " and the path with
// "~/" for the home folder, or for denied paths the path from its "/" after the home folder. Nothing at all
// when there is no path.
std::vector<std::string> ruleSection(const std::string& comment, const std::vector<std::string>& paths, AccessRule rule,
                                     const std::string& home);

}  // namespace qv
