/*
 * Supplies headings, explanations and column headers for denials that name no file, and groups
 * such records by operation. A fixed table of eight known operations is searched by exact text.
 * Any other operation gets the shared fallback order, header and explanation, with its own text as
 * title. groups collects records per operation in first-seen order, then sorts the groups by that
 * order.
 */
#include "core/observe/DeniedOperation.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qv::DeniedOperation {
namespace {

// One table row: the operation text it matches, its sort position and the three texts shown for
// it.
struct Known {
    std::string_view operation;
    int order;
    std::string_view title;
    std::string_view targetHeader;
    std::string_view explanation;
};

constexpr std::string_view extensionExplanation =
    "The app wanted to hand one of its own permissions to a helper process it started. Browsers and anything "
    "built on web views do this constantly, and are built to cope when it fails - these lines are usually noise.";
constexpr std::string_view extensionTitle = "Permissions it wanted to pass to a helper";

// The three extension operations share order 4 and their texts, so they sort next to each other
// yet remain separate groups, ordered among themselves by operation text.
constexpr std::array<Known, 8> known{{
    {"user-preference-write", 0, "Settings the app wanted to save", "Preference domain",
     "The app tried to save a setting through macOS rather than into a file of its own. Its own settings are "
     "open to it, so a line naming the app itself means an older session - this was refused for every app until "
     "QV 0.9.4. A domain belonging to something else is the app reaching into another app's settings, which "
     "stays refused."},
    {"authorization-right-obtain", 1, "Administrator rights the app asked for", "Right",
     "The app asked macOS for a right that needs an administrator - usually to install a background helper that "
     "updates it. Such a helper runs outside this sandbox, so the refusal is the protection working. The app "
     "normally carries on without it."},
    {"appleevent-send", 2, "Other apps it wanted to control", "App",
     "The app tried to control another app by script. That app runs outside this sandbox, so anything done "
     "through it happens without protection."},
    {"mach-lookup", 3, "System services it wanted to reach", "Service",
     "A system service the app wanted to talk to. Most of these are open already; one that turns up here was "
     "closed for a reason or does not exist on this Mac."},
    {"mach-issue-extension", 4, extensionTitle, "Extension", extensionExplanation},
    {"generic-issue-extension", 4, extensionTitle, "Extension", extensionExplanation},
    {"file-issue-extension", 4, extensionTitle, "Extension", extensionExplanation},
    {"system-sched", 5, "Process scheduling", "Target",
     "The app wanted to change how often a process of its own is scheduled. Harmless, and allowed since QV 1.0 - "
     "lines here are from an older session."},
}};

// One past the highest table order, so unknown operations sort after all known ones.
constexpr int otherOrder = 6;
constexpr std::string_view otherTargetHeader = "Target";
constexpr std::string_view otherExplanation =
    "This is not a file, so no rule can open it. It is recorded because an app that misbehaves often does so on "
    "one of these rather than on a missing folder.";

// Linear search over the table; returns a pointer into the static array, or null when the
// operation is not in it.
const Known* find(const std::string& operation) {
    auto found = std::find_if(known.begin(), known.end(), [&](const Known& row) { return row.operation == operation; });
    return found == known.end() ? nullptr : &*found;
}

}  // namespace

int order(const std::string& operation) {
    const Known* row = find(operation);
    return row ? row->order : otherOrder;
}

std::string title(const std::string& operation) {
    const Known* row = find(operation);
    // An unknown operation is shown under its own text.
    return row ? std::string(row->title) : operation;
}

std::string explanation(const std::string& operation) {
    const Known* row = find(operation);
    return std::string(row ? row->explanation : otherExplanation);
}

std::string targetHeader(const std::string& operation) {
    const Known* row = find(operation);
    return std::string(row ? row->targetHeader : otherTargetHeader);
}

std::vector<Group> groups(const std::vector<ObservedAccess>& withoutPath) {
    std::vector<Group> result;
    for (const auto& access : withoutPath) {
        // Each record scans the groups built so far, so the work grows with records times distinct
        // operations. Records keep their input order within a group.
        auto group = std::find_if(result.begin(), result.end(),
                                  [&](const Group& existing) { return existing.operation == access.operation; });
        if (group == result.end()) {
            result.push_back(Group{access.operation, {access}});
        } else {
            group->accesses.push_back(access);
        }
    }
    // Every group has a distinct operation, so the comparison never ties and the unstable sort
    // still gives one fixed order.
    std::sort(result.begin(), result.end(), [](const Group& a, const Group& b) {
        int orderA = order(a.operation);
        int orderB = order(b.operation);
        return orderA != orderB ? orderA < orderB : a.operation < b.operation;
    });
    return result;
}

}  // namespace qv::DeniedOperation
