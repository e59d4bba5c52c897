#pragma once

#include <exception>
#include <string>

namespace qv {

// Why a launch could not be prepared or started. The text is what the user is shown.
class LaunchError : public std::exception {
public:
    enum class Kind {
        unknownMode,           // payload: the mode
        appNotFound,           // payload: the mode
        workDirOutsideHome,    // payload: the folder
        workDirSelfProtected,  // payload: the folder
        workDirMissing,        // payload: the folder
        execFailed,            // payload: the reason
        terminalMissing,       // payload: the terminal's name
        nestedSandbox,
        workDirIsHome,
        missingCommand,
    };

    explicit LaunchError(Kind kind, std::string payload = {});

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const LaunchError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    Kind kind_;
    std::string payload_;
    std::string text_;
};

}  // namespace qv
