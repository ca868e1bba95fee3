/*
 * Forks, runs the body in the child and turns the child's wait status into one number.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

int runInChild(const std::function<void()>& body) {
    pid_t child = ::fork();
    // Far below any negated signal number, so a failed fork cannot look like a killed child.
    if (child < 0) return -1000;
    if (child == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated.
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}
