/*
 * Implements qv-sandbox-exec. It parses the options, reads and parses the profile, and derives a
 * file plan, the sockets to hide and a network mode from a ProfileEvaluator. It then confines the
 * process in a fixed order: mount view, re-entering the working folder, building the Landlock
 * ruleset, dropping capabilities, no-new-privileges, applying Landlock, and finally the seccomp
 * filter. In local mode the loopback supervisor starts before the filter and receives its
 * descriptor after. Each failure returns its own exit status with a message, and the command is
 * not run.
 */
#include "platform/sandbox/SandboxExec.h"

#include "platform/sandbox/FilePlan.h"
#include "platform/sandbox/Landlock.h"
#include "platform/sandbox/LoopbackSupervisor.h"
#include "platform/sandbox/MountView.h"
#include "platform/sandbox/Profile.h"
#include "platform/sandbox/ProfileEvaluator.h"
#include "platform/sandbox/SyscallFilter.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace qv::sandbox {
namespace {

// 64, 65 and 71 are the sysexits.h usage, data and OS error codes; 126 and 127 follow the shell's
// statuses for a command that cannot be executed or is not found.
constexpr int kUsage = 64;
constexpr int kBadProfile = 65;
constexpr int kCannotConfine = 71;
constexpr int kNotExecutable = 126;
constexpr int kNotFound = 127;

// Prints the message with the tool's prefix and returns status, so callers can return
// complain(...) directly. Status 0 marks a warning that does not stop the run.
int complain(int status, const std::string& message) {
    std::fprintf(stderr, "qv-sandbox-exec: %s\n", message.c_str());
    return status;
}

struct Arguments {
    std::string profilePath;
    char** command = nullptr;
};

// Options are read only while arguments start with '-'; the first other word, or the word after
// "--", starts the command. Both -f and -D take a value, and the last -f wins. A -D value is only
// checked for an '=' and is then dropped.
std::optional<Arguments> parseArguments(int argc, char** argv, std::string& error) {
    Arguments args;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if ((option != "-f" && option != "-D") || i + 1 >= argc) {
            error = "unknown option " + option;
            return std::nullopt;
        }
        // -D values are profile parameters; the profiles written for this helper spell out every path.
        if (option == "-D" && !std::strchr(argv[i + 1], '=')) {
            error = "-D expects KEY=VALUE";
            return std::nullopt;
        }
        if (option == "-f") args.profilePath = argv[i + 1];
        i += 2;
    }
    // A missing profile is reported before a missing command.
    if (args.profilePath.empty())
        error = "no profile given (-f <profile>)";
    else if (i >= argc)
        error = "no command given";
    if (!error.empty()) return std::nullopt;
    // command points into argv, so it keeps argv's terminating null, as execvp needs.
    args.command = argv + i;
    return args;
}

// Reads the file as bytes; nullopt when it cannot be opened or a read fails.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// lstat does not follow symbolic links, so a dangling link counts as existing and a link to a
// folder does not count as a folder.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Doors out of any session: the user's service manager and the session bus both start programs on
// request, outside the session. Their sockets are hidden whatever the profile says, as are the sockets a
// network rule of the profile refuses.
std::vector<FilePlan::Mount> closedSockets(const ProfileEvaluator& evaluator) {
    // Starts from the profile's refused socket paths, then adds the runtime folder's bus and
    // systemd entries, but only when XDG_RUNTIME_DIR is absolute.
    std::vector<std::string> paths = evaluator.deniedSocketPaths();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        paths.push_back(std::string(runtime) + "/bus");
        paths.push_back(std::string(runtime) + "/systemd");
    }
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::string address = bus;
        std::size_t start = 0;
        // Takes every unix:path= value in the bus address, up to the next ',' or ';' or the end:
        // "unix:path=/tmp/b,guid=x" yields "/tmp/b". Other transports in the address are ignored.
        while ((start = address.find("unix:path=", start)) != std::string::npos) {
            start += std::strlen("unix:path=");
            std::size_t end = address.find_first_of(",;", start);
            paths.push_back(address.substr(start, end == std::string::npos ? std::string::npos : end - start));
        }
    }
    std::vector<FilePlan::Mount> mounts;
    for (const std::string& path : paths) {
        // Paths that are absent are skipped; folders get hideFolder and any other entry gets
        // hideFile.
        if (!exists(path)) continue;
        mounts.push_back({isFolder(path) ? FilePlan::Mount::Kind::hideFolder : FilePlan::Mount::Kind::hideFile, path});
    }
    return mounts;
}

// Paths the process holds on to (its working folder) still point at what lay there before the mounts;
// going there again looks through them.
void reenterWorkingFolder() {
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles until the path
    // fits. Any other failure leaves the working folder as it is.
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return;
        buffer.resize(buffer.size() * 2);
    }
    if (chdir(buffer.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot re-enter the working folder");
}

}  // namespace

int sandboxExec(int argc, char** argv) {
    std::string error;
    auto args = parseArguments(argc, argv, error);
    if (!args)
        return complain(kUsage,
                        error + "\nusage: qv-sandbox-exec -f <profile> [-D KEY=VALUE]... <command> [argument...]");

    auto text = readWhole(args->profilePath);
    if (!text)
        return complain(kBadProfile, "cannot read the profile " + args->profilePath + ": " + std::strerror(errno));
    std::optional<Profile> profile;
    std::optional<ProfileEvaluator> evaluator;
    try {
        profile = Profile::parse(*text);
        // Built in place because the constructor throws ProfileError for a regex that does not
        // compile, which is reported like a parse fault.
        evaluator.emplace(*profile);
    } catch (const ProfileError& e) {
        return complain(kBadProfile, "the profile " + args->profilePath + " cannot be used: " + e.what());
    }

    try {
        // Without Landlock the file rules cannot be enforced, so the command is refused.
        if (landlock::abiVersion() < 1)
            return complain(kCannotConfine, "this kernel offers no Landlock; nothing was run");
        FilePlan plan = FilePlan::build(*evaluator);
        // closedSockets checks paths with lstat, so it must run before the mounts change what
        // those paths show.
        std::vector<FilePlan::Mount> sockets = closedSockets(*evaluator);
        plan.mounts.insert(plan.mounts.end(), sockets.begin(), sockets.end());
        NetworkMode network = evaluator->networkMode();
        // Command line sessions own a terminal; they also get no abstract sockets or signals outside.
        // Apps started in place keep what their display needs.
        bool scoped = isatty(STDIN_FILENO);

        mount_view::enter();
        mount_view::apply(plan.mounts);
        reenterWorkingFolder();
        // The ruleset is built after the mounts and the re-entered working folder, and it is
        // enforced only at restrictSelf, after capabilities are dropped and no-new-privileges is
        // set.
        landlock::Ruleset ruleset(plan, scoped);
        if (scoped && !ruleset.scopesApplied())
            complain(0, "warning: this kernel cannot keep the session from abstract sockets and signals outside it");
        mount_view::dropCapabilities();
        // No-new-privileges must be set before restrictSelf and before syscall_filter::install.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot set no-new-privileges");
        ruleset.restrictSelf();
        std::optional<LoopbackSupervisor> supervisor;
        // In local mode the supervisor starts before the filter is installed and then takes the
        // notify descriptor that install returns.
        if (network == NetworkMode::local) supervisor = LoopbackSupervisor::start();
        int listener = syscall_filter::install(network);
        if (supervisor) supervisor->handOver(listener);
    } catch (const std::exception& e) {
        return complain(kCannotConfine, std::string(e.what()) + "; nothing was run");
    }

    // On success execvp does not return, and the command runs in this process under the
    // confinement set above.
    execvp(args->command[0], args->command);
    // errno is saved before any call that builds the message can change it.
    int saved = errno;
    return complain(saved == ENOENT ? kNotFound : kNotExecutable,
                    std::string(args->command[0]) + ": " + std::strerror(saved));
}

}  // namespace qv::sandbox
