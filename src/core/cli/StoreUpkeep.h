#pragma once

#include <string>

namespace qv::Headless {

// Brings the launcher store up to its current format, with the real bundle and terminal steps.
void migrateStore(const std::string& home);

}  // namespace qv::Headless
