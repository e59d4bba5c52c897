#pragma once

namespace qv::test {

// Whether this kernel lets an unprivileged process make a user and mount namespace, which the sandbox
// helper needs; tried in a child so this process stays where it is.
bool userNamespacesWork();

}  // namespace qv::test
