/*
 * Builds and enforces a Landlock file-system ruleset from a FilePlan's grants, and can also add
 * the abstract-socket and signal scopes. The constructor asks the kernel for its ABI version and
 * handles every file-system right that version knows. It then sizes the ruleset attribute to that
 * version and adds one path-beneath rule per grant whose rights survive the masking. The ruleset
 * descriptor stays open until restrictSelf hands it to the kernel and closes it, or until the
 * destructor closes it unused.
 */
#include "platform/sandbox/Landlock.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace qv::sandbox::landlock {
namespace {

// The kernel interface, up to ABI 7. The system headers of older distributions stop at ABI 2, so the
// values are spelled out here.
constexpr std::uint32_t kCreateRulesetVersion = 1u << 0;
// Rule type for landlock_add_rule: rights granted on a descriptor cover that entry and everything
// beneath it.
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1ull << 0;
constexpr std::uint64_t kWriteFile = 1ull << 1;
constexpr std::uint64_t kReadFile = 1ull << 2;
constexpr std::uint64_t kReadDir = 1ull << 3;
constexpr std::uint64_t kRemoveDir = 1ull << 4;
constexpr std::uint64_t kRemoveFile = 1ull << 5;
constexpr std::uint64_t kMakeChar = 1ull << 6;
constexpr std::uint64_t kMakeDir = 1ull << 7;
constexpr std::uint64_t kMakeReg = 1ull << 8;
constexpr std::uint64_t kMakeSock = 1ull << 9;
constexpr std::uint64_t kMakeFifo = 1ull << 10;
constexpr std::uint64_t kMakeBlock = 1ull << 11;
constexpr std::uint64_t kMakeSym = 1ull << 12;
constexpr std::uint64_t kRefer = 1ull << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ull << 14;  // ABI 3
constexpr std::uint64_t kIoctlDev = 1ull << 15;  // ABI 5

constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ull << 1;              // ABI 6

constexpr std::uint32_t kRestrictSelfLogNewExecOn = 1u << 1;  // ABI 7

// Only these rights may be granted on a rule whose target is a file, so folder rights such as
// kReadDir or the make and remove bits are stripped from file grants; the kernel refuses a file
// rule that carries them.
constexpr std::uint64_t kFileOnlyRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// Mirrors the kernel's ruleset attribute; only the leading fields the running ABI knows are
// passed, by size.
struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;  // ABI 4
    std::uint64_t scoped;            // ABI 6
};

// Packed to match the kernel's layout, which has no padding after the 32-bit descriptor: 12 bytes
// rather than 16.
struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// Lists only rights the kernel knows, because handling an unknown bit makes ruleset creation fail.
// Example: abi 3 gives the thirteen base rights plus kRefer and kTruncate, without kIoctlDev.
std::uint64_t handledFor(int abi) {
    std::uint64_t rights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile | kMakeChar |
                           kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

// Reading files also allows executing them and device ioctls; changing a folder includes kRefer
// for links and renames across folders. The caller masks off any bit beyond the kernel's ABI.
std::uint64_t kernelRights(unsigned rights) {
    std::uint64_t out = 0;
    if (rights & FilePlan::kReadFiles) out |= kReadFile | kExecute | kIoctlDev;
    if (rights & FilePlan::kListFolder) out |= kReadDir;
    if (rights & FilePlan::kWriteFiles) out |= kWriteFile | kTruncate;
    if (rights & FilePlan::kChangeFolder)
        out |= kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock |
               kMakeSym | kRefer;
    return out;
}

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

int abiVersion() {
    // With a null attribute, zero size and the version flag, the call returns the kernel's highest
    // ABI instead of creating a ruleset; a negative result becomes 0.
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

Ruleset::Ruleset(const FilePlan& plan, bool scoped) : abi_(abiVersion()) {
    if (abi_ < 1) {
        errno = EOPNOTSUPP;
        fail("this kernel offers no Landlock");
    }
    // handledAccessNet stays 0, so no network rights are handled by this ruleset.
    RulesetAttr attr{handledFor(abi_), 0, 0};
    // The size tells the kernel which fields exist: 8 bytes before ABI 4, 16 from ABI 4, and the
    // whole 24-byte struct from ABI 6.
    std::size_t size = sizeof(std::uint64_t);
    if (abi_ >= 4) size = 2 * sizeof(std::uint64_t);
    if (abi_ >= 6) {
        size = sizeof attr;
        if (scoped) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        // Set only here, so scopesApplied stays false below ABI 6 even when scoped was asked for.
        scopesApplied_ = scoped;
    }
    fd_ = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (fd_ < 0) fail("cannot create the Landlock ruleset");
    for (const FilePlan::Grant& grant : plan.grants) {
        // Example: a file grant of kReadFiles | kWriteFiles on ABI 2 maps to read, execute, ioctl,
        // write and truncate, and the handled mask leaves read, execute and write.
        std::uint64_t rights = kernelRights(grant.rights) & attr.handledAccessFs;
        if (!grant.folder) rights &= kFileOnlyRights;
        // A grant left with no rights is skipped, since the kernel refuses a rule with no access.
        if (!rights) continue;
        // O_PATH needs no read permission on the entry; O_NOFOLLOW makes a symlink name the link
        // itself rather than its target.
        int target = open(grant.path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
        if (target < 0) {
            if (errno == ENOENT) continue;  // removed since the walk: nothing left to grant
            fail("cannot open " + grant.path);
        }
        PathBeneathAttr rule{rights, target};
        long rc = syscall(SYS_landlock_add_rule, fd_, kRulePathBeneath, &rule, 0);
        // errno is saved across close so that fail reports the add_rule error.
        int saved = errno;
        close(target);
        errno = saved;
        if (rc != 0) fail("cannot add the Landlock rule for " + grant.path);
    }
}

Ruleset::~Ruleset() {
    if (fd_ >= 0) close(fd_);
}

void Ruleset::restrictSelf() {
    // From ABI 7 this flag asks the kernel to log denials of programs started after the next exec.
    std::uint32_t flags = abi_ >= 7 ? kRestrictSelfLogNewExecOn : 0;
    if (syscall(SYS_landlock_restrict_self, fd_, flags) != 0) fail("cannot enforce the Landlock ruleset");
    // After enforcement the descriptor is no longer needed; -1 keeps the destructor from closing
    // it a second time.
    close(fd_);
    fd_ = -1;
}

}  // namespace qv::sandbox::landlock
