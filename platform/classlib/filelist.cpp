#include "platform/classlib/filelist.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

bool MaskMatches(const std::string& mask, const std::string& name) {
    if (mask.empty()) return true;
    // No FNM_PERIOD and no escapes: the mask's characters mean only themselves and the two wildcards.
    return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

namespace {

int FoldedByte(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool Ascending(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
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
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!MaskMatches(mask, name)) continue;
        bool plain = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info{};
            plain = fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (plain) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), Ascending);
    return names;
}
