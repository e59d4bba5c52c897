#pragma once

#include <string>
#include <vector>

#include "core/observe/ObservedAccess.h"

namespace qv {

// The lines of a launcher's denied log: a header per recorded session, an entry per newly seen operation
// and target, a footer when the session ends. Dates use fixed digits and the Gregorian calendar in the
// local time zone, so the reader can parse them whatever the user's locale.
namespace DeniedLog {

// "=== yyyy-MM-dd HH:mm:ss <name> (<mode>)\n"
std::string headerLine(Date date, const std::string& name, const std::string& mode);
// "HH:mm:ss  <operation>  <target as shown>  [<process>]\n"
std::string entryLine(const Violation& violation, const std::string& home);
// "--- <n> denied accesses, <m> distinct targets\n\n"; empty for no records.
std::string footerText(const std::vector<ObservedAccess>& records);
// The target with a leading home folder written as "~".
std::string shownTarget(const std::string& target, const std::string& home);

// Appends text at the end of the file in one write, creating its folder and the file (0600) when missing.
// Failures are ignored: the text is then lost.
void append(const std::string& path, const std::string& text);

}  // namespace DeniedLog
}  // namespace qv
