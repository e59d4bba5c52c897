#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

// Which of a launch's project folders are appended to the app's command line.
struct PassPaths {
    struct All {
        bool operator==(const All&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    // The first `count` project folders.
    struct First {
        std::int64_t count = 0;
        bool operator==(const First&) const = default;
    };
    // These paths ("~" allowed) instead of the project folders.
    struct Explicit {
        std::vector<std::string> paths;
        bool operator==(const Explicit&) const = default;
    };

    std::variant<All, None, First, Explicit> value;

    static PassPaths all() { return {All{}}; }
    static PassPaths none() { return {None{}}; }
    static PassPaths first(std::int64_t count) { return {First{count}}; }
    static PassPaths explicitPaths(std::vector<std::string> paths) { return {Explicit{std::move(paths)}}; }

    // The paths handed to the app for these project folders. A negative count hands over nothing.
    std::vector<std::string> paths(const std::vector<std::string>& in, const std::string& home) const;

    bool operator==(const PassPaths&) const = default;
};

// How to find and start one app or command line tool, and what it needs inside the sandbox. Every field is
// optional: absent means not given, never empty.
struct AppDefinition {
    std::optional<std::string> displayName;
    // Bundle identifier: finds the app and names its places under ~/Library.
    std::optional<std::string> bundle;
    // Executable relative to the ".app" folder found through `bundle`; absent means the bundle's own.
    std::optional<std::string> binary;
    // An executable, an ".app" folder, or a path inside one.
    std::optional<std::string> path;
    // A location tried last, read like `path`.
    std::optional<std::string> fallback;
    // A command resolved through the login PATH; a definition with one is a command line tool.
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<PassPaths> passPaths;
    std::optional<std::vector<std::string>> paths;
    // The app's own data folders and files, "~" allowed.
    std::optional<std::vector<std::string>> dataPaths;
    std::optional<bool> toolchain;
    std::optional<bool> keychain;
    std::optional<std::map<std::string, std::string>> env;

    bool operator==(const AppDefinition&) const = default;
};

// App definitions keyed by mode, as the catalogue, the runner and the GUI hand them around.
using AppTable = std::map<std::string, AppDefinition>;

}  // namespace qv
