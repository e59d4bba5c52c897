#pragma once

#include "platform/process/ProcessTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What /proc tells about one other process: its executable, its arguments and its environment. Every
// answer is read at the moment of asking; a process that is gone or belongs to someone else gives nothing.
namespace qv {

// The path of the process's executable (the link /proc/<pid>/exe); none when it cannot be read.
std::optional<std::string> executablePath(int32_t pid);

// The argument vector, argv[0] included; empty when it cannot be read.
std::vector<std::string> processArguments(int32_t pid);

// The value of one environment variable of the process (an empty value is a value); none when the
// variable is missing or the environment cannot be read.
std::optional<std::string> processEnvironmentValue(const std::string& name, int32_t pid);

// The NUL-terminated strings of a /proc block in order; a last string without its NUL counts too.
std::vector<std::string> nulSeparatedStrings(std::string_view block);
// The value of `name` in an environment block ("KEY=value" strings separated by NUL); the first match wins.
std::optional<std::string> environmentValue(std::string_view block, std::string_view name);

// The pids of the rows whose executable is exactly `executable`, ascending. Only rows whose short name fits
// the file name are asked for their executable (the kernel cuts names to 15 characters).
std::vector<int32_t> processIDs(
    const std::string& executable, const std::vector<ProcessEntry>& table,
    const std::function<std::optional<std::string>(int32_t)>& executableOf = executablePath);

}  // namespace qv
