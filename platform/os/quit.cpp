#include "platform/os/quit.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const int saved = errno;
    const char request = 1;
    // A full pipe already holds a request: this one may go.
    (void)!write(g_pipe[1], &request, 1);
    errno = saved;
}

} // namespace

int WatchQuitRequests() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // The event loop's and the X connection's system calls go on after the handler instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    return g_pipe[0];
}

bool TakeQuitRequests(int fd) {
    bool any = false;
    char requests[64];
    for (;;) {
        const ssize_t got = read(fd, requests, sizeof requests);
        if (got > 0) {
            any = true;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return any;
        }
    }
}
