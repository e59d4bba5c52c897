#pragma once

#include <string>

// The user's Trash: the freedesktop home trash of the given home folder, <home>/.local/share/Trash, with
// the moved items in "files" and one "<name>.trashinfo" per item in "info" (original path, deletion date),
// so file managers can show and restore them.
namespace qv::Trash {

// <home>/.local/share/Trash
std::string folder(const std::string& home);

// Moves the file or folder at `path` (a symbolic link itself, not its target) into the Trash of `home`
// and returns its new path. An item whose name is already in the Trash gets a free name ("x.2", "x.3",
// before the extension: "Work.2.app"). Items on another file system are copied and then removed.
// Throws std::system_error when the item does not exist or cannot be moved; the item then stays where it
// was and the Trash holds nothing of it (only when a copied original cannot be fully removed does the
// complete copy stay in the Trash as well).
std::string moveToTrash(const std::string& path, const std::string& home);

}  // namespace qv::Trash
