#pragma once

#include "core/cli/Headless.h"

#include <string>
#include <vector>

namespace qv::Headless {

// "qv create-launcher <mode> [folder] [--name NAME] [--out DIR]": stores a launcher, writes its starter
// bundle and brings the shell aliases up to date.
ExitCode createLauncher(const std::vector<std::string>& arguments, const std::string& home);

}  // namespace qv::Headless
