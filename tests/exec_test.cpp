// Starting the game: argv built from the start block, what the new process inherits, error codes, and
// that the menu neither keeps zombies nor takes the game down with it.
#include "launcher/start_block.h"
#include "platform/os/exec.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Its presence in the environment turns the test binary into the probe at start-up; its value is
// the folder the probe reports into.
constexpr const char* kProbeOut = "VESMENU_EXEC_PROBE_OUT";
// Its presence turns the test binary into a menu that starts a game and ends; its value is the
// file that receives the game's process ID.
constexpr const char* kSpawnerOut = "VESMENU_EXEC_SPAWNER_OUT";

// A file that cannot be opened gives an empty string, which Reaped and ProcessState read as "no
// such process".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// readlink does not add a terminating NUL, so the string is cut at the returned length; a failed
// call gives an empty path.
std::string SelfPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Started as the game, this binary reports what it received into the folder named by kProbeOut: argv
// byte for byte, its signal state and its open descriptors; "done" appears last.
void ReportAsProbe(const std::string& folder) {
    // /proc/self/cmdline ends each argument with a NUL, so the tests compare against
    // "path\0argument\0" and see every byte, blanks and newlines included.
    WriteFile(folder + "/argv", ReadFile("/proc/self/cmdline"));
    WriteFile(folder + "/status", ReadFile("/proc/self/status"));
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            // Skips "." and "..", and the descriptor opendir itself holds, so only descriptors the
            // probe inherited are listed.
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
            fds += entry->d_name + "\n"s;
        }
        closedir(dir);
    }
    WriteFile(folder + "/fds", fds);
    // "done" comes into being by rename, after the other reports are written, so a test that sees
    // it never reads a half-written report.
    WriteFile(folder + "/done.tmp", "");
    std::rename((folder + "/done.tmp").c_str(), (folder + "/done").c_str());
}

// Started as a menu that launches a long-running game and then ends normally.
int SpawnAndEnd(const std::string& outFile) {
    // QCoreApplication keeps a reference to argc and wants writable argv strings, hence locals
    // rather than literals.
    int argc = 1;
    char name[] = "spawner";
    char* argv[] = {name, nullptr};
    std::uint32_t code = 0;
    ResultCodes result{};
    {
        QCoreApplication app(argc, argv);
        const std::string block = BuildStartBlock("/bin/sleep", "600");
        // With kExecAsync a successful call leaves the child's process ID in terminationCode; the
        // tests read it there.
        code = DosExecPgm(nullptr, 0, kExecAsync, block.data(), nullptr, &result, "/bin/sleep");
    }
    // The game's process ID, for StartLifetime to look up after this menu has ended.
    WriteFile(outFile, std::to_string(result.terminationCode));
    return code == 0 ? 0 : 1;
}

// The test binary doubles as the program being started, decided before main() runs.
[[maybe_unused]] const bool kRunAsChild = [] {
    // Runs during static initialisation, before Google Test sees the command line, so a child
    // started with these variables never runs the suite.
    if (const char* folder = std::getenv(kProbeOut)) {
        ReportAsProbe(folder);
        // _exit leaves at once, without static destructors or exit handlers.
        _exit(0);
    }
    if (const char* out = std::getenv(kSpawnerOut)) std::exit(SpawnAndEnd(out));
    return false;
}();

class ScopedEnv {
public:
    // Overwrites any value already set; the destructor unsets the variable rather than restoring
    // an earlier value.
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// Reaped means no process of that ID has us as its parent any more (a zombie still has).
bool Reaped(pid_t pid) {
    // The command name in parentheses may hold blanks or ")", so the fields are read after the
    // last ")". For "1234 (sleep) S 999 …" the state is 'S' and the parent is 999.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // A missing stat file means the process is gone, which counts as reaped.
    if (close == std::string::npos) return true;
    char state = 0;
    int ppid = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
    return ppid != getpid();
}

char ProcessState(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // The state letter sits two bytes past the last ")" (") S"); '\0' stands for no process or a
    // short record.
    return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

std::string StatusField(const std::string& status, const std::string& field) {
    // The leading newline anchors the match at the start of a line, so only a whole field name
    // matches. "SigBlk:\t0000000000000000" gives the hex digits alone.
    const auto at = status.find("\n" + field + ":");
    if (at == std::string::npos) return "";
    const auto start = status.find_first_not_of(" \t", at + field.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

// A scratch module buffer and result record let callers leave both out.
std::uint32_t Start(const std::string& programPath, const std::string& argument,
                    ResultCodes* result = nullptr) {
    char failingModule[256] = {};
    ResultCodes ignored{};
    const std::string block = BuildStartBlock(programPath, argument);
    return DosExecPgm(failingModule, sizeof failingModule, kExecAsync, block.data(), nullptr,
                      result != nullptr ? result : &ignored, programPath.c_str());
}

class ProbeRun : public ::testing::Test {
protected:
    // A failed assertion here skips the test body.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Starts the probe under programPath and waits until it has reported and has been reaped.
    void RunProbe(const std::string& programPath, const std::string& argument) {
        // Set before the start so the child inherits it, and unset again when RunProbe returns.
        ScopedEnv out(kProbeOut, Folder());
        ResultCodes result{};
        ASSERT_EQ(Start(programPath, argument, &result), 0u);
        const auto pid = static_cast<pid_t>(result.terminationCode);
        ASSERT_GT(pid, 0);
        // qWaitFor keeps processing Qt events while it waits, up to 20 seconds for the report.
        ASSERT_TRUE(QTest::qWaitFor([&] { return access((Folder() + "/done").c_str(), F_OK) == 0; }, 20000));
        // The test itself never waits on the child, so a probe that leaves the zombie state was
        // collected by the starting code.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reaped(pid); }, 20000)) << "the ended probe stays a zombie";
    }
    std::string Folder() const { return dir_.path().toStdString(); }
    std::string Report(const char* name) const { return ReadFile(Folder() + "/" + name); }

    QTemporaryDir dir_;
};

struct ArgvCase {
    const char* name;
    std::string argument;
    std::string expectedArgument; // as argv[1]; empty: no argv[1] at all
};
// Google Test prints each case by its name instead of dumping its bytes.
void PrintTo(const ArgvCase& c, std::ostream* out) {
    *out << c.name;
}

class StartedProgramArgv : public ProbeRun, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(StartedProgramArgv, GetsPathAndOneArgumentByteForByte) {
    const ArgvCase& c = GetParam();
    const std::string self = SelfPath();
    RunProbe(self, c.argument);
    std::string expected = self + '\0';
    if (!c.expectedArgument.empty()) expected += c.expectedArgument + '\0';
    EXPECT_EQ(Report("argv"), expected);
    EXPECT_NE(access((Folder() + "/shell-ran").c_str(), F_OK), 0) << "a shell interpreted the argument";
}

// Quotes, command substitution, pipes, redirections, wildcards, a newline, a tab, a double blank
// and a trailing blank: a shell would split or act on any of these.
const std::string kNasty = "it's a \"quoted\" name; $(touch shell-ran) `touch shell-ran` | & > x < y * ?\n"
                           "second line\twith a tab and  two blanks ";

INSTANTIATE_TEST_SUITE_P(Cases, StartedProgramArgv,
                         ::testing::Values(ArgvCase{"NoArgument", "", ""},
                                           ArgvCase{"LoadFile", "/loads/LEVEL1", "/loads/LEVEL1"},
                                           ArgvCase{"ShellCharactersAndNewline", kNasty, kNasty},
                                           ArgvCase{"OnlyBlanks", "   ", "   "}),
                         [](const ::testing::TestParamInfo<ArgvCase>& info) {
                             return std::string(info.param.name);
                         });

// If the path is 40 bytes, the argument keeps 255 - 40 - 1 = 214 bytes, so path, blank and
// argument fill exactly 255.
TEST_F(ProbeRun, ArgumentIsCutSoThatPathBlankAndArgumentHold255) {
    const std::string self = SelfPath();
    const std::string argument(300, 'a');
    RunProbe(self, argument);
    EXPECT_EQ(Report("argv"), self + '\0' + std::string(255 - self.size() - 1, 'a') + '\0');
}

TEST_F(ProbeRun, ProgramPathOf255LeavesNoRoomForTheArgument) {
    const std::string folder = Folder() + "/";
    // The folder and the 'g's fill exactly 255 bytes; the symlink to the test binary lets the
    // probe still run from that path.
    const std::string path = folder + std::string(255 - folder.size(), 'g');
    ASSERT_EQ(symlink(SelfPath().c_str(), path.c_str()), 0);
    RunProbe(path, "/loads/LEVEL1");
    EXPECT_EQ(Report("argv"), path + '\0');
}

// Whatever the menu blocks, ignores or leaves open must not reach the game.
TEST_F(ProbeRun, GameStartsWithDefaultSignalsAndOnlyTheStandardStreams) {
    // The test process blocks two signals, ignores two more and opens a descriptor without
    // close-on-exec; none of these may reach the probe.
    sigset_t block;
    sigset_t previousMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previousMask), 0);
    const auto previousUsr2 = std::signal(SIGUSR2, SIG_IGN);
    const auto previousHup = std::signal(SIGHUP, SIG_IGN);
    const int leaky = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC

    RunProbe(SelfPath(), "");

    // Restored after the run, so later tests keep the signal state they started with.
    close(leaky);
    std::signal(SIGHUP, previousHup);
    std::signal(SIGUSR2, previousUsr2);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    // Signals 32 up to SIGRTMIN belong to the C library, which may leave them ignored across a spawn; a
    // program cannot use them.
    std::uint64_t usable = 0;
    // Signal n is bit n-1 of the SigBlk and SigIgn masks: SIGHUP (1) is bit 0, SIGTERM (15) is bit
    // 14.
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal < 32 || signal >= SIGRTMIN) usable |= std::uint64_t{1} << (signal - 1);
    }
    const std::string status = Report("status");
    // /proc/self/status shows both masks as hex digits, hence base 16.
    EXPECT_EQ(std::stoull(StatusField(status, "SigBlk"), nullptr, 16) & usable, 0u) << status;
    EXPECT_EQ(std::stoull(StatusField(status, "SigIgn"), nullptr, 16) & usable, 0u) << status;
    // Only the three standard streams; the leaky descriptor must be missing.
    EXPECT_EQ(Report("fds"), "0\n1\n2\n");
}

// Each case starts something in a scratch folder that holds "vesker.exe", a script without execute bits.
struct FailureCase {
    const char* name;
    std::function<std::uint32_t(const std::string& folder)> start;
    std::uint32_t expected;
};
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class StartFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartFailure, GivesTheSystemErrorCode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // The script has a valid first line but mode 0644, so it fails for lack of execute bits, not
    // for its contents.
    WriteFile(folder + "/vesker.exe", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod((folder + "/vesker.exe").c_str(), 0644), 0);
    EXPECT_EQ(GetParam().start(folder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    ::testing::Values(
        FailureCase{"MissingProgram", [](const std::string& f) { return Start(f + "/missing.exe", "x"); }, 2},
        FailureCase{"NotExecutable", [](const std::string& f) { return Start(f + "/vesker.exe", ""); }, 13},
        FailureCase{"Directory", [](const std::string& f) { return Start(f, ""); }, 13},
        FailureCase{"FlagOtherThanAsynchronous",
                    [](const std::string&) {
                        const std::string block = BuildStartBlock("/bin/true", "");
                        // Flag 0 instead of kExecAsync, with no result record, must give EINVAL.
                        return DosExecPgm(nullptr, 0, 0, block.data(), nullptr, nullptr, "/bin/true");
                    },
                    EINVAL}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A thread without a Qt event loop (or a program without one) must not collect zombies either.
TEST(StartReaping, ChildStartedOutsideAnEventLoopIsReaped) {
    ResultCodes result{};
    std::uint32_t code = 1;
    // The start happens on a std::thread that never runs an event loop, and that thread has ended
    // before the wait begins.
    std::thread([&] { code = Start("/bin/true", "", &result); }).join();
    ASSERT_EQ(code, 0u);
    const auto pid = static_cast<pid_t>(result.terminationCode);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Reaped(pid); }, 20000));
}

TEST(StartLifetime, GameOutlivesTheMenuThatStartedIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string out = dir.path().toStdString() + "/game-pid";
    ResultCodes menu{};
    {
        // Only the spawner needs the variable; it is unset again as soon as the start returns.
        ScopedEnv spawner(kSpawnerOut, out);
        ASSERT_EQ(Start(SelfPath(), "", &menu), 0u);
    }
    const auto menuPid = static_cast<pid_t>(menu.terminationCode);
    // The menu must have ended and been collected before the game's state means anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reaped(menuPid); }, 20000));
    const pid_t gamePid = std::atoi(ReadFile(out).c_str());
    ASSERT_GT(gamePid, 0);

    // Read before the kill: '\0' means no such process and 'Z' a zombie, and either means the game
    // died with the menu.
    const char state = ProcessState(gamePid);
    kill(gamePid, SIGKILL); // no longer our child: whoever adopted it reaps it
    EXPECT_NE(state, '\0') << "the game ended with the menu";
    EXPECT_NE(state, 'Z') << "the game ended with the menu";
}

} // namespace
