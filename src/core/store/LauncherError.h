#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// The launcher store's errors; what() is the user text.
class LauncherError : public std::runtime_error {
public:
    enum class Case { occupiedByForeignBundle, unknownLauncher, nameEmpty, nameInvalid };

    // The bundle's file name.
    static LauncherError occupiedByForeignBundle(const std::string& bundle);
    // The launcher id.
    static LauncherError unknownLauncher(const std::string& id);
    static LauncherError nameEmpty();
    static LauncherError nameInvalid();

    Case errorCase() const { return case_; }
    // The bundle name or launcher id the error carries; empty for the cases without one.
    const std::string& payload() const { return payload_; }

private:
    LauncherError(Case errorCase, std::string payload, const std::string& text)
        : std::runtime_error(text), case_(errorCase), payload_(std::move(payload)) {}

    Case case_;
    std::string payload_;
};

}  // namespace qv
