// The system-state query over a fixture /proc tree and over the live one.
#include "platform/os/sysstate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "process_table/process_table.h"

namespace fs = std::filesystem;

namespace {

// Processes and modules together; the missing-root test shows that asking for processes alone is
// refused with EINVAL.
constexpr std::uint32_t kEntity = kQsProcessEntity | kQsModuleEntity;

// Reads four bytes low byte first, so the byte at `at + 3` ends up most significant: bytes 01 02
// 00 00 give 0x0201. `buffer.at` throws on an offset past the end, so a bad link fails the test
// instead of reading stray memory.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& buffer, std::uint32_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | buffer.at(at + static_cast<std::uint32_t>(i));
    return value;
}

std::vector<std::string> Rows(const TStrings& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Get(i));
    return rows;
}

// PID folders with exe links as the kernel shows them, plus the odd entries a scan meets.
class FixtureProc : public ::testing::Test {
protected:
    // mkdtemp fills in the Xs of `pattern` in place, so `root_` holds the name of the folder that
    // was actually made.
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "sysstate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        Process("1", "/sbin/init");
        Process("7", "/opt/a b/prog");
        Process("300", "/opt/a b/prog");
        Process("70000", "/opt/game/vesker.exe (deleted)");
        fs::create_directory(root_ / "12"); // no exe at all, like a kernel thread or a zombie
        fs::create_directory(root_ / "13");
        std::ofstream(root_ / "13" / "exe") << "not a link";
        // The link's target never exists, so "4321" is listed by a scan but its exe cannot be
        // read, as with a process that ended in between.
        fs::create_directory_symlink(root_ / "gone", root_ / "4321"); // listed, then vanished
        fs::create_directory_symlink(root_ / "1", root_ / "self");
        // Each of these has a readable exe link, yet none appears in kFixtureRows: zero, a leading
        // zero, trailing letters, a value one past INT32_MAX, and no digits at all are all skipped
        // as PIDs.
        for (const char* name : {"0", "007", "12a", "2147483648", "sys"}) {
            fs::create_directory(root_ / name);
            fs::create_symlink("/bin/wrong", root_ / name / "exe");
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    // The exe link's target need not exist; only the link text is read back.
    void Process(const std::string& pid, const std::string& exe) {
        fs::create_directory(root_ / pid);
        fs::create_symlink(exe, root_ / pid / "exe");
    }

    // The provider over the fixture, told that the buffer has only `limit` bytes.
    SysStateQuery Query(std::uint32_t limit = UINT32_MAX) const {
        // The root is captured as a string copy. `std::min(size, limit)` makes the provider see a
        // smaller buffer than the caller passed, which drives the caller's too-small path.
        return [root = root_.string(), limit](std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                                              std::uint32_t tid, void* buffer, std::uint32_t size) {
            return DosQuerySysState(root, entity, level, pid, tid, buffer, std::min(size, limit));
        };
    }

    fs::path root_;
};

// The process that ended between readdir and readlink leaves a "?" row like a kernel thread.
const std::vector<std::string> kFixtureRows = {
    "    1|/sbin/init",
    "    7|/opt/a b/prog",
    "   12|?",
    "   13|?",
    "  300|/opt/a b/prog",
    " 4321|?",
    "70000|/opt/game/vesker.exe (deleted)",
};

// Rows right-align the PID to five characters, so the sorted strings also come out in numeric
// order.
TEST_F(FixtureProc, OneRowPerProcessWithItsLinkOrQuestionMark) {
    TStringList list;
    ASSERT_TRUE(BuildProcessList(list, Query()));
    std::vector<std::string> rows = Rows(list);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, kFixtureRows);
}

TEST_F(FixtureProc, OneModuleRecordPerDistinctPathAndAThreadBehindEachProcess) {
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_EQ(DosQuerySysState(root_.string(), kEntity, 0, 0, 0, buffer.data(), 4096), 0u);

    std::set<std::string> names;
    std::set<std::uint32_t> handles;
    // Module records form a chain of buffer offsets; a next-link of 0 ends it.
    for (std::uint32_t module = ReadU32(buffer, kQsFirstModuleField); module != 0;
         module = ReadU32(buffer, module + kQsNextModuleField)) {
        // Guards against a chain that loops back on itself.
        ASSERT_LT(names.size(), 10u) << "chain does not end";
        // "/opt/a b/prog" belongs to both 7 and 300, so three distinct paths must give exactly
        // three module records with three distinct handles.
        handles.insert(ReadU32(buffer, module + kQsHandleField) & 0xFFFF);
        // The name field holds the offset of a NUL-terminated string inside the same buffer.
        names.insert(reinterpret_cast<const char*>(&buffer.at(ReadU32(buffer, module + kQsNameField))));
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"/sbin/init", "/opt/a b/prog", "/opt/game/vesker.exe (deleted)"}));
    EXPECT_EQ(handles.size(), 3u);

    // Each process record points to its thread record, and the next process starts right after
    // that thread record; the walk stops at the first record whose type is not a process, which
    // must be 0.
    int processes = 0;
    std::uint32_t record = ReadU32(buffer, kQsFirstProcessField);
    while (ReadU32(buffer, record + kQsTypeField) == kQsProcessType) {
        ++processes;
        const std::uint32_t thread = ReadU32(buffer, record + kQsThreadsField);
        EXPECT_EQ(ReadU32(buffer, thread + kQsTypeField), kQsThreadType);
        record = thread + kQsThreadRecordSize;
    }
    EXPECT_EQ(processes, 7);
    EXPECT_EQ(ReadU32(buffer, record + kQsTypeField), 0u);
}

// Every size either holds all the records or fails; none writes past its end.
TEST_F(FixtureProc, TooSmallBufferFailsWithoutWritingPastItsEnd) {
    // Limits are tried upward from 0 and the loop stops at the first success. Each buffer has 64
    // zeroed bytes past the limit, which must stay zero whether the call succeeds or fails with
    // ENOBUFS.
    std::uint32_t smallestFit = 0;
    for (std::uint32_t limit = 0; limit <= 4096 && smallestFit == 0; ++limit) {
        std::vector<std::uint8_t> buffer(limit + 64);
        const std::uint32_t code = DosQuerySysState(root_.string(), kEntity, 0, 0, 0, buffer.data(), limit);
        EXPECT_TRUE(std::all_of(buffer.begin() + limit, buffer.end(), [](std::uint8_t b) { return b == 0; }))
            << "limit " << limit;
        if (code == 0) {
            smallestFit = limit;
        } else {
            EXPECT_EQ(code, static_cast<unsigned>(ENOBUFS)) << "limit " << limit;
        }
    }
    ASSERT_GT(smallestFit, 0u);
    TStringList list;
    // With the provider capped at the smallest fitting size, the list must still come out whole.
    ASSERT_TRUE(BuildProcessList(list, Query(smallestFit)));
    std::vector<std::string> rows = Rows(list);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, kFixtureRows);
}

// Paths far past 255 bytes: each row carries its whole path, and a table larger than the first buffer
// still arrives whole.
struct PathCase {
    const char* name;
    int processes;
    std::string (*exe)(int process);
};

class PathTableTest : public FixtureProc, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTableTest, RowsCarryWholePaths) {
    const PathCase& c = GetParam();
    // The base fixture's tree is cleared so that only this case's processes are listed.
    fs::remove_all(root_);
    fs::create_directory(root_);
    std::vector<std::string> expected;
    for (int i = 0; i < c.processes; ++i) {
        const int pid = 100 + i;
        Process(std::to_string(pid), c.exe(i));
        char id[16];
        // "%5d|" matches the row format: PID 100 gives "  100|".
        std::snprintf(id, sizeof id, "%5d|", pid);
        expected.push_back(id + c.exe(i));
    }
    TStringList list;
    ASSERT_TRUE(BuildProcessList(list, Query()));
    std::vector<std::string> rows = Rows(list);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
}

// The first case's path is 7 + 3982 + 11 = 4000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTableTest,
    ::testing::Values(PathCase{"PathOf4000Bytes", 1,
                               [](int) { return "/games/" + std::string(3982, 'p') + "/vesker.exe"; }},
                      // 300 distinct paths of 3.8 KB: more than a mebibyte of records.
                      PathCase{"TableLargerThanFirstBuffer", 300,
                               [](int i) {
                                   // 7 + 4 + 1 + 3800 = 3812 bytes; the 1000 + i part keeps all
                                   // 300 paths distinct, so each one gets its own module record.
                                   return "/games/" + std::to_string(1000 + i) + "/" + std::string(3800, 'q');
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing root gives ENOENT; processes alone, level 1, a nonzero PID or a null buffer each give
// EINVAL.
TEST_F(FixtureProc, MissingRootOrUnsupportedSelectionFails) {
    std::vector<std::uint8_t> buffer(4096);
    const std::string root = root_.string();
    EXPECT_EQ(DosQuerySysState(root + "/none", kEntity, 0, 0, 0, buffer.data(), 4096),
              static_cast<unsigned>(ENOENT));
    EXPECT_EQ(DosQuerySysState(root, kQsProcessEntity, 0, 0, 0, buffer.data(), 4096),
              static_cast<unsigned>(EINVAL));
    EXPECT_EQ(DosQuerySysState(root, kEntity, 1, 0, 0, buffer.data(), 4096), static_cast<unsigned>(EINVAL));
    EXPECT_EQ(DosQuerySysState(root, kEntity, 0, 7, 0, buffer.data(), 4096), static_cast<unsigned>(EINVAL));
    EXPECT_EQ(DosQuerySysState(root, kEntity, 0, 0, 0, nullptr, 4096), static_cast<unsigned>(EINVAL));
}

TEST(LiveProc, FindsThisProcessWithItsOwnExecutable) {
    char path[PATH_MAX];
    // readlink does not add a terminating NUL, so only `length` bytes are used.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    ASSERT_GT(length, 0);
    char id[16];
    std::snprintf(id, sizeof id, "%5d|", static_cast<int>(getpid()));
    const std::string expected = std::string(id) + std::string(path, static_cast<std::size_t>(length));

    TStringList list;
    // Without a query argument the list is built over the live /proc, and it must contain this
    // test process with its own executable's path.
    ASSERT_TRUE(BuildProcessList(list));
    const std::vector<std::string> rows = Rows(list);
    EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end()) << expected;
}

} // namespace
