/*
 * Builds a tree of every path a policy names and draws it as indented text. `build` inserts the
 * home folder and then each path list in a fixed order, and a later list overwrites the kind an
 * earlier one set. Essential paths only label nodes that already exist and have no kind. `frozen`
 * turns the map-based mutable nodes into sorted `PolicyNode` values, checking the disk for
 * folders. `render` prints them with branch lines.
 */
#include "core/policy/PolicyTree.h"

#include <sys/stat.h>

#include <algorithm>

namespace qv {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The loop runs while start <= size so
// that a last piece with no slash after it is still taken.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

bool isExistingDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Only ASCII letters are lowered; every other byte stays as it is.
std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The sort is stable, so names equal apart from case keep the map's byte order: "B" stays before
// "b".
void sortByName(std::vector<PolicyNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const PolicyNode& a, const PolicyNode& b) { return lowered(a.name) < lowered(b.name); });
}

// Blocked and hidden share one tag; the `word` text tells them apart.
const char* tag(PolicyNode::Kind kind) {
    switch (kind) {
        case PolicyNode::Kind::blocked:
        case PolicyNode::Kind::hidden:
            return "--";
        case PolicyNode::Kind::readOnly:
            return "ro";
        case PolicyNode::Kind::workDir:
            return "rw";
    }
    return "--";
}

const char* word(PolicyNode::Kind kind) {
    switch (kind) {
        case PolicyNode::Kind::blocked:
            return "blocked";
        case PolicyNode::Kind::hidden:
            return "hidden";
        case PolicyNode::Kind::readOnly:
            return "read-only";
        case PolicyNode::Kind::workDir:
            return "read-write";
    }
    return "blocked";
}

}  // namespace

PolicyTree::MutableNode::MutableNode(std::string name, std::string path)
    : name(std::move(name)), path(std::move(path)) {}

// Missing nodes are created on the way down, each with the path up to its piece: "/Users/x" makes
// "Users" at "/Users" and "x" at "/Users/x". Only the final node's kind is set, replacing any
// earlier kind.
void PolicyTree::MutableNode::insert(const std::string& target, PolicyNode::Kind newKind) {
    MutableNode* node = this;
    std::string running;
    for (const std::string& piece : pieces(target)) {
        running += "/" + piece;
        auto found = node->children.find(piece);
        if (found == node->children.end()) {
            found = node->children.emplace(piece, std::make_unique<MutableNode>(piece, running)).first;
        }
        node = found->second.get();
    }
    node->kind = newKind;
}

// Creates nothing: a missing piece ends the call, and a node that already has a kind keeps it.
void PolicyTree::MutableNode::markIfUnset(const std::string& target, PolicyNode::Kind newKind) {
    MutableNode* node = this;
    for (const std::string& piece : pieces(target)) {
        auto found = node->children.find(piece);
        if (found == node->children.end()) return;
        node = found->second.get();
    }
    if (!node->kind) node->kind = newKind;
}

PolicyNode PolicyTree::MutableNode::frozen() const {
    PolicyNode node;
    node.name = name;
    node.path = path;
    node.kind = kind;
    // Uses stat, which follows links, at freeze time; a path that does not exist is drawn as a
    // file.
    node.isDirectory = isExistingDirectory(path);
    // A leaf keeps `children` unset, so `render` does not descend into it.
    if (!children.empty()) {
        std::vector<PolicyNode> frozenChildren;
        frozenChildren.reserve(children.size());
        for (const auto& [childName, child] : children) frozenChildren.push_back(child->frozen());
        sortByName(frozenChildren);
        node.children = std::move(frozenChildren);
    }
    return node;
}

std::vector<PolicyNode> PolicyTree::build(const Policy& policy) {
    using Kind = PolicyNode::Kind;
    // The root has an empty name and path and is never returned, only its children.
    MutableNode root("", "");
    root.insert(policy.home, Kind::blocked);
    // The order decides conflicts: a path in both `allowedPaths` and `hiddenPaths` ends hidden,
    // and `systemDeniedPaths`, inserted last, wins over all the others.
    const std::pair<const std::vector<std::string>*, Kind> lists[] = {
        {&policy.allowedPaths, Kind::workDir},      {&policy.keychainPaths, Kind::workDir},
        {&policy.readOnlyDirs, Kind::readOnly},     {&policy.hiddenPaths, Kind::hidden},
        {&policy.exposedPaths, Kind::workDir},      {&policy.readOnlyFiles, Kind::readOnly},
        {&policy.systemDeniedPaths, Kind::blocked},
    };
    for (const auto& [paths, kind] : lists) {
        for (const std::string& path : *paths) root.insert(path, kind);
    }
    for (const std::string& path : policy.essentialPaths) root.markIfUnset(path, Kind::workDir);

    std::vector<PolicyNode> top;
    top.reserve(root.children.size());
    for (const auto& [name, child] : root.children) top.push_back(child->frozen());
    sortByName(top);
    return top;
}

// Each level's prefix grows by spaces under a last child and by a vertical bar otherwise, so bars
// continue only where siblings follow.
std::string PolicyTree::render(const std::vector<PolicyNode>& nodes, const std::string& prefix) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const PolicyNode& node = nodes[i];
        const bool last = i + 1 == nodes.size();
        text += prefix;
        text += last ? "└── " : "├── ";
        if (node.kind) {
            text += "[";
            text += tag(*node.kind);
            text += "] ";
        } else {
            // Five spaces take the width of "[xx] ", so that names without a kind line up with
            // tagged ones.
            text += "     ";
        }
        text += node.name;
        if (node.isDirectory) text += "/";
        if (node.kind) {
            text += "  (";
            text += word(*node.kind);
            text += ")";
        }
        text += "\n";
        if (node.children) text += render(*node.children, prefix + (last ? "    " : "│   "));
    }
    return text;
}

}  // namespace qv
