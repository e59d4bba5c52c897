/*
 * Tests argumentPaths, which collects from launch arguments and environment values the paths lying
 * strictly below a home folder. It expands a leading "~/" and keeps each path once, in order of
 * first appearance. The first test uses plain strings only; the second builds real symlinks in a
 * temporary home to check link handling.
 */
#include "core/catalog/AppCatalog.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(ArgumentPathsTest, PathsBelowHomeInOrderOfFirstAppearance) {
    const Paths none;
    const std::map<std::string, std::string> noEnv;
    // "/tmp/x" lies outside home and "-o" is no path, so only the first "~/proj" survives and its
    // repeat is dropped.
    EXPECT_EQ(AppCatalog::argumentPaths({"--out=/tmp/x", "-o", "~/proj", "~/proj"}, noEnv, "/Users/u"),
              Paths{"/Users/u/proj"});
    const struct {
        Paths arguments;
        Paths expected;
    } cases[] = {
        {{"-Dkey=value=~/x"}, none},
        {{"~", "~/", "~ann/x", "/Users/u", "relative/path", "-x"}, none},
        {{"--config=~/x.toml", "/Users/u/b", "~/a", "/Users/u/../u/a"},
         {"/Users/u/x.toml", "/Users/u/b", "/Users/u/a"}},
        {{"/Users/uother/x", "/Users/u2"}, none},
    };
    for (const auto& [arguments, expected] : cases) {
        // Streaming the first argument names the failing case. Note that "/Users/uother" shares
        // only a text prefix with home and does not count as below it.
        EXPECT_EQ(AppCatalog::argumentPaths(arguments, noEnv, "/Users/u"), expected) << arguments.front();
    }
    // Environment values follow the arguments, ordered by their names (upper case first).
    const std::map<std::string, std::string> env{{"b", "~/b"}, {"A", "~/a"}, {"Z", "/elsewhere"}, {"C", "~/z"}};
    EXPECT_EQ(AppCatalog::argumentPaths({"~/z", "~/first"}, env, "/Users/u"),
              (Paths{"/Users/u/z", "/Users/u/first", "/Users/u/a", "/Users/u/b"}));
}

TEST(ArgumentPathsTest, NoPathIsReachedThroughALinkBelowHome) {
    test::TempHome home;
    test::TempHome outside;
    home.mkdir("proj/real");
    home.write("proj/real/notes.md", "notes");
    home.write(".ssh/id_ed25519", "key");
    fs::create_symlink(home / "proj/real", home / "proj/inside");
    fs::create_symlink(outside.mkdir("secrets"), home / "proj/outward");
    fs::create_symlink(home / ".ssh/id_ed25519", home / "proj/planted.md");
    fs::create_symlink(home.path(), home / "proj/home");
    fs::create_symlink(outside / "missing", home / "proj/dangling");
    const std::map<std::string, std::string> noEnv;
    const Paths arguments{"~/proj/real/notes.md",    "~/proj/inside", "~/proj/outward",  "~/proj/planted.md",
                          "~/proj/outward/new",      "~/proj/home",   "~/proj/dangling", "~/proj/inside/new",
                          "~/proj/real/../real/new", "~/proj/missing"};
    // Only a real file, a new name below a real folder (kept as typed, '..' included) and a
    // missing plain name survive. Every path through a link is refused, even a link pointing back
    // inside home or at nothing.
    EXPECT_EQ(AppCatalog::argumentPaths(arguments, noEnv, home.path()),
              (Paths{home / "proj/real/notes.md", home / "proj/real/../real/new", home / "proj/missing"}));

    // A home folder named through a link of its own still counts as home; existing paths come out resolved.
    const std::string linkedHome = outside / "linked-home";
    fs::create_symlink(home.path(), linkedHome);
    // The existing file comes back under the real home, while the not-yet-existing path keeps the
    // linked spelling it was given.
    EXPECT_EQ(AppCatalog::argumentPaths({"~/proj/real/notes.md", "~/proj/new"}, noEnv, linkedHome),
              (Paths{home / "proj/real/notes.md", linkedHome + "/proj/new"}));
}

}  // namespace
}  // namespace qv
