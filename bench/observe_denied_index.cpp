// Reading a long denied log back and indexing it, as the protection views do when they open a launcher.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/observe/DeniedIndex.h"
#include "core/observe/ObservationLog.h"

namespace {

// 100,000 entry lines in sessions of 500 lines give 200 sessions.
constexpr int entryLines = 100'000;
constexpr int linesPerSession = 500;
// The home folder handed to the parser, next to targets written with a leading "~".
const std::string home = "/home/ann";

// Sessions of a launcher that kept reading credentials, writing caches with volatile names and asking for
// services, spread over a wide project tree.
std::string generatedLog() {
    std::string text;
    const char* operations[] = {"file-read-data", "file-write-data", "file-write-create", "file-write-unlink"};
    for (int line = 0; line < entryLines; ++line) {
        // A header opens every 500th line. From the second session on, the header is preceded by
        // the footer that closes the previous session; the last footer is added after the loop.
        if (line % linesPerSession == 0) {
            int session = line / linesPerSession;
            if (session > 0) text += "--- 812 denied accesses, 500 distinct targets\n\n";
            // The header fields are taken from the session number. Session 13 gives month 1 + 13 %
            // 12 = 2, day 1 + 13 % 28 = 14 and minute 13.
            text += fmt::format("=== 2025-{:02}-{:02} 09:{:02}:00 Editor (code)\n", 1 + session % 12, 1 + session % 28,
                                session % 60);
        }
        int second = line % 3600;
        std::string target;
        switch (line % 5) {
            case 0:
                // line is converted to unsigned and the product wraps, so the hex cache name
                // changes from line to line.
                target = fmt::format("~/.cache/editor/cache-{:08x}.tmp", line * 2654435761u);
                break;
            case 1:
                target = fmt::format("~/projects/p{}/src/module{}/file{}.ts", line % 97, line % 13, line % 211);
                break;
            case 2:
                target = fmt::format("/etc/config{}/entry{}", line % 7, line % 50);
                break;
            case 3:
                target = fmt::format("~/.aws/profile{}/credentials", line % 20);
                break;
            default:
                target = fmt::format("com.example.service{}", line % 30);
                break;
        }
        const char* operation = line % 5 == 4 ? "mach-lookup" : operations[line % 4];
        text += fmt::format("10:{:02}:{:02}  {}  {}  [Editor Helper]\n", second / 60, second % 60, operation, target);
    }
    text += "--- 812 denied accesses, 500 distinct targets\n\n";
    return text;
}

// The generated log, written once to a temporary file for all benchmarks of this run.
class LogFile {
public:
    // The process id in the name keeps separate benchmark processes from writing the same file.
    LogFile() : path_(std::filesystem::temp_directory_path() / fmt::format("qv-bench-{}.denied.log", ::getpid())) {
        std::ofstream out(path_, std::ios::binary);
        out << generatedLog();
    }
    ~LogFile() { std::filesystem::remove(path_); }

    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        // The buffer is sized to the file on disk, then filled by a single read.
        std::string text(std::filesystem::file_size(path_), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        return text;
    }

private:
    std::filesystem::path path_;
};

// The file is written on first use and removed by its destructor when the process exits.
const LogFile& logFile() {
    static const LogFile file;
    return file;
}

// The whole way: read the file, parse it, fold the entries and build the index.
void BM_ReadAndIndexDeniedLog(benchmark::State& state) {
    size_t records = 0;
    for (auto _ : state) {
        // The file read sits inside the timed loop, so this case measures the full path a view
        // takes, from disk to index.
        auto sessions = qv::ObservationLog::parse(logFile().read(), home);
        auto accesses = qv::ObservationLog::accesses(sessions);
        // The index is built from the folded accesses together with the number of parsed sessions.
        qv::DeniedIndex index(accesses, static_cast<int64_t>(sessions.size()));
        records = accesses.size();
        benchmark::DoNotOptimize(index);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadAndIndexDeniedLog)->Unit(benchmark::kMillisecond);

void BM_ParseDeniedLog(benchmark::State& state) {
    // The text is read once before the loop, so only parsing is timed.
    std::string text = logFile().read();
    for (auto _ : state) benchmark::DoNotOptimize(qv::ObservationLog::parse(text, home));
}
BENCHMARK(BM_ParseDeniedLog)->Unit(benchmark::kMillisecond);

void BM_FoldAndIndex(benchmark::State& state) {
    // The log is parsed once before the loop, so only folding and indexing are timed.
    auto sessions = qv::ObservationLog::parse(logFile().read(), home);
    for (auto _ : state) {
        auto accesses = qv::ObservationLog::accesses(sessions);
        qv::DeniedIndex index(accesses, static_cast<int64_t>(sessions.size()));
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_FoldAndIndex)->Unit(benchmark::kMillisecond);

}  // namespace
