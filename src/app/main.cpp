#include "core/cli/Headless.h"
#include "core/files/FileKit.h"
#include "core/logging/LoggingSetup.h"
#include "core/logging/NkLog.h"
#include "core/logging/NkLogHub.h"
#include "core/logging/OSLogHandler.h"
#include "imaging/BundleIcons.h"
#include "platform/alert/AlertDialog.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    // Launcher bundles written by either face carry the launcher icon.
    qv::BundleIcons::install();
    // Typed without a word in a terminal that has no window system, the program answers as the command line.
    const bool bareInTerminal = arguments.size() <= 1 && !qv::Headless::isRunningTests() &&
                                qv::Headless::isInteractive() && !qv::AlertDialog::displayAvailable();
    if (qv::Headless::isCommandLine(arguments) || bareInTerminal) {
        // Before anything logs: the command line never writes the app log file; its records go to the
        // system log (and to standard error in debug mode).
        qv::fileLoggingEnabled = false;
        qv::NkLogHub::shared()->add(qv::OSLogHandler::forApp());
        qv::Headless::main(arguments);
    }

    const std::string home = qv::FileKit::home();
    qv::setupLogging(home, qv::LoggingBackends::standard(home));

    if (!qv::AlertDialog::displayAvailable()) {
        std::fprintf(stderr, "qv: no display is available for the desktop window\n");
        return 1;
    }
    std::printf("qv: the desktop window is not available yet\n");
    return 0;
}
