#pragma once

#include "core/logging/NkLog.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace qv::test {

// A temporary home with the process's log folder at <home>/logs, file logging on, this process not yet
// rotated, and a file that stands in for standard error.
class LogFileFixture : public ::testing::Test {
protected:
    LogFileFixture() {
        ::unsetenv("NK_LOG_ROTATED_PID");
        ::testing::internal::CaptureStdout();  // the folder change announces itself on standard output
        NkLog::setLogFolder(folder);
        ::testing::internal::GetCapturedStdout();
        screen = ::open(screenPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~LogFileFixture() override {
        ::close(screen);
        fileLoggingEnabled = wasEnabled;
    }

    std::string current() const { return folder + "/app.log"; }
    std::string previous() const { return folder + "/app-prev.log"; }
    std::string screenText() const { return readFile(screenPath); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    TempHome home;
    const std::string folder = home / "logs";
    const std::string screenPath = home / "screen.txt";
    int screen = -1;

private:
    const bool wasEnabled = fileLoggingEnabled.exchange(true);
};

}  // namespace qv::test
