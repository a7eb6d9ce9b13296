// Whole-process comparisons of the menu's start with bare Qt programs, in the same run:
//
//   1. start to first paint with 1,000 load files   menu_start_driver  vs  bare_window_floor list
//   2. 25,000 / 50,000 / 100,000 load files          the same, at each size, with the growth between them
//   3. peak resident memory of the 1,000-file start  ru_maxrss of the same runs as 1
//   5. start to first paint with the whole creation  menu with settings, three 640x438 bitmaps and a few
//                                                    load files  vs  bare_window_floor window, and then
//                                                    vs  bare_window_floor whole (the same content)
//
// Each run is one fork/exec, timed from just before the fork to the "painted NS" line of the child; the two
// sides take turns, the order flipping each round, and the medians are compared. The platform is the one
// in QT_QPA_PLATFORM (offscreen when unset). Both programs are looked for next to this one.
//
//   startup_bench [--runs N] [--quick] [--only 1|2|5]   (3 comes with 1)
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/timing.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    double ms = 0;
    double cpuMs = 0; // user and system time of the child, which a busy machine disturbs less
    long maxRssKiB = 0;
};

double Ms(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Starts the program in the folder and waits for its first-frame line. Nothing when it printed none within
// a minute or ended without it.
std::optional<Run> RunOnce(const std::vector<std::string>& command, const fs::path& folder) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const bool verbose = std::getenv("VESMENU_BENCH_VERBOSE") != nullptr;

    const long long start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (!verbose) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const long long deadline = start + 60LL * 1000000000LL;
    while (text.find('\n') == std::string::npos) {
        pollfd wait{out[0], POLLIN, 0};
        const int left = static_cast<int>(std::max(0LL, (deadline - NowNs()) / 1000000));
        if (poll(&wait, 1, left) <= 0) break;
        char buffer[128];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    long long painted = 0;
    const bool ok = std::sscanf(text.c_str(), "painted %lld", &painted) == 1;
    if (!ok) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!ok) return std::nullopt;
    return Run{static_cast<double>(painted - start) / 1e6, Ms(usage.ru_utime) + Ms(usage.ru_stime),
               usage.ru_maxrss};
}

struct Side {
    std::vector<std::string> command;
    fs::path folder;
};

struct Medians {
    double menuMs = 0, floorMs = 0;
    double menuCpuMs = 0, floorCpuMs = 0;
    double menuRssKiB = 0, floorRssKiB = 0;
};

// Runs both sides in turns, after one unmeasured run each that fills the caches.
Medians Compare(const Side& menu, const Side& floor, int runs) {
    std::vector<double> menuMs, floorMs, menuCpu, floorCpu, menuRss, floorRss;
    auto once = [](const Side& side, std::vector<double>* ms, std::vector<double>* cpu,
                   std::vector<double>* rss) {
        const std::optional<Run> run = RunOnce(side.command, side.folder);
        if (!run) {
            std::fprintf(stderr, "startup_bench: %s printed no first frame (set VESMENU_BENCH_VERBOSE=1)\n",
                         side.command.front().c_str());
            std::exit(1);
        }
        if (ms == nullptr) return;
        ms->push_back(run->ms);
        cpu->push_back(run->cpuMs);
        rss->push_back(static_cast<double>(run->maxRssKiB));
    };
    once(menu, nullptr, nullptr, nullptr);
    once(floor, nullptr, nullptr, nullptr);
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            once(menu, &menuMs, &menuCpu, &menuRss);
            once(floor, &floorMs, &floorCpu, &floorRss);
        } else {
            once(floor, &floorMs, &floorCpu, &floorRss);
            once(menu, &menuMs, &menuCpu, &menuRss);
        }
    }
    return {Median(menuMs),   Median(floorMs), Median(menuCpu),
            Median(floorCpu), Median(menuRss), Median(floorRss)};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "startup_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

void MakeLoadFolder(const fs::path& folder, int count) {
    fs::create_directories(folder);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Game%06d.VKP", i);
        const int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "startup_bench: cannot create %s\n", (folder / name).c_str());
            std::exit(1);
        }
        close(fd);
    }
}

// A menu folder: the settings naming the load folder, which holds `count` load files.
fs::path MakeMenuFolder(const fs::path& root, const std::string& name, int count) {
    const fs::path folder = root / name;
    const fs::path loads = folder / "loads";
    MakeLoadFolder(loads, count);
    WriteFile(folder / "VesMenu.ini", "[VesMenu]\nBottom=25\nLeft=80\nVeskerPath=" + folder.string() +
                                          "/\nExtraVeskerPath=" + loads.string() + "/\n");
    return folder;
}

void PutLe(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A 24-bit Windows bitmap with a gradient, so its rows are not all alike.
std::string Bitmap(int width, int height, int seed) {
    const std::uint32_t row = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
    const std::uint32_t pixels = row * static_cast<std::uint32_t>(height);
    std::string bytes = "BM";
    PutLe(bytes, 54 + pixels, 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, 54, 4);
    PutLe(bytes, 40, 4);
    PutLe(bytes, static_cast<std::uint32_t>(width), 4);
    PutLe(bytes, static_cast<std::uint32_t>(height), 4);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 24, 2);
    PutLe(bytes, 0, 4);
    PutLe(bytes, pixels, 4);
    PutLe(bytes, 2835, 4);
    PutLe(bytes, 2835, 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, 0, 4);
    for (int y = 0; y < height; ++y) {
        std::string line(row, '\0');
        for (int x = 0; x < width; ++x) {
            line[static_cast<std::size_t>(x * 3)] = static_cast<char>(x + seed);
            line[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>(y * 2);
            line[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>((x ^ y) + seed);
        }
        bytes += line;
    }
    return bytes;
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "ok" : "MISSED";
}

// The wall-clock ratio decides; the CPU-time ratio, when given, tells whether a busy machine bent it.
void PrintRow(const char* what, double menu, double floor, const char* unit, double goal, double cpuMenu = 0,
              double cpuFloor = 0) {
    const double ratio = menu / floor;
    std::printf("%-44s %9.1f %9.1f %-4s %6.3f  <=%.2f %-6s", what, menu, floor, unit, ratio, goal,
                Verdict(ratio, goal));
    if (cpuFloor > 0) std::printf("  cpu %.0f/%.0f ms = %.3f", cpuMenu, cpuFloor, cpuMenu / cpuFloor);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    bool quick = false;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--quick] [--only 1|2|5]\n", argv[0]);
            return 2;
        }
    }
    if (quick) runs = std::min(runs, 5);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    const fs::path here = fs::path(std::string(self, static_cast<std::size_t>(length))).parent_path();
    const std::string driver = (here / "menu_start_driver").string();
    const std::string floorProgram = (here / "bare_window_floor").string();
    for (const std::string& program : {driver, floorProgram}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "startup_bench: %s is missing (build the 'benchmarks' target)\n",
                         program.c_str());
            return 1;
        }
    }

    char rootTemplate[] = "/tmp/vesmenu-startup-XXXXXX";
    if (mkdtemp(rootTemplate) == nullptr) return 1;
    const fs::path root = rootTemplate;

    std::printf("platform %s, %d runs a side (medians)\n", std::getenv("QT_QPA_PLATFORM"), runs);
    std::printf("%-44s %9s %9s %-4s %6s  %s\n", "", "menu", "floor", "", "ratio", "goal");

    // 1 and 3: one set of runs gives both the time and the peak memory.
    if (only == 0 || only == 1 || only == 3) {
        const fs::path folder = MakeMenuFolder(root, "files1000", 1000);
        const Medians m =
            Compare({{driver}, folder}, {{floorProgram, "list", (folder / "loads").string()}, folder}, runs);
        PrintRow("1 start to first paint, 1,000 load files", m.menuMs, m.floorMs, "ms", 1.1, m.menuCpuMs,
                 m.floorCpuMs);
        PrintRow("3 peak RSS, 1,000-file start", m.menuRssKiB / 1024, m.floorRssKiB / 1024, "MiB", 1.1);
    }

    // 5: the whole creation against an empty window.
    if (only == 0 || only == 5) {
        const fs::path folder = MakeMenuFolder(root, "whole", 10);
        WriteFile(folder / "vesbg.BMP", Bitmap(640, 438, 0));
        WriteFile(folder / "header.BMP", Bitmap(640, 438, 85));
        WriteFile(folder / "instruct.BMP", Bitmap(640, 438, 170));
        const Medians m = Compare({{driver}, folder}, {{floorProgram, "window"}, folder}, runs);
        PrintRow("5 start to first paint, whole creation", m.menuMs, m.floorMs, "ms", 1.15, m.menuCpuMs,
                 m.floorCpuMs);
        // The same against a bare program that shows the same pictures, texts and list: what the class
        // library and the form reader add, apart from what the window's content costs anyway.
        const Medians same =
            Compare({{driver}, folder}, {{floorProgram, "whole", (folder / "loads").string()}, folder}, runs);
        PrintRow("5b the same, floor showing the same content", same.menuMs, same.floorMs, "ms", 1.15,
                 same.menuCpuMs, same.floorCpuMs);
    }

    // 2: large folders; the growth between sizes shows whether adding stays near linear.
    if (only == 0 || only == 2) {
        const int sizes[] = {25000, 50000, 100000};
        double menuMs[3] = {}, floorMs[3] = {};
        const int bigRuns = std::max(1, quick ? 1 : runs / 3);
        for (int s = 0; s < 3; ++s) {
            const std::string name = "files" + std::to_string(sizes[s]);
            const fs::path folder = MakeMenuFolder(root, name, sizes[s]);
            const Medians m = Compare({{driver}, folder},
                                      {{floorProgram, "list", (folder / "loads").string()}, folder}, bigRuns);
            menuMs[s] = m.menuMs;
            floorMs[s] = m.floorMs;
            if (sizes[s] == 100000) {
                PrintRow("2 100,000 load files listed and shown", m.menuMs, m.floorMs, "ms", 1.2, m.menuCpuMs,
                         m.floorCpuMs);
            }
            fs::remove_all(folder);
        }
        std::printf("  growth 25k / 50k / 100k: menu %.0f / %.0f / %.0f ms, floor %.0f / %.0f / %.0f ms\n",
                    menuMs[0], menuMs[1], menuMs[2], floorMs[0], floorMs[1], floorMs[2]);
        // Linear growth doubles the step from 50k to 100k against the one from 25k to 50k, n log n a little
        // more, quadratic growth quadruples it.
        std::printf("  step 50k->100k over step 25k->50k: menu %.2f, floor %.2f (2 linear, 4 quadratic)\n",
                    (menuMs[2] - menuMs[1]) / (menuMs[1] - menuMs[0]),
                    (floorMs[2] - floorMs[1]) / (floorMs[1] - floorMs[0]));
    }

    fs::remove_all(root);
    return 0;
}
