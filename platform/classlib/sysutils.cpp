/*
 * Turns relative names into full ones, tests names for existence without following links, and
 * reads strict decimal integers, throwing EConvertError otherwise.
 */
#include "platform/classlib/sysutils.h"

#include "platform/classlib/errors.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string ExpandFileName(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    std::vector<char> buffer(PATH_MAX);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles; any other
    // failure gives an empty name.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::string full = buffer.data();
    if (full.back() != '/') full += '/';
    return full + name;
}

bool FileExists(const std::string& name) {
    struct stat info {};
    // lstat counts a dangling link as existing.
    return !name.empty() && lstat(name.c_str(), &info) == 0;
}

std::int32_t StrToInt(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    std::int32_t value = 0;
    if (first != std::string::npos) {
        const char* begin = text.data() + first;
        const char* end = text.data() + last + 1;
        auto [stop, error] = std::from_chars(begin, end, value);
        // The whole trimmed text must be consumed: " 42 " gives 42, but "4 2" or "+5" throws.
        if (error == std::errc() && stop == end) return value;
    }
    throw EConvertError("'" + text + "' is not a valid integer value");
}
