/*
 * Starts a prepared launch as a child process under the sandbox helper and follows it until it
 * ends. `launch` creates the session folder, writes the compiled profile into it, builds the
 * helper's arguments and environment, and sets up posix_spawn with the start folder, output
 * redirection and signal state. After the spawn it records the pid and launcher markers in the
 * folder. The returned RunningSandbox covers the rest: callers call `waitForExit`, then `finish`,
 * which takes the terminal back, keeps the monitor's records and deletes the folder.
 */
#include "core/files/FileKit.h"
#include "core/policy/PolicyProfile.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionRegistry.h"
#include "platform/files/FileIO.h"
#include "platform/process/ToolPaths.h"
#include "platform/terminal/TerminalControl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qv::SandboxRunner {
namespace {

// Owns the file actions and attributes of one posix_spawn call; both are initialised here and
// destroyed on scope exit, also when `launch` throws, and copying is deleted so each is destroyed
// once.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Builds the null-terminated array posix_spawn expects; the pointers point into `texts`, which
// must stay alive and unchanged while the result is used. For example {"a", "b"} gives {a, b,
// nullptr}.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

bool insideSession() {
    const char* marker = std::getenv("KESTREL_SANDBOX");
    // Only the exact value "1" counts; an unset, empty or "true" variable gives false.
    return marker && std::string(marker) == "1";
}

std::vector<std::string> sandboxArguments(const PreparedLaunch& prepared, const std::string& home,
                                          const std::string& profilePath) {
    // For example home /Users/u, workDir /w and command "ls -l" give "-f <profile> -D
    // HOME=/Users/u -D WORK=/w ls -l"; the helper's own path is not included, `launch` puts it
    // first.
    std::vector<std::string> arguments{
        "-f", profilePath, "-D", "HOME=" + home, "-D", "WORK=" + prepared.workDir, prepared.command.bin};
    arguments.insert(arguments.end(), prepared.command.args.begin(), prepared.command.args.end());
    return arguments;
}

std::unique_ptr<RunningSandbox> launch(const PreparedLaunch& prepared, const std::string& home,
                                       const std::optional<std::string>& logURL, bool ownsTerminal,
                                       const SessionMarkers& markers,
                                       const std::shared_ptr<ViolationMonitor>& observation) {
    // Refused before anything is created, so a nested launch leaves no session folder behind.
    if (insideSession()) throw LaunchError(LaunchError::Kind::nestedSandbox);
    const std::string folder = createSessionFolder(home);
    const std::string profilePath = folder + "/profile.sb";
    FileIO::writeAtomically(profilePath, sbpl(prepared.policy), FileIO::Access::ownerOnly);

    const std::string helper = ToolPaths::path(ToolPaths::Tool::sandboxExec);
    std::vector<std::string> argv{helper};
    for (auto& argument : sandboxArguments(prepared, home, profilePath)) argv.push_back(std::move(argument));

    auto environment = sandboxEnvironment(home, prepared.workDir, markers);
    // The command's own variables are applied last, so they replace any variable of the same name
    // from the sandbox environment.
    for (const auto& [name, value] : prepared.command.env) environment[name] = value;
    std::vector<std::string> envp;
    // The environment is a std::map, so envp comes out sorted by name.
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);

    SpawnSetup setup;
    posix_spawn_file_actions_addchdir_np(&setup.actions, prepared.workDir.c_str());
    std::optional<std::string> outputFile;
    int logFd = -1;
    if (!ownsTerminal) {
        // Without the terminal, stdin is /dev/null and output goes to the given log or to "qv.log"
        // in the session folder, which `finish` deletes. When the log cannot be opened, stdout and
        // stderr stay those of this process, but the path is still reported as the log.
        outputFile = logURL.value_or(folder + "/qv.log");
        logFd = FileKit::openForAppend(*outputFile, O_WRONLY);
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (logFd >= 0) {
            posix_spawn_file_actions_adddup2(&setup.actions, logFd, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&setup.actions, logFd, STDERR_FILENO);
        }
    }
    // The child starts with the default dispositions, whatever this process ignores, and with no signal
    // blocked; one that gets the terminal leads a process group of its own.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP}) sigaddset(&defaults, signal);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownsTerminal) {
        // Group 0 makes the child's own pid its process group, which `handTerminal` can then make
        // the terminal's foreground group.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    // Started before the spawn so that denials from the child's first moments are recorded.
    if (observation) observation->start(3.0);

    pid_t pid = -1;
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);
    const int error =
        posix_spawn(&pid, helper.c_str(), &setup.actions, &setup.attributes, argvPointers.data(), envPointers.data());
    // This process's copy of the log descriptor is closed whether or not the spawn worked; the
    // child keeps its duplicated ones.
    if (logFd >= 0) close(logFd);
    // On failure the session folder and its profile stay in place. Having no pid file, the folder
    // is removed by a later sweep once it is older than 300 s.
    if (error != 0) throw LaunchError(LaunchError::Kind::execFailed, std::strerror(error));

    if (observation) observation->watch(pid);
    // The pid file is what lets the registry list this session as live and keeps the sweep from
    // removing its folder; write errors are ignored.
    SessionRegistry::write(std::to_string(pid), folder + "/pid");
    if (markers.launcher && !markers.launcher->empty()) SessionRegistry::write(*markers.launcher, folder + "/launcher");
    if (markers.launcherID && !markers.launcherID->empty()) {
        SessionRegistry::write(*markers.launcherID, folder + "/launcher-id");
    }
    if (ownsTerminal) {
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        handTerminal(pid);
    }
    return std::make_unique<RunningSandbox>(pid, profilePath, folder, ownsTerminal ? std::nullopt : outputFile,
                                            observation, ownsTerminal);
}

}  // namespace qv::SandboxRunner

namespace qv {

RunningSandbox::RunningSandbox(pid_t pid, std::string profileURL, std::string tempDirectory,
                               std::optional<std::string> logURL, std::shared_ptr<ViolationMonitor> observation,
                               bool ownsTerminal)
    : pid_(pid),
      profileURL_(std::move(profileURL)),
      tempDirectory_(std::move(tempDirectory)),
      logURL_(std::move(logURL)),
      observation_(std::move(observation)),
      ownsTerminal_(ownsTerminal) {}

int RunningSandbox::waitForExit() {
    // The status is cached, so a second call never waits again.
    if (exitStatus_) return *exitStatus_;
    int status = 0;
    pid_t ended;
    // Waiting resumes after a signal interrupts it; any other failure of waitpid ends the loop
    // with `ended` below zero.
    while ((ended = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // When waitpid fails, for example because the child was already reaped, the status becomes 1
    // and is cached.
    if (ended != pid_) return *(exitStatus_ = 1);
    // For example exit(3) gives 3, and a child killed by SIGKILL (9) gives 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *exitStatus_;
}

void RunningSandbox::finish() {
    // The terminal is taken back first, then the records are kept, and removal errors of the
    // folder are ignored.
    if (ownsTerminal_) takeTerminalBack();
    if (observation_) observed_ = observation_->stop();
    std::error_code ignored;
    std::filesystem::remove_all(tempDirectory_, ignored);
}

}  // namespace qv
