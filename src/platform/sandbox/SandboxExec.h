#pragma once

namespace qv::sandbox {

// The whole of `qv-sandbox-exec -f <profile> [-D KEY=VALUE]... <command> [args...]`: confines the calling
// process as the profile says and then executes the command in its place, so the command keeps the pid,
// receives the signals and returns its own exit status. Returns only on failure, with the exit status to
// use; the message is already on standard error, and the command has not run.
int sandboxExec(int argc, char** argv);

}  // namespace qv::sandbox
