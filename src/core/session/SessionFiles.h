#pragma once

#include "core/runner/PreparedLaunch.h"
#include "core/runner/SessionMarkers.h"

#include <optional>
#include <string>

// The files a session hands to its processes besides its profile: the rules snapshot behind KESTREL_RULES and
// the private zsh folder. Both stay after the session and are rewritten by the next one of the same name.
namespace qv::SessionFiles {

// The effective-rules text of a prepared launch, as the snapshot and "qv dry --rules" show it.
std::string rulesText(const PreparedLaunch& prepared, const std::string& home);

// Writes the rules text to `path` (0600, atomically, its folder created); the path when written, none when
// writing failed.
std::optional<std::string> writeRulesSnapshot(const PreparedLaunch& prepared, const std::string& path,
                                              const std::string& home);

// Unless this process already has ZDOTDIR, writes the zsh folder and sets the markers' `zdotdir` and
// `historyPath`; leaves both absent when ZDOTDIR is set or the folder cannot be written.
void addZshFolder(SessionMarkers& markers, const std::string& folder, const std::string& home);

}  // namespace qv::SessionFiles
