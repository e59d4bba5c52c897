#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sandbox {

// Operations of a rule that mean something on Linux. The other operation words of the profile language
// (process*, mach-*, iokit-*, lsopen, ...) are accepted and have no effect here.
enum Operation : std::uint32_t {
    kFileAll = 1u << 0,           // file*
    kFileWrite = 1u << 1,         // file-write*
    kFileReadMetadata = 1u << 2,  // file-read-metadata
    kNetworkAll = 1u << 3,        // network*
    kNetworkOutbound = 1u << 4,   // network-outbound
    kNetworkBind = 1u << 5,       // network-bind
    kNetworkInbound = 1u << 6,    // network-inbound
};

// An address filter of a network rule: "localhost:*", "*:*", "*:443", "localhost:5432".
struct IpFilter {
    bool loopbackOnly = false;  // "localhost" (the machine's loopback addresses); otherwise "*" (any host)
    int port = -1;              // -1 for "*"
};

struct Filter {
    enum class Kind { subpath, literal, regex, remoteIp, localIp, targetSelf };
    Kind kind = Kind::literal;
    std::string text;  // the path (unquoted) or the regular expression as written
    IpFilter ip;
};

struct Rule {
    bool allow = false;
    std::uint32_t operations = 0;
    std::vector<Filter> filters;  // empty: the rule applies to everything
    int line = 0;
};

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sandbox profile: `(version 1)`, `(deny default)` and a list of allow and deny rules, in order.
struct Profile {
    std::vector<Rule> rules;

    // Reads the profile text; throws ProfileError naming the line of the first fault.
    static Profile parse(std::string_view text);
};

}  // namespace qv::sandbox
