#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/Policy.h"

namespace qv {

// The policy drawn as a folder tree for people: the home folder and every literal path of the policy's
// main lists, each marked with what the policy does there; folders on the way are shown unmarked.
namespace PolicyTree {

// Used only while a tree is built.
struct MutableNode {
    MutableNode(std::string name, std::string path);

    std::string name;
    std::string path;
    std::optional<PolicyNode::Kind> kind;
    std::map<std::string, std::unique_ptr<MutableNode>> children;

    // Sets the kind at the path, creating the nodes on the way.
    void insert(const std::string& target, PolicyNode::Kind newKind);
    // Sets the kind only at an existing node that has none.
    void markIfUnset(const std::string& target, PolicyNode::Kind newKind);
    // This node and its subtree as plain values, children sorted; asks the file system which are folders.
    PolicyNode frozen() const;
};

// The top-level nodes (the children of "/"), sorted by name without regard to letter case.
std::vector<PolicyNode> build(const Policy& policy);

// One line per node, children below their parent, every line ending in a line feed.
std::string render(const std::vector<PolicyNode>& nodes, const std::string& prefix);

}  // namespace PolicyTree

}  // namespace qv
