/*
 * Entry point that passes the command line to sandboxExec and exits with the status it returns on
 * failure.
 */
#include "platform/sandbox/SandboxExec.h"

int main(int argc, char** argv) { return qv::sandbox::sandboxExec(argc, argv); }
