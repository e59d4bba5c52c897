/*
 * Tests FilePlan::build, which turns a ProfileEvaluator's decisions into grants (a path with
 * rights) and mounts that close off exceptions inside the granted subtrees. The fixture writes a
 * home with a project, a read-only vendor folder, a .env deny pattern and hidden paths, renders
 * the spec with sandboxProfile, then parses and evaluates it. The helpers look up a grant by exact
 * path and list the mounts below a folder sorted by path, so comparisons do not depend on plan
 * order.
 */
#include "platform/sandbox/FilePlan.h"

#include "core/policy/GlobPattern.h"
#include "sandbox/ProfileFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace qv::sandbox {
namespace {

using Kind = FilePlan::Mount::Kind;

class FilePlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.write(".ssh/id_rsa", "key");
        home_.write("proj/main.c", "");
        home_.write("proj/.env", "");
        // Besides .env, the .qvignore itself is under the profile's write-floor regex, which is
        // why it appears below as a readOnly mount.
        home_.write("proj/.qvignore", ".env");
        home_.write("proj/src/a.c", "");
        home_.write("proj/vendor/lib.c", "");
        home_.write("proj/vendor/.env", "");
        home_.write("proj/secrets/token", "");
        spec_.home = home_.path();
        spec_.projects = {home_ / "proj"};
        spec_.readOnly = {home_ / "proj/vendor"};
        // escapeRegex keeps the temporary home's characters literal; the pattern matches a .env at
        // any depth below proj and anything below such an entry.
        spec_.denyPatternRegexes = {"^" + qv::escapeRegex(home_ / "proj") + "/([^/]+/)*\\.env(/|$)"};
        spec_.hiddenPaths = {home_ / ".ssh", home_ / "proj/secrets", home_ / "proj/vendor/.env"};
    }

    FilePlan plan() const {
        Profile profile = Profile::parse(test::sandboxProfile(spec_));
        ProfileEvaluator evaluator(profile);
        // Uses the default walk limit; the second test passes a small limit explicitly.
        return FilePlan::build(evaluator);
    }

    static const FilePlan::Grant* grantFor(const FilePlan& plan, const std::string& path) {
        auto it = std::find_if(plan.grants.begin(), plan.grants.end(), [&](const auto& g) { return g.path == path; });
        return it == plan.grants.end() ? nullptr : &*it;
    }

    static std::vector<std::pair<Kind, std::string>> mountsBelow(const FilePlan& plan, const std::string& folder) {
        std::vector<std::pair<Kind, std::string>> found;
        for (const auto& m : plan.mounts)
            if (m.path.starts_with(folder + "/")) found.emplace_back(m.kind, m.path);
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return found;
    }

    test::TempHome home_;
    test::ProfileSpec spec_;
};

TEST_F(FilePlanTest, GrantsWholeSubtreesAndClosesTheExceptionsInsideThemWithMounts) {
    FilePlan result = plan();
    // treeRights maps a {read, write} pair to a rights mask, so the test compares masks without
    // depending on their bits.
    const unsigned all = FilePlan::treeRights({true, true});
    const unsigned readOnly = FilePlan::treeRights({true, false});

    const auto* usr = grantFor(result, "/usr");
    ASSERT_NE(usr, nullptr);
    EXPECT_EQ(usr->rights, readOnly);
    // The project is split: it is granted what a new entry may do, its parts only where they need more.
    const auto* project = grantFor(result, home_ / "proj");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->rights, all);
    // No separate grants for src or main.c: the project grant already covers them.
    EXPECT_EQ(grantFor(result, home_ / "proj/src"), nullptr);
    EXPECT_EQ(grantFor(result, home_ / "proj/main.c"), nullptr);
    // Personal files outside the project are granted nothing at all, so nothing needs hiding there.
    for (const auto& grant : result.grants) EXPECT_FALSE(grant.path.starts_with(home_ / ".ssh")) << grant.path;
    EXPECT_TRUE(mountsBelow(result, home_ / ".ssh").empty());

    std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::hideFile, home_ / "proj/.env"},
        {Kind::readOnly, home_ / "proj/.qvignore"},
        {Kind::hideFolder, home_ / "proj/secrets"},
        // The read-only folder holds a protected entry, so it is split too; nothing new may be made in it.
        {Kind::readOnly, home_ / "proj/vendor"},
        {Kind::hideFile, home_ / "proj/vendor/.env"},
    };
    // Hidden files and folders get distinct mount kinds, hideFile and hideFolder, matching what is
    // on disk.
    EXPECT_EQ(mountsBelow(result, home_ / "proj"), expected);
}

TEST_F(FilePlanTest, RefusesAWalkBeyondItsLimit) {
    Profile profile = Profile::parse(test::sandboxProfile(spec_));
    ProfileEvaluator evaluator(profile);
    // A limit of 3 is too small for the fixture's tree, so build throws instead of returning a
    // plan.
    EXPECT_THROW(FilePlan::build(evaluator, 3), std::runtime_error);
}

}  // namespace
}  // namespace qv::sandbox
