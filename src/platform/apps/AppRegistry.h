#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// An installed app found for a bundle identifier.
struct InstalledApp {
    enum class Kind { bundle, desktopEntry };
    Kind kind = Kind::bundle;
    // The ".app" folder, or the ".desktop" file of a desktop entry.
    std::string path;
    // Desktop entries only: the program of their Exec line and their Name.
    std::optional<std::string> executable;
    std::optional<std::string> name;

    bool operator==(const InstalledApp&) const = default;
};

// Where the installed apps are: the quick lookup by bundle identifier that the workspace answers, and a
// slower, wider search of the same places that may find what the quick one misses.
class AppRegistry {
public:
    virtual ~AppRegistry() = default;
    // The app with this bundle identifier (ignoring case): a bundle folder directly inside one of the
    // application folders, else a desktop entry with that id.
    virtual std::optional<InstalledApp> lookup(const std::string& bundleID) const = 0;
    // The path of a bundle folder with this identifier (ignoring case), searched one level deeper too.
    virtual std::optional<std::string> search(const std::string& bundleID) const = 0;

    // The registry every lookup of the process uses: the one installed, else the standard one for `home`
    // (made on first use).
    static std::shared_ptr<const AppRegistry> shared(const std::string& home);
    // Replaces the shared registry (tests install fixtures); null goes back to the standard one.
    static void install(std::shared_ptr<const AppRegistry> registry);
};

// The registry of this machine: bundle folders in application folders and freedesktop desktop entries.
class LocalAppRegistry : public AppRegistry {
public:
    struct Roots {
        // Folders holding "X.app" bundle folders, in lookup order.
        std::vector<std::string> bundleFolders;
        // "applications" folders holding desktop entries, in lookup order.
        std::vector<std::string> desktopFolders;

        // /Applications and ~/Applications; $XDG_DATA_HOME (or ~/.local/share) and $XDG_DATA_DIRS (or
        // /usr/local/share:/usr/share), each with "applications".
        static Roots standard(const std::string& home);
    };

    explicit LocalAppRegistry(Roots roots) : roots_(std::move(roots)) {}

    std::optional<InstalledApp> lookup(const std::string& bundleID) const override;
    std::optional<std::string> search(const std::string& bundleID) const override;

private:
    Roots roots_;
};

}  // namespace qv
