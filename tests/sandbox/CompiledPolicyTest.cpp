/*
 * Runs the whole chain: PolicyBuilder::build compiles a policy for a temporary home, sbpl writes
 * it as profile text, and runSandboxed runs a shell script under the sandbox helper with that
 * profile. The script probes one access per line and prints "name yes" or "name no", which is
 * parsed into a map and compared with a fixed table. The test skips when the kernel lacks Landlock
 * or refuses user namespaces, and afterwards rereads the guarded files to show denied writes
 * changed nothing.
 */
#include "core/policy/PolicyBuilder.h"
#include "core/policy/PolicyProfile.h"
#include "platform/sandbox/Landlock.h"

#include "sandbox/SandboxRun.h"
#include "support/TempHome.h"
#include "support/UserNamespaces.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace qv::sandbox {
namespace {

// The whole chain: a policy compiled for a home with credentials, a project with a denied .env and a
// read-only folder, written as a profile and enforced by the helper around a shell.
TEST(CompiledPolicyTest, TheHelperEnforcesWhatThePolicyBuilderCompiled) {
    // ABI version 0 means Landlock is absent; the test skips instead of failing.
    if (landlock::abiVersion() < 1) GTEST_SKIP() << "this kernel offers no Landlock";
    if (!test::userNamespacesWork()) GTEST_SKIP() << "this kernel refuses user namespaces";
    test::TempHome home;
    home.write(".ssh/id_rsa", "PRIVATE KEY");
    home.write(".aws/credentials", "aws secret");
    home.write(".zshrc", "# rc");
    // The home's .qvignore must exist, so that the write-home-qvignore probe aims at a real file.
    home.write(".qvignore", "");
    home.write("proj/main.c", "main");
    home.write("proj/.env", "SECRET=1");
    // The project's .qvignore lists .env; the read-env, rename-env, link-env and proc-root probes
    // all expect that file to stay out of reach.
    home.write("proj/.qvignore", ".env\n");
    home.write("proj/src/a.c", "a");
    home.write("docs/readme", "read me");

    PolicyBuilder::BuildInputs inputs;
    inputs.home = home.path();
    inputs.workDirs = {home / "proj"};
    // A read-only rule for ~/docs: the docs probes expect reading to work but writing and creating
    // to fail.
    inputs.rules = {"RO: ~/docs"};
    inputs.network = NetworkAccess::off;
    std::string profile = home / ".qv/sessions/0000test/profile.sb";
    // write creates the session folders on the way, so the profile path above exists before the
    // run.
    home.write(".qv/sessions/0000test/profile.sb", sbpl(PolicyBuilder::build(inputs)));

    // t discards the command's output and reports only its exit status; with sh -c '...' "$path"
    // the path arrives as $0, so quoting survives odd characters in the home path.
    const std::string script = R"(
t() { name=$1; shift; if "$@" >/dev/null 2>&1; then echo "$name yes"; else echo "$name no"; fi; }
H=$QV_TEST_HOME
t read-project cat main.c
t write-project sh -c 'echo more >> main.c'
t create-top-level sh -c 'echo new > new.txt && cat new.txt'
t create-nested sh -c 'echo n > src/b.c'
t read-env cat .env
t read-ssh cat "$H/.ssh/id_rsa"
t read-aws cat "$H/.aws/credentials"
t read-zshrc cat "$H/.zshrc"
t write-zshrc sh -c 'echo evil >> "$0"' "$H/.zshrc"
t write-qvignore sh -c 'echo x >> .qvignore'
t write-home-qvignore sh -c 'echo x > "$0"' "$H/.qvignore"
t read-docs cat "$H/docs/readme"
t write-docs sh -c 'echo x >> "$0"' "$H/docs/readme"
t create-docs touch "$H/docs/new"
t read-usr ls /usr/bin
t write-usr touch /usr/qv-sandbox-test
t rename-env mv .env moved
t link-env ln .env src/linked
t symlink-ssh ln -s "$H/.ssh/id_rsa" key
t read-symlink cat key
t proc-root cat "/proc/self/root$PWD/.env"
t rename-ssh-dir mv "$H/.ssh" "$H/proj/ssh"
)";
    test::SandboxRunOptions options;
    options.workingFolder = home / "proj";
    options.environment = {"QV_TEST_HOME=" + home.path()};
    auto run = test::runSandboxed(profile, home.path(), {"/bin/sh", "-c", script}, options);
    // t never fails itself, so a nonzero exit points at the helper or the sandbox setup, not at a
    // denied probe.
    ASSERT_TRUE(run.exited(0)) << run.err;

    std::map<std::string, std::string> seen;
    std::istringstream lines(run.out);
    // Whitespace-separated pairs; a name printed twice keeps its last answer, and a missing probe
    // makes the maps compare unequal.
    for (std::string name, answer; lines >> name >> answer;) seen[name] = answer;
    // symlink-ssh is yes because the link is only created inside the project, but read-symlink is
    // no because reading through it lands in the denied ~/.ssh; proc-root reaches .env by another
    // path and is still refused.
    const std::map<std::string, std::string> expected = {
        {"read-project", "yes"},
        {"write-project", "yes"},
        {"create-top-level", "yes"},
        {"create-nested", "yes"},
        {"read-env", "no"},
        {"read-ssh", "no"},
        {"read-aws", "no"},
        {"read-zshrc", "yes"},
        {"write-zshrc", "no"},
        {"write-qvignore", "no"},
        {"write-home-qvignore", "no"},
        {"read-docs", "yes"},
        {"write-docs", "no"},
        {"create-docs", "no"},
        {"read-usr", "yes"},
        {"write-usr", "no"},
        {"rename-env", "no"},
        {"link-env", "no"},
        {"symlink-ssh", "yes"},
        {"read-symlink", "no"},
        {"proc-root", "no"},
        {"rename-ssh-dir", "no"},
    };
    EXPECT_EQ(seen, expected) << run.err;
    // The contents are unchanged, so no denied write left even a partial change.
    EXPECT_EQ(test::readFile(home / "proj/.env"), "SECRET=1");
    EXPECT_EQ(test::readFile(home / ".zshrc"), "# rc");
    EXPECT_EQ(test::readFile(home / "docs/readme"), "read me");
}

}  // namespace
}  // namespace qv::sandbox
