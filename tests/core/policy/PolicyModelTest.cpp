/*
 * Checks the Policy value types: raw-text parsing of NetworkAccess and node kinds, the fixed order
 * and kinds that Policy::layers() yields, equality and hashing of PatternRule over all four
 * fields, and how ScanResult drops repeated patterns and rule files and merges another result into
 * itself.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/policy/Policy.h"
#include "core/policy/PolicyBuilder.h"

namespace qv {
namespace {

TEST(NetworkAccess, AcceptsOnlyTheExactRawTexts) {
    EXPECT_EQ(networkAccessFromRaw("full"), NetworkAccess::full);
    EXPECT_EQ(networkAccessFromRaw("local"), NetworkAccess::local);
    EXPECT_EQ(networkAccessFromRaw("off"), NetworkAccess::off);
    // Case, surrounding spaces, the empty text and unknown words are all refused: no trimming and
    // no case folding.
    for (const char* raw : {"Full", "OFF", " off", "local ", "", "none"}) {
        EXPECT_EQ(networkAccessFromRaw(raw), std::nullopt) << "'" << raw << "'";
    }
    // Every value in allNetworkAccess parses back from its own raw text.
    for (NetworkAccess access : allNetworkAccess) EXPECT_EQ(networkAccessFromRaw(rawValue(access)), access);
}

TEST(PolicyNodeKind, RoundTripsItsRawTexts) {
    using Kind = PolicyNode::Kind;
    for (Kind kind : {Kind::blocked, Kind::hidden, Kind::readOnly, Kind::workDir}) {
        EXPECT_EQ(policyNodeKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(Kind::readOnly), "readOnly");
    // The raw text is case-sensitive, so the lower-case spelling is refused.
    EXPECT_EQ(policyNodeKindFromRaw("readonly"), std::nullopt);
    EXPECT_EQ(policyNodeKindFromRaw(""), std::nullopt);
}

// Describes a layer as "<case>:<first entry>:<kind>:<listed>" so the whole table compares at once.
std::string describe(const Policy::Layer& layer) {
    // The last branch takes any type that is neither PathsLayer nor RulesLayer, the deny-pattern
    // layer.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Policy::PathsLayer>) {
                return "paths:" + (value.paths.empty() ? std::string("-") : value.paths.front()) + ":" +
                       std::string(rawValue(value.kind)) + (value.listed ? ":listed" : "");
            } else if constexpr (std::is_same_v<T, Policy::RulesLayer>) {
                return "rules:" + (value.rules.empty() ? std::string("-") : value.rules.front().glob) + ":" +
                       std::string(rawValue(value.kind));
            } else {
                return "deny:" + (value.rules.empty() ? std::string("-") : value.rules.front().glob);
            }
        },
        layer);
}

TEST(PolicyLayers, FollowTheFixedOrderWithTheirKinds) {
    auto rule = [](const std::string& glob) { return PatternRule{glob, "/h", glob, std::nullopt}; };
    Policy policy;
    policy.essentialReadOnlyPaths = {"/essentialRO"};
    policy.allowedPaths = {"/allowed"};
    policy.allowedPatterns = {rule("allowedPattern")};
    policy.essentialPaths = {"/essential"};
    policy.essentialPatterns = {rule("essentialPattern")};
    policy.keychainPaths = {"/keychain"};
    policy.hiddenPatterns = {rule("hiddenPattern")};
    policy.readOnlyDirs = {"/readOnly"};
    policy.readOnlyPatterns = {rule("readOnlyPattern")};
    policy.hiddenPaths = {"/hidden"};
    policy.reopenedOverrides = {"/reopened"};
    policy.exposedPaths = {"/exposed"};
    policy.readOnlyFiles = {"/readOnlyFile"};
    policy.systemDeniedPaths = {"/denied"};
    // ruleFiles is not a layer, so it must not show in the list.
    policy.ruleFiles = {"/not-a-layer"};

    std::vector<std::string> described;
    for (const auto& layer : policy.layers()) described.push_back(describe(layer));
    // The essential and essential read-only layers are not listed; the deny patterns sit between
    // the keychain and read-only folders.
    const std::vector<std::string> expected = {
        "paths:/essentialRO:readOnly",
        "paths:/allowed:workDir:listed",
        "rules:allowedPattern:workDir",
        "paths:/essential:workDir",
        "rules:essentialPattern:workDir",
        "paths:/keychain:workDir:listed",
        "deny:hiddenPattern",
        "paths:/readOnly:readOnly:listed",
        "rules:readOnlyPattern:readOnly",
        "paths:/hidden:hidden:listed",
        "paths:/reopened:workDir:listed",
        "paths:/exposed:workDir:listed",
        "paths:/readOnlyFile:readOnly:listed",
        "paths:/denied:blocked:listed",
    };
    EXPECT_EQ(described, expected);
    // Even an empty policy yields all 14 layers, so an empty layer is still there.
    EXPECT_EQ(Policy{}.layers().size(), 14u);
}

TEST(PatternRuleIdentity, ComparesAndHashesAllFourFields) {
    const PatternRule unscoped{"**/build", "/h/p", "**/build", std::nullopt};
    PatternRule scoped = unscoped;
    scoped.scope = "/h/p";
    PatternRule emptyScope = unscoped;
    emptyScope.scope = "";
    EXPECT_NE(unscoped, scoped);
    // An absent scope and an empty scope are different values.
    EXPECT_NE(unscoped, emptyScope);
    std::unordered_set<PatternRule> set{unscoped, scoped, emptyScope, unscoped};
    // Four inserts, of which two are the same rule, leave three entries.
    EXPECT_EQ(set.size(), 3u);
}

TEST(ScanResult, AddsPatternsAndRuleFilesOnceAndMergesInOrder) {
    PolicyBuilder::ScanResult first;
    // The repeated "a" in one call is dropped.
    first.addPatterns({"a", "b", "a"}, "/h", std::nullopt);
    // The same glob with a scope is a different rule and is kept, giving three patterns.
    first.addPatterns({"a"}, "/h", std::string("/h/p"));
    ASSERT_EQ(first.patterns.size(), 3u);
    // The glob also becomes the rule's source, and the given folder its base.
    EXPECT_EQ(first.patterns[0], (PatternRule{"a", "/h", "a", std::nullopt}));
    EXPECT_EQ(first.patterns[2].scope, "/h/p");
    first.hidden = {"/h/x"};
    first.readOnly = {"/h/r"};
    first.addRuleFile("/h/p/.qvignore");
    first.addRuleFile("/h/p/.qvignore");
    EXPECT_EQ(first.ruleFiles.size(), 1u);

    PolicyBuilder::ScanResult second;
    second.hidden = {"/h/x", "/h/y"};
    second.readOnly = {"/h/r", "/h/s"};
    second.exposed = {"/h/e"};
    second.reopenedOverrides = {"/h/o"};
    second.addPatterns({"b", "c"}, "/h", std::nullopt);
    second.ruleFiles = {"/h/p/.qvignore", "/h/q/.qvignore"};

    // merge appends hidden paths without dropping repeats, unites the read-only sets, skips a
    // pattern already held ("b"), and adds only rule files not yet listed.
    first.merge(second);
    EXPECT_EQ(first.hidden, (std::vector<std::string>{"/h/x", "/h/x", "/h/y"}));
    EXPECT_EQ(first.readOnly, (std::set<std::string>{"/h/r", "/h/s"}));
    EXPECT_EQ(first.exposed, std::vector<std::string>{"/h/e"});
    EXPECT_EQ(first.reopenedOverrides, std::vector<std::string>{"/h/o"});
    ASSERT_EQ(first.patterns.size(), 4u);
    EXPECT_EQ(first.patterns[3].glob, "c");
    EXPECT_EQ(first.ruleFiles, (std::vector<std::string>{"/h/p/.qvignore", "/h/q/.qvignore"}));
}

}  // namespace
}  // namespace qv
