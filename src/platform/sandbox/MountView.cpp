/*
 * Gives the calling process a private user and mount namespace and rewrites its view of the file
 * system. enter must come first: it unshares both namespaces, maps the current uid and gid onto
 * themselves, and makes every mount private. apply then builds one small read-only tmpfs whose
 * empty file and folder are cloned over entries to hide, and it clones other paths and attaches
 * them again with the read-only flag set or cleared. dropCapabilities removes the capabilities the
 * new user namespace granted and locks the securebits.
 */
#include "platform/sandbox/MountView.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace qv::sandbox::mount_view {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The whole text goes out in one write call, since these proc files expect a complete map in a
// single write; errno is saved across close.
void writeProcFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("cannot open ") + path);
    ssize_t written = write(fd, text.data(), text.size());
    int saved = errno;
    close(fd);
    errno = saved;
    if (written != static_cast<ssize_t>(text.size())) fail(std::string("cannot write ") + path);
}

// A small read-only file system holding one empty file and one empty folder, neither readable by anyone;
// clones of them are mounted over the entries to hide.
class HidingSource {
public:
    // Built with the new mount API, so the file system is never attached to a path and is reached
    // only through root_.
    HidingSource() {
        int fs = fsopen("tmpfs", FSOPEN_CLOEXEC);
        if (fs < 0) fail("cannot create the hiding file system");
        // 4k is enough room for one empty file and one empty folder.
        if (fsconfig(fs, FSCONFIG_SET_STRING, "size", "4k", 0) != 0 ||
            fsconfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0) {
            int saved = errno;
            close(fs);
            errno = saved;
            fail("cannot create the hiding file system");
        }
        // These flags keep set-user-id bits, device nodes and execution out of every clone.
        root_ = fsmount(fs, FSMOUNT_CLOEXEC, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC);
        close(fs);
        if (root_ < 0) fail("cannot mount the hiding file system");
        int file = openat(root_, "file", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0);
        if (file < 0) fail("cannot create the hiding file");
        close(file);
        if (mkdirat(root_, "folder", 0) != 0) fail("cannot create the hiding folder");
        mount_attr attr{};
        attr.attr_set = MOUNT_ATTR_RDONLY;
        // Read-only is set only after the file and folder exist, since a read-only tmpfs would
        // refuse to create them.
        if (mount_setattr(root_, "", AT_EMPTY_PATH, &attr, sizeof attr) != 0)
            fail("cannot make the hiding file system read-only");
    }
    ~HidingSource() { close(root_); }

    void hide(const std::string& path, bool folder) {
        // Each hidden entry gets a fresh clone, because a detached tree can be attached only once.
        int tree = open_tree(root_, folder ? "folder" : "file", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
        if (tree < 0) fail("cannot clone the hiding mount");
        attach(tree, path);
    }

    // A read-only view covers everything below the path; a writable one only the path's own mount, so
    // that mounts below it that were read-only stay so.
    static void remount(const std::string& path, bool readOnly) {
        // AT_RECURSIVE brings along the mounts below the path; AT_SYMLINK_NOFOLLOW keeps a final
        // symlink from redirecting the view. A missing path is skipped quietly.
        int tree =
            open_tree(AT_FDCWD, path.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_SYMLINK_NOFOLLOW);
        if (tree < 0) {
            if (errno == ENOENT) return;
            fail("cannot clone " + path);
        }
        mount_attr attr{};
        if (readOnly)
            attr.attr_set = MOUNT_ATTR_RDONLY;
        else
            attr.attr_clr = MOUNT_ATTR_RDONLY;
        // Example: with /home/a mounted below /home, a read-only view sets RDONLY on both, while a
        // writable one clears it only on /home's own mount.
        if (mount_setattr(tree, "", AT_EMPTY_PATH | (readOnly ? AT_RECURSIVE : 0), &attr, sizeof attr) != 0) {
            int saved = errno;
            close(tree);
            errno = saved;
            fail("cannot change the view of " + path);
        }
        attach(tree, path);
    }

private:
    static void attach(int tree, const std::string& path) {
        // A path that vanished (ENOENT) is ignored; errno is restored after close for the error
        // message.
        int rc = move_mount(tree, "", AT_FDCWD, path.c_str(), MOVE_MOUNT_F_EMPTY_PATH);
        int saved = errno;
        close(tree);
        errno = saved;
        if (rc != 0 && errno != ENOENT) fail("cannot mount over " + path);
    }

    // Descriptor of the detached tmpfs root, closed by the destructor; clones already attached
    // stay mounted.
    int root_ = -1;
};

}  // namespace

void enter() {
    // The ids are read before unshare, because inside the new user namespace they are unmapped
    // until the maps are written.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("cannot create a user and mount namespace");
    // An unprivileged process must deny setgroups before it may write gid_map.
    writeProcFile("/proc/self/setgroups", "deny");
    // Example: uid 1000 writes "1000 1000 1", which maps that one id onto itself.
    writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    // Without this, mounts shared with the parent namespace would pass later changes back out.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
}

void apply(const std::vector<FilePlan::Mount>& mounts) {
    // With no mounts the hiding file system is never created.
    if (mounts.empty()) return;
    HidingSource source;
    for (const FilePlan::Mount& mount : mounts) {
        // Mounts are applied in list order, so a later entry can cover an earlier one at the same
        // path or below it.
        switch (mount.kind) {
            case FilePlan::Mount::Kind::hideFile:
                source.hide(mount.path, false);
                break;
            case FilePlan::Mount::Kind::hideFolder:
                source.hide(mount.path, true);
                break;
            case FilePlan::Mount::Kind::readOnly:
                HidingSource::remount(mount.path, true);
                break;
            case FilePlan::Mount::Kind::writable:
                HidingSource::remount(mount.path, false);
                break;
        }
    }
}

void dropCapabilities() {
    // Executing a program as root must not give capabilities back, and nothing may undo that.
    unsigned long bits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
                         SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
    // Securebits are set first, while CAP_SETPCAP is still held in the namespace; the locked bits
    // keep any later call from clearing them.
    if (prctl(PR_SET_SECUREBITS, bits, 0, 0, 0) != 0) fail("cannot lock the security bits");
    // Tries every number from 0 to 63; EINVAL marks a capability this kernel does not know and is
    // skipped.
    for (int cap = 0; cap <= 63; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) fail("cannot drop a capability");
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) fail("cannot clear ambient capabilities");
    // capset comes last because the earlier prctl calls still need CAP_SETPCAP; two zeroed
    // version-3 entries cover all 64 bits and empty the effective, permitted and inheritable sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0) fail("cannot clear capabilities");
}

}  // namespace qv::sandbox::mount_view
