#include "platform/os/sysstate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr std::uint32_t kEndRecordSize = 4;
constexpr std::uint32_t kProcessAndThreadSize = kQsProcessRecordSize + kQsThreadRecordSize;
constexpr std::uint32_t kNoModule = 0;

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// A PID folder's name: decimal digits without a leading zero, within the range of a Linux PID.
std::optional<std::uint32_t> ParsePid(const char* name) {
    if (name[0] < '1' || name[0] > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Process records grow from the front of the buffer and module records from its back, so one pass over /proc
// places both without knowing the number of processes beforehand. Room for the end record is always kept.
class RecordWriter {
public:
    RecordWriter(std::uint8_t* base, std::uint32_t size)
        : base_(base), front_(kQsPointerRecordSize), back_(size) {}

    // The handle of the module record for this path, made when the path is new. ENOBUFS when the record does
    // not fit; EOVERFLOW when the 16-bit handles have run out, which no larger buffer would help.
    std::uint32_t ModuleHandle(std::string_view path, std::uint16_t& handle) {
        if (auto found = handles_.find(path); found != handles_.end()) {
            handle = found->second;
            return 0;
        }
        if (nextHandle_ > 0xFFFF) return EOVERFLOW;
        const std::uint64_t need = std::uint64_t{kQsModuleRecordSize} + path.size() + 1;
        if (need + kEndRecordSize > back_ - front_) return ENOBUFS;
        back_ -= static_cast<std::uint32_t>(need);
        std::uint8_t* record = base_ + back_;
        std::memset(record, 0, kQsModuleRecordSize);
        // Each new record goes in front of the ones before it, so the chain's pointers all lead forward.
        PutU32(record + kQsNextModuleField, firstModule_);
        PutU16(record + kQsHandleField, static_cast<std::uint16_t>(nextHandle_));
        PutU32(record + kQsNameField, back_ + kQsModuleRecordSize);
        char* name = reinterpret_cast<char*>(record + kQsModuleRecordSize);
        std::memcpy(name, path.data(), path.size());
        name[path.size()] = '\0';
        firstModule_ = back_;
        handle = static_cast<std::uint16_t>(nextHandle_++);
        handles_.emplace(std::string_view(name, path.size()), handle);
        return 0;
    }

    bool AddProcess(std::uint32_t pid, std::uint16_t moduleHandle) {
        if (kProcessAndThreadSize + kEndRecordSize > back_ - front_) return false;
        std::uint8_t* record = base_ + front_;
        std::memset(record, 0, kProcessAndThreadSize);
        PutU32(record + kQsTypeField, kQsProcessType);
        PutU32(record + kQsThreadsField, front_ + kQsProcessRecordSize);
        PutU32(record + kQsProcessIdField, pid);
        PutU16(record + kQsModuleHandleField, moduleHandle);
        PutU32(record + kQsProcessRecordSize + kQsTypeField, kQsThreadType);
        if (front_ == kQsPointerRecordSize) firstProcess_ = front_;
        front_ += kProcessAndThreadSize;
        return true;
    }

    void Finish() {
        std::memset(base_ + front_, 0, kEndRecordSize);
        std::memset(base_, 0, kQsPointerRecordSize);
        PutU32(base_ + kQsFirstProcessField, firstProcess_);
        PutU32(base_ + kQsFirstModuleField, firstModule_);
    }

private:
    std::uint8_t* base_;
    std::uint32_t front_;
    std::uint32_t back_;
    std::uint32_t firstProcess_ = 0;
    std::uint32_t firstModule_ = 0;
    std::uint32_t nextHandle_ = kNoModule + 1;
    // Keys point at the names inside the buffer, which never move.
    std::unordered_map<std::string_view, std::uint16_t> handles_;
};

class DirCloser {
public:
    explicit DirCloser(DIR* dir) : dir_(dir) {}
    ~DirCloser() { closedir(dir_); }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

private:
    DIR* dir_;
};

} // namespace

std::uint32_t DosQuerySysState(const std::string& procRoot, std::uint32_t entity, std::uint32_t level,
                               std::uint32_t pid, std::uint32_t tid, void* buffer, std::uint32_t size) {
    if (entity != (kQsProcessEntity | kQsModuleEntity) || level != 0 || pid != 0 || tid != 0 ||
        buffer == nullptr)
        return EINVAL;
    if (size < kQsPointerRecordSize + kEndRecordSize) return ENOBUFS;

    DIR* dir = opendir(procRoot.c_str());
    if (dir == nullptr) return static_cast<std::uint32_t>(errno);
    DirCloser closer(dir);
    const int rootFd = dirfd(dir);

    RecordWriter writer(static_cast<std::uint8_t*>(buffer), size);
    char exeLink[16];
    char path[PATH_MAX];
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) return static_cast<std::uint32_t>(errno);
            break;
        }
        const std::optional<std::uint32_t> processId = ParsePid(entry->d_name);
        if (!processId) continue;
        const std::size_t nameLength = std::strlen(entry->d_name); // at most ten digits, as ParsePid saw
        std::memcpy(exeLink, entry->d_name, nameLength);
        std::memcpy(exeLink + nameLength, "/exe", 5);

        // An exe that cannot be read (kernel thread, zombie, another user's process, or one that ended since
        // readdir) gives the process no module. Telling an ended process apart would cost a stat per kernel
        // thread, most of the table, and its "?" row can never be taken for a program.
        std::uint16_t handle = kNoModule;
        const ssize_t length = readlinkat(rootFd, exeLink, path, sizeof path);
        if (length >= 0) {
            const std::uint32_t code =
                writer.ModuleHandle(std::string_view(path, static_cast<std::size_t>(length)), handle);
            if (code != 0) return code;
        }
        if (!writer.AddProcess(*processId, handle)) return ENOBUFS;
    }
    writer.Finish();
    return 0;
}

std::uint32_t DosQuerySysState(std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                               std::uint32_t tid, void* buffer, std::uint32_t size) {
    static const std::string procRoot = "/proc";
    return DosQuerySysState(procRoot, entity, level, pid, tid, buffer, size);
}

std::optional<std::string> ModulePathOf(const std::string& programPath) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(programPath.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}
