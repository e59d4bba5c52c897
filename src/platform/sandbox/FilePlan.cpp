#include "platform/sandbox/FilePlan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace qv::sandbox {
namespace {

// A name no rule is written for, standing for entries that do not exist yet.
constexpr std::string_view kNewEntryName = "\x01";

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path != "/") path += '/';
    path += name;
    return path;
}

class Walker {
public:
    Walker(const ProfileEvaluator& evaluator, FilePlan& plan, std::size_t limit)
        : evaluator_(evaluator), plan_(plan), limit_(limit) {}

    // Visits the folder open as `fd`. Returns the access that the folder, everything in it and any entry
    // created there later share, in which case nothing was added to the plan for it; otherwise the plan
    // holds the grants and mounts for its parts. `inherited` holds the rights that grants on enclosing
    // folders already give to everything in this one; `readOnlyView` says whether a mount already made it
    // read-only.
    std::optional<Access> visit(int fd, const ProfileEvaluator::Scope& scope, Access self, unsigned inherited,
                                bool readOnlyView) {
        if (auto uniform = scope.uniform()) {
            close(fd);
            if (*uniform == self) return uniform;
            addGrant(scope.path(), true, FilePlan::treeRights(*uniform), inherited);
            return std::nullopt;
        }
        // Entries created later get what the folder grants as a whole, so the folder is granted what a
        // new entry may do; entries that exist now and may do less are closed by mounts.
        Access fresh = scope.access(childPath(scope.path(), kNewEntryName));
        unsigned folderRights = FilePlan::treeRights(fresh);
        if (!self.read) folderRights &= ~unsigned(FilePlan::kListFolder);
        unsigned overGranted = inherited | folderRights;
        bool homogeneous = self == fresh;
        std::size_t mountsBefore = plan_.mounts.size();
        // A folder where nothing new may be written, inside a grant that lets the session create entries
        // (a project or scratch folder around a denied one), becomes read-only as a whole; a folder inside
        // it where writing is allowed again becomes writable again.
        using Kind = FilePlan::Mount::Kind;
        if (!fresh.write && (inherited & FilePlan::kChangeFolder) && !readOnlyView) {
            plan_.mounts.push_back({Kind::readOnly, scope.path()});
            readOnlyView = true;
        } else if (fresh.write && readOnlyView) {
            plan_.mounts.push_back({Kind::writable, scope.path()});
            readOnlyView = false;
        }

        DIR* dir = fdopendir(fd);
        if (!dir) {
            // What lies inside cannot be told apart, so nothing in it is granted.
            close(fd);
            return std::nullopt;
        }
        while (true) {
            dirent* entry = readdir(dir);
            if (!entry) break;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (++visited_ > limit_)
                throw std::runtime_error("the profile's rules need more than " + std::to_string(limit_) +
                                         " entries examined");
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            // A link is judged where it leads; the kernel resolves it before it checks access.
            if (type == DT_LNK) continue;
            std::string path = childPath(scope.path(), name);
            Access access = scope.access(path);
            bool isFolder = type == DT_DIR;
            std::optional<Access> result = access;
            if (isFolder) {
                ProfileEvaluator::Scope childScope(evaluator_, &scope, path);
                // A subtree that the rules treat alike needs no look inside.
                if (auto uniform = childScope.uniform(); !uniform || *uniform != access) {
                    int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (child < 0)
                        result.reset();  // nothing more is granted in a folder that cannot be examined
                    else
                        result = visit(child, childScope, access, overGranted, readOnlyView);
                }
            }
            if (!result || *result != fresh) homogeneous = false;
            if (!result) continue;
            unsigned rights = isFolder ? FilePlan::treeRights(*result) : FilePlan::fileRights(*result);
            addGrant(path, isFolder, rights, overGranted);
            addMount(path, isFolder, *result, overGranted, readOnlyView);
        }
        closedir(dir);
        if (homogeneous) {
            // The enclosing folder grants or hides this one as a whole.
            plan_.mounts.resize(mountsBefore);
            return fresh;
        }
        addGrant(scope.path(), true, folderRights, inherited);
        return std::nullopt;
    }

private:
    // Adds a grant unless enclosing grants already give all of it.
    void addGrant(const std::string& path, bool folder, unsigned rights, unsigned inherited) {
        if (rights & ~inherited) plan_.grants.push_back({path, folder, rights});
    }

    // An entry that grants on enclosing folders open further than the profile allows is hidden when the
    // profile denies reading it, and made read-only when it may only be read. One that may be written
    // inside a read-only view is made writable again.
    void addMount(const std::string& path, bool folder, Access access, unsigned overGranted, bool readOnlyView) {
        using Kind = FilePlan::Mount::Kind;
        if (access.write && access.read && readOnlyView) {
            plan_.mounts.push_back({Kind::writable, path});
            return;
        }
        // Hidden even where the profile would let it be written: a Unix socket takes no more than that to
        // connect to, and one the profile keeps from being read must not be reachable.
        if (!access.read) {
            if (overGranted) plan_.mounts.push_back({folder ? Kind::hideFolder : Kind::hideFile, path});
            return;
        }
        unsigned own = folder ? FilePlan::treeRights(access) : FilePlan::fileRights(access);
        unsigned extra = overGranted & ~own;
        if (!folder) extra &= FilePlan::kReadFiles | FilePlan::kWriteFiles;
        if (extra && !access.write && !readOnlyView) plan_.mounts.push_back({Kind::readOnly, path});
    }

    const ProfileEvaluator& evaluator_;
    FilePlan& plan_;
    std::size_t limit_;
    std::size_t visited_ = 0;
};

}  // namespace

FilePlan FilePlan::build(const ProfileEvaluator& evaluator, std::size_t entryLimit) {
    FilePlan plan;
    Walker walker(evaluator, plan, entryLimit);
    int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) throw std::runtime_error("cannot open /");
    ProfileEvaluator::Scope scope(evaluator, nullptr, "/");
    if (auto whole = walker.visit(root, scope, evaluator.access("/"), 0, false); whole && treeRights(*whole))
        plan.grants.push_back({"/", true, treeRights(*whole)});
    return plan;
}

}  // namespace qv::sandbox
