#include "process_table/process_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/sysstate.h"

namespace {

// The query's first buffer holds the table of any ordinary machine. Linux has neither a small process limit
// nor a short path limit, so a table that does not fit gets a buffer twice as large, up to a bound that only
// a broken system would reach.
constexpr std::uint32_t kFirstQueryBufferSize = 1048576;
constexpr std::uint32_t kLastQueryBufferSize = 256 * kFirstQueryBufferSize;

struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const { std::free(buffer); }
};

// The query buffer as the walk sees it. The walk trusts none of its pointers: every read is checked against
// the end, and a read that would leave the buffer gives nothing.
class QueryBuffer {
public:
    QueryBuffer(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

    std::uint32_t Size() const { return size_; }

    std::optional<std::uint32_t> U32(std::uint64_t offset) const {
        if (offset + 4 > size_) return std::nullopt;
        const std::uint8_t* at = data_ + offset;
        return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24);
    }

    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        if (offset + 2 > size_) return std::nullopt;
        const std::uint8_t* at = data_ + offset;
        return static_cast<std::uint16_t>(at[0] | at[1] << 8);
    }

    // The whole text up to its NUL; nothing when it runs past the end first.
    std::optional<std::string_view> Text(std::uint32_t offset) const {
        if (offset >= size_) return std::nullopt;
        const char* text = reinterpret_cast<const char*>(data_ + offset);
        const std::size_t room = size_ - offset;
        const std::size_t length = strnlen(text, room);
        if (length == room) return std::nullopt;
        return std::string_view(text, length);
    }

private:
    const std::uint8_t* data_;
    std::uint32_t size_;
};

// The path of the first module record in the chain that carries the process's module handle, or "?".
// Nothing when the chain is broken: a pointer outside the buffer, or more links than the buffer has room for
// records, which only a loop can give.
std::optional<std::string_view> FindModuleName(const QueryBuffer& buffer, std::uint32_t processRecord) {
    const std::optional<std::uint16_t> handle =
        buffer.U16(std::uint64_t{processRecord} + kQsModuleHandleField);
    if (!handle) return std::nullopt;
    std::optional<std::uint32_t> module = buffer.U32(kQsFirstModuleField);
    std::uint32_t linksLeft = buffer.Size() / kQsModuleRecordSize;
    while (module && *module != 0) {
        if (linksLeft-- == 0) return std::nullopt;
        const std::optional<std::uint16_t> moduleHandle = buffer.U16(std::uint64_t{*module} + kQsHandleField);
        if (!moduleHandle) return std::nullopt;
        if (*moduleHandle == *handle) {
            const std::optional<std::uint32_t> name = buffer.U32(std::uint64_t{*module} + kQsNameField);
            if (!name || *name == 0) return std::nullopt;
            return buffer.Text(*name);
        }
        module = buffer.U32(std::uint64_t{*module} + kQsNextModuleField);
    }
    if (!module) return std::nullopt;
    return std::string_view("?");
}

// Walks the process part in buffer order. Anything malformed ends the walk like a record of unknown type:
// the rows added so far stay.
void AddRows(const QueryBuffer& buffer, TStrings& list) {
    std::optional<std::uint32_t> first = buffer.U32(kQsFirstProcessField);
    std::uint64_t current = first ? *first : 0;
    while (current != 0) {
        const std::optional<std::uint32_t> type = buffer.U32(current + kQsTypeField);
        if (type == kQsProcessType) {
            const std::optional<std::uint32_t> threads = buffer.U32(current + kQsThreadsField);
            const std::optional<std::uint32_t> processId = buffer.U32(current + kQsProcessIdField);
            const std::optional<std::string_view> name =
                FindModuleName(buffer, static_cast<std::uint32_t>(current));
            if (!threads || !processId || !name) return;
            // The whole ID, however many digits: a Linux PID cut to 16 bits could name another process. The
            // whole path too: Linux paths run far past 255 bytes, and a cut one would hide the game.
            char id[16];
            std::snprintf(id, sizeof id, "%5u|", static_cast<unsigned>(*processId));
            std::string row(id);
            row += *name;
            list.Add(row);
            // A process's threads lie behind it, so a pointer that leads back could only close a loop.
            if (*threads != 0 && *threads <= current) return;
            current = *threads;
        } else if (type == kQsThreadType) {
            current += kQsThreadRecordSize;
        } else {
            return;
        }
    }
}

} // namespace

bool BuildProcessList(TStrings& list, const SysStateQuery& query) {
    for (std::uint32_t size = kFirstQueryBufferSize;; size *= 2) {
        // Zero-filled afresh for every query, and released on every way out, a throwing Add too. calloc
        // rather than new + memset: on fresh pages from the system it skips the clearing, so a short-lived
        // process does not fault in the whole buffer only to zero it, and the query then touches just the
        // pages it writes.
        const std::unique_ptr<std::uint8_t[], FreeBuffer> buffer(
            static_cast<std::uint8_t*>(std::calloc(1, size)));
        if (!buffer) throw std::bad_alloc();
        const std::uint32_t code = query(kQsProcessEntity | kQsModuleEntity, 0, 0, 0, buffer.get(), size);
        if (code == 0) {
            AddRows(QueryBuffer(buffer.get(), size), list);
            return true;
        }
        if (code != ENOBUFS || size == kLastQueryBufferSize) return false;
    }
}

bool BuildProcessList(TStrings& list) {
    return BuildProcessList(list, [](std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                                     std::uint32_t tid, void* buffer, std::uint32_t size) {
        return DosQuerySysState(entity, level, pid, tid, buffer, size);
    });
}
