#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One node of the displayed policy tree; its identity is `path`.
struct PolicyNode {
    // What the policy does at a path. Shared by the policy's layers, the path queries and the tree.
    enum class Kind {
        blocked,   // "blocked": closed by the system-level protection
        hidden,    // "hidden": closed by a rule
        readOnly,  // "readOnly": readable, not writable
        workDir,   // "workDir": readable and writable
    };

    // The last path component.
    std::string name;
    // "/" followed by the components from the root joined with "/".
    std::string path;
    // Absent for a folder shown only because marked paths lie below it.
    std::optional<Kind> kind;
    // The path is an existing directory at build time (symbolic links followed).
    bool isDirectory = false;
    // Absent (not empty) for a node without children.
    std::optional<std::vector<PolicyNode>> children;

    bool operator==(const PolicyNode&) const = default;
};

// The raw text of a kind: "blocked", "hidden", "readOnly" or "workDir".
std::string_view rawValue(PolicyNode::Kind kind);
// The kind of an exact raw text; none for any other text.
std::optional<PolicyNode::Kind> policyNodeKindFromRaw(std::string_view raw);

}  // namespace qv
