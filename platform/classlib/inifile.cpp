#include "platform/classlib/inifile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include <acl/libacl.h>
#include <attr/libattr.h>

#include "platform/classlib/shortstr.h"

namespace {

const char* const kOpenError = "Cannot open ini-file.";
const char* const kWriteError = "Write Error.";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The kernel's own limit on links in one path name.
constexpr int kMaxLinks = 40;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- the text ------------------------------------------------------------------------------------------

// Names and values reach the file as C texts, so anything behind a NUL byte is not part of them.
std::string_view AsCText(const std::string& text) {
    return std::string_view(text.c_str());
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Skips what no line's content starts with: blanks, tabs, line breaks and the '\r' of a CRLF ending.
// A file of millions of empty lines goes by eight bytes at a time.
std::size_t SkipBlank(std::string_view text, std::size_t at) {
    constexpr std::string_view kEmptyLines = "\n\n\n\n\n\n\n\n";
    const std::size_t size = text.size();
    while (at < size) {
        while (size - at >= kEmptyLines.size() && std::memcmp(text.data() + at, kEmptyLines.data(), 8) == 0) {
            at += kEmptyLines.size();
        }
        if (at == size) break;
        const char c = text[at];
        const bool lineEnd = c == '\r' && (at + 1 == size || text[at + 1] == '\n');
        if (c != '\n' && c != ' ' && c != '\t' && !lineEnd) break;
        ++at;
    }
    return at;
}

// A line that holds more than blank space.
struct Line {
    // From its first other byte to its end, without the line break ("\n" or "\r\n").
    std::string_view content;
    // Where the next line starts; the text's size after the last line.
    std::size_t next;
};

// Calls visit with each line that is not blank until visit returns false.
template <typename Visit> void ForEachLine(std::string_view text, Visit visit) {
    std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while ((at = SkipBlank(text, at)) < text.size()) {
        const auto lineFeed = text.find('\n', at);
        const std::size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed;
        auto content = text.substr(at, end - at);
        if (content.back() == '\r') content.remove_suffix(1);
        at = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        if (!visit(Line{content, at})) return;
    }
}

std::optional<std::string_view> SectionName(std::string_view content) {
    const auto text = Trim(content);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return text.substr(1, text.size() - 2);
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> KeyLine(std::string_view content) {
    if (content.front() == ';' || content.front() == '#' || SectionName(content)) return std::nullopt;
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{Trim(content.substr(0, equals)), content.substr(equals + 1)};
}

struct Location {
    // The stored value, a view into the text.
    std::optional<std::string_view> value;
    // Where a new key goes: behind the last non-blank line of the first such section.
    std::optional<std::size_t> sectionEnd;
};

Location Find(std::string_view text, std::string_view section, std::string_view key) {
    Location where;
    bool inSection = false;
    bool inFirstSection = false;
    ForEachLine(text, [&](const Line& line) {
        if (const auto name = SectionName(line.content)) {
            inSection = *name == section;
            inFirstSection = inSection && !where.sectionEnd;
            if (inFirstSection) where.sectionEnd = line.next;
            return true;
        }
        if (!inSection) return true;
        if (const auto entry = KeyLine(line.content); entry && entry->key == key) {
            where.value = entry->value;
            return false;
        }
        if (inFirstSection) where.sectionEnd = line.next;
        return true;
    });
    return where;
}

// New lines end as the line before them does, so a file written with CRLF stays so.
std::string_view LineBreakBefore(std::string_view text, std::size_t at) {
    const auto lineFeed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return lineFeed != std::string_view::npos && lineFeed > 0 && text[lineFeed - 1] == '\r' ? "\r\n" : "\n";
}

// Bytes an edit may add beyond the value, section and key: three line breaks, '[', ']' and '='.
constexpr std::size_t kEditOverhead = 9;

// Sets the key in the text, leaving every other byte where it was.
void Edit(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    const auto where = Find(text, section, key);
    if (where.value) {
        text.replace(static_cast<std::size_t>(where.value->data() - text.data()), where.value->size(), value);
        return;
    }
    const std::size_t at = where.sectionEnd.value_or(text.size());
    // A final '\r' ends its line, as the reader takes it: completed to "\r\n", never made "\r\r\n".
    const bool openCarriageReturn = at == text.size() && text.ends_with('\r');
    const auto lineBreak = openCarriageReturn ? std::string_view("\r\n") : LineBreakBefore(text, at);
    std::string lines;
    if (openCarriageReturn) {
        lines += '\n';
    } else if (at == text.size() && !text.empty() && text.back() != '\n' && text != kByteOrderMark) {
        lines += lineBreak;
    }
    if (!where.sectionEnd) lines.append("[").append(section).append("]").append(lineBreak);
    lines.append(key).append("=").append(value).append(lineBreak);
    text.insert(at, lines);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A key the reader would not find again under the same name.
bool IsStorableKey(std::string_view key) {
    if (HasLineBreak(key) || key.find('=') != std::string_view::npos || Trim(key) != key) return false;
    return key.empty() || (key.front() != '[' && key.front() != ';' && key.front() != '#');
}

// ---- the file ------------------------------------------------------------------------------------------

// Reads the whole file into text with `room` bytes of spare capacity, so an edit of the text needs no
// second copy of it.
bool ReadFile(int fd, std::size_t room, std::string& text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        text.reserve(static_cast<std::size_t>(info.st_size) + room);
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t have = 0;
        char more[4096];
        for (;;) {
            // Past the size fstat gave, the file grew meanwhile: the rest comes in small reads.
            const bool inPlace = have < text.size();
            const auto got =
                inPlace ? ::read(fd, text.data() + have, text.size() - have) : ::read(fd, more, sizeof more);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) break;
            if (!inPlace) text.append(more, static_cast<std::size_t>(got));
            have += static_cast<std::size_t>(got);
        }
        text.resize(have);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool WriteWhole(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto written = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A path's folder ("." for none) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The settings file as a name in an open folder, and the file itself when it exists.
struct Target {
    Fd linkedFolder; // the folder a followed link leads to; none while the name is in the base folder
    int folder;      // the base folder or linkedFolder, opened O_PATH: a base for names, nothing more
    std::string name;
    Fd file; // none when nothing has that name
};

// Opens the plain file a name in a folder leads to, with `access` and without blocking. A symbolic link is
// followed only when it belongs to this user, as the kernel does in shared folders: another user's link
// could lead the menu into a file of somebody else's. Nothing comes back for a name that leads to no
// plain file, nor for a link that leads nowhere, since opening never makes a file through a link.
std::optional<Target> OpenTarget(int baseFolder, const std::string& name, int access) {
    Target target{Fd(), baseFolder, name, Fd()};
    for (int links = 0; links <= kMaxLinks && !target.name.empty(); ++links) {
        const int folder = target.folder;
        target.file = Fd(
            ::openat(folder, target.name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (target.file) {
            if (::fstat(target.file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
            return target;
        }
        if (errno == ENOENT && links == 0) return target;
        if (errno != ELOOP) return std::nullopt;

        // The link itself is opened, so the owner checked is that of the very link read.
        const Fd link(::openat(folder, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!link || ::fstat(link.Get(), &info) != 0) return std::nullopt;
        if (!S_ISLNK(info.st_mode)) continue;
        if (info.st_uid != ::geteuid()) return std::nullopt;
        std::string to(PATH_MAX, '\0');
        const auto length = ::readlinkat(link.Get(), "", to.data(), to.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= to.size()) return std::nullopt;
        to.resize(static_cast<std::size_t>(length));
        auto [toFolder, toName] = SplitPath(to);
        target.linkedFolder = Fd(::openat(folder, toFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!target.linkedFolder) return std::nullopt;
        target.folder = target.linkedFolder.Get();
        target.name = std::move(toName);
    }
    return std::nullopt;
}

// Whether this user may make a file in the folder: write and search access, as the effective user.
bool TakesNewFile(int folder) {
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// The file a write replaces: its descriptor and what fstat said of it.
struct Existing {
    int fd;
    struct stat info;
};

enum class Outcome {
    Done,
    Unsupported, // the file system has no unnamed files
    InPlace,     // this road cannot do it, but writing the file itself can
    Failed
};

Outcome CreateFailure(int error) {
    if (error == EOPNOTSUPP || error == EISDIR) return Outcome::Unsupported;
    // The folder takes no new file, though the file itself may be writable.
    if (error == EACCES || error == EPERM) return Outcome::InPlace;
    return Outcome::Failed;
}

// File capabilities make a program of a file just as a set-ID bit does, and a write drops them too.
int CarriesAttribute(const char* name, struct error_context* context) {
    return std::strcmp(name, "security.capability") != 0 && attr_copy_check_permissions(name, context);
}

// Puts the old file's access ACL and extended attributes on the new one. A file system without ACLs has
// none to carry. The ACL also takes away what the folder's default ACL gave the new file. An extended ACL
// speaks of the owning group, so it cannot be carried to a file of another group.
bool CarryAclAndAttributes(const Existing& old, int fd, bool groupKept) {
    if (acl_t acl = ::acl_get_fd(old.fd)) {
        const bool extended = ::acl_equiv_mode(acl, nullptr) != 0;
        const bool carried = (groupKept || !extended) && ::acl_set_fd(fd, acl) == 0;
        ::acl_free(acl);
        if (!carried) return false;
    } else if (errno != ENOTSUP && errno != ENOSYS) {
        return false;
    }
    return ::attr_copy_fd(nullptr, old.fd, nullptr, fd, CarriesAttribute, nullptr) == 0;
}

// Gives the new file the old one's owner and group where this process may (root always may), its ACL and
// extended attributes, and its permission bits without set-ID and sticky bits: a rewrite never makes a
// program of a settings file, nor lets anybody in whom the old file kept out. A group that cannot be kept
// gets no more than everybody else had.
Outcome TakeOver(int fd, const Existing& old) {
    if (::fchown(fd, old.info.st_uid, old.info.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.info.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0) return Outcome::Failed;
    const bool groupKept = now.st_gid == old.info.st_gid;
    if (!CarryAclAndAttributes(old, fd, groupKept)) return Outcome::InPlace;
    mode_t mode = old.info.st_mode & 0777;
    if (!groupKept) mode &= ~(070 & ~((mode & 07) << 3));
    return ::fchmod(fd, mode) == 0 ? Outcome::Done : Outcome::Failed;
}

// The new text in a temporary: owner and mode as the old file's, or those a new file gets.
Outcome Fill(int fd, const Existing* old, std::string_view text) {
    if (old != nullptr) {
        if (const auto taken = TakeOver(fd, *old); taken != Outcome::Done) return taken;
    }
    return WriteWhole(fd, text) && ::fsync(fd) == 0 ? Outcome::Done : Outcome::Failed;
}

// One name per file and user, so that what a killed write left under it is found by the next write
// without a listing of the folder, which may hold thousands of load files.
std::string TemporaryName(const std::string& name) {
    return "." + name + "." + std::to_string(::geteuid()) + ".tmp";
}

// Bounds the rounds of taking the temporary name.
constexpr int kNameAttempts = 100;
// How long a write waits for another one that holds the temporary name: 200 times 5 ms.
constexpr int kLockWaits = 200;
constexpr timespec kLockWait{0, 5'000'000};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name in the folder is the very file that fd is open on.
bool IsNamed(int folder, const std::string& name, int fd) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(open, named);
}

// A write holds an exclusive lock on its temporary from before the temporary has its name until it has
// taken the file's place, so a file under the temporary name that nobody holds is what a killed write
// left: it goes, when it is a plain file of this user's with no other name. Anything else stays. True
// when the name is free to try again. Open for writing, because NFS and SMB lock a file only through a
// descriptor that may write to it.
bool ClearLeftover(int folder, const std::string& name) {
    const Fd fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return errno == ENOENT;
    for (int waits = 0; ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0; ++waits) {
        if (errno != EWOULDBLOCK || waits == kLockWaits) return false;
        ::nanosleep(&kLockWait, nullptr);
    }
    struct stat info {};
    struct stat named {};
    if (::fstat(fd.Get(), &info) != 0) return false;
    // Taken away or replaced by its writer meanwhile: the name is to be looked at again.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!SameFile(info, named)) return true;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

void SyncFolder(int folder) {
    const Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.Get());
}

// Puts the temporary in the file's place; the folder's sync only makes that survive a power cut. The
// caller holds the temporary's lock, so the name is still its own.
Outcome RenameOver(const Target& target, const std::string& temporary) {
    const int folder = target.folder;
    if (::renameat(folder, temporary.c_str(), folder, target.name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        // A sticky folder lets nobody but the owner replace a file, though its content may be writable.
        return error == EACCES || error == EPERM ? Outcome::InPlace : Outcome::Failed;
    }
    SyncFolder(folder);
    return Outcome::Done;
}

// The new text goes into a file with no name, so a process killed while writing it leaves nothing. Linux
// can give such a file a name but cannot put it over an existing one: it gets the temporary name once it
// is complete and synced, and the rename follows at once. A kill that falls between those two calls
// leaves that name, a whole copy of the new text, which the next write clears away.
Outcome ReplaceThroughUnnamed(const Target& target, const Existing* old, const std::string& text) {
    const int folder = target.folder;
    const Fd temp(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, old != nullptr ? 0600 : 0666));
    if (!temp) return CreateFailure(errno);
    // Nobody else has this file yet, so the lock is there before the name is.
    if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0) return Outcome::Failed;
    if (const auto filled = Fill(temp.Get(), old, text); filled != Outcome::Done) return filled;
    const std::string self = "/proc/self/fd/" + std::to_string(temp.Get());
    const auto name = TemporaryName(target.name);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Without /proc only a process that may read any file can name the descriptor itself.
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(temp.Get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
            return RenameOver(target, name);
        }
        if (errno == ENOENT) return Outcome::Unsupported;
        if (errno != EEXIST) return Outcome::Failed;
        if (!ClearLeftover(folder, name)) return Outcome::InPlace;
    }
    return Outcome::InPlace;
}

// For file systems without unnamed files: a kill while this writes leaves the temporary behind, for the
// next write to clear away.
Outcome ReplaceThroughNamed(const Target& target, const Existing* old, const std::string& text) {
    const int folder = target.folder;
    const auto name = TemporaryName(target.name);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const Fd temp(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               old != nullptr ? 0600 : 0666));
        if (!temp && errno == EEXIST) {
            if (!ClearLeftover(folder, name)) return Outcome::InPlace;
            continue;
        }
        if (!temp) return CreateFailure(errno);
        // Between its making and this lock, another write may have taken the file for a leftover.
        if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0 || !IsNamed(folder, name, temp.Get())) continue;
        const auto filled = Fill(temp.Get(), old, text);
        if (filled != Outcome::Done) {
            ::unlinkat(folder, name.c_str(), 0);
            return filled;
        }
        return RenameOver(target, name);
    }
    return Outcome::Failed;
}

// Where no new file can take the old one's place, the file itself is rewritten: room for the whole text
// first, so that a full disk refuses the write before a byte of the file has changed, then the text, then
// the rest cut off, then synced. Not whole-or-nothing against a crash or an I/O error, but the file can
// still be written where only the file may be.
bool WriteInPlace(int fd, const struct stat& old, std::string_view text) {
    if ((old.st_mode & 07000) != 0 && ::fchmod(fd, old.st_mode & 0777) != 0) return false;
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (::posix_fallocate(fd, 0, static_cast<off_t>(text.size())) != 0) {
        // What the room took beyond the old end goes again.
        (void)::ftruncate(fd, now.st_size);
        return false;
    }
    return WriteWhole(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

bool Store(const Target& target, const Existing* old, const std::string& text) {
    auto outcome = ReplaceThroughUnnamed(target, old, text);
    if (outcome == Outcome::Unsupported) outcome = ReplaceThroughNamed(target, old, text);
    if (outcome == Outcome::InPlace && old != nullptr) return WriteInPlace(old->fd, old->info, text);
    return outcome == Outcome::Done;
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
    auto [folderName, name] = SplitPath(fileName_);
    Fd folder(::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw EIniFileError(kOpenError);
    const auto target = OpenTarget(folder.Get(), name, O_RDONLY);
    if (!target) throw EIniFileError(kOpenError);
    // A missing file is made by the first write, which must then find a folder that takes it.
    if (target->file ? !ReadFile(target->file.Get(), 0, text_) : !TakesNewFile(folder.Get()))
        throw EIniFileError(kOpenError);
    folder_ = folder.Release();
    name_ = std::move(name);
}

TIniFile::~TIniFile() {
    // Only a plain file of this very name: a link, and what it leads to, stay.
    struct stat info {};
    if (::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
        ::unlinkat(folder_, name_.c_str(), 0);
    }
    ::close(folder_);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) {
    const auto where = Find(text_, AsCText(section), AsCText(key));
    return Short(where.value ? *where.value : AsCText(defaultValue));
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) {
    const auto where = Find(text_, AsCText(section), AsCText(key));
    if (!where.value) return defaultValue;
    auto text = Trim(*where.value);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return defaultValue;
    return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const auto sectionText = AsCText(section);
    const auto keyText = AsCText(key);
    const auto valueText = AsCText(value);
    // A line break would start new lines in the file, i.e. plant keys or sections of its own.
    if (HasLineBreak(sectionText) || !IsStorableKey(keyText) || HasLineBreak(valueText)) {
        throw EIniFileError(kWriteError);
    }

    // The file as it is now: others may have changed it since the open, and only this key is ours.
    const auto target = OpenTarget(folder_, name_, O_RDWR);
    if (!target) throw EIniFileError(kWriteError);
    const std::size_t room = sectionText.size() + keyText.size() + valueText.size() + kEditOverhead;
    std::string text;
    std::optional<Existing> old;
    if (target->file) {
        old = Existing{target->file.Get(), {}};
        if (::fstat(old->fd, &old->info) != 0 || !ReadFile(old->fd, room, text))
            throw EIniFileError(kWriteError);
    }
    // Gone or emptied meanwhile: what this object read and wrote is the settings, and it comes back whole.
    if (text.empty()) {
        try {
            text.reserve(text_.size() + room);
        } catch (const std::bad_alloc&) {
            throw EIniFileError(kWriteError);
        }
        text.assign(text_);
    }
    Edit(text, sectionText, keyText, valueText);
    if (!Store(*target, old ? &*old : nullptr, text)) throw EIniFileError(kWriteError);
    text_ = std::move(text);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}
