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
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    const auto lineBreak = LineBreakBefore(text, at);
    std::string lines;
    if (at == text.size() && !text.empty() && text.back() != '\n' && text != kByteOrderMark)
        lines += lineBreak;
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
    Fd folder; // opened O_PATH: it serves as the base of names, nothing more
    std::string name;
    Fd file; // none when nothing has that name
};

// Opens the plain file a name leads to, with `access` and without blocking. A symbolic link is followed
// only when it belongs to this user, as the kernel does in shared folders: another user's link could
// lead the menu into a file of somebody else's. Nothing comes back for a name that leads to no plain
// file, nor for a link that leads nowhere, since opening never makes a file through a link.
std::optional<Target> OpenTarget(const std::string& fileName, int access) {
    auto [folderName, name] = SplitPath(fileName);
    Target target{Fd(::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), std::move(name), Fd()};
    if (!target.folder) return std::nullopt;
    for (int links = 0; links <= kMaxLinks && !target.name.empty(); ++links) {
        const int folder = target.folder.Get();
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
        target.folder = Fd(::openat(folder, toFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!target.folder) return std::nullopt;
        target.name = std::move(toName);
    }
    return std::nullopt;
}

enum class Outcome { Done, Unsupported, FolderRefuses, Failed };

Outcome CreateFailure(int error) {
    if (error == EOPNOTSUPP || error == EISDIR) return Outcome::Unsupported;
    if (error == EACCES || error == EPERM) return Outcome::FolderRefuses;
    return Outcome::Failed;
}

// Gives the new file the old one's owner and group where this process may (root always may), and its
// permission bits without set-ID and sticky bits: a rewrite never makes a program of a settings file. A
// group that cannot be kept gets no more than everybody else had.
bool TakeOver(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    mode_t mode = old.st_mode & 0777;
    if (now.st_gid != old.st_gid) mode &= ~(070 & ~((mode & 07) << 3));
    return ::fchmod(fd, mode) == 0;
}

// The new text in a temporary: owner and mode as the old file's, or those a new file gets.
bool Fill(int fd, const struct stat* old, std::string_view text) {
    return (old == nullptr || TakeOver(fd, *old)) && WriteWhole(fd, text) && ::fsync(fd) == 0;
}

std::string TemporaryName(const std::string& name, int attempt) {
    return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// Bounds the search for a free temporary name.
constexpr int kNameAttempts = 100;

void SyncFolder(int folder) {
    const Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.Get());
}

// Puts the temporary in the file's place; the folder's sync only makes that survive a power cut.
Outcome RenameOver(const Target& target, const std::string& temporary) {
    const int folder = target.folder.Get();
    if (::renameat(folder, temporary.c_str(), folder, target.name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        // A sticky folder lets nobody but the owner replace a file, though its content may be writable.
        return error == EACCES || error == EPERM ? Outcome::FolderRefuses : Outcome::Failed;
    }
    SyncFolder(folder);
    return Outcome::Done;
}

// The new text goes into a file with no name, so a process killed while writing it leaves nothing. Linux
// can give such a file a name but cannot put it over an existing one: it gets a name of its own once it
// is complete and synced, and the rename follows at once. A kill that falls between those two calls
// leaves that name, a whole copy of the new text; no call makes the two one step.
Outcome ReplaceThroughUnnamed(const Target& target, const struct stat* old, const std::string& text) {
    const int folder = target.folder.Get();
    const Fd temp(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, old != nullptr ? 0600 : 0666));
    if (!temp) return CreateFailure(errno);
    if (!Fill(temp.Get(), old, text)) return Outcome::Failed;
    const std::string self = "/proc/self/fd/" + std::to_string(temp.Get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const auto name = TemporaryName(target.name, attempt);
        // Without /proc only a process that may read any file can name the descriptor itself.
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(temp.Get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
            return RenameOver(target, name);
        }
        if (errno == ENOENT) return Outcome::Unsupported;
        if (errno != EEXIST) return Outcome::Failed;
    }
    return Outcome::Failed;
}

// For file systems without unnamed files: a kill while this writes leaves the temporary behind.
Outcome ReplaceThroughNamed(const Target& target, const struct stat* old, const std::string& text) {
    const int folder = target.folder.Get();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const auto name = TemporaryName(target.name, attempt);
        Fd temp(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         old != nullptr ? 0600 : 0666));
        if (!temp && errno == EEXIST) continue;
        if (!temp) return CreateFailure(errno);
        const bool filled = Fill(temp.Get(), old, text);
        if (!filled || ::close(temp.Release()) != 0) {
            ::unlinkat(folder, name.c_str(), 0);
            return Outcome::Failed;
        }
        return RenameOver(target, name);
    }
    return Outcome::Failed;
}

// Where the folder takes no new file, the file itself is rewritten: the whole text, then the rest cut
// off, then synced. Not whole-or-nothing, but the file can still be written where only the file may be.
bool WriteInPlace(int fd, const struct stat& old, std::string_view text) {
    if ((old.st_mode & 07000) != 0 && ::fchmod(fd, old.st_mode & 0777) != 0) return false;
    return WriteWhole(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

bool Store(const Target& target, const struct stat* old, const std::string& text) {
    auto outcome = ReplaceThroughUnnamed(target, old, text);
    if (outcome == Outcome::Unsupported) outcome = ReplaceThroughNamed(target, old, text);
    if (outcome == Outcome::FolderRefuses && old != nullptr)
        return WriteInPlace(target.file.Get(), *old, text);
    return outcome == Outcome::Done;
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
    const auto target = OpenTarget(fileName_, O_RDONLY);
    if (!target || (target->file && !ReadFile(target->file.Get(), 0, text_))) throw EIniFileError(kOpenError);
}

TIniFile::~TIniFile() {
    // Only a plain file of this very name: a link, and what it leads to, stay.
    struct stat info {};
    if (::lstat(fileName_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
        ::unlink(fileName_.c_str());
    }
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
    const auto target = OpenTarget(fileName_, O_RDWR);
    if (!target) throw EIniFileError(kWriteError);
    const std::size_t room = sectionText.size() + keyText.size() + valueText.size() + kEditOverhead;
    std::string text;
    struct stat old {};
    if (target->file &&
        (::fstat(target->file.Get(), &old) != 0 || !ReadFile(target->file.Get(), room, text))) {
        throw EIniFileError(kWriteError);
    }
    Edit(text, sectionText, keyText, valueText);
    if (!Store(*target, target->file ? &old : nullptr, text)) throw EIniFileError(kWriteError);
    text_ = std::move(text);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}
