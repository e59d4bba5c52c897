#include "core/cli/Headless.h"

#include "platform/bundle/BundleInfo.h"

#include <cstdio>
#include <cstdlib>

namespace qv::Headless {

bool isRunningTests() {
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestSessionIdentifier", "XCTestBundlePath"}) {
        if (std::getenv(name) != nullptr) return true;
    }
    return false;
}

bool isCommandLine(const std::vector<std::string>& arguments) {
    if (isRunningTests()) return false;
    if (arguments.size() <= 1) return false;
    const std::string& first = arguments[1];
    return !first.starts_with("-psn_") && !first.starts_with("-NS");
}

int run(const std::vector<std::string>& arguments) {
    const std::string command = arguments.size() > 1 ? arguments[1] : "";
    if (command == "--version" || command == "-v") {
        std::printf("qv %s\n", BundleInfo::main().shortVersion.c_str());
        return static_cast<int>(ExitCode::success);
    }
    std::fprintf(stderr, "qv: unknown command: %s\n", command.c_str());
    return static_cast<int>(ExitCode::usage);
}

}  // namespace qv::Headless
