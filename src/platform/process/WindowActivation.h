#pragma once

#include <sys/types.h>

namespace qv {

// Asks the window manager to bring forward the windows of one running process (X11 windows that name it
// in _NET_WM_PID). Starts nothing. False when there is no X display or no window of that process.
bool activateWindowsOf(pid_t pid);

}  // namespace qv
