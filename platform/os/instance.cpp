#include "platform/os/instance.h"

#include "platform/classlib/shortstr.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LockName(const std::string& executablePath) {
    std::string_view name = executablePath;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    name = name.substr(0, name.find('.'));
    return UpperAscii(name);
}

// The folder, when it is a folder of this user's that nobody else can plant or swap files in; -1 (closed)
// otherwise. The open descriptor is checked, not the name, so nothing can change between check and use.
int PrivateFolder(int fd) {
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
                    (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenFolder(int at, const char* path) {
    return openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool Absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// A folder of the menu's own in parent, made with mode 0700 when missing. When mustOwnParent, the parent
// must be this user's: the menu makes nothing in another user's home (after sudo -E, say).
int OwnFolder(const std::string& parent, const std::string& name, bool mustOwnParent) {
    const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return -1;
    struct stat st {};
    int fd = -1;
    if (!mustOwnParent || (fstat(parentFd, &st) == 0 && st.st_uid == geteuid())) {
        if (mkdirat(parentFd, name.c_str(), 0700) == 0 || errno == EEXIST)
            fd = OpenFolder(parentFd, name.c_str());
    }
    close(parentFd);
    return PrivateFolder(fd);
}

// The places the lock may live in, in the order they are tried. Each gives the descriptor of a private
// folder, or -1 when the place is unusable.
int RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return Absolute(runtime) ? PrivateFolder(OpenFolder(AT_FDCWD, runtime)) : -1;
}

int CacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (Absolute(cache)) return OwnFolder(cache, "vesmenu", true);
    if (Absolute(home)) return OwnFolder(std::string(home) + "/.cache", "vesmenu", true);
    return -1;
}

int TmpFolder() {
    return OwnFolder("/tmp", "vesmenu-" + std::to_string(geteuid()), false);
}

std::int32_t ReadHolderPid(int fd) {
    char text[32];
    const ssize_t got = pread(fd, text, sizeof text, 0);
    if (got <= 0) return 0;
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(text, text + got, pid);
    if (ec != std::errc() || pid <= 0 || (end != text + got && *end != '\n')) return 0;
    return pid;
}

void WriteOwnPid(int fd) {
    const std::string text = std::to_string(getpid()) + '\n';
    // A copy that reads the file in between sees it empty and just learns no holder ID.
    if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, text.data(), text.size(), 0);
}

// The lock in one folder: nothing when the lock file there is not a plain file of this user's.
std::optional<InstanceLock> LockIn(int dirFd, const std::string& name) {
    if (dirFd < 0) return std::nullopt;
    // Whatever sits under the name is only looked at once open: it must neither hold the start (a FIFO) nor
    // become the menu's controlling terminal (a terminal's device node).
    const int fd =
        openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    close(dirFd);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return std::nullopt;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::optional<InstanceLock> result;
        if (errno == EWOULDBLOCK) result = InstanceLock{true, ReadHolderPid(fd)};
        close(fd);
        return result;
    }
    WriteOwnPid(fd);
    // fd stays open on purpose: the lock lives exactly as long as this process.
    return InstanceLock{false, 0};
}

} // namespace

InstanceLock AcquireInstanceLock(const std::string& executablePath, const std::string& runtimeDirOverride) {
    const InstanceLock unguarded{false, 0};
    const std::string name = LockName(executablePath);
    if (name.empty()) return unguarded;
    if (!runtimeDirOverride.empty()) {
        return LockIn(PrivateFolder(OpenFolder(AT_FDCWD, runtimeDirOverride.c_str())), name)
            .value_or(unguarded);
    }
    // Every copy walks the same places in the same order, so all of one user's copies meet at the first
    // usable one; what another user planted in one of them only moves the lock on.
    for (int (*place)() : {RuntimeFolder, CacheFolder, TmpFolder}) {
        if (const auto lock = LockIn(place(), name)) return *lock;
    }
    return unguarded;
}

InstanceLock AcquireInstanceLock() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {false, 0};
    return AcquireInstanceLock(std::string(path, static_cast<std::size_t>(length)));
}
