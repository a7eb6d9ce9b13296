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

char FoldedByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A name with its letters folded to capitals, so that sorting folds each name once instead of at every
// comparison.
struct SortKey {
    std::string folded;
    std::string name;
};

// Folded names compare byte by byte as unsigned values with the shorter one first on a common start; names
// alike but for case go in byte order.
bool Ascending(const SortKey& a, const SortKey& b) {
    if (const int order = a.folded.compare(b.folded); order != 0) return order < 0;
    return a.name < b.name;
}

} // namespace

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
    std::string path = folder;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) path = ".";

    std::vector<std::string> names;
    std::vector<SortKey> keys;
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
        if (plain) {
            std::string folded = name;
            for (char& c : folded) c = FoldedByte(c);
            keys.push_back({std::move(folded), name});
        }
    }
    closedir(dir);
    std::sort(keys.begin(), keys.end(), Ascending);
    names.reserve(keys.size());
    for (SortKey& key : keys) names.push_back(std::move(key.name));
    return names;
}
