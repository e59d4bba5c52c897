#pragma once

#include "platform/sandbox/ProfileEvaluator.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::sandbox {

// What the kernel must be told so that the file system looks as the profile says: grants for Landlock
// (which can only allow, and always allows a whole subtree) and mounts that close what a grant on a folder
// would otherwise open for one of its entries.
//
// Mounts are listed so that an enclosing folder's mount comes before the mounts inside it.
//
// The plan comes from a walk that starts at "/" and enters a folder only where the profile's filters
// tell its paths apart; the entries that exist now are sorted out one by one. A subtree whose entries
// all get the same access becomes one grant.
struct FilePlan {
    enum Right : unsigned {
        kReadFiles = 1u << 0,     // read and run files (and use devices)
        kListFolder = 1u << 1,    // list folders
        kWriteFiles = 1u << 2,    // write and truncate files
        kChangeFolder = 1u << 3,  // create, remove, rename and link entries
    };
    struct Grant {
        std::string path;
        bool folder = false;
        unsigned rights = 0;
    };
    struct Mount {
        enum class Kind { hideFile, hideFolder, readOnly, writable };
        Kind kind;
        std::string path;
    };
    std::vector<Grant> grants;
    std::vector<Mount> mounts;

    // About two seconds of walking; a session that would need more is refused rather than left half-checked.
    static constexpr std::size_t kDefaultEntryLimit = 2000000;

    // Throws std::runtime_error when the walk would examine more than `entryLimit` entries.
    static FilePlan build(const ProfileEvaluator& evaluator, std::size_t entryLimit = kDefaultEntryLimit);

    static unsigned treeRights(Access access) {
        return (access.read ? kReadFiles | kListFolder : 0u) | (access.write ? kWriteFiles | kChangeFolder : 0u);
    }
    static unsigned fileRights(Access access) {
        return (access.read ? unsigned(kReadFiles) : 0u) | (access.write ? unsigned(kWriteFiles) : 0u);
    }
};

}  // namespace qv::sandbox
