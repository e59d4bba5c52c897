#pragma once

#include <string>
#include <vector>

namespace qv::test {

// Folders and rules for a hand-made profile in the shape the profile writer produces: its blocks in
// their order, with their comments, quoting and regular-expression forms.
struct ProfileSpec {
    std::string home;
    std::string network = "off";  // full, local or off
    std::vector<std::string> systemRoots = {"/usr", "/bin", "/sbin", "/lib",  "/lib32", "/lib64", "/libx32",
                                            "/etc", "/opt", "/nix",  "/proc", "/sys",   "/snap"};
    std::vector<std::string> scratch = {"/dev"};
    std::vector<std::string> projects;            // RW folders
    std::vector<std::string> readOnly;            // RO folders
    std::vector<std::string> hiddenPaths;         // protected paths (subtree or exact path by kind)
    std::vector<std::string> denyPatternRegexes;  // deny rules kept as rules
    std::vector<std::string> restoreRegexes;      // what the scan never entered
    std::vector<std::string> shellInitFiles;
    std::vector<std::string> writeFloor;  // subtrees never writable
};

std::string sandboxProfile(const ProfileSpec& spec);

}  // namespace qv::test
