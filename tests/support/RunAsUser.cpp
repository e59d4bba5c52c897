/*
 * Forks a child that takes on the user's ids and tests each path, so this process keeps its own
 * identity.
 */
#include "support/RunAsUser.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

bool userCanExecute(uid_t user, const std::vector<std::string>& paths) {
    pid_t check = fork();
    if (check < 0) return false;
    if (check == 0) {
        // Group before user: once setresuid leaves root, setresgid would no longer be allowed.
        bool ok = setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0;
        for (const auto& path : paths) ok = ok && access(path.c_str(), X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(check, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::test
