// The single-copy lock: one holder per executable name and user, released when the holder ends.
#include "platform/os/instance.h"

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kMenu = "/opt/games/vesmenu.exe";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A process of its own that takes the lock, tells its result through a pipe and then keeps whatever it
// got until it is killed. With a start pipe it waits for that pipe's end of file before it tries.
class LockHolder {
public:
    LockHolder(const std::string& executable, const std::string& folder, const int* startPipe = nullptr) {
        int report[2];
        if (pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            char go = 0;
            if (startPipe != nullptr) {
                close(startPipe[1]);
                (void)!read(startPipe[0], &go, 1);
            }
            const InstanceLock lock = AcquireInstanceLock(executable, folder);
            const char answer = lock.alreadyRunning ? 'R' : 'F';
            (void)!write(report[1], &answer, 1);
            for (;;) pause();
        }
        close(report[1]);
        reportFd_ = report[0];
    }
    ~LockHolder() {
        Kill();
        if (reportFd_ >= 0) close(reportFd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // 'F' took the lock as first copy, 'R' found it taken; blocks until the child has tried.
    char Answer() {
        char answer = '?';
        if (reportFd_ >= 0 && read(reportFd_, &answer, 1) != 1) answer = '?';
        return answer;
    }
    pid_t Pid() const { return pid_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int reportFd_ = -1;
};

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Folder() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_; // mode 0700, ours
};

TEST_F(InstanceLockTest, SecondCopyIsToldTheHoldersPid) {
    LockHolder first(kMenu, Folder());
    ASSERT_EQ(first.Answer(), 'F');
    EXPECT_EQ(ReadFile(Folder() + "/VESMENU"), std::to_string(first.Pid()) + "\n");

    const InstanceLock second = AcquireInstanceLock(kMenu, Folder());
    EXPECT_TRUE(second.alreadyRunning);
    EXPECT_EQ(second.holderPid, first.Pid());
}

// flock belongs to the open file description, so the same process opening the file again is refused too.
TEST_F(InstanceLockTest, ASecondAcquireInTheHolderItselfIsRefused) {
    EXPECT_FALSE(AcquireInstanceLock(kMenu, Folder()).alreadyRunning);
    const InstanceLock again = AcquireInstanceLock(kMenu, Folder());
    EXPECT_TRUE(again.alreadyRunning);
    EXPECT_EQ(again.holderPid, getpid());
}

TEST_F(InstanceLockTest, LockEndsWithTheHolderHoweverItEnds) {
    LockHolder first(kMenu, Folder());
    ASSERT_EQ(first.Answer(), 'F');
    ASSERT_TRUE(AcquireInstanceLock(kMenu, Folder()).alreadyRunning);
    first.Kill();

    const InstanceLock next = AcquireInstanceLock(kMenu, Folder());
    EXPECT_FALSE(next.alreadyRunning);
    EXPECT_EQ(ReadFile(Folder() + "/VESMENU"), std::to_string(getpid()) + "\n") << "the stale PID stayed";
}

TEST_F(InstanceLockTest, OfCopiesStartedTogetherExactlyOneRunsAsFirst) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::unique_ptr<LockHolder>> copies;
    for (int i = 0; i < 8; ++i) copies.push_back(std::make_unique<LockHolder>(kMenu, Folder(), start));
    close(start[0]);
    close(start[1]); // every copy's read returns at once: they all race for the lock now

    std::string answers;
    for (auto& copy : copies) answers += copy->Answer();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'F'), 1) << answers;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'R'), 7) << answers;
}

struct NameCase {
    const char* name;
    std::string executable;
    std::string lockFile;
};
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class LockFileName : public InstanceLockTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LockFileName, IsTheUpperCasedNameBeforeTheFirstDot) {
    EXPECT_FALSE(AcquireInstanceLock(GetParam().executable, Folder()).alreadyRunning);
    EXPECT_TRUE(Exists(Folder() + "/" + GetParam().lockFile));
    // A copy of another name is no second copy; one of the same name in another case is.
    EXPECT_FALSE(AcquireInstanceLock("/usr/bin/othermenu", Folder()).alreadyRunning);
    EXPECT_TRUE(AcquireInstanceLock("/elsewhere/" + GetParam().lockFile, Folder()).alreadyRunning);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileName,
    ::testing::Values(NameCase{"NoExtension", "/usr/local/bin/vesmenu", "VESMENU"},
                      NameCase{"MixedCaseWithExtension", "/games/VesMenu.exe", "VESMENU"},
                      NameCase{"SeveralDots", "/games/ves.menu.bin", "VES"},
                      NameCase{"OnlyAToZChange", "/games/m\xc3\xa9nu-2_x", "M\xc3\xa9NU-2_X"},
                      NameCase{"NoFolder", "vesmenu", "VESMENU"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A folder that others could write to, or that is not ours, could hold a planted file: then no lock at
// all, and the start goes on as a first copy.
struct FolderCase {
    const char* name;
    std::function<std::string(const std::string& scratch)> makeFolder;
};
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class UnsafeFolder : public InstanceLockTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnsafeFolder, GivesNoLock) {
    const std::string folder = GetParam().makeFolder(Folder());
    EXPECT_FALSE(AcquireInstanceLock(kMenu, folder).alreadyRunning);
    EXPECT_FALSE(AcquireInstanceLock(kMenu, folder).alreadyRunning) << "a lock was taken after all";
    EXPECT_FALSE(Exists(folder + "/VESMENU"));
}

std::string MakeFolder(const std::string& path, mode_t mode) {
    mkdir(path.c_str(), 0700);
    chmod(path.c_str(), mode);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeFolder,
    ::testing::Values(
        FolderCase{"GroupWritable", [](const std::string& s) { return MakeFolder(s + "/run", 0770); }},
        FolderCase{"ReadableByOthers", [](const std::string& s) { return MakeFolder(s + "/run", 0705); }},
        FolderCase{"SymbolicLinkToAPrivateFolder",
                   [](const std::string& s) {
                       MakeFolder(s + "/real", 0700);
                       symlink((s + "/real").c_str(), (s + "/run").c_str());
                       return s + "/run";
                   }},
        FolderCase{"Missing", [](const std::string& s) { return s + "/missing"; }}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Sets (or, given nullptr, removes) one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The lock's places as the environment names them, with the home-folder ones pointed into the scratch
// folder or, given nullptr, unnamed.
struct ScopedPlaces {
    ScopedPlaces(const char* runtime, const char* cacheHome, const char* home)
        : runtime_("XDG_RUNTIME_DIR", runtime), cache_("XDG_CACHE_HOME", cacheHome), home_("HOME", home) {}
    ScopedEnv runtime_, cache_, home_;
};

// Where the lock goes: the first usable place of the runtime folder, the cache folder's "vesmenu" and
// /tmp/vesmenu-<uid>. A place refused moves the lock on; it never switches the guard off.
struct PlaceCase {
    const char* name;
    std::function<void(const std::string& scratch)> prepare;
    bool runtimeSet, cacheHomeSet, homeSet; // each names a folder in the scratch folder
    const char* lockFolder;                 // relative to the scratch folder
};
void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class LockPlace : public InstanceLockTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(LockPlace, FirstUsablePlaceHoldsTheLock) {
    const PlaceCase& c = GetParam();
    const std::string scratch = Folder();
    c.prepare(scratch);
    const std::string runtime = scratch + "/run", cache = scratch + "/cache", home = scratch + "/home";
    ScopedPlaces places(c.runtimeSet ? runtime.c_str() : nullptr, c.cacheHomeSet ? cache.c_str() : nullptr,
                        c.homeSet ? home.c_str() : nullptr);
    const std::string name = "/x/vesmenu_place_" + std::to_string(getpid());
    const std::string lockFile = scratch + "/" + c.lockFolder + "/VESMENU_PLACE_" + std::to_string(getpid());

    EXPECT_FALSE(AcquireInstanceLock(name).alreadyRunning);
    EXPECT_TRUE(Exists(lockFile)) << lockFile;
    EXPECT_TRUE(AcquireInstanceLock(name).alreadyRunning) << "the guard is off";
    struct stat st {};
    ASSERT_EQ(lstat((scratch + "/" + c.lockFolder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockPlace,
    ::testing::Values(PlaceCase{"PrivateRuntimeFolder",
                                [](const std::string& s) { MakeFolder(s + "/run", 0700); }, true, true, true,
                                "run"},
                      PlaceCase{"RuntimeFolderOpenToOthersGivesTheCache",
                                [](const std::string& s) {
                                    MakeFolder(s + "/run", 01777);
                                    MakeFolder(s + "/cache", 0755);
                                },
                                true, true, true, "cache/vesmenu"},
                      PlaceCase{"NoRuntimeFolderGivesTheHomeCache",
                                [](const std::string& s) {
                                    MakeFolder(s + "/home", 0755);
                                    MakeFolder(s + "/home/.cache", 0755);
                                },
                                false, false, true, "home/.cache/vesmenu"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Without a runtime folder or a cache folder the lock goes into a private folder of our own under /tmp.
TEST(InstanceLockFallback, PrivateFolderUnderTmp) {
    const std::string folder = "/tmp/vesmenu-" + std::to_string(geteuid());
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        GTEST_SKIP() << folder << " exists with access for others; not ours to change";
    }
    ScopedPlaces places(nullptr, nullptr, nullptr);
    const std::string name = "vesmenu_test_" + std::to_string(getpid());
    const std::string lockFile = folder + "/VESMENU_TEST_" + std::to_string(getpid());

    EXPECT_FALSE(AcquireInstanceLock("/x/" + name + ".exe").alreadyRunning);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    const InstanceLock second = AcquireInstanceLock("/y/" + name);
    EXPECT_TRUE(second.alreadyRunning);
    EXPECT_EQ(second.holderPid, getpid());
    unlink(lockFile.c_str());
}

// Each user has a runtime folder of his own, so another user's copy is not ours.
TEST(InstanceLockUsers, AnotherUsersCopyDoesNotCount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
    ScopedPlaces places(nullptr, nullptr, nullptr);
    const std::string name = "/x/vesmenu_users_" + std::to_string(getpid());
    const std::string lockName = "VESMENU_USERS_" + std::to_string(getpid());
    constexpr uid_t kOther = 65534;

    int report[2];
    int hold[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t other = fork();
    if (other == 0) {
        close(hold[1]);
        char answer = 'E';
        if (setresgid(kOther, kOther, kOther) == 0 && setresuid(kOther, kOther, kOther) == 0) {
            answer = AcquireInstanceLock(name).alreadyRunning ? 'R' : 'F';
        }
        (void)!write(report[1], &answer, 1);
        char ignored = 0;
        (void)!read(hold[0], &ignored, 1);
        const std::string otherFolder = "/tmp/vesmenu-" + std::to_string(kOther);
        unlink((otherFolder + "/" + lockName).c_str());
        rmdir(otherFolder.c_str()); // only when empty
        _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    char answer = '?';
    ASSERT_EQ(read(report[0], &answer, 1), 1);
    const InstanceLock ours = AcquireInstanceLock(name);
    close(hold[1]);
    waitpid(other, nullptr, 0);
    close(report[0]);
    unlink(("/tmp/vesmenu-" + std::to_string(geteuid()) + "/" + lockName).c_str());

    EXPECT_EQ(answer, 'F');
    EXPECT_FALSE(ours.alreadyRunning);
}

} // namespace
