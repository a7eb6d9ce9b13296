// The settings file grown to 25 MB and 100 MB of blank lines (inside the section, before the keys, so
// every search runs through all of it): what one start and one close do with it, that is open, read the
// four keys, write "Bottom" and "Left". Against a floor in the same run: read the file once and write it
// whole twice through a synced unnamed temporary, the least that two whole-or-nothing writes cost.
//
// Each side runs in a child process of its own. The peak resident memory is the kernel's high-water mark,
// reset just before the work, less the resident memory at that moment: what the work adds to the
// program's footprint. The sides take turns and the medians are compared.
//
//   inifile_bench [--runs N] [--quick]
#include "platform/classlib/inifile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/timing.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMemoryGoal = 3.0;        // peak memory over file size
constexpr double kGrowthGoal = 4.0 * 1.15; // time for 4x the size, with room for a busy machine
constexpr std::size_t kMiB = 1 << 20;

// A field of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

struct Run {
    double ms = 0;
    double peakMiB = 0; // above the footprint before the work
};

// Runs the work in a child; nothing when it failed.
std::optional<Run> InChild(const std::function<void()>& work) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (clear < 0 || write(clear, "5", 1) != 1) _exit(2);
        close(clear);
        const long before = StatusKiB("VmRSS:");
        const long long start = NowNs();
        try {
            work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "inifile_bench: %s\n", e.what());
            _exit(1);
        }
        const Run run{static_cast<double>(NowNs() - start) / 1e6,
                      static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0};
        _exit(write(out[1], &run, sizeof run) == sizeof run ? 0 : 3);
    }
    close(out[1]);
    Run run;
    const bool got = pid > 0 && read(out[0], &run, sizeof run) == sizeof run;
    close(out[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return run;
}

void MenuWork(const std::string& path) {
    TIniFile ini(path);
    const auto bottom = ini.ReadInteger("VesMenu", "Bottom", -11);
    const auto left = ini.ReadInteger("VesMenu", "Left", 387);
    if (ini.ReadString("VesMenu", "VeskerPath", "").empty() ||
        ini.ReadString("VesMenu", "ExtraVeskerPath", "").empty()) {
        throw std::runtime_error("the folders were not found");
    }
    ini.WriteInteger("VesMenu", "Bottom", bottom);
    ini.WriteInteger("VesMenu", "Left", left);
}

void FloorWork(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) throw std::runtime_error("cannot open the file");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("read");
    close(fd);
    const int folder = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        const int temp = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        const std::string self = "/proc/self/fd/" + std::to_string(temp);
        if (temp < 0 || write(temp, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            fsync(temp) != 0 || linkat(AT_FDCWD, self.c_str(), folder, "floor.tmp", AT_SYMLINK_FOLLOW) != 0 ||
            renameat(folder, "floor.tmp", folder, path.filename().c_str()) != 0) {
            throw std::runtime_error("cannot write the file");
        }
        fsync(folder);
        close(temp);
    }
    close(folder);
}

// "[VesMenu]", the blank lines, the four keys; written a mebibyte at a time, never held whole here.
void MakeSettings(const fs::path& path, std::size_t blankBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[VesMenu]\n";
    const std::string chunk(kMiB, '\n');
    for (std::size_t left = blankBytes; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
    out << "Bottom=25\nLeft=80\nVeskerPath=/games/vesker/\nExtraVeskerPath=/games/vesker/load/\n";
}

struct Medians {
    double menuMs, floorMs, menuMiB, floorMiB;
};

Medians Compare(const fs::path& menuFile, const fs::path& floorFile, int runs) {
    std::vector<double> menuMs, floorMs, menuMiB, floorMiB;
    auto once = [](const std::function<void()>& work, std::vector<double>& ms, std::vector<double>& mib) {
        const auto run = InChild(work);
        if (!run) {
            std::fprintf(stderr, "inifile_bench: a run failed\n");
            std::exit(1);
        }
        ms.push_back(run->ms);
        mib.push_back(run->peakMiB);
    };
    const auto menu = [&] { once([&] { MenuWork(menuFile); }, menuMs, menuMiB); };
    const auto floor = [&] { once([&] { FloorWork(floorFile); }, floorMs, floorMiB); };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            menu();
            floor();
        } else {
            floor();
            menu();
        }
    }
    return {Median(menuMs), Median(floorMs), Median(menuMiB), Median(floorMiB)};
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            runs = 3;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--quick]\n", argv[0]);
            return 2;
        }
    }
    char rootTemplate[] = "/tmp/vesmenu-inifile-XXXXXX";
    if (mkdtemp(rootTemplate) == nullptr) return 1;
    const fs::path root = rootTemplate;
    fs::create_directories(root / "menu");
    fs::create_directories(root / "floor");

    std::printf("open, read the four keys, write two; %d runs a side (medians)\n", runs);
    std::printf("%-44s %9s %9s %-4s %6s  %s\n", "", "menu", "floor", "", "ratio", "goal");
    double menuMs[2] = {};
    double floorMs[2] = {};
    const std::size_t sizes[] = {25, 100};
    for (int s = 0; s < 2; ++s) {
        const std::size_t bytes = sizes[s] * kMiB;
        MakeSettings(root / "menu" / "VesMenu.ini", bytes);
        MakeSettings(root / "floor" / "VesMenu.ini", bytes);
        const Medians m = Compare(root / "menu" / "VesMenu.ini", root / "floor" / "VesMenu.ini", runs);
        menuMs[s] = m.menuMs;
        floorMs[s] = m.floorMs;
        const double fileMiB = static_cast<double>(bytes) / static_cast<double>(kMiB);
        char what[64];
        std::snprintf(what, sizeof what, "time, %zu MiB of blank lines", sizes[s]);
        std::printf("%-44s %9.1f %9.1f %-4s %6.3f\n", what, m.menuMs, m.floorMs, "ms", m.menuMs / m.floorMs);
        std::snprintf(what, sizeof what, "peak memory added, %zu MiB file", sizes[s]);
        const double ofFile = m.menuMiB / fileMiB;
        std::printf("%-44s %9.1f %9.1f %-4s %6.3f  <=%.2f x file %s (menu %.2f x file)\n", what, m.menuMiB,
                    m.floorMiB, "MiB", m.menuMiB / m.floorMiB, kMemoryGoal,
                    ofFile <= kMemoryGoal ? "ok" : "MISSED", ofFile);
        std::fflush(stdout);
    }
    const double growth = menuMs[1] / menuMs[0];
    std::printf("%-44s %9.2f %9.2f %-4s %6s  <=%.2f %s\n", "time growth for 4x the size", growth,
                floorMs[1] / floorMs[0], "x", "", kGrowthGoal, growth <= kGrowthGoal ? "ok" : "MISSED");
    fs::remove_all(root);
    return 0;
}
