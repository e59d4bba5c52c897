#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/policy/PolicyBuilder.h"

// Deny lines and "!" exceptions of rule files.
namespace qv::PolicyBuilder {

// A rule-file pattern made relative to the file's folder: a leading "/" anchors it at the folder (and is
// removed), a text with a "/" before its last character is anchored as it is, and a plain name (with or without
// one trailing "/") matches at any depth ("**/" in front). A trailing "/" stays.
std::string folderRelativePattern(const std::string& text);

// What the "!" lines of the launch's rule lines reopen: their matches at the home folder ("!foo", "!/foo" and
// "!~/foo" alike), then those of the plain texts inside each rule folder (outside dot folders and skipped
// names); resolved, each once, none reached through a link that leaves its base. Without rule folders given,
// they are computed from the rule lines.
std::vector<std::string> exposedPaths(const std::string& home, const std::vector<std::string>& workDirs,
                                      const std::vector<std::string>& rules,
                                      const std::optional<std::vector<std::string>>& ruleFolders = std::nullopt);

// Applies one rule file found inside or above a scanned folder: deny lines hide their matches (and are stored as
// patterns so later names are covered), "~/" deny lines hide below the home folder, "RO:" lines make matches
// read-only, "!" lines reopen matches; "RW:" lines and "RO: ~/..." are ignored, as are lines "/" and ".".
// With `within` (the scanned folder, for a file above it) every rule acts only at or below that folder.
void applyRuleFile(const std::string& file, const std::string& folder, const std::string& home,
                   const std::optional<std::string>& within, ScanResult& into);

// Expands folder-relative patterns at `base`; with `within`, "**/" patterns are expanded at that folder instead
// and other matches are kept only at or below it, both skipping `Glob::skippedFolderNames()`.
std::vector<std::string> expandWithin(const std::vector<std::string>& patterns, const std::string& base,
                                      const std::optional<std::string>& within);

// The ".qvignore" files in the folders between the home folder and `folder` (both excluded), outermost first.
std::vector<std::string> ancestorRuleFiles(const std::string& folder, const std::string& home);

}  // namespace qv::PolicyBuilder
