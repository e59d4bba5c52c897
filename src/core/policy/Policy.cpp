/*
 * Converts the network setting and the node kinds to their raw texts and back, and lists the
 * policy's collections as ordered layers. Each FromRaw function scans every case and compares it
 * with rawValue, so a case and its text are mapped in one place.
 */
#include "core/policy/Policy.h"

namespace qv {

std::string_view rawValue(NetworkAccess access) {
    switch (access) {
        case NetworkAccess::full:
            return "full";
        case NetworkAccess::local:
            return "local";
        case NetworkAccess::off:
            return "off";
    }
    // Reached only for a value outside the declared cases; it falls back to the "full" text.
    return "full";
}

std::optional<NetworkAccess> networkAccessFromRaw(std::string_view raw) {
    for (NetworkAccess access : allNetworkAccess) {
        // Exact byte comparison: "Full" or " full" give none.
        if (rawValue(access) == raw) return access;
    }
    return std::nullopt;
}

std::string_view rawValue(PolicyNode::Kind kind) {
    switch (kind) {
        case PolicyNode::Kind::blocked:
            return "blocked";
        case PolicyNode::Kind::hidden:
            return "hidden";
        case PolicyNode::Kind::readOnly:
            return "readOnly";
        case PolicyNode::Kind::workDir:
            return "workDir";
    }
    // Reached only for a value outside the declared cases; it falls back to the "hidden" text.
    return "hidden";
}

std::optional<PolicyNode::Kind> policyNodeKindFromRaw(std::string_view raw) {
    using Kind = PolicyNode::Kind;
    for (Kind kind : {Kind::blocked, Kind::hidden, Kind::readOnly, Kind::workDir}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

// Fourteen layers, each pairing one of the policy's collections with a node kind, except the
// hidden-pattern layer, which names no kind; callers receive them in exactly this order.
std::vector<Policy::Layer> Policy::layers() const {
    using Kind = PolicyNode::Kind;
    return {
        PathsLayer{essentialReadOnlyPaths, Kind::readOnly, false},
        PathsLayer{allowedPaths, Kind::workDir, true},
        RulesLayer{allowedPatterns, Kind::workDir},
        PathsLayer{essentialPaths, Kind::workDir, false},
        RulesLayer{essentialPatterns, Kind::workDir},
        PathsLayer{keychainPaths, Kind::workDir, true},
        DenyPatternsLayer{hiddenPatterns},
        PathsLayer{readOnlyDirs, Kind::readOnly, true},
        RulesLayer{readOnlyPatterns, Kind::readOnly},
        PathsLayer{hiddenPaths, Kind::hidden, true},
        PathsLayer{reopenedOverrides, Kind::workDir, true},
        PathsLayer{exposedPaths, Kind::workDir, true},
        PathsLayer{readOnlyFiles, Kind::readOnly, true},
        PathsLayer{systemDeniedPaths, Kind::blocked, true},
    };
}

}  // namespace qv
