#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

// Removal of personal data from texts that leave the user's control (crash reports, their log trail and
// attachments, support messages) and from error texts written to logs. Every function is pure and may be
// called from any thread.
namespace qv::Redact {

// Home-folder and volume paths hidden: a user's home folder and "~" become "~", whatever follows becomes
// "<hidden>" (paths of the program's own files stay readable), a volume path becomes "<volume>".
std::string paths(std::string_view text);

// The full cleaning of a text that leaves the machine: e-mail addresses ("<mail>") and web tokens
// ("<token>"), then `paths`, then names in typographic quotes ("<name>"), then credentials after a
// keyword ("password=<redacted>").
std::string clean(std::string_view text);

// An error's text for log lines and reports: its domain, a blank, its code, ": " and its cleaned
// description. System errors name their category ("generic 2: No such file or directory"); other
// exceptions name their type, with code 0.
std::string describeError(const std::error_code& error);
std::string describeError(const std::exception& error);

// The replacement of one home path from its tail (the text after the user's folder, starting with "/" or
// empty): "~", "~/<hidden>", or a visible prefix such as "~/.qv/<hidden>" or "~/.local/bin/qv".
std::string homeReplacement(std::string_view tail);

}  // namespace qv::Redact
