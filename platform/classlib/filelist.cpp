#include "platform/classlib/filelist.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int FoldedByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

bool SameLetter(char a, char b) {
    return FoldedByte(static_cast<unsigned char>(a)) == FoldedByte(static_cast<unsigned char>(b));
}

} // namespace

bool MaskMatches(const std::string& mask, const std::string& name) {
    if (mask.empty()) return true;
    // "*" and "?" are the only wildcards; letters a to z match either case, every other byte only itself.
    // Our own matcher rather than fnmatch: no locale decides what a name matches, and no per-name
    // conversion to wide characters slows down a folder of many thousand files.
    std::size_t m = 0, n = 0;
    std::size_t starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starAt != std::string::npos) {
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

namespace {

bool Ascending(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    // Equal bytes fold alike: only from the first difference on do the letters need folding.
    std::size_t i = 0;
    for (std::uint64_t wa = 0, wb = 0; i + 8 <= n; i += 8) {
        std::memcpy(&wa, a.data() + i, 8);
        std::memcpy(&wb, b.data() + i, 8);
        if (wa != wb) {
            // On a little-endian machine the lowest differing bit lies in the first differing byte.
            if constexpr (std::endian::native == std::endian::little)
                i += static_cast<std::size_t>(std::countr_zero(wa ^ wb) / 8);
            break;
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    for (; i < n; ++i) {
        const int fa = FoldedByte(static_cast<unsigned char>(a[i]));
        const int fb = FoldedByte(static_cast<unsigned char>(b[i]));
        if (fa != fb) return fa < fb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

} // namespace

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
    std::string path = folder;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) path = ".";

    std::vector<std::string> names;
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return names;
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!MaskMatches(mask, name)) continue;
        bool plain = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            plain = fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (plain) names.push_back(std::move(name));
    }
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Ascending(a, b); });
    return names;
}
