#pragma once

#include <string>
#include <vector>

namespace qv::CallStack {

// The calling thread's stack, one text per frame, the caller of this function first. Each frame reads
// "<n> <image> 0x<address> <symbol> + <offset>", so its second blank-separated piece is the image name.
std::vector<std::string> current();

// The stack as the standard-error log shows it: without the first two frames (the logger's own) and
// without system frames, each indented by seven blanks, joined with line feeds. Empty when nothing is left.
std::string logText(const std::vector<std::string>& frames);

// "@<image> " for the image of frame 2 (the logging code's caller), or empty when that image is the app's
// own executable, when the frame is missing or when it has no image piece.
std::string moduleMark(const std::vector<std::string>& frames, const std::string& executableName);

// Whether the calling thread is the process's main thread.
bool isMainThread();

}  // namespace qv::CallStack
