#include "platform/classlib/inifile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/classlib/shortstr.h"

namespace {

const char* const kOpenError = "Cannot open ini-file.";
const char* const kWriteError = "Write Error.";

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

// The line as the reader sees it: a CRLF file's '\r' is line ending, not value.
std::string_view Content(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    const auto text = Trim(Content(line));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return text.substr(1, text.size() - 2);
}

bool IsBlank(std::string_view line) {
    return Trim(Content(line)).empty();
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> KeyLine(std::string_view line) {
    const auto text = Content(line);
    const auto trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || SectionName(line)) {
        return std::nullopt;
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{Trim(text.substr(0, equals)), text.substr(equals + 1)};
}

struct Location {
    std::optional<std::size_t> keyLine;
    // The line a new key goes behind: the last non-blank line of the first such section.
    std::optional<std::size_t> sectionEnd;
};

Location Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
    Location where;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            inSection = *name == section;
            inFirstSection = inSection && !where.sectionEnd;
            if (inFirstSection) where.sectionEnd = i;
            continue;
        }
        if (!inSection) continue;
        if (const auto entry = KeyLine(lines[i]); entry && entry->key == key) {
            where.keyLine = i;
            return where;
        }
        if (inFirstSection && !IsBlank(lines[i])) where.sectionEnd = i;
    }
    return where;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A key the reader would not find again under the same name.
bool IsStorableKey(std::string_view key) {
    if (HasLineBreak(key) || key.find('=') != std::string_view::npos || Trim(key) != key) return false;
    return key.empty() || (key.front() != '[' && key.front() != ';' && key.front() != '#');
}

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
    // O_NONBLOCK keeps a FIFO under this name from hanging the open; it is refused below anyway.
    const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) throw EIniFileError(kOpenError);
    std::string text;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (ok) {
        char buffer[4096];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) throw EIniFileError(kOpenError);
    lines_ = SplitLines(text);
}

TIniFile::~TIniFile() {
    struct stat info {};
    if (::stat(fileName_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
        ::unlink(fileName_.c_str());
    }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) {
    const auto where = Find(lines_, AsCText(section), AsCText(key));
    if (!where.keyLine) return Short(AsCText(defaultValue));
    return Short(KeyLine(lines_[*where.keyLine])->value);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) {
    const auto where = Find(lines_, AsCText(section), AsCText(key));
    if (!where.keyLine) return defaultValue;
    auto text = Trim(KeyLine(lines_[*where.keyLine])->value);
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

    auto lines = lines_;
    const auto where = Find(lines, sectionText, keyText);
    if (where.keyLine) {
        auto& line = lines[*where.keyLine];
        const bool crlf = !line.empty() && line.back() == '\r';
        line.erase(line.find('=') + 1);
        line.append(valueText);
        if (crlf) line.push_back('\r');
    } else {
        auto entry = std::string(keyText) + "=" + std::string(valueText);
        if (where.sectionEnd) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*where.sectionEnd) + 1,
                         std::move(entry));
        } else {
            lines.push_back("[" + std::string(sectionText) + "]");
            lines.push_back(std::move(entry));
        }
    }
    Save(lines);
    lines_ = std::move(lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::Save(const std::vector<std::string>& lines) const {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }

    // The file is replaced rather than written, so its own write permission has to be honoured here.
    if (::faccessat(AT_FDCWD, fileName_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        throw EIniFileError(kWriteError);
    }
    struct stat old {};
    const bool exists = ::stat(fileName_.c_str(), &old) == 0;

    const auto slash = fileName_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
    std::string tempName;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tempName =
            folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw EIniFileError(kWriteError);

    bool ok = (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tempName.c_str(), fileName_.c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        throw EIniFileError(kWriteError);
    }
    // The new content is in place; syncing the folder only makes the rename itself survive a power cut.
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}
