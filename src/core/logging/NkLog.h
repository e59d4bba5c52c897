#pragma once

#include "core/logging/NkLogHandler.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The process-wide switch of the app log file: while false, no log file is created, rotated or written.
// The command line turns it off before anything logs.
extern std::atomic<bool> fileLoggingEnabled;

// The back-end that writes records as text lines: every kept record to the app log file, and in debug mode
// also to standard error with the thread, seconds since start, source position and, for errors and
// warnings, the call stack.
class NkLog final : public NkLogHandler {
public:
    // The shared instance, created on first use for the home folder `FileKit::home()` and set up.
    static const std::shared_ptr<NkLog>& shared();

    // A logger with its fields at their defaults: threshold 31, no debug mode, start time 0, no file.
    // `home` is the home folder whose settings and user name apply; `screen` is the descriptor that stands
    // for standard error.
    explicit NkLog(std::string home, int screen = STDERR_FILENO);
    ~NkLog() override;
    NkLog(const NkLog&) = delete;
    NkLog& operator=(const NkLog&) = delete;

    // Takes the start time, reads the threshold and debug mode from the settings "LogVerbose" and "Debug"
    // (read only here) and opens the app log file.
    void setup();

    bool debug() const { return debug_; }
    void setDebug(bool on) { debug_ = on; }
    LogLevel level() const { return level_; }
    void setLevel(LogLevel threshold) { level_ = threshold; }
    void resetStartTime();

    void log(const LogRecord& record) override;
    // Writes a record whose message is built from a printf-style format and its arguments.
    void logFormat(LogLevel level, std::string_view file, std::string_view function, std::int64_t line,
                   std::optional<std::string_view> context, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    // Synchronises the app log file to disk.
    void flush() override;
    // Called when the application is about to quit: synchronises the app log file.
    void applicationWillTerminate();

    // The log folder: the one set with `setLogFolder`, else <home>/Library/Logs/<process name>, resolved
    // once for the process.
    std::optional<std::string> logFolder() const;
    // Sets the process's log folder and creates it. A folder set before is announced on standard output;
    // a file that is already open stays open where it is.
    static void setLogFolder(const std::string& folder);
    // The folder of a process without a set log folder: <home>/Library/Logs/ and the process name up to its
    // first blank ("App" when it has none).
    static std::string defaultLogFolder(const std::string& home, std::string_view processName);

    // The bundle identifier with "." replaced by "_" (or "app" without one), followed by the suffix.
    static std::string logFileName(std::string_view bundleIdentifier, std::string_view suffix);
    // A log file in the log folder, or the bare name when there is no folder.
    std::string logFileURL(std::string_view suffix) const;
    std::string currentLogURL() const { return logFileURL(".log"); }
    std::string previousLogURL() const { return logFileURL("-prev.log"); }
    // The path of the file last opened for writing.
    std::optional<std::string> currentLogFilePath() const;

    // Opens the current log file for appending, rotating first when this process has not rotated yet.
    // Does nothing while file logging is off or without a log folder.
    void openLogFile();
    // Whether this process must rotate now ("NK_LOG_ROTATED_PID" is not its process id); marks it as done.
    static bool shouldRotate();
    // The whole current (after a sync) or previous file, or nothing when it cannot be read.
    std::optional<std::string> readCurrentLog() const;
    std::optional<std::string> readPreviousLog() const;
    // Synchronises and closes the file; no file lines are written afterwards.
    void close();

private:
    struct OpenFile;

    void write(const LogRecord& record);
    std::shared_ptr<OpenFile> openFile() const;

    const std::string home_;
    const int screen_;
    std::atomic<bool> debug_ = false;
    std::atomic<LogLevel> level_ = LogLevels::info;
    std::atomic<double> startTime_ = 0;

    mutable std::mutex fileMutex_;  // guards the two fields below, not the writes
    std::shared_ptr<OpenFile> currentLogFileHandle_;
    std::optional<std::string> currentLogFilePath_;
};

}  // namespace qv
