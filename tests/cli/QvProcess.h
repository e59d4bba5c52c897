#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

// The built command line program, run as a child with a chosen environment.
std::string qvBinary();

struct QvResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The environment every run gets: HOME, a PATH, no display, no session markers.
std::map<std::string, std::string> baseEnvironment(const std::string& home);

// Runs a program to its end with the given standard input; output is collected in full.
QvResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::string& input = {},
                    const std::optional<std::string>& workingDirectory = std::nullopt);

// Runs the qv binary with HOME set to `home`, plus extra variables.
QvResult runQv(const std::vector<std::string>& arguments, const std::string& home, const std::string& input = {},
               const std::map<std::string, std::string>& extra = {});

// A child whose standard input and output stay open while the test talks to it.
class QvConversation {
public:
    QvConversation(const std::vector<std::string>& arguments, const std::string& home);
    ~QvConversation();
    QvConversation(const QvConversation&) = delete;
    QvConversation& operator=(const QvConversation&) = delete;

    void write(const std::string& text);
    // The next line of standard output without its line break; none when nothing came within the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Closes standard input and waits for the end.
    int finish();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace qv::test
