/*
 * Runs a program, normally the built qv binary, as a child process with a fixed environment and
 * collects its output. spawn forks and execs with given descriptors on 0, 1 and 2. runProgram
 * connects three pipes: a thread feeds stdin, another drains stderr, and the calling thread drains
 * stdout, then it reaps the child and turns the wait status into one number. QvConversation keeps
 * stdin and stdout open for a line-by-line exchange, with stderr on the null device. Its finish
 * closes input, reaps and returns the status, and the destructor kills a child that has not been
 * finished.
 */
#include "QvProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qv::test {

namespace {

// The pointers refer to the strings' own buffers, so `texts` must stay alive and unchanged while
// they are used; the trailing null ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A child killed by signal 9 gives 137; a wait status that is neither an exit nor a signal gives
// -1.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Reads until end of file or an error, retrying reads interrupted by a signal; an error ends the
// text early without being reported.
std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, int in, int out, int err,
            const std::optional<std::string>& workingDirectory) {
    // argv[0] is the program's path itself.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
    // The argument and environment arrays are built before fork, so the child only calls dup2,
    // chdir, execve and _exit.
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The pipe ends were opened with O_CLOEXEC, so after execve the child keeps only the copies on
    // 0, 1 and 2. A failed chdir or execve shows up as status 127.
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (workingDirectory && ::chdir(workingDirectory->c_str()) != 0) ::_exit(127);
        ::execve(program.c_str(), argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

std::string qvBinary() { return std::string(QV_BUILD_DIR) + "/qv"; }

// The child gets only these variables (plus any extras from runQv) and inherits nothing from the
// test runner's environment.
std::map<std::string, std::string> baseEnvironment(const std::string& home) {
    return {{"HOME", home},
            {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
            {"SHELL", "/bin/sh"},
            {"LANG", "C.UTF-8"}};
}

QvResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::string& input,
                    const std::optional<std::string>& workingDirectory) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The parent closes its copies of the child's ends right after the spawn, so reading stdout
    // and stderr reaches end of file once the child exits.
    const pid_t pid = spawn(program, arguments, environment, in[0], out[1], err[1], workingDirectory);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Input is written on its own thread so that a child filling its stdout before reading all its
    // input cannot deadlock the test. SIGPIPE is ignored process-wide, so a child that exits early
    // makes the write fail instead of killing the test.
    std::thread writer([fd = in[1], input] {
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t count = ::write(fd, input.data() + done, input.size() - done);
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        ::close(fd);
    });
    std::string errText;
    // stderr is drained concurrently with stdout, so neither pipe can fill and block the child.
    std::thread errReader([&errText, fd = err[0]] { errText = readAll(fd); });
    QvResult result;
    result.out = readAll(out[0]);
    errReader.join();
    writer.join();
    ::close(out[0]);
    ::close(err[0]);
    // The child is reaped only after both pipes reach end of file.
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    result.status = statusOf(raw);
    result.err = errText;
    return result;
}

QvResult runQv(const std::vector<std::string>& arguments, const std::string& home, const std::string& input,
               const std::map<std::string, std::string>& extra) {
    auto environment = baseEnvironment(home);
    for (const auto& [name, value] : extra) environment[name] = value;
    // The working directory is the home, so relative paths in arguments resolve against it.
    return runProgram(qvBinary(), arguments, environment, input, home);
}

QvConversation::QvConversation(const std::vector<std::string>& arguments, const std::string& home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // stderr goes to the null device, so a conversation reads only stdout.
    pid_ = spawn(qvBinary(), arguments, baseEnvironment(home), in[0], out[1], devNull, home);
    ::close(in[0]);
    ::close(out[1]);
    ::close(devNull);
    in_ = in[1];
    out_ = out[0];
}

// SIGKILL first, so finish cannot wait forever on a child that is still running.
QvConversation::~QvConversation() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

void QvConversation::write(const std::string& text) {
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write failed");
}

// Complete lines already buffered are returned first. Otherwise it polls with the time still left
// and appends what it reads. It returns none on timeout, end of file or a read error; a partial
// line stays in buffer_ for the next call.
std::optional<std::string> QvConversation::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{out_, POLLIN, 0};
        // A timed-out or interrupted poll loops back, where the recomputed time left ends the
        // wait.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t count = ::read(out_, chunk, sizeof chunk);
        if (count <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

// Closing the input first lets a child that waits for more stdin end. The fields are reset to -1,
// so a second call, or the destructor after finish, does nothing and returns 0.
int QvConversation::finish() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int raw = 0;
    if (pid_ > 0) ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return statusOf(raw);
}

}  // namespace qv::test
