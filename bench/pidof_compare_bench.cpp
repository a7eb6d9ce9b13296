// Whole-process comparison: how long a fresh process takes to find one running program by its path through
// BuildProcessList and the running-game search, against `pidof PATH` on the same program in the same run.
//
//   pidof_compare_bench PATH [RUNS]   times RUNS starts of each, alternating, and prints medians and the
//   ratio pidof_compare_bench --find PATH   one lookup: prints the PID found (0 for none)
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/classlib/shortstr.h"
#include "platform/os/sysstate.h"
#include "process_table/process_table.h"

extern char** environ;

namespace {

// The menu's running-game search over the rows: the resolved name, upper-cased, as a substring of column 1
// (the rest of the row after the first "|"), the ID from column 0.
int FindRunning(const TStrings& rows, const std::string& name) {
    const std::optional<std::string> resolved = ModulePathOf(name);
    const std::string wanted = UpperAscii(resolved ? *resolved : name);
    if (wanted.empty()) return 0;
    for (int i = 0; i < rows.Count(); ++i) {
        const std::string row = rows.Get(i);
        const std::size_t bar = row.find('|');
        if (bar == std::string::npos) continue;
        if (UpperAscii(row.substr(bar + 1)).find(wanted) != std::string::npos)
            return std::atoi(row.substr(0, bar).c_str());
    }
    return 0;
}

// Runs the command with its output in `outputFd` and returns the wall time in microseconds, or -1.
double TimedRun(const std::vector<std::string>& command, int outputFd) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) * 1e6 +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e3;
}

// The first number the command prints, or -1.
long FirstNumber(const std::vector<std::string>& command) {
    char path[] = "/tmp/pidof-compare-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    unlink(path);
    TimedRun(command, fd);
    char text[64] = {};
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    return length > 0 ? std::strtol(text, nullptr, 10) : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--find") == 0) {
        TStringList rows;
        BuildProcessList(rows);
        std::printf("%d\n", FindRunning(rows, argv[2]));
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH [RUNS] | --find PATH\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 30;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 2;
    self[length] = '\0';
    const std::vector<std::string> ours{self, "--find", target};
    const std::vector<std::string> pidof{"pidof", target};

    const long ourPid = FirstNumber(ours);
    const long theirPid = FirstNumber(pidof);
    std::printf("found: ours %ld, pidof %ld\n", ourPid, theirPid);
    if (ourPid <= 0 || ourPid != theirPid) {
        std::fprintf(stderr, "the two disagree or found nothing\n");
        return 1;
    }

    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    for (int i = 0; i < runs; ++i) {
        ourTimes.push_back(TimedRun(ours, devNull));
        theirTimes.push_back(TimedRun(pidof, devNull));
    }
    close(devNull);
    const double ourMedian = Median(ourTimes);
    const double theirMedian = Median(theirTimes);
    std::printf(
        "median of %d runs: BuildProcessList tool %.0f us, pidof %.0f us; pidof / ours = %.2f (goal >= 5)\n",
        runs, ourMedian, theirMedian, theirMedian / ourMedian);
    return 0;
}
