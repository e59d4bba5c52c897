#pragma once

#include "platform/bundle/PlistValue.h"
#include "platform/defaults/Defaults.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The Dock's tile lists, kept in the "com.apple.dock" settings domain: "persistent-apps" holds the application
// tiles, "persistent-others" the folder and document tiles. A tile points to its file through the file URL under
// "tile-data" / "file-data" / "_CFURLString"; keys a tile carries beyond those written here are kept untouched.
namespace qv::DockItems {

using Tile = PlistValue::Dictionary;
using Tiles = std::vector<Tile>;

// The settings domain of the Dock.
inline constexpr const char* domain = "com.apple.dock";

// A tile list could not be stored.
class DockError : public std::runtime_error {
public:
    enum class Case { writeFailed };
    static DockError writeFailed() { return DockError(Case::writeFailed, "The Dock settings could not be written."); }
    Case errorCase() const { return case_; }

private:
    DockError(Case errorCase, const std::string& text) : std::runtime_error(text), case_(errorCase) {}
    Case case_;
};

// The tiles of one list (`others` selects "persistent-others"); a missing or malformed list reads as empty and
// entries that are no dictionaries are left out.
Tiles tiles(Defaults& defaults, bool others);

// The file path a tile points to, without a trailing "/"; nothing when the tile holds no file URL.
std::optional<std::string> path(const Tile& ofTile);

// A new tile for a path: "directory-tile" or "file-tile", labelled with the path's last component less a final
// ".app", pointing to the path's file URL in folder form (ending in "/").
Tile tile(const std::string& forPath, bool isDirectory);

// The list with every tile of `oldPath` (one trailing "/" ignored) replaced by a new tile of `newPath`; nothing
// when no tile points to `oldPath`.
std::optional<Tiles> replacingPath(const std::string& oldPath, const std::string& newPath, const Tiles& in,
                                   bool isDirectory);

// Stores a list. Throws DockError::writeFailed when it cannot be stored.
void write(Defaults& defaults, const Tiles& list, bool others);

// Appends a tile for the path unless the list already has one (one trailing "/" ignored), then restarts the
// Dock; returns whether a tile was added. Throws DockError::writeFailed.
bool add(Defaults& defaults, const std::string& path, bool isDirectory);

// Drops every tile of the path (one trailing "/" ignored) and restarts the Dock; false when none matched or
// the list could not be stored.
bool remove(Defaults& defaults, const std::string& path, bool others);

// Makes the Dock read its lists again. The desktops this runs on read their panels' settings themselves, so
// there is nothing to restart.
inline void restartDock() {}

// The file URL of an absolute path in folder form, percent-encoded as file URLs are ("file:///a%20b/").
std::string directoryURL(const std::string& path);
// The path of a "file://" URL (percent escapes decoded); nothing when the text is no such URL.
std::optional<std::string> filePath(const std::string& ofURL);

}  // namespace qv::DockItems
