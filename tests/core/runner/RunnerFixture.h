#pragma once

#include "core/files/LoginPath.h"
#include "platform/process/ToolPaths.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/UserNamespaces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::test {

// A temporary home, a login PATH that needs no shell, and the sandbox helper pointed at a fake or the real
// one; everything is put back afterwards.
class RunnerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LoginPath::useSources({[](const std::string&) { return std::optional<std::string>("/usr/bin:/bin"); },
                               [] { return false; }, [] { return false; },
                               [] { return std::optional<std::string>("/usr/bin:/bin"); }});
        LoginPath::reset();
    }
    void TearDown() override {
        ToolPaths::override(ToolPaths::Tool::sandboxExec, std::nullopt);
        LoginPath::useSources(LoginPath::systemSources());
        LoginPath::reset();
    }

    // An executable script in the home folder.
    std::string script(const std::string& name, const std::string& body) const {
        const std::string path = home.write(name, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    // The helper the build lays out, when it is there and this machine can confine with it.
    static std::optional<std::string> realHelper(std::string& why) {
        const std::string helper = std::string(QV_BUILD_DIR) + "/QV.app/Contents/Helpers/qv-sandbox-exec";
        if (access(helper.c_str(), X_OK) != 0) {
            why = "the sandbox helper is not built at " + helper;
            return std::nullopt;
        }
        if (!test::userNamespacesWork()) {
            why = "this kernel refuses user namespaces";
            return std::nullopt;
        }
        return helper;
    }

    static mode_t modeOf(const std::string& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    TempHome home;
    // Tests run as if outside any sandbox session, whatever started them.
    ScopedEnv sandboxMarker{"KESTREL_SANDBOX", nullptr};
};

}  // namespace qv::test
