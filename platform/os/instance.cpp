#include "platform/os/instance.h"

#include "platform/classlib/shortstr.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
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

// Opens the runtime folder without following a link and only when nobody else can plant or swap files
// in it; -1 otherwise.
int OpenPrivateFolder(const std::string& path, bool create) {
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenRuntimeFolder(const std::string& runtimeDirOverride) {
    if (!runtimeDirOverride.empty()) return OpenPrivateFolder(runtimeDirOverride, false);
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        return OpenPrivateFolder(xdg, false);
    }
    return OpenPrivateFolder("/tmp/vesmenu-" + std::to_string(geteuid()), true);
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

} // namespace

InstanceLock AcquireInstanceLock(const std::string& executablePath, const std::string& runtimeDirOverride) {
    const InstanceLock firstCopy{false, 0};
    const std::string name = LockName(executablePath);
    if (name.empty()) return firstCopy;

    const int dirFd = OpenRuntimeFolder(runtimeDirOverride);
    if (dirFd < 0) return firstCopy;
    const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dirFd);
    if (fd < 0) return firstCopy;

    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const InstanceLock result = errno == EWOULDBLOCK ? InstanceLock{true, ReadHolderPid(fd)} : firstCopy;
        close(fd);
        return result;
    }
    WriteOwnPid(fd);
    // fd stays open on purpose: the lock lives exactly as long as this process.
    return firstCopy;
}

InstanceLock AcquireInstanceLock() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {false, 0};
    return AcquireInstanceLock(std::string(path, static_cast<std::size_t>(length)));
}
