/*
 * A log handler that records each delivered record and counts flushes, together with recordOf,
 * which builds the default record most logging tests send. All recorded data is guarded by one
 * mutex, and readers get copies.
 */
#pragma once

#include "core/logging/NkLogHandler.h"

#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

// A back-end that keeps what reaches it.
class RecordingHandler : public NkLogHandler {
public:
    struct Entry {
        LogLevel level;
        std::string file;
        std::string function;
        std::int64_t line;
        std::string message;
    };

    // Each text field is copied into the entry so it stays valid after the record is gone.
    void log(const LogRecord& record) override {
        std::lock_guard guard(mutex_);
        entries_.push_back({record.level, std::string(record.file), std::string(record.function), record.line,
                            std::string(record.message)});
    }
    void flush() override {
        std::lock_guard guard(mutex_);
        ++flushes_;
    }

    std::vector<Entry> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }
    // Built from a single locked copy of the entries, so all the returned messages come from the
    // same moment.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Entry& entry : entries()) texts.push_back(entry.message);
        return texts;
    }
    int flushes() const {
        std::lock_guard guard(mutex_);
        return flushes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    int flushes_ = 0;
};

// Other tests expect the [core] tag and the <Example.cpp:7> origin, which come from this file and
// line. The level defaults to info.
inline LogRecord recordOf(std::string_view message, LogLevel level = LogLevels::info) {
    LogRecord record;
    record.level = level;
    record.file = "/src/core/Example.cpp";
    record.function = "example()";
    record.line = 7;
    record.message = message;
    return record;
}

}  // namespace qv::test
