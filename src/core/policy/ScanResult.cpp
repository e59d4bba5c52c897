/*
 * Accumulates what folder scans find and combines partial results. Patterns and rule files are
 * kept once each, in order of first arrival. Hidden, exposed and reopened-override entries are
 * appended with repeats, and read-only paths are merged as a set.
 */
#include <algorithm>

#include "core/policy/PolicyBuilder.h"

namespace qv::PolicyBuilder {

void ScanResult::addPattern(const PatternRule& pattern) {
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
}

void ScanResult::addPatterns(const std::vector<std::string>& globs, const std::string& base,
                             const std::optional<std::string>& scope) {
    // The glob text serves as both the written source and the glob itself.
    for (const std::string& glob : globs) addPattern(PatternRule{glob, base, glob, scope});
}

void ScanResult::addRuleFile(const std::string& file) {
    if (std::find(ruleFiles.begin(), ruleFiles.end(), file) == ruleFiles.end()) ruleFiles.push_back(file);
}

void ScanResult::merge(const ScanResult& other) {
    hidden.insert(hidden.end(), other.hidden.begin(), other.hidden.end());
    readOnly.insert(other.readOnly.begin(), other.readOnly.end());
    exposed.insert(exposed.end(), other.exposed.begin(), other.exposed.end());
    for (const PatternRule& pattern : other.patterns) addPattern(pattern);
    reopenedOverrides.insert(reopenedOverrides.end(), other.reopenedOverrides.begin(), other.reopenedOverrides.end());
    for (const std::string& file : other.ruleFiles) addRuleFile(file);
}

}  // namespace qv::PolicyBuilder
