/*
 * Probes namespace support by having a forked child try unshare and report through its exit
 * status.
 */
#include "support/UserNamespaces.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

bool userNamespacesWork() {
    const pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::test
