#pragma once

#include "core/catalog/AppDefinition.h"

#include <optional>
#include <string>
#include <vector>

// The terminal app that opens sessions in a window, and what the settings show about terminal apps.
// A choice is a terminal id ("com.apple.Terminal" stands for the system's default terminal) or the path of a
// terminal program.
namespace qv::TerminalApp {

// The known terminal ids, in order.
const std::vector<std::string>& known();

// The user's choice: the setting "TerminalApp" of the app's own domain when present and not empty.
std::optional<std::string> preferred(const std::string& home);

// The terminal to use: the launcher's own choice when not empty, else the user's, else "com.apple.Terminal".
std::string bundleID(const std::optional<std::string>& override, const std::string& home);

// The known terminal id a definition's bundle identifier names, compared ignoring case, spelled as known.
std::optional<std::string> bundleID(const std::optional<AppDefinition>& of);

// The known terminals this system has, in the known order.
std::vector<std::string> installed();

// False only for an app that is there but cannot run a session script.
bool opensCommandFiles(const std::string& choice);

// The name of a terminal choice for messages.
std::string name(const std::string& reference);

}  // namespace qv::TerminalApp
