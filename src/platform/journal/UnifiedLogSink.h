#pragma once

#include <string_view>

namespace qv {

// The kinds of entry in the system log.
enum class UnifiedLogType { error, info, debug };

// Where the app's records go in the system log: one subsystem and category per sink.
class UnifiedLogSink {
public:
    virtual ~UnifiedLogSink() = default;
    // Whether entries of this type are kept at all; writing a disabled type costs nothing.
    virtual bool isEnabled(UnifiedLogType type) const = 0;
    virtual void write(UnifiedLogType type, std::string_view message) = 0;
};

}  // namespace qv
