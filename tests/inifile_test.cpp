#include "platform/classlib/inifile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// This executable's own rename() and fsync() stand in front of the C library's, so a test can see what
// the file system looked like at the moment of the rename, or kill the process right there.
namespace hook {
enum class RenameMode { PassThrough, Observe, KillBefore, KillAfter };
RenameMode renameMode = RenameMode::PassThrough;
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
        std::lock_guard lock(hook::mutex);
        hook::syncedInodes.push_back(info.st_ino);
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = RealFunction<int (*)(const char*, const char*)>("rename");
    switch (hook::renameMode) {
    case hook::RenameMode::PassThrough:
        break;
    case hook::RenameMode::Observe: {
        struct stat info {};
        std::lock_guard lock(hook::mutex);
        hook::sourceWasSynced =
            ::stat(from, &info) == 0 && std::find(hook::syncedInodes.begin(), hook::syncedInodes.end(),
                                                  info.st_ino) != hook::syncedInodes.end();
        hook::sourceContent = ReadAll(from);
        break;
    }
    case hook::RenameMode::KillBefore:
        ::kill(::getpid(), SIGKILL);
        break;
    case hook::RenameMode::KillAfter: {
        const int result = real(from, to);
        ::kill(::getpid(), SIGKILL);
        return result;
    }
    }
    return real(from, to);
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

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "inifile_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "menu";
        fs::create_directory(folder_);
        path_ = (folder_ / "VesMenu.ini").string();
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, ignored);
    }

    // chmod does not keep a privileged process out, so permission cases can only run without privilege.
    bool PermissionsHold() {
        const auto probe = root_ / "probe";
        fs::create_directory(probe);
        fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_exec);
        const bool held = !std::ofstream(probe / "x").is_open();
        fs::permissions(probe, fs::perms::owner_all);
        fs::remove_all(probe);
        return held;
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
void PrintTo(const ReadStringCase& c, std::ostream* os) {
    *os << c.name;
}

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
        ReadStringCase{"NoFinalNewline", "[VesMenu]\nVeskerPath=/n/", "VeskerPath", "", "/n/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadIntegerCase {
    const char* name;
    std::optional<std::string> stored; // the key is missing when empty
    std::int32_t expected;
};
void PrintTo(const ReadIntegerCase& c, std::ostream* os) {
    *os << c.name;
}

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
    [](const auto& info) { return std::string(info.param.name); });

// ---- open and release --------------------------------------------------------------------------------

struct OpenFailureCase {
    const char* name;
    std::function<std::string(const fs::path& folder)> prepare; // returns the name to open
    bool needsPermissions;
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileOpenFailureTest : public IniFileTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(IniFileOpenFailureTest, RaisesCannotOpen) {
    const auto& c = GetParam();
    if (c.needsPermissions && !PermissionsHold())
        GTEST_SKIP() << "running with privilege, chmod stops nothing";
    const auto name = c.prepare(folder_);
    try {
        TIniFile ini(name);
        FAIL() << "opened " << name;
    } catch (const EIniFileError& e) {
        EXPECT_STREQ(e.what(), "Cannot open ini-file.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Directory",
                                      [](const fs::path& folder) {
                                          fs::create_directory(folder / "VesMenu.ini");
                                          return (folder / "VesMenu.ini").string();
                                      },
                                      false},
                      OpenFailureCase{
                          "FolderMissing",
                          [](const fs::path& folder) { return (folder / "gone" / "VesMenu.ini").string(); },
                          false},
                      OpenFailureCase{"Fifo",
                                      [](const fs::path& folder) {
                                          const auto name = (folder / "VesMenu.ini").string();
                                          ::mkfifo(name.c_str(), 0600);
                                          return name;
                                      },
                                      false},
                      OpenFailureCase{"UnreadableFile",
                                      [](const fs::path& folder) {
                                          WriteFile(folder / "VesMenu.ini", "[VesMenu]\nLeft=1\n");
                                          fs::permissions(folder / "VesMenu.ini", fs::perms::owner_write);
                                          return (folder / "VesMenu.ini").string();
                                      },
                                      true},
                      OpenFailureCase{"CannotCreateInReadOnlyFolder",
                                      [](const fs::path& folder) {
                                          fs::permissions(folder,
                                                          fs::perms::owner_read | fs::perms::owner_exec);
                                          return (folder / "VesMenu.ini").string();
                                      },
                                      true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
    const char* name;
    std::optional<std::string> content; // no file before the open when empty
    bool write;
    bool fileRemains;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileReleaseTest : public IniFileTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(IniFileReleaseTest, DeletesOnlyAnEmptyFile) {
    const auto& c = GetParam();
    if (c.content) WriteFile(path_, *c.content);
    {
        TIniFile ini(path_);
        ASSERT_TRUE(fs::is_regular_file(path_));
        if (!c.content) {
            EXPECT_EQ(fs::file_size(path_), 0u);
        }
        if (c.write) ini.WriteInteger("VesMenu", "Left", 1);
    }
    EXPECT_EQ(fs::exists(path_), c.fileRemains);
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileReleaseTest,
                         ::testing::Values(ReleaseCase{"CreatedAndUnwritten", std::nullopt, false, false},
                                           ReleaseCase{"EmptyAndUnwritten", "", false, false},
                                           ReleaseCase{"CreatedAndWritten", std::nullopt, true, true},
                                           ReleaseCase{"KeptWhenNotEmpty", "; only a comment\n", false,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(IniFileTest, ValuesAreStoredAsGivenAndReadBackCut) {
    const std::string value = " C:\\odd \"path\"=;#[x] " + std::string(300, 'z');
    TIniFile ini(path_);
    ini.WriteString("VesMenu", "VeskerPath", value);
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nVeskerPath=" + value + "\n");
    EXPECT_EQ(ini.ReadString("VesMenu", "VeskerPath", ""), value.substr(0, 255));
    TIniFile again(path_);
    EXPECT_EQ(again.ReadString("VesMenu", "VeskerPath", ""), value.substr(0, 255));
}

TEST_F(IniFileTest, ReplacingTheFileKeepsItsMode) {
    for (const auto mode : {0600, 0640, 0604}) {
        WriteFile(path_, "[VesMenu]\nLeft=1\n");
        ASSERT_EQ(::chmod(path_.c_str(), static_cast<mode_t>(mode)), 0);
        TIniFile ini(path_);
        ini.WriteInteger("VesMenu", "Left", 2);
        struct stat info {};
        ASSERT_EQ(::stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(mode));
    }
}

struct WriteFailureCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
    // Breaks the file system before the write; returns what undoes it afterwards.
    std::function<std::function<void()>(const fs::path& folder, const std::string& path)> prepare;
    bool needsPermissions;
};
void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileWriteFailureTest : public IniFileTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// A refused write leaves the file, the folder and the object exactly as they were.
TEST_P(IniFileWriteFailureTest, RaisesWriteErrorAndChangesNothing) {
    const auto& c = GetParam();
    if (c.needsPermissions && !PermissionsHold())
        GTEST_SKIP() << "running with privilege, chmod stops nothing";
    const std::string before = "[VesMenu]\nLeft=1\n";
    WriteFile(path_, before);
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
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{"VesMenu.ini"});
    }
    EXPECT_EQ(ini.ReadString("VesMenu", "Left", ""), "1");
    EXPECT_EQ(ini.ReadString("VesMenu", "Bottom", "none"), "none");
}

std::function<void()> NoUndo() {
    return [] {};
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFileWriteFailureTest,
    ::testing::Values(WriteFailureCase{"NewlineInValue", "VesMenu", "Bottom", "1\nLeft=999", nullptr, false},
                      WriteFailureCase{"CarriageReturnInValue", "VesMenu", "Bottom", "1\r[X]", nullptr,
                                       false},
                      WriteFailureCase{"NewlineInKey", "VesMenu", "Bottom\nLeft", "5", nullptr, false},
                      WriteFailureCase{"NewlineInSection", "VesMenu]\n[X", "Bottom", "5", nullptr, false},
                      WriteFailureCase{"EqualsInKey", "VesMenu", "Bottom=Left", "5", nullptr, false},
                      WriteFailureCase{"CommentMarkOpensKey", "VesMenu", ";Bottom", "5", nullptr, false},
                      WriteFailureCase{"ReadOnlyFolder", "VesMenu", "Bottom", "5",
                                       [](const fs::path& folder, const std::string&) {
                                           fs::permissions(folder,
                                                           fs::perms::owner_read | fs::perms::owner_exec);
                                           return std::function<void()>(
                                               [folder] { fs::permissions(folder, fs::perms::owner_all); });
                                       },
                                       true},
                      WriteFailureCase{"ReadOnlyFile", "VesMenu", "Bottom", "5",
                                       [](const fs::path&, const std::string& path) {
                                           fs::permissions(path, fs::perms::owner_read);
                                           return NoUndo();
                                       },
                                       true},
                      WriteFailureCase{"FolderVanished", "VesMenu", "Bottom", "5",
                                       [](const fs::path& folder, const std::string&) {
                                           fs::remove_all(folder);
                                           return NoUndo();
                                       },
                                       false},
                      // The rename is the step that fails here, after the temporary was written.
                      WriteFailureCase{"TargetTurnedIntoFolder", "VesMenu", "Bottom", "5",
                                       [](const fs::path&, const std::string& path) {
                                           fs::remove(path);
                                           fs::create_directory(path);
                                           WriteFile(fs::path(path) / "inside", "x");
                                           return NoUndo();
                                       },
                                       false},
                      // A file size limit fails the write of the temporary itself, as a full disk would.
                      WriteFailureCase{"DiskFull", "VesMenu", "Bottom", std::string(8192, '9'),
                                       [](const fs::path&, const std::string&) {
                                           rlimit saved{};
                                           ::getrlimit(RLIMIT_FSIZE, &saved);
                                           const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                                           rlimit small = saved;
                                           small.rlim_cur = 4096;
                                           ::setrlimit(RLIMIT_FSIZE, &small);
                                           return std::function<void()>([saved, oldHandler] {
                                               ::setrlimit(RLIMIT_FSIZE, &saved);
                                               std::signal(SIGXFSZ, oldHandler);
                                           });
                                       },
                                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- nothing is lost -----------------------------------------------------------------------------------

TEST_F(IniFileTest, TheNewContentIsCompleteAndSyncedBeforeItReplacesTheFile) {
    WriteFile(path_, "[VesMenu]\nLeft=1\n");
    TIniFile ini(path_);
    hook::renameMode = hook::RenameMode::Observe;
    hook::sourceWasSynced = false;
    hook::sourceContent.clear();
    ini.WriteInteger("VesMenu", "Bottom", -11);
    hook::renameMode = hook::RenameMode::PassThrough;
    EXPECT_TRUE(hook::sourceWasSynced);
    EXPECT_EQ(hook::sourceContent, "[VesMenu]\nLeft=1\nBottom=-11\n");
    EXPECT_EQ(ReadAll(path_), "[VesMenu]\nLeft=1\nBottom=-11\n");
}

struct KillCase {
    const char* name;
    hook::RenameMode mode;
    bool newContentExpected;
};
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileKillTest : public IniFileTest, public ::testing::WithParamInterface<KillCase> {};

// A process killed around the rename leaves either the old file or the new one, each whole.
TEST_P(IniFileKillTest, LeavesOldOrNewFileWhole) {
    const auto& c = GetParam();
    const std::string before = "; mine\n[VesMenu]\nLeft=1\nVeskerPath=/old/\n";
    const std::string after = "; mine\n[VesMenu]\nLeft=1\nVeskerPath=/new/\n";
    WriteFile(path_, before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hook::renameMode = c.mode;
        try {
            TIniFile ini(path_);
            ini.WriteString("VesMenu", "VeskerPath", "/new/");
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child never reached the rename";

    EXPECT_EQ(ReadAll(path_), c.newContentExpected ? after : before);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("VesMenu", "VeskerPath", ""), c.newContentExpected ? "/new/" : "/old/");
    // Whatever else the kill left behind is a complete copy of the new content, never a piece of it.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        if (entry.path() != fs::path(path_)) {
            EXPECT_EQ(ReadAll(entry.path()), after) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileKillTest,
                         ::testing::Values(KillCase{"BeforeRename", hook::RenameMode::KillBefore, false},
                                           KillCase{"AfterRename", hook::RenameMode::KillAfter, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
