#include "platform/os/exec.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The environment of the process's start, copied: setenv and unsetenv may change the strings and the
// array that environ points to.
struct KeptEnvironment {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};
KeptEnvironment* g_startEnvironment = nullptr;

char** EnvironmentForChildren() {
    return g_startEnvironment != nullptr ? g_startEnvironment->pointers.data() : environ;
}

// Reaps the child once it has ended. The menu installs no SIGCHLD handler and keeps default SIGCHLD
// handling, so without this every finished game would stay a zombie until the menu ends.
void ReapWhenEnded(pid_t pid) {
    // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
    const int pidFd = QAbstractEventDispatcher::instance() != nullptr
                          ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0))
                          : -1;
    if (pidFd < 0) {
        // No event loop to watch the child from (or no pidfd support): a thread waits for it instead.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidFd] {
        // A pidfd turns readable when the process has ended; 0 would mean it is still running.
        if (waitpid(pid, nullptr, WNOHANG) == 0) return;
        notifier->setEnabled(false);
        close(pidFd);
        notifier->deleteLater();
    });
}

// One-time tokens with which the desktop started the menu. They belong to the menu's own start; a game
// handed one would present itself as that start and take the desktop's focus or feedback meant for it.
bool IsMenuStartToken(std::string_view entry) {
    return entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
}

} // namespace

void KeepStartEnvironment() {
    static KeptEnvironment kept;
    kept = {};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsMenuStartToken(*entry)) kept.texts.emplace_back(*entry);
    }
    for (std::string& text : kept.texts) kept.pointers.push_back(text.data());
    kept.pointers.push_back(nullptr);
    g_startEnvironment = &kept;
}

std::uint32_t DosExecPgm(char* /*failingModule*/, std::uint32_t /*failingModuleSize*/, std::uint32_t execFlag,
                         const char* startBlock, const char* environment, ResultCodes* resultCodes,
                         const char* programName) {
    if (execFlag != kExecAsync || startBlock == nullptr || environment != nullptr || programName == nullptr) {
        return EINVAL;
    }

    const char* path = startBlock;
    const char* argument = path + std::strlen(path) + 1;
    char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
    if (*argument != '\0') argv[1] = const_cast<char*>(argument);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);

    // The game must not inherit what the menu blocks or ignores, nor any handler.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Descriptors that were opened without close-on-exec (by a library, say) stay with the menu.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, programName, &actions, &attr, argv, EnvironmentForChildren());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return static_cast<std::uint32_t>(rc);

    ReapWhenEnded(pid);
    if (resultCodes != nullptr) *resultCodes = {static_cast<std::uint32_t>(pid), 0};
    return 0;
}
