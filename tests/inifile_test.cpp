#include "platform/classlib/inifile.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// This executable's own renameat(), fsync(), openat() and flock() stand in front of the C library's, so a
// test can see what the file system looked like at the moment of the rename, kill the process at a chosen
// step of a write, or play a file system that has no unnamed files or locks like a network one.
namespace hook {
enum class Mode { PassThrough, Observe, KillAtUnnamedSync, KillBeforeRename, KillAfterRename };
Mode mode = Mode::PassThrough;
bool noUnnamedFiles = false;
int unnamedRefused = 0;
bool exclusiveLocksNeedWriting = false;
std::mutex mutex;
std::vector<ino_t> syncedInodes;
bool sourceWasSynced = false;
std::string sourceContent;
} // namespace hook

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <typename Fn> Fn RealFunction(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = RealFunction<int (*)(int)>("fsync");
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        if (hook::mode == hook::Mode::KillAtUnnamedSync && S_ISREG(info.st_mode) && info.st_nlink == 0) {
            ::kill(::getpid(), SIGKILL);
        }
        std::lock_guard lock(hook::mutex);
        hook::syncedInodes.push_back(info.st_ino);
    }
    return real(fd);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static const auto real = RealFunction<int (*)(int, const char*, int, const char*)>("renameat");
    switch (hook::mode) {
    case hook::Mode::Observe: {
        struct stat info {};
        std::lock_guard lock(hook::mutex);
        hook::sourceWasSynced = ::fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                std::find(hook::syncedInodes.begin(), hook::syncedInodes.end(),
                                          info.st_ino) != hook::syncedInodes.end();
        hook::sourceContent = ReadAll("/proc/self/fd/" + std::to_string(fromFolder) + "/" + from);
        break;
    }
    case hook::Mode::KillBeforeRename:
        ::kill(::getpid(), SIGKILL);
        break;
    case hook::Mode::KillAfterRename: {
        const int result = real(fromFolder, from, toFolder, to);
        ::kill(::getpid(), SIGKILL);
        return result;
    }
    default:
        break;
    }
    return real(fromFolder, from, toFolder, to);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    static const auto real = RealFunction<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (hook::noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        ++hook::unnamedRefused;
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(folder, path, flags, mode);
}

// NFS and SMB turn flock() into a whole-file byte-range lock, and an exclusive one of those needs a
// descriptor open for writing.
extern "C" int flock(int fd, int operation) noexcept {
    static const auto real = RealFunction<int (*)(int, int)>("flock");
    if (hook::exclusiveLocksNeedWriting && (operation & LOCK_EX) != 0 &&
        (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
}

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat Stat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

struct User {
    uid_t uid;
    gid_t gid;
};

std::optional<User> Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) return std::nullopt;
    return User{entry->pw_uid, entry->pw_gid};
}

// A file of the given owner and mode; chown comes first, since it clears set-ID bits.
void MakeFile(const fs::path& path, const std::string& content, User owner, mode_t mode) {
    WriteFile(path, content);
    ASSERT_EQ(::lchown(path.c_str(), owner.uid, owner.gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A write of value to the key in a child, killed by the hook at the chosen step.
void KillAWrite(const std::string& path, hook::Mode mode, const std::string& value) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hook::mode = mode;
        try {
            TIniFile ini(path);
            ini.WriteString("VesMenu", "VeskerPath", value);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child never reached the kill";
}

// Every table's case has a name: gtest shows it and names the case after it.
template <typename Case>
requires requires(const Case& c) {
    std::string(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
const auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// Skips the running case; for helpers that return something.
void Skip(const char* reason) {
    GTEST_SKIP() << reason;
}

// What a case needs besides a folder: a user whom permissions stop (the test's own user when it has no
// privilege, else nobody), or root, to make files and links that belong to another user.
enum class Needs { Anybody, Unprivileged, Root };

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "inifile_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Another user may have to reach the menu folder.
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        folder_ = root_ / "menu";
        fs::create_directory(folder_);
        path_ = (folder_ / "VesMenu.ini").string();
    }
    void TearDown() override {
        hook::mode = hook::Mode::PassThrough;
        hook::noUnnamedFiles = false;
        hook::exclusiveLocksNeedWriting = false;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, ignored);
    }

    // chmod does not keep a privileged process out.
    bool PermissionsHold() {
        const auto probe = root_ / "probe";
        fs::create_directory(probe);
        fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_exec);
        const bool held = !std::ofstream(probe / "x").is_open();
        fs::permissions(probe, fs::perms::owner_all);
        fs::remove_all(probe);
        return held;
    }

    static User Self() { return {::geteuid(), ::getegid()}; }

    // The user a case runs as, with the menu folder handed to them; none, and the case skipped, when this
    // process cannot provide what the case needs.
    std::optional<User> UserFor(Needs needs) {
        const bool root = ::geteuid() == 0;
        if (needs == Needs::Root && (!root || !Nobody())) {
            Skip("needs root and the user nobody, to make files and links that belong to another user");
            return std::nullopt;
        }
        if (needs != Needs::Unprivileged) return Self();
        if (!root) {
            if (PermissionsHold()) return Self();
            Skip("this process is not stopped by permissions, and only root can become another user");
            return std::nullopt;
        }
        const auto nobody = Nobody();
        if (!nobody) {
            Skip("there is no user nobody to run as");
            return std::nullopt;
        }
        GiveFolderTo(*nobody);
        return nobody;
    }

    void GiveFolderTo(User user) {
        ASSERT_EQ(::lchown(folder_.c_str(), user.uid, user.gid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
    }

    // Runs body as the user: here when that is this process's user, else in a child that becomes that
    // user and reports its failures through its exit status (their messages are printed by the child).
    static void RunAs(User user, const std::function<void()>& body) {
        if (user.uid == ::geteuid()) {
            body();
            return;
        }
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                ::setresuid(user.uid, user.uid, user.uid) != 0) {
                ::_exit(2);
            }
            // Nothing may leave the child but its exit: the rest of the suite is the parent's to run.
            try {
                body();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "uncaught: " << e.what();
            } catch (...) {
                ADD_FAILURE() << "uncaught exception";
            }
            std::fflush(stdout);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the part run as uid " << user.uid << " failed (status " << status << "), see above";
    }

    fs::path root_;
    fs::path folder_;
    std::string path_;
};

// ---- reading ---------------------------------------------------------------------------------------

struct ReadStringCase {
    const char* name;
    std::optional<std::string> content; // no file at all when empty
    std::string key;
    std::string defaultValue;
    std::string expected;
};

class IniFileReadStringTest : public IniFileTest, public ::testing::WithParamInterface<ReadStringCase> {};

TEST_P(IniFileReadStringTest, Reads) {
    const auto& c = GetParam();
    if (c.content) WriteFile(path_, *c.content);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("VesMenu", c.key, c.defaultValue), c.expected);
}

const std::string k300(300, 'p');
const std::string k255(255, 'p');

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileReadStringTest,
    ::testing::Values(
        ReadStringCase{"MissingFile", std::nullopt, "VeskerPath", "dflt", "dflt"},
        ReadStringCase{"MissingKey", "[VesMenu]\nLeft=1\n", "VeskerPath", "dflt", "dflt"},
        ReadStringCase{"EmptyValueIsNotMissing", "[VesMenu]\nVeskerPath=\n", "VeskerPath", "dflt", ""},
        ReadStringCase{"ValueExactlyAsStored", "[VesMenu]\nVeskerPath= /a b/=\"x\";\\ \n", "VeskerPath", "",
                       " /a b/=\"x\";\\ "},
        ReadStringCase{"BlanksAroundKey", "[VesMenu]\n  VeskerPath\t=/g/\n", "VeskerPath", "", "/g/"},
        ReadStringCase{"LongValueCutAt255", "[VesMenu]\nVeskerPath=" + k300 + "\n", "VeskerPath", "", k255},
        ReadStringCase{"LongDefaultCutAt255", "[VesMenu]\n", "VeskerPath", k300, k255},
        ReadStringCase{"CaseCounts", "[vesmenu]\nVeskerPath=/a/\n[VesMenu]\nveskerpath=/b/\n", "VeskerPath",
                       "dflt", "dflt"},
        ReadStringCase{"OtherSectionNotSeen", "VeskerPath=/top/\n[Other]\nVeskerPath=/o/\n[VesMenu]\n",
                       "VeskerPath", "dflt", "dflt"},
        ReadStringCase{"CommentsAreNotKeys", "[VesMenu]\n;VeskerPath=/c/\n  # VeskerPath=/h/\n", "VeskerPath",
                       "dflt", "dflt"},
        ReadStringCase{"CommentsAndOtherSectionAround",
                       "; settings\n[Other]\nLeft=9\n\n[VesMenu]\n; chosen once\nVeskerPath=/v/\n",
                       "VeskerPath", "", "/v/"},
        ReadStringCase{"CrlfLineEndings", "[VesMenu]\r\nVeskerPath=/w/\r\n", "VeskerPath", "", "/w/"},
        ReadStringCase{"NoFinalNewline", "[VesMenu]\nVeskerPath=/n/", "VeskerPath", "", "/n/"},
        ReadStringCase{"ByteOrderMark", "\xEF\xBB\xBF[VesMenu]\r\nVeskerPath=/b/\r\n", "VeskerPath", "",
                       "/b/"},
        // Runs of empty lines of every length, blanks and CRLF endings in between.
        ReadStringCase{"ManyBlankLines",
                       std::string(1000, '\n') + "[VesMenu]" + std::string(17, '\n') + " \t\r\n\r\n" +
                           std::string(9, '\n') + "VeskerPath=/m/\n" + std::string(64, '\n'),
                       "VeskerPath", "", "/m/"}),
    CaseName);

struct ReadIntegerCase {
    const char* name;
    std::optional<std::string> stored; // the key is missing when empty
    std::int32_t expected;
};

class IniFileReadIntegerTest : public IniFileTest, public ::testing::WithParamInterface<ReadIntegerCase> {};

// A stored value that is no decimal number or leaves the 32-bit range reads as the default.
TEST_P(IniFileReadIntegerTest, Reads) {
    const auto& c = GetParam();
    WriteFile(path_, "[VesMenu]\n" + (c.stored ? "Left=" + *c.stored + "\n" : std::string()));
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("VesMenu", "Left", 387), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileReadIntegerTest,
    ::testing::Values(ReadIntegerCase{"MissingKey", std::nullopt, 387},
                      ReadIntegerCase{"Positive", "640", 640}, ReadIntegerCase{"Negative", "-11", -11},
                      ReadIntegerCase{"Smallest", "-2147483648", INT32_MIN},
                      ReadIntegerCase{"Largest", "2147483647", INT32_MAX},
                      ReadIntegerCase{"TooLarge", "2147483648", 387},
                      ReadIntegerCase{"TooSmall", "-2147483649", 387}, ReadIntegerCase{"PlusSign", "+7", 7},
                      ReadIntegerCase{"BlanksAround", " 42\t", 42}, ReadIntegerCase{"Empty", "", 387},
                      ReadIntegerCase{"TrailingText", "12px", 387},
                      ReadIntegerCase{"Hexadecimal", "0x10", 387}, ReadIntegerCase{"DoubleSign", "+-5", 387}),
    CaseName);

// ---- open and release --------------------------------------------------------------------------------

// A file of root's that only root may read, outside the menu's folder, and a link to it that belongs to
// nobody: what another user could plant in a folder they can write.
fs::path PlantOthersLink(const fs::path& link, const fs::path& root, const std::string& secret) {
    const auto target = root / "secret.ini";
    MakeFile(target, secret, {0, 0}, 0600);
    fs::create_symlink(target, link);
    EXPECT_EQ(::lchown(link.c_str(), Nobody()->uid, Nobody()->gid), 0);
    return target;
}

struct OpenFailureCase {
    const char* name;
    std::function<std::string(const fs::path& folder)> prepare; // returns the name to open
    Needs needs;
};

class IniFileOpenFailureTest : public IniFileTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// The open fails, and it makes nothing: not the file, not the target of a link.
TEST_P(IniFileOpenFailureTest, RaisesCannotOpenAndCreatesNothing) {
    const auto& c = GetParam();
    const auto user = UserFor(c.needs);
    if (!user) return;
    RunAs(*user, [&] {
        const auto name = c.prepare(folder_);
        const auto before = Listing(root_);
        const auto menuBefore = Listing(folder_);
        try {
            TIniFile ini(name);
            ADD_FAILURE() << "opened " << name;
        } catch (const EIniFileError& e) {
            EXPECT_STREQ(e.what(), "Cannot open ini-file.");
        }
        EXPECT_EQ(Listing(root_), before);
        EXPECT_EQ(Listing(folder_), menuBefore);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Directory",
                        [](const fs::path& folder) {
                            fs::create_directory(folder / "VesMenu.ini");
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Anybody},
        OpenFailureCase{"FolderMissing",
                        [](const fs::path& folder) { return (folder / "gone" / "VesMenu.ini").string(); },
                        Needs::Anybody},
        OpenFailureCase{"Fifo",
                        [](const fs::path& folder) {
                            const auto name = (folder / "VesMenu.ini").string();
                            ::mkfifo(name.c_str(), 0600);
                            return name;
                        },
                        Needs::Anybody},
        OpenFailureCase{"UnreadableFile",
                        [](const fs::path& folder) {
                            WriteFile(folder / "VesMenu.ini", "[VesMenu]\nLeft=1\n");
                            fs::permissions(folder / "VesMenu.ini", fs::perms::owner_write);
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Unprivileged},
        // The first write would have nowhere to put the file.
        OpenFailureCase{"MissingFileInReadOnlyFolder",
                        [](const fs::path& folder) {
                            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Unprivileged},
        // Opening never makes a file through a link, so a link to nothing is no settings file.
        OpenFailureCase{"DanglingLink",
                        [](const fs::path& folder) {
                            fs::create_symlink("../gone.ini", folder / "VesMenu.ini");
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Anybody},
        OpenFailureCase{"AnotherUsersLink",
                        [](const fs::path& folder) {
                            PlantOthersLink(folder / "VesMenu.ini", folder.parent_path(), "[VesMenu]\n");
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Root},
        OpenFailureCase{"AnotherUsersLinkBehindOwnLink",
                        [](const fs::path& folder) {
                            PlantOthersLink(folder / "theirs.ini", folder.parent_path(), "[VesMenu]\n");
                            fs::create_symlink("theirs.ini", folder / "VesMenu.ini");
                            return (folder / "VesMenu.ini").string();
                        },
                        Needs::Root}),
    CaseName);

struct ReleaseCase {
    const char* name;
    std::optional<std::string> content; // no file before the open when empty
    bool write;
    bool fileRemains;
};

class IniFileReleaseTest : public IniFileTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Opening makes no file; the first write does; the release removes only a file of 0 bytes.
TEST_P(IniFileReleaseTest, OpeningMakesNothingAndReleaseDeletesOnlyAnEmptyFile) {
    const auto& c = GetParam();
    if (c.content) WriteFile(path_, *c.content);
    {
        TIniFile ini(path_);
        EXPECT_EQ(fs::exists(path_), c.content.has_value());
        if (c.write) ini.WriteInteger("VesMenu", "Left", 1);
    }
    EXPECT_EQ(fs::exists(path_), c.fileRemains);
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileReleaseTest,
                         ::testing::Values(ReleaseCase{"MissingAndUnwritten", std::nullopt, false, false},
                                           ReleaseCase{"EmptyAndUnwritten", "", false, false},
                                           ReleaseCase{"MissingAndWritten", std::nullopt, true, true},
                                           ReleaseCase{"KeptWhenNotEmpty", "; only a comment\n", false,
                                                       true}),
                         CaseName);

// ---- writing -------------------------------------------------------------------------------------------

TEST_F(IniFileTest, FirstRunWritesAPlainTextFileThatLaterRunsRead) {
    {
        TIniFile ini(path_);
        EXPECT_EQ(ini.FileName(), path_);
        ini.WriteInteger("VesMenu", "Bottom", -11);
        ini.WriteInteger("VesMenu", "Left", 387);
        ini.WriteString("VesMenu", "VeskerPath", "/games/vesker/");
        ini.WriteString("VesMenu", "ExtraVeskerPath", "/games/vesker/load/");
        EXPECT_EQ(ReadAll(path_), "[VesMenu]\nBottom=-11\nLeft=387\nVeskerPath=/games/vesker/\n"
                                  "ExtraVeskerPath=/games/vesker/load/\n");
        ini.WriteInteger("VesMenu", "Bottom", 25);
        ini.WriteInteger("VesMenu", "Left", 80);
        EXPECT_EQ(ini.ReadInteger("VesMenu", "Bottom", 0), 25);
    }
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nBottom=25\nLeft=80\nVeskerPath=/games/vesker/\n"
                              "ExtraVeskerPath=/games/vesker/load/\n");
    TIniFile again(path_);
    EXPECT_EQ(again.ReadInteger("VesMenu", "Left", 0), 80);
    EXPECT_EQ(again.ReadString("VesMenu", "ExtraVeskerPath", ""), "/games/vesker/load/");
}

TEST_F(IniFileTest, WritesKeepEverythingTheProgramDoesNotKnow) {
    WriteFile(path_, "; edited by hand\n"
                     "[Other]\n"
                     "Left=5\n"
                     "\n"
                     "[VesMenu]\r\n"
                     "# the position\r\n"
                     "  Left = 1\r\n"
                     "Unknown=keep me\n"
                     "\n"
                     "[Tail]\n"
                     "x=y");
    TIniFile ini(path_);
    ini.WriteInteger("VesMenu", "Left", -3);
    ini.WriteInteger("VesMenu", "Bottom", 7);
    ini.WriteString("New", "Key", "v");
    EXPECT_EQ(ReadAll(path_), "; edited by hand\n"
                              "[Other]\n"
                              "Left=5\n"
                              "\n"
                              "[VesMenu]\r\n"
                              "# the position\r\n"
                              "  Left =-3\r\n"
                              "Unknown=keep me\n"
                              "Bottom=7\n"
                              "\n"
                              "[Tail]\n"
                              "x=y\n"
                              "[New]\n"
                              "Key=v\n");
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 0), 5);
    EXPECT_EQ(ini.ReadInteger("VesMenu", "Left", 0), -3);
}

struct EditCase {
    const char* name;
    std::string before;
    std::string key;
    std::string after;
};

class IniFileEditTest : public IniFileTest, public ::testing::WithParamInterface<EditCase> {};

// One write of "5" changes the bytes of its key and nothing else.
TEST_P(IniFileEditTest, ChangesOnlyItsKey) {
    const auto& c = GetParam();
    WriteFile(path_, c.before);
    TIniFile ini(path_);
    ini.WriteString("VesMenu", c.key, "5");
    EXPECT_EQ(ReadAll(path_), c.after);
    EXPECT_EQ(TIniFile(path_).ReadString("VesMenu", c.key, ""), "5");
}

const std::string kMark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileEditTest,
    ::testing::Values(
        EditCase{"ByteOrderMarkStaysAndNoSecondSection", kMark + "[VesMenu]\r\nLeft=1\r\n", "Bottom",
                 kMark + "[VesMenu]\r\nLeft=1\r\nBottom=5\r\n"},
        EditCase{"OnlyAByteOrderMark", kMark, "Bottom", kMark + "[VesMenu]\nBottom=5\n"},
        EditCase{"NewKeyAfterAnOpenLastLine", "[VesMenu]\nLeft=1", "Bottom", "[VesMenu]\nLeft=1\nBottom=5\n"},
        EditCase{"OpenLastLineStaysOpen", "[VesMenu]\nLeft=1", "Left", "[VesMenu]\nLeft=5"},
        EditCase{"BlankLinesStay", "\n\n[VesMenu]\n\n \t\n\nLeft=1\n\n\n[X]\n", "Bottom",
                 "\n\n[VesMenu]\n\n \t\n\nLeft=1\nBottom=5\n\n\n[X]\n"},
        EditCase{"NewSectionInACrlfFile", "[Other]\r\nx=1\r\n", "Bottom",
                 "[Other]\r\nx=1\r\n[VesMenu]\r\nBottom=5\r\n"},
        EditCase{"LongerAndShorterValues", "[VesMenu]\nVeskerPath=/a/long/path/\nLeft=1234567\n", "Left",
                 "[VesMenu]\nVeskerPath=/a/long/path/\nLeft=5\n"},
        // A final '\r' ends its line; another '\r' before the new line would put one into the value.
        EditCase{"NewKeyAfterAFinalCarriageReturn", "[VesMenu]\r\nLeft=1\r", "Bottom",
                 "[VesMenu]\r\nLeft=1\r\nBottom=5\r\n"},
        EditCase{"SectionOnALineWithAFinalCarriageReturn", "[Other]\r\nx=1\r\n[VesMenu]\r", "Bottom",
                 "[Other]\r\nx=1\r\n[VesMenu]\r\nBottom=5\r\n"},
        EditCase{"KeyInALaterSectionOfTheName", "[VesMenu]\nLeft=1\n[Other]\nBottom=0\n[VesMenu]\nBottom=1\n",
                 "Bottom", "[VesMenu]\nLeft=1\n[Other]\nBottom=0\n[VesMenu]\nBottom=5\n"}),
    CaseName);

// Whatever another program put into the file while it was open stays; each write changes its own key in
// the file as it is at that moment.
TEST_F(IniFileTest, EachWriteTakesTheFileAsItIsNow) {
    WriteFile(path_, "[VesMenu]\nBottom=1\nLeft=1\nVeskerPath=/v/\n");
    TIniFile ini(path_);
    WriteFile(path_,
              "; edited\r\n[VesMenu]\r\nBottom=1\r\nLeft=1\r\nVeskerPath=/other/\r\n[Added]\r\nx=1\r\n");
    ini.WriteInteger("VesMenu", "Bottom", 25);
    EXPECT_EQ(ReadAll(path_),
              "; edited\r\n[VesMenu]\r\nBottom=25\r\nLeft=1\r\nVeskerPath=/other/\r\n[Added]\r\nx=1\r\n");
    EXPECT_EQ(ini.ReadString("VesMenu", "VeskerPath", ""), "/other/");

    WriteFile(path_, ReadAll(path_) + "y=2\r\n");
    ini.WriteInteger("VesMenu", "Left", 80);
    EXPECT_EQ(
        ReadAll(path_),
        "; edited\r\n[VesMenu]\r\nBottom=25\r\nLeft=80\r\nVeskerPath=/other/\r\n[Added]\r\nx=1\r\ny=2\r\n");
}

struct VanishedCase {
    const char* name;
    std::function<void(const std::string& path)> vanish;
};

class IniFileVanishedTest : public IniFileTest, public ::testing::WithParamInterface<VanishedCase> {};

// A file deleted or emptied while the menu runs comes back whole at the next write: what the open read,
// with this object's own changes, so the folders are not lost with it.
TEST_P(IniFileVanishedTest, TheNextWriteBringsTheSettingsBackWhole) {
    WriteFile(path_, "[VesMenu]\r\nBottom=1\r\nLeft=1\r\nVeskerPath=/v/\r\nExtraVeskerPath=/l/\r\n");
    TIniFile ini(path_);
    ini.WriteInteger("VesMenu", "Left", 2);
    GetParam().vanish(path_);
    ini.WriteInteger("VesMenu", "Bottom", 25);
    EXPECT_EQ(ReadAll(path_),
              "[VesMenu]\r\nBottom=25\r\nLeft=2\r\nVeskerPath=/v/\r\nExtraVeskerPath=/l/\r\n");
    EXPECT_EQ(TIniFile(path_).ReadString("VesMenu", "ExtraVeskerPath", ""), "/l/");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileVanishedTest,
    ::testing::Values(VanishedCase{"Deleted", [](const std::string& path) { fs::remove(path); }},
                      VanishedCase{"Emptied", [](const std::string& path) { fs::resize_file(path, 0); }}),
    CaseName);

// Another user who owns the folder may move it away and put a link in its place: the writes still go into
// the folder that was opened, and the link's target gets nothing.
TEST_F(IniFileTest, WritesGoIntoTheOpenedFolderWhereverItWasMoved) {
    WriteFile(path_, "[VesMenu]\nLeft=1\n");
    TIniFile ini(path_);
    const auto moved = root_ / "moved";
    const auto elsewhere = root_ / "elsewhere";
    fs::rename(folder_, moved);
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, folder_);
    ini.WriteInteger("VesMenu", "Left", 2);
    fs::remove(moved / "VesMenu.ini");
    ini.WriteInteger("VesMenu", "Bottom", 3);
    EXPECT_EQ(ReadAll(moved / "VesMenu.ini"), "[VesMenu]\nLeft=2\nBottom=3\n");
    EXPECT_EQ(Listing(moved), std::vector<std::string>{"VesMenu.ini"});
    EXPECT_TRUE(Listing(elsewhere).empty());
}

TEST_F(IniFileTest, ValuesAreStoredAsGivenAndReadBackCut) {
    const std::string value = " C:\\odd \"path\"=;#[x] " + std::string(300, 'z');
    TIniFile ini(path_);
    ini.WriteString("VesMenu", "VeskerPath", value);
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nVeskerPath=" + value + "\n");
    EXPECT_EQ(ini.ReadString("VesMenu", "VeskerPath", ""), value.substr(0, 255));
    TIniFile again(path_);
    EXPECT_EQ(again.ReadString("VesMenu", "VeskerPath", ""), value.substr(0, 255));
}

// ---- owner and mode ------------------------------------------------------------------------------------

TEST_F(IniFileTest, ReplacingTheFileKeepsItsModeButNoSetIdOrStickyBit) {
    const std::pair<mode_t, mode_t> modes[] = {{0600, 0600},  {0640, 0640},  {0604, 0604},
                                               {07755, 0755}, {02660, 0660}, {01644, 0644}};
    for (const auto& [before, after] : modes) {
        MakeFile(path_, "[VesMenu]\nLeft=1\n", Self(), before);
        TIniFile ini(path_);
        ini.WriteInteger("VesMenu", "Left", 2);
        EXPECT_EQ(Stat(path_).st_mode & 07777, after) << std::oct << before;
    }
}

TEST_F(IniFileTest, ANewFileTakesTheUmask) {
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {002, 0664}}) {
        fs::remove(path_);
        const mode_t saved = ::umask(mask);
        TIniFile ini(path_);
        ini.WriteInteger("VesMenu", "Left", 2);
        ::umask(saved);
        EXPECT_EQ(Stat(path_).st_mode & 07777, mode) << std::oct << mask;
    }
}

// Root writes a file that belongs to another user, in that user's folder: the file stays theirs and loses
// its set-ID bits, so no program of root's comes out of what they wrote.
TEST_F(IniFileTest, RootKeepsAnotherUsersFileTheirsWithoutSetIdBits) {
    if (!UserFor(Needs::Root)) return;
    const User nobody = *Nobody();
    GiveFolderTo(nobody);
    MakeFile(path_, "#!/bin/sh\n[VesMenu]\nLeft=1\n", nobody, 06755);
    TIniFile ini(path_);
    ini.WriteInteger("VesMenu", "Left", 2);
    const auto info = Stat(path_);
    EXPECT_EQ(info.st_uid, nobody.uid);
    EXPECT_EQ(info.st_gid, nobody.gid);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(ReadAll(path_), "#!/bin/sh\n[VesMenu]\nLeft=2\n");
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
}

// A writer who is not in the file's group cannot keep it: the new group, the writer's own, gets no more
// than everybody else had.
TEST_F(IniFileTest, AGroupThatCannotBeKeptGetsNoMoreThanOthers) {
    if (!UserFor(Needs::Root)) return;
    const User nobody = *Nobody();
    GiveFolderTo(nobody);
    MakeFile(path_, "[VesMenu]\nLeft=1\n", {nobody.uid, 0}, 0664);
    RunAs(nobody, [&] {
        TIniFile ini(path_);
        ini.WriteInteger("VesMenu", "Left", 2);
        const auto info = Stat(path_);
        EXPECT_EQ(info.st_uid, nobody.uid);
        EXPECT_EQ(info.st_gid, nobody.gid);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=2\n");
    });
}

// The access ACL in its short text form; "none" where there is none to read.
std::string AclText(const fs::path& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "none";
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    std::string result = text != nullptr ? text : "?";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

std::string Attribute(const fs::path& path, const char* name) {
    char value[64];
    const auto size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "none" : std::string(value, static_cast<std::size_t>(size));
}

struct AclCase {
    const char* name;
    // The file's group, and whether the writer is nobody rather than root.
    gid_t group;
    bool writerIsNobody;
    // Whether a new file takes the old one's place, rather than the old one being written in place.
    bool replaced;
};

class IniFileAclTest : public IniFileTest, public ::testing::WithParamInterface<AclCase> {};

// A named user with rights and an owning group without: a rewrite keeps both, and keeps the extended
// attributes, whichever road it takes.
TEST_P(IniFileAclTest, ARewriteKeepsTheAclAndTheAttributes) {
    const auto& c = GetParam();
    if (!UserFor(Needs::Root)) return;
    const User nobody = *Nobody();
    GiveFolderTo(nobody);
    MakeFile(path_, "[VesMenu]\nLeft=1\n", {nobody.uid, c.group}, 0660);
    const acl_t acl = ::acl_from_text("u::rw-,u:12345:rw-,g::---,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file(path_.c_str(), ACL_TYPE_ACCESS, acl);
    const int error = errno;
    ::acl_free(acl);
    if (set != 0 && (error == ENOTSUP || error == ENOSYS)) GTEST_SKIP() << "the file system has no ACLs";
    ASSERT_EQ(set, 0) << std::strerror(error);
    const bool attributes = ::lsetxattr(path_.c_str(), "user.origin", "menu", 4, 0) == 0;
    const auto aclBefore = AclText(path_);
    const auto before = Stat(path_);

    RunAs(c.writerIsNobody ? nobody : Self(), [&] {
        TIniFile ini(path_);
        ini.WriteInteger("VesMenu", "Left", 2);
    });
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=2\n");
    EXPECT_EQ(AclText(path_), aclBefore);
    if (attributes) {
        EXPECT_EQ(Attribute(path_, "user.origin"), "menu");
    }
    const auto after = Stat(path_);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_uid, nobody.uid);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileAclTest,
    ::testing::Values(AclCase{"RootReplacesAnotherUsersFile", 0, false, true},
                      // Nobody cannot give a new file root's group, to which the ACL's group entry belongs.
                      AclCase{"GroupThatCannotBeKeptWritesInPlace", 0, true, false}),
    CaseName);

// ---- links ---------------------------------------------------------------------------------------------

struct OwnLinkCase {
    const char* name;
    // Makes the settings name a link (or links) to root/real/<file>; returns that file.
    std::function<fs::path(const fs::path& folder, const fs::path& root)> link;
};

class IniFileOwnLinkTest : public IniFileTest, public ::testing::WithParamInterface<OwnLinkCase> {};

// The user's own link is followed: the file it leads to is rewritten in its own folder, and the link
// stays the same link.
TEST_P(IniFileOwnLinkTest, RewritesTheTargetAndKeepsTheLink) {
    const auto& c = GetParam();
    fs::create_directory(root_ / "real");
    const auto target = c.link(folder_, root_);
    WriteFile(target, "[VesMenu]\nLeft=1\n");
    const auto linkText = fs::read_symlink(path_);
    const auto names = Listing(folder_);

    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("VesMenu", "Left", 0), 1);
    ini.WriteInteger("VesMenu", "Left", 2);
    EXPECT_EQ(ReadAll(target), "[VesMenu]\nLeft=2\n");
    ASSERT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::read_symlink(path_), linkText);
    EXPECT_EQ(Listing(folder_), names);
    EXPECT_EQ(Listing(root_ / "real"), std::vector<std::string>{target.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileOwnLinkTest,
    ::testing::Values(OwnLinkCase{"Relative",
                                  [](const fs::path& folder, const fs::path&) {
                                      fs::create_symlink("../real/VesMenu.ini", folder / "VesMenu.ini");
                                      return folder.parent_path() / "real" / "VesMenu.ini";
                                  }},
                      OwnLinkCase{"Absolute",
                                  [](const fs::path& folder, const fs::path& root) {
                                      fs::create_symlink(root / "real" / "settings", folder / "VesMenu.ini");
                                      return root / "real" / "settings";
                                  }},
                      OwnLinkCase{"ChainOfTwo",
                                  [](const fs::path& folder, const fs::path& root) {
                                      fs::create_symlink("middle", folder / "VesMenu.ini");
                                      fs::create_symlink(root / "real" / "x.ini", folder / "middle");
                                      return root / "real" / "x.ini";
                                  }}),
    CaseName);

// ---- a folder that takes no new file -------------------------------------------------------------------

// Makes a folder refuse new files whatever the user: its immutable flag, which stops root too.
class Immutable {
public:
    explicit Immutable(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~Immutable() {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool Set() const { return set_; }

private:
    int fd_;
    bool set_ = false;
};

struct InPlaceCase {
    const char* name;
    Needs needs;
    // Makes the file with the given text and the folder that takes no new file, as root when the case needs
    // root; returns what undoes the folder's state, and the user who then writes.
    std::function<std::pair<std::shared_ptr<void>, User>(const fs::path& folder, const std::string& path,
                                                         const std::string& text, User user)>
        setUp;
    mode_t modeAfter;
};

class IniFileInPlaceTest : public IniFileTest, public ::testing::WithParamInterface<InPlaceCase> {};

// Only the file may be written: it is, in place, and comes out as the replacement would, owner included.
TEST_P(IniFileInPlaceTest, WritesTheFileItself) {
    const auto& c = GetParam();
    const auto user = UserFor(c.needs);
    if (!user) return;
    const auto [undo, writer] = c.setUp(folder_, path_, "; mine\n[VesMenu]\nVeskerPath=/a/\nLeft=1\n", *user);
    if (IsSkipped()) return;
    const auto before = Stat(path_);
    RunAs(writer, [&] {
        TIniFile ini(path_);
        ini.WriteString("VesMenu", "VeskerPath", "/a/much/longer/folder/");
        ini.WriteString("VesMenu", "VeskerPath", "/b/");
        EXPECT_EQ(ReadAll(path_), "; mine\n[VesMenu]\nVeskerPath=/b/\nLeft=1\n");
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
    });
    const auto after = Stat(path_);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode & 07777, c.modeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileInPlaceTest,
    ::testing::Values(
        InPlaceCase{"ReadOnlyFolder", Needs::Unprivileged,
                    [](const fs::path& folder, const std::string& path, const std::string& text, User user) {
                        MakeFile(path, text, user, 0640);
                        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                        return std::pair(std::shared_ptr<void>(), user);
                    },
                    0640},
        // A shared folder with the sticky bit: nobody may replace root's file, but may write it.
        InPlaceCase{"StickyFolderOfAnotherUser", Needs::Root,
                    [](const fs::path& folder, const std::string& path, const std::string& text, User) {
                        EXPECT_EQ(::lchown(folder.c_str(), 0, 0), 0);
                        EXPECT_EQ(::chmod(folder.c_str(), 01777), 0);
                        MakeFile(path, text, {0, 0}, 0666);
                        return std::pair(std::shared_ptr<void>(), *Nobody());
                    },
                    0666},
        // Root passes every permission but not a folder's immutable flag; the file is another user's.
        InPlaceCase{"ImmutableFolderAndSetIdFile", Needs::Root,
                    [](const fs::path& folder, const std::string& path, const std::string& text, User root) {
                        MakeFile(path, text, *Nobody(), 06755);
                        auto immutable = std::make_shared<Immutable>(folder);
                        if (!immutable->Set()) Skip("the file system has no immutable flag");
                        return std::pair(std::shared_ptr<void>(immutable), root);
                    },
                    0755}),
    CaseName);

struct NamedTemporaryCase {
    const char* name;
    bool exclusiveLocksNeedWriting;
};

class IniFileNamedTemporaryTest : public IniFileTest,
                                  public ::testing::WithParamInterface<NamedTemporaryCase> {};

// A file system without unnamed files gets a named temporary, which the rename takes away.
TEST_P(IniFileNamedTemporaryTest, DoesTheSameJobAndTheNextWriteClearsAKilledOne) {
    MakeFile(path_, "[VesMenu]\nLeft=1\n", Self(), 0640);
    hook::noUnnamedFiles = true;
    hook::exclusiveLocksNeedWriting = GetParam().exclusiveLocksNeedWriting;
    hook::unnamedRefused = 0;
    // A killed write leaves its named temporary behind; the next write clears it away.
    KillAWrite(path_, hook::Mode::KillBeforeRename, "/killed/");
    EXPECT_EQ(Listing(folder_).size(), 2u);
    const ino_t before = Stat(path_).st_ino;
    TIniFile ini(path_);
    ini.WriteInteger("VesMenu", "Left", 2);
    hook::noUnnamedFiles = false;
    hook::exclusiveLocksNeedWriting = false;
    EXPECT_GT(hook::unnamedRefused, 0);
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=2\n");
    // Replaced whole rather than rewritten in place.
    EXPECT_NE(Stat(path_).st_ino, before);
    EXPECT_EQ(Stat(path_).st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileNamedTemporaryTest,
                         ::testing::Values(NamedTemporaryCase{"LocksOnAnyDescriptor", false},
                                           NamedTemporaryCase{"NetworkDiskLocksOnlyForWriting", true}),
                         CaseName);

// ---- write failures ------------------------------------------------------------------------------------

struct WriteFailureCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
    // Breaks the file system after the open; returns what undoes it before the checks.
    std::function<std::function<void()>(const fs::path& folder, const std::string& path)> prepare;
    Needs needs;
    bool fileBefore = true;
};

class IniFileWriteFailureTest : public IniFileTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// A refused write leaves the file, the folder and the object exactly as they were; with no file before,
// none comes into being.
TEST_P(IniFileWriteFailureTest, RaisesWriteErrorAndChangesNothing) {
    const auto& c = GetParam();
    const auto user = UserFor(c.needs);
    if (!user) return;
    RunAs(*user, [&] {
        const std::string before = "[VesMenu]\nLeft=1\n";
        if (c.fileBefore) WriteFile(path_, before);
        TIniFile ini(path_);
        const auto undo = c.prepare ? c.prepare(folder_, path_) : std::function<void()>();
        try {
            ini.WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "the write went through";
        } catch (const EIniFileError& e) {
            EXPECT_STREQ(e.what(), "Write Error.");
        }
        if (undo) undo();
        if (fs::is_regular_file(path_)) {
            EXPECT_EQ(ReadAll(path_), before);
        }
        if (fs::exists(folder_)) {
            EXPECT_EQ(Listing(folder_),
                      c.fileBefore ? std::vector<std::string>{"VesMenu.ini"} : std::vector<std::string>{});
        }
        EXPECT_EQ(ini.ReadString("VesMenu", "Left", ""), c.fileBefore ? "1" : "");
        EXPECT_EQ(ini.ReadString("VesMenu", "Bottom", "none"), "none");
    });
}

std::function<void()> NoUndo() {
    return [] {};
}

std::function<void()> MakeReadOnly(const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return [folder] { fs::permissions(folder, fs::perms::owner_all); };
}

// A file size limit fails the write of the temporary itself, as a full disk would.
std::function<void()> FillTheDisk(const fs::path&, const std::string&) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    return [saved, oldHandler] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileWriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"NewlineInValue", "VesMenu", "Bottom", "1\nLeft=999", nullptr, Needs::Anybody},
        WriteFailureCase{"CarriageReturnInValue", "VesMenu", "Bottom", "1\r[X]", nullptr, Needs::Anybody},
        WriteFailureCase{"NewlineInKey", "VesMenu", "Bottom\nLeft", "5", nullptr, Needs::Anybody},
        WriteFailureCase{"NewlineInSection", "VesMenu]\n[X", "Bottom", "5", nullptr, Needs::Anybody},
        WriteFailureCase{"EqualsInKey", "VesMenu", "Bottom=Left", "5", nullptr, Needs::Anybody},
        WriteFailureCase{"CommentMarkOpensKey", "VesMenu", ";Bottom", "5", nullptr, Needs::Anybody},
        WriteFailureCase{"ReadOnlyFileInReadOnlyFolder", "VesMenu", "Bottom", "5",
                         [](const fs::path& folder, const std::string& path) {
                             fs::permissions(path, fs::perms::owner_read);
                             return MakeReadOnly(folder);
                         },
                         Needs::Unprivileged},
        WriteFailureCase{"FirstWriteInReadOnlyFolder", "VesMenu", "Bottom", "5",
                         [](const fs::path& folder, const std::string&) { return MakeReadOnly(folder); },
                         Needs::Unprivileged, false},
        WriteFailureCase{"ReadOnlyFile", "VesMenu", "Bottom", "5",
                         [](const fs::path&, const std::string& path) {
                             fs::permissions(path, fs::perms::owner_read);
                             return NoUndo();
                         },
                         Needs::Unprivileged},
        WriteFailureCase{"FolderVanished", "VesMenu", "Bottom", "5",
                         [](const fs::path& folder, const std::string&) {
                             fs::remove_all(folder);
                             return NoUndo();
                         },
                         Needs::Anybody},
        WriteFailureCase{"TargetTurnedIntoFolder", "VesMenu", "Bottom", "5",
                         [](const fs::path&, const std::string& path) {
                             fs::remove(path);
                             fs::create_directory(path);
                             WriteFile(fs::path(path) / "inside", "x");
                             return NoUndo();
                         },
                         Needs::Anybody},
        WriteFailureCase{"TargetTurnedIntoDanglingLink", "VesMenu", "Bottom", "5",
                         [](const fs::path&, const std::string& path) {
                             fs::remove(path);
                             fs::create_symlink("gone.ini", path);
                             return NoUndo();
                         },
                         Needs::Anybody},
        // The link leads to root's file with the very text the menu's file had: it must stay so.
        WriteFailureCase{"TargetTurnedIntoAnotherUsersLink", "VesMenu", "Bottom", "5",
                         [](const fs::path& folder, const std::string& path) {
                             fs::remove(path);
                             PlantOthersLink(path, folder.parent_path(), "[VesMenu]\nLeft=1\n");
                             return NoUndo();
                         },
                         Needs::Root},
        WriteFailureCase{"DiskFull", "VesMenu", "Bottom", std::string(8192, '9'), FillTheDisk,
                         Needs::Anybody},
        // Written in place, the file must not be cut where the disk ran out.
        WriteFailureCase{"DiskFullWritingInPlace", "VesMenu", "Bottom", std::string(8192, '9'),
                         [](const fs::path& folder, const std::string& path) {
                             auto writable = MakeReadOnly(folder);
                             auto space = FillTheDisk(folder, path);
                             return [writable, space] {
                                 space();
                                 writable();
                             };
                         },
                         Needs::Unprivileged},
        WriteFailureCase{"FirstWriteOnAFullDisk", "VesMenu", "Bottom", std::string(8192, '9'), FillTheDisk,
                         Needs::Anybody, false}),
    CaseName);

// ---- nothing is lost, nothing is left ------------------------------------------------------------------

TEST_F(IniFileTest, TheNewContentIsCompleteAndSyncedBeforeItReplacesTheFile) {
    WriteFile(path_, "[VesMenu]\nLeft=1\n");
    TIniFile ini(path_);
    hook::mode = hook::Mode::Observe;
    hook::sourceWasSynced = false;
    hook::sourceContent.clear();
    ini.WriteInteger("VesMenu", "Bottom", -11);
    hook::mode = hook::Mode::PassThrough;
    EXPECT_TRUE(hook::sourceWasSynced);
    EXPECT_EQ(hook::sourceContent, "[VesMenu]\nLeft=1\nBottom=-11\n");
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=1\nBottom=-11\n");
}

struct KillCase {
    const char* name;
    hook::Mode mode;
    bool newContentExpected;
    // Whether a whole copy of the new text stays under a name of its own.
    bool copyLeft;
};

class IniFileKillTest : public IniFileTest, public ::testing::WithParamInterface<KillCase> {};

// A process killed during a write of a large file leaves the old file or the new one, each whole, and no
// other file; the one exception is a kill between the two calls that name the new file and rename it,
// which leaves a whole copy of the new text.
TEST_P(IniFileKillTest, LeavesOldOrNewFileWholeAndNothingElse) {
    const auto& c = GetParam();
    const std::string bulk = "; " + std::string(8 << 20, '-') + "\n";
    const std::string before = bulk + "[VesMenu]\nLeft=1\nVeskerPath=/old/\n";
    const std::string after = bulk + "[VesMenu]\nLeft=1\nVeskerPath=/new/\n";
    WriteFile(path_, before);
    KillAWrite(path_, c.mode, "/new/");
    if (HasFatalFailure()) return;

    EXPECT_TRUE(ReadAll(path_) == (c.newContentExpected ? after : before));
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("VesMenu", "VeskerPath", ""), c.newContentExpected ? "/new/" : "/old/");
    const auto names = Listing(folder_);
    ASSERT_EQ(names.size(), c.copyLeft ? 2u : 1u);
    for (const auto& name : names) {
        if (name != "VesMenu.ini") {
            EXPECT_TRUE(ReadAll(folder_ / name) == after) << name;
        }
    }
    // The next write clears away what the killed one left.
    ini.WriteString("VesMenu", "Left", "2");
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileKillTest,
    ::testing::Values(KillCase{"WhileTheNewTextHasNoName", hook::Mode::KillAtUnnamedSync, false, false},
                      KillCase{"BetweenNamingAndRename", hook::Mode::KillBeforeRename, false, true},
                      KillCase{"AfterRename", hook::Mode::KillAfterRename, true, false}),
    CaseName);

// Killed writes of every kind, one after another, then one that ends normally: only the file is left.
TEST_F(IniFileTest, AfterAnyNumberOfKilledWritesOneWriteLeavesOnlyTheFile) {
    WriteFile(path_, "[VesMenu]\nLeft=1\n");
    const hook::Mode modes[] = {hook::Mode::KillBeforeRename, hook::Mode::KillAtUnnamedSync,
                                hook::Mode::KillAfterRename, hook::Mode::KillBeforeRename};
    for (int round = 0; round < 20; ++round) {
        KillAWrite(path_, modes[round % 4], "/round" + std::to_string(round) + "/");
        if (HasFatalFailure()) return;
    }
    TIniFile ini(path_);
    ini.WriteString("VesMenu", "Left", "2");
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=2\nVeskerPath=/round18/\n");
}

// The name a killed write left its copy under, made by a real killed write.
std::string LeftoverOfAKilledWrite(const fs::path& folder, const std::string& path) {
    KillAWrite(path, hook::Mode::KillBeforeRename, "/killed/");
    for (const auto& name : Listing(folder)) {
        if (name != "VesMenu.ini") return name;
    }
    ADD_FAILURE() << "the killed write left nothing";
    return "";
}

// The names that must stay, and what has to live as long as the write runs.
using Kept = std::pair<std::vector<std::string>, std::shared_ptr<void>>;

struct LeftoverCase {
    const char* name;
    Needs needs;
    // Turns the leftover of a killed write in the folder into what the case is about.
    std::function<Kept(const fs::path& folder, const std::string& leftover)> plant;
};

class IniFileLeftoverTest : public IniFileTest, public ::testing::WithParamInterface<LeftoverCase> {};

// The next write takes away the menu's own leftover and nothing else; the write itself goes through.
TEST_P(IniFileLeftoverTest, TheNextWriteClearsOnlyTheMenusOwnLeftover) {
    const auto& c = GetParam();
    if (!UserFor(c.needs)) return;
    WriteFile(path_, "[VesMenu]\nLeft=1\n");
    const auto leftover = LeftoverOfAKilledWrite(folder_, path_);
    if (HasFailure()) return;
    auto [staying, hold] = c.plant(folder_, leftover);
    std::map<std::string, std::string> contents;
    for (const auto& name : staying) {
        if (!fs::is_symlink(folder_ / name)) contents[name] = ReadAll(folder_ / name);
    }

    TIniFile ini(path_);
    ini.WriteString("VesMenu", "Left", "2");
    hold.reset();
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=2\n");
    staying.push_back("VesMenu.ini");
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(Listing(folder_), staying);
    for (const auto& [name, content] : contents) EXPECT_EQ(ReadAll(folder_ / name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileLeftoverTest,
    ::testing::Values(
        LeftoverCase{"OwnLeftover", Needs::Anybody,
                     [](const fs::path&, const std::string&) { return Kept(); }},
        LeftoverCase{"AnotherUsersFile", Needs::Root,
                     [](const fs::path& folder, const std::string& leftover) {
                         EXPECT_EQ(::lchown((folder / leftover).c_str(), Nobody()->uid, Nobody()->gid), 0);
                         return Kept({leftover}, nullptr);
                     }},
        LeftoverCase{
            "LookAlikeNames", Needs::Anybody,
            [](const fs::path& folder, const std::string& leftover) {
                const std::vector<std::string> names = {leftover + "~", leftover.substr(1), "x" + leftover};
                for (const auto& name : names) fs::copy_file(folder / leftover, folder / name);
                fs::remove(folder / leftover);
                return Kept(names, nullptr);
            }},
        LeftoverCase{"OwnLinkUnderTheName", Needs::Anybody,
                     [](const fs::path& folder, const std::string& leftover) {
                         fs::rename(folder / leftover, folder / "kept.ini");
                         fs::create_symlink("kept.ini", folder / leftover);
                         return Kept({leftover, "kept.ini"}, nullptr);
                     }},
        // A write that holds its temporary is still running: its file is not a leftover.
        LeftoverCase{"HeldByARunningWriter", Needs::Anybody,
                     [](const fs::path& folder, const std::string& leftover) {
                         const int fd = ::open((folder / leftover).c_str(), O_RDONLY | O_CLOEXEC);
                         EXPECT_EQ(::flock(fd, LOCK_EX), 0);
                         return Kept({leftover},
                                     std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); }));
                     }}),
    CaseName);

} // namespace
