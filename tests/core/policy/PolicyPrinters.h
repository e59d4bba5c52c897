/*
 * gtest PrintTo overloads that make a failing comparison of a PatternRule, ParsedRuleLines or
 * ResolvedTargets print its fields. gtest finds them by argument-dependent lookup, which is why
 * each sits in its type's namespace, and a test has to include this header to get them.
 */
#pragma once

#include <ostream>

#include <gtest/gtest.h>

#include "core/policy/PatternRule.h"
#include "core/policy/PolicyBuilder.h"
#include "core/policy/RuleLines.h"

// Readable failure messages for the policy's value types.
namespace qv {

// A missing scope prints as "(none)", so it can be told apart from an empty one.
inline void PrintTo(const PatternRule& rule, std::ostream* out) {
    *out << "{source " << rule.source << ", base " << rule.base << ", glob " << rule.glob << ", scope "
         << rule.scope.value_or("(none)") << "}";
}

// Each list field is printed with gtest's own container printer.
inline void PrintTo(const ParsedRuleLines& parsed, std::ostream* out) {
    *out << "{readWrite " << ::testing::PrintToString(parsed.readWrite) << ", readOnly "
         << ::testing::PrintToString(parsed.readOnly) << ", readWritePatterns "
         << ::testing::PrintToString(parsed.readWritePatterns) << ", readOnlyPatterns "
         << ::testing::PrintToString(parsed.readOnlyPatterns) << "}";
}

namespace PolicyBuilder {
// An absent pattern prints as "(none)", like a missing scope.
inline void PrintTo(const ResolvedTargets& resolved, std::ostream* out) {
    *out << "{targets " << ::testing::PrintToString(resolved.targets) << ", pattern "
         << (resolved.pattern ? ::testing::PrintToString(*resolved.pattern) : std::string("(none)")) << "}";
}
}  // namespace PolicyBuilder

}  // namespace qv
