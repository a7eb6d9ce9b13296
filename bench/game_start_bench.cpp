// Request to started game: the menu's running-game check (BuildProcessList into the hidden column list and
// the upper-cased substring search of TForm1::IsAppRunning) followed by RunProgram, against a floor that
// reads /proc, reads each process's exe link and starts the same program with a bare posix_spawn. The
// program is /bin/true copied as vesker.exe, so it is never found running. Each side's child is reaped
// before the other side's turn, outside the time; the sides take turns and the medians are compared.
//
//   game_start_bench [--runs N]
#include "launcher/VesMenuUnit1.h"

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/timing.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The floor: the least work that answers "is it running?" and starts it.
pid_t FloorStart(const std::string& program) {
    int found = 0;
    if (DIR* proc = opendir("/proc")) {
        const int procFd = dirfd(proc);
        char link[300];
        char target[PATH_MAX];
        while (const dirent* entry = readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            std::snprintf(link, sizeof link, "%s/exe", entry->d_name);
            const ssize_t length = readlinkat(procFd, link, target, sizeof target - 1);
            if (length <= 0) continue;
            target[length] = '\0';
            if (std::strstr(target, program.c_str()) != nullptr) found = std::atoi(entry->d_name);
        }
        closedir(proc);
    }
    if (found != 0) return -1;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Lets the menu's reaper (an event-loop watcher) collect its child: until this process has no child left.
bool WaitForNoChildren() {
    const long long deadline = NowNs() + 10LL * 1000000000LL;
    while (NowNs() < deadline) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    char folderTemplate[] = "/tmp/vesmenu-gamestart-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return 1;
    const fs::path folder = folderTemplate;
    const std::string program = (folder / "vesker.exe").string();
    fs::copy_file("/bin/true", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

    TForm1 form(nullptr);
    form.MultiColumnList1 = new tMultiColumnList(&form);

    std::vector<double> menuUs, floorUs;
    auto menuSide = [&](bool record) {
        const long long start = NowNs();
        if (form.IsAppRunning(program) == 0) RunProgram(program, "");
        const long long end = NowNs();
        if (!WaitForNoChildren()) {
            std::fprintf(stderr, "game_start_bench: the started program was never reaped\n");
            std::exit(1);
        }
        if (record) menuUs.push_back(static_cast<double>(end - start) / 1e3);
    };
    auto floorSide = [&](bool record) {
        const long long start = NowNs();
        const pid_t pid = FloorStart(program);
        const long long end = NowNs();
        if (pid <= 0) {
            std::fprintf(stderr, "game_start_bench: the floor could not start %s\n", program.c_str());
            std::exit(1);
        }
        waitpid(pid, nullptr, 0);
        if (record) floorUs.push_back(static_cast<double>(end - start) / 1e3);
    };
    for (int i = 0; i < 5; ++i) {
        menuSide(false);
        floorSide(false);
    }
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            menuSide(true);
            floorSide(true);
        } else {
            floorSide(true);
            menuSide(true);
        }
    }
    fs::remove_all(folder);

    const double menu = Median(menuUs), floor = Median(floorUs);
    const double ratio = menu / floor;
    std::printf("%-44s %9.1f %9.1f %-4s %6.3f  <=%.2f %s\n", "4 request to started game", menu, floor, "us",
                ratio, 1.3, ratio <= 1.3 ? "ok" : "MISSED");
    std::printf(
        "  %zu processes in /proc, %d runs a side (medians)\n",
        static_cast<std::size_t>(std::count_if(fs::directory_iterator("/proc"), fs::directory_iterator(),
                                               [](const fs::directory_entry& entry) {
                                                   const std::string name = entry.path().filename();
                                                   return !name.empty() && name[0] >= '1' && name[0] <= '9';
                                               })),
        runs);
    return 0;
}
