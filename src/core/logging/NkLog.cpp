/*
 * Turns log records into text lines. `write` drops records above the threshold, in debug mode
 * writes a decorated line to the screen descriptor, and then writes a plain line with the home
 * folder redacted to the app log file. The file handle is a shared `OpenFile` swapped under
 * `fileMutex_`; writers take a snapshot of it, so `close` and `openLogFile` can replace it while
 * writes are in flight. `setup` reads the settings and then calls `openLogFile`. That call
 * resolves the process-wide folder, rotates the file once per process and opens it for appending,
 * so a folder set later does not move a file that is already open.
 */
#include "core/logging/NkLog.h"

#include "core/files/FileKit.h"
#include "core/logging/CallStack.h"
#include "core/logging/LogLineFormat.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/defaults/PlistDefaults.h"
#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace qv {

// Only `openLogFile` reads this, so turning it off does not stop lines to a file that is already
// open.
std::atomic<bool> fileLoggingEnabled = true;

namespace {

namespace fs = std::filesystem;

// Holds the id of the process that has rotated already. A process that keeps its id and
// environment across exec does not rotate again; a child with a new id does.
constexpr const char* rotatedPidVariable = "NK_LOG_ROTATED_PID";

// These are namespace-level rather than per instance, so every `NkLog` in the process shares one
// folder, and the first resolution (with that instance's home) wins.
std::mutex folderMutex;
std::optional<std::string> folderURL;

// Wall-clock seconds since the epoch, with fractions, used for the elapsed column.
double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

}  // namespace

// The open app log file; the descriptor is closed when the last user lets go of it.
struct NkLog::OpenFile {
    int descriptor;
    explicit OpenFile(int fd) : descriptor(fd) {}
    ~OpenFile() { ::close(descriptor); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// The static is initialised once even with concurrent first callers, and `setup` runs inside the
// initialiser, so every caller gets a logger with its settings read and its file opened.
const std::shared_ptr<NkLog>& NkLog::shared() {
    static const std::shared_ptr<NkLog> instance = [] {
        auto logger = std::make_shared<NkLog>(FileKit::home());
        logger->setup();
        return logger;
    }();
    return instance;
}

NkLog::NkLog(std::string home, int screen) : home_(std::move(home)), screen_(screen) {}

NkLog::~NkLog() { close(); }

// The threshold is reset to info before the settings are read, so calling `setup` again undoes an
// earlier `setLevel`. "Debug" implies everything "LogVerbose" does.
void NkLog::setup() {
    startTime_ = now();
    level_ = LogLevels::info;
    PlistDefaults defaults(home_);
    const DefaultsDomain settings = DefaultsDomain::standard(defaults);
    if (settings.boolFor("LogVerbose")) level_ = LogLevels::all;
    if (settings.boolFor("Debug")) {
        debug_ = true;
        level_ = LogLevels::all;
    }
    openLogFile();
}

void NkLog::resetStartTime() { startTime_ = now(); }

void NkLog::log(const LogRecord& record) { write(record); }

// Formats in two passes. The first `vsnprintf` measures the text on a copy of the argument list,
// because a pass consumes the list. The second writes into a string of that size, with `size() +
// 1` leaving room for the terminating NUL. For example, "%d items" with 12 measures 8 and fills 8
// characters. A negative length from a formatting error gives an empty message.
void NkLog::logFormat(LogLevel level, std::string_view file, std::string_view function, std::int64_t line,
                      std::optional<std::string_view> context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list sizing;
    va_copy(sizing, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);
    write(LogRecord{level, file, function, line, context, message, nullptr});
}

void NkLog::write(const LogRecord& record) {
    // The comparison is numeric, so a record is kept only when its level number is at or below the
    // threshold.
    if (record.level > level_) return;

    const std::string tag = LogLineFormat::tag(record.context, record.file);
    const double start = startTime_;
    // The elapsed column stays empty while the start time is 0, that is, on an instance that was
    // never set up.
    const std::string elapsed = start > 0 ? fmt::format("{:.3f}", now() - start) : std::string();
    const bool errorOrWarning = record.level == LogLevels::error || record.level == LogLevels::warning;

    if (debug_) {
        // The stack is captured once and feeds both the module mark and, for errors and warnings,
        // the appended stack text.
        const std::vector<std::string> frames = CallStack::current();
        const std::string location = CallStack::moduleMark(frames, BundleInfo::main().executableName) + "<" +
                                     std::string(LogLineFormat::fileName(record.file)) + ":" +
                                     std::to_string(record.line) + ">";
        std::string message(record.message);
        if (errorOrWarning) {
            const std::string stack = CallStack::logText(frames);
            if (!stack.empty()) message += "\n" + stack + "\n";
        }
        // One complete line in one call, so that lines of several threads never interleave.
        FileIO::writeAll(screen_,
                         fmt::format("{} {} {} {} {} {}\n", LogLineFormat::threadMark(CallStack::isMainThread()),
                                     LogLineFormat::debugMark(record.level), elapsed, tag, location, message));
    }

    // The snapshot keeps the `OpenFile` alive for this write, so a concurrent `close` cannot close
    // the descriptor under it. The write itself happens outside the lock.
    const std::shared_ptr<OpenFile> file = openFile();
    if (!file) return;
    FileIO::writeAll(file->descriptor, fmt::format("{} {} {} {}\n", LogLineFormat::plainCode(record.level),
                                                   LogLineFormat::isoDate(std::chrono::system_clock::now()), tag,
                                                   LogLineFormat::redactLine(record.message, home_)));
    // Errors and warnings are forced to disk at once; other lines are left to the system's own
    // timing.
    if (errorOrWarning) ::fsync(file->descriptor);
}

std::shared_ptr<NkLog::OpenFile> NkLog::openFile() const {
    std::lock_guard guard(fileMutex_);
    return currentLogFileHandle_;
}

void NkLog::flush() {
    if (const auto file = openFile()) ::fsync(file->descriptor);
}

void NkLog::applicationWillTerminate() { flush(); }

// With an empty home and no folder set, there is no folder, and `openLogFile` then opens nothing.
std::optional<std::string> NkLog::logFolder() const {
    std::lock_guard guard(folderMutex);
    if (!folderURL && !home_.empty()) folderURL = defaultLogFolder(home_, program_invocation_short_name);
    return folderURL;
}

// A folder set earlier is replaced anyway, after the notice. A failure to create the directory is
// ignored.
void NkLog::setLogFolder(const std::string& folder) {
    std::lock_guard guard(folderMutex);
    if (folderURL) std::printf("!!! Log folder path already set to %s !!!\n", folderURL->c_str());
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    folderURL = folder;
}

// For example, "  qv helper" loses its leading blanks, is cut at the next blank and gives
// <home>/Library/Logs/qv. An empty or all-blank name gives "App".
std::string NkLog::defaultLogFolder(const std::string& home, std::string_view processName) {
    // The first non-empty piece of the name split at blanks.
    std::string_view word = processName;
    while (word.starts_with(' ')) word.remove_prefix(1);
    word = word.substr(0, word.find(' '));
    return FileKit::join({home, "Library", "Logs", word.empty() ? std::string("App") : std::string(word)});
}

// For example, "org.sample.qv" with ".log" gives "org_sample_qv.log".
std::string NkLog::logFileName(std::string_view bundleIdentifier, std::string_view suffix) {
    std::string name = bundleIdentifier.empty() ? std::string("app") : std::string(bundleIdentifier);
    std::replace(name.begin(), name.end(), '.', '_');
    return name + std::string(suffix);
}

std::string NkLog::logFileURL(std::string_view suffix) const {
    const std::string name = logFileName(BundleInfo::main().identifier, suffix);
    const auto folder = logFolder();
    // Without a folder, the bare name is resolved against the working directory.
    return folder ? FileKit::join({*folder, name}) : name;
}

std::optional<std::string> NkLog::currentLogFilePath() const {
    std::lock_guard guard(fileMutex_);
    return currentLogFilePath_;
}

void NkLog::openLogFile() {
    if (!fileLoggingEnabled) return;
    const auto folder = logFolder();
    if (!folder) return;
    std::error_code ignored;
    fs::create_directories(*folder, ignored);
    const std::string current = currentLogURL();
    const std::string previous = previousLogURL();
    {
        std::lock_guard guard(fileMutex_);
        // The path is recorded before rotating and opening, so it is reported even when the open
        // below fails.
        currentLogFilePath_ = current;
    }
    if (shouldRotate()) {
        // Rotation: the old previous file is dropped, the current file becomes the previous one,
        // and an empty current file is created. All errors are ignored, so a missing current file
        // just means nothing is renamed.
        fs::remove(previous, ignored);
        fs::rename(current, previous, ignored);
        const int created = ::open(current.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (created >= 0) ::close(created);
    }
    // Close-on-exec: the app's log must not be handed to the programs it starts.
    const int descriptor = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A failed open leaves a null handle, and `write` then skips file lines silently.
    std::shared_ptr<OpenFile> opened = descriptor >= 0 ? std::make_shared<OpenFile>(descriptor) : nullptr;
    std::lock_guard guard(fileMutex_);
    // The handle it replaces is closed once the last in-flight write releases its snapshot.
    currentLogFileHandle_ = std::move(opened);
}

bool NkLog::shouldRotate() {
    const std::string pid = std::to_string(::getpid());
    const char* rotated = std::getenv(rotatedPidVariable);
    if (rotated != nullptr && pid == rotated) return false;
    ::setenv(rotatedPidVariable, pid.c_str(), 1);
    return true;
}

std::optional<std::string> NkLog::readCurrentLog() const {
    if (const auto file = openFile()) ::fsync(file->descriptor);
    // Reads by path, so it reads the file at the current name, not through the open descriptor.
    return FileIO::read(currentLogURL());
}

std::optional<std::string> NkLog::readPreviousLog() const { return FileIO::read(previousLogURL()); }

void NkLog::close() {
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard guard(fileMutex_);
        // The handle is moved out under the lock and synced outside it. The descriptor closes when
        // this local and any write snapshots let go, and a later `openLogFile` can open the file
        // again.
        file = std::move(currentLogFileHandle_);
        currentLogFileHandle_.reset();
    }
    if (file) ::fsync(file->descriptor);
}

}  // namespace qv
