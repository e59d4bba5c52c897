#pragma once

#include <string>
#include <vector>

#include "core/observe/ObservedAccess.h"

namespace qv {

// What the protection views show for denials that are no files: one group per operation, each with a
// heading, an explanation and a header for its column of targets.
namespace DeniedOperation {

struct Group {
    std::string operation;
    // The group's records in their order in the index's `withoutPath`.
    std::vector<ObservedAccess> accesses;

    const std::string& id() const { return operation; }
    bool operator==(const Group&) const = default;
};

// Sort position: settings 0, administrator rights 1, app control 2, services 3, extensions 4,
// scheduling 5, anything else 6. Operations compare exactly (case-sensitive).
int order(const std::string& operation);
std::string title(const std::string& operation);
std::string explanation(const std::string& operation);
std::string targetHeader(const std::string& operation);

// The records grouped by operation, sorted by `order` and then by operation text.
std::vector<Group> groups(const std::vector<ObservedAccess>& withoutPath);

}  // namespace DeniedOperation
}  // namespace qv
