// The process-table walk over hand-built query buffers.
#include "process_table/process_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/os/sysstate.h"

namespace {

// The size of the walk's first query buffer. Tests divide each query's size by it to log calls in
// MiB, and the "end" cases place records at exactly this offset, one past the last byte of that
// first buffer.
constexpr std::uint32_t kBufferSize = 1048576;

// What the fake query writes into the walk's buffer. Offsets are where the records go; a test lays them out
// as it likes, malformed on purpose where it wants to.
class Image {
public:
    // Stores the low byte first, so 0x00008000 written at 8 lands as 00, 80, 00, 00 in bytes 8 to
    // 11. The record fields the walk reads are built from these four-byte and two-byte writes.
    Image& U32(std::uint32_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) Byte(at + i, static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Image& U16(std::uint32_t at, std::uint16_t value) {
        Byte(at, static_cast<std::uint8_t>(value));
        return Byte(at + 1, static_cast<std::uint8_t>(value >> 8));
    }
    // With terminated false no NUL follows the text, which lets a name run up to the buffer's end
    // with nothing to stop it.
    Image& Text(std::uint32_t at, const std::string& text, bool terminated = true) {
        for (std::size_t i = 0; i < text.size(); ++i)
            Byte(at + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
        if (terminated) Byte(at + static_cast<std::uint32_t>(text.size()), 0);
        return *this;
    }
    // The two head fields give the offsets of the first process record and the first module
    // record. The cases use 0 for "none": no process gives no rows, and no module gives "?" as the
    // path.
    Image& Pointers(std::uint32_t firstProcess, std::uint32_t firstModule) {
        return U32(kQsFirstProcessField, firstProcess).U32(kQsFirstModuleField, firstModule);
    }
    // The thread pointer names where this process's thread records start. In these layouts the
    // next process record follows right after the last thread, e.g. one thread at 0x120 ends at
    // 0x13C.
    Image& Process(std::uint32_t at, std::uint32_t pid, std::uint16_t handle, std::uint32_t threads) {
        return U32(at, kQsProcessType)
            .U32(at + kQsThreadsField, threads)
            .U32(at + kQsProcessIdField, pid)
            .U16(at + kQsModuleHandleField, handle);
    }
    // Only each record's type word is written and the rest keeps whatever the buffer held. The
    // cases assume a thread record is 28 bytes, as the literal offsets such as 0x120 + 3 * 28
    // show.
    Image& Threads(std::uint32_t at, int count) {
        for (int i = 0; i < count; ++i)
            U32(at + static_cast<std::uint32_t>(i) * kQsThreadRecordSize, kQsThreadType);
        return *this;
    }
    // A module record with its name right behind it.
    Image& Module(std::uint32_t at, std::uint32_t next, std::uint16_t handle, const std::string& name) {
        return U32(at + kQsNextModuleField, next)
            .U16(at + kQsHandleField, handle)
            .U32(at + kQsNameField, at + kQsModuleRecordSize)
            .Text(at + kQsModuleRecordSize, name);
    }

    // Writes are applied in the order they were made, so a later write to the same offset wins.
    // That is how a case such as OneProcess(1).Pointers(0x100, 0) replaces the module head.
    // Offsets are not checked, so every write must lie inside the buffer the query hands over.
    void CopyTo(std::uint8_t* buffer) const {
        for (const auto& [at, value] : bytes_) buffer[at] = value;
    }

private:
    Image& Byte(std::uint32_t at, std::uint8_t value) {
        bytes_.emplace_back(at, value);
        return *this;
    }

    // One entry per byte written, kept as (offset, value) in call order, duplicates included.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes_;
};

// One process with its thread at 0x100, and module 1 "/bin/a" at 0x8000: the usual start of a buffer.
Image OneProcess(std::uint32_t pid, const std::string& name = "/bin/a") {
    // Process 1 sits at 0x100 with module handle 1 and its single thread at 0x120. The byte at
    // 0x13C, where a second process would start, stays zero, and that zero type word ends the
    // walk.
    return Image()
        .Pointers(0x100, 0x8000)
        .Process(0x100, pid, 1, 0x120)
        .Threads(0x120, 1)
        .Module(0x8000, 0, 1, name);
}

// The expected id is the pid right-aligned in five columns, "    7" for 7. Pids wider than five
// digits are kept whole, as in 4194304.
std::string Row(const std::string& id, const std::string& path) {
    return id + "|" + path;
}

// rows holds only what the walk appends; the test prepends the row the list already held.
struct WalkCase {
    const char* name;
    Image image;
    std::vector<std::string> rows;
};

std::vector<WalkCase> WalkCases() {
    // "    1|" is six characters, so a 249-character name gives a row of exactly 255.
    const std::string name249(249, 'n');
    const std::string name4095 = "/" + std::string(4094, 'x'); // the longest path the kernel reports
    const std::uint32_t end = kBufferSize;
    // Lookups search the module chain from its head for each process and take the first module
    // with a matching handle. A process whose thread pointer is 0 still gets its row, and the walk
    // ends after it. A type word other than the process type where a process should stand ends the
    // walk. Loops end the walk once the repeated record is reached. A bad module or name pointer
    // ends the walk before that process's row is added.
    return {
        {"Pid7PaddedToFive", OneProcess(7), {Row("    7", "/bin/a")}},
        {"Pid65535FillsTheField", OneProcess(65535), {Row("65535", "/bin/a")}},
        {"Pid65536KeptWhole", OneProcess(65536), {Row("65536", "/bin/a")}},
        {"Pid4194304KeptWhole", OneProcess(4194304), {Row("4194304", "/bin/a")}},
        {"Name249GivesRowOf255", OneProcess(1, name249), {Row("    1", name249)}},
        {"Name4095KeptWhole", OneProcess(1, name4095), {Row("    1", name4095)}},
        {"FirstModuleWithHandleWins",
         OneProcess(1)
             .Module(0x8000, 0x8100, 2, "/other")
             .Module(0x8100, 0x8200, 1, "/first")
             .Module(0x8200, 0, 1, "/second"),
         {Row("    1", "/first")}},
        {"ChainSearchedFromHeadPerProcess",
         Image()
             .Pointers(0x100, 0x8000)
             .Process(0x100, 1, 2, 0x120)
             .Threads(0x120, 1)
             .Process(0x13C, 2, 1, 0x15C)
             .Threads(0x15C, 1)
             .Module(0x8000, 0x8100, 1, "/one")
             .Module(0x8100, 0, 2, "/two"),
         {Row("    1", "/two"), Row("    2", "/one")}},
        {"ThreeThreadsThenProcess",
         Image()
             .Pointers(0x100, 0)
             .Process(0x100, 10, 1, 0x120)
             .Threads(0x120, 3)
             .Process(0x120 + 3 * 28, 11, 1, 0x200)
             .Threads(0x200, 1),
         {Row("   10", "?"), Row("   11", "?")}},
        {"ThreadPointerZeroEndsAfterRow",
         Image().Pointers(0x100, 0).Process(0x100, 1, 1, 0).Process(0x120, 2, 1, 0x140),
         {Row("    1", "?")}},
        {"TypeZeroWhereProcessStandsEnds",
         OneProcess(1).Process(0x13C + 28, 2, 1, 0x200),
         {Row("    1", "/bin/a")}},
        {"TypeTwoWhereProcessStandsEnds",
         OneProcess(1).U32(0x13C, 2).Process(0x13C + 28, 2, 1, 0x200),
         {Row("    1", "/bin/a")}},
        {"EmptyModuleChainGivesQuestionMark", OneProcess(1).Pointers(0x100, 0), {Row("    1", "?")}},
        {"UnknownHandleGivesQuestionMark",
         OneProcess(1).U16(0x100 + kQsModuleHandleField, 0),
         {Row("    1", "?")}},
        {"FirstProcessPointerZero", OneProcess(1).Pointers(0, 0x8000), {}},
        // Nothing below can come from the query; the walk must still neither crash nor hang on it.
        {"FirstProcessPastEnd", Image().Pointers(end, 0), {}},
        {"ProcessRecordCutByEnd",
         Image().Pointers(end - kQsModuleHandleField, 0).U32(end - kQsModuleHandleField, kQsProcessType),
         {}},
        {"ThreadsRunOffTheEnd",
         Image().Pointers(0x100, 0).Process(0x100, 1, 1, end - 28).Threads(end - 28, 1),
         {Row("    1", "?")}},
        {"ThreadPointerBackIsALoop",
         Image().Pointers(0x100, 0).Process(0x100, 1, 1, 0x120).Threads(0x120, 1).Process(0x13C, 2, 1, 0x100),
         {Row("    1", "?"), Row("    2", "?")}},
        {"ThreadPointerToItselfIsALoop",
         Image().Pointers(0x100, 0).Process(0x100, 1, 1, 0x100),
         {Row("    1", "?")}},
        {"ModuleChainLoopEndsWalk",
         OneProcess(1).Process(0x13C, 2, 9, 0x15C).Threads(0x15C, 1).U32(0x8000 + kQsNextModuleField, 0x8000),
         {Row("    1", "/bin/a")}},
        {"ModulePointerPastEndEndsWalk", OneProcess(1).Pointers(0x100, end - 2), {}},
        {"NamePointerPastEndEndsWalk", OneProcess(1).U32(0x8000 + kQsNameField, end), {}},
        {"NamePointerZeroEndsWalk", OneProcess(1).U32(0x8000 + kQsNameField, 0), {}},
        {"NameWithoutNulAtEndEndsWalk",
         OneProcess(1).U32(0x8000 + kQsNameField, end - 3).Text(end - 3, "abc", false),
         {}},
        {"LongNameWithoutNulAtEndEndsWalk",
         OneProcess(1).U32(0x8000 + kQsNameField, end - 300).Text(end - 300, std::string(300, 'q'), false),
         {}},
    };
}

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

// The list already holds "earlier row", so the check also proves the walk appends rather than
// clearing the list.
TEST_P(WalkTest, AddsExpectedRows) {
    const WalkCase& c = GetParam();
    TStringList list;
    list.Add("earlier row");
    // The fake query ignores the entity, level, ids and size, copies the image over the buffer and
    // reports 0 as success.
    const bool result = BuildProcessList(
        list, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void* buffer, std::uint32_t) {
            c.image.CopyTo(static_cast<std::uint8_t*>(buffer));
            return 0u;
        });
    EXPECT_TRUE(result);
    std::vector<std::string> rows;
    for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Get(i));
    std::vector<std::string> expected{"earlier row"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Buffers, WalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A query that does not fit is asked again with twice the buffer, up to 256 MiB; any other failure, or no
// room even then, leaves the list as it was.
struct FailureCase {
    // Becomes the test's name through the suffix generator below.
    const char* name;
    // What the fake query returns on every call.
    std::uint32_t code;
    std::vector<std::uint32_t> sizes; // in MiB, one per call
};

class FailedQueryTest : public ::testing::TestWithParam<FailureCase> {};

// The buffer holds valid records on every call, so an empty set of new rows shows the walk did not
// run after the failure.
TEST_P(FailedQueryTest, LeavesListAndReturnsFalse) {
    const FailureCase& c = GetParam();
    std::vector<std::uint32_t> sizes;
    TStringList list;
    list.Add("    1|/bin/kept");
    const bool result = BuildProcessList(list, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                   void* buffer, std::uint32_t size) {
        // Logged in MiB, so the ENOBUFS case expects nine calls doubling from 1 to 256 before the
        // walk gives up.
        sizes.push_back(size / kBufferSize);
        // Records that would give rows if the walk ran anyway.
        OneProcess(5).CopyTo(static_cast<std::uint8_t*>(buffer));
        return c.code;
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(sizes, c.sizes);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "    1|/bin/kept");
}

// Only ENOBUFS leads to a retry; EOVERFLOW and the other code stop after the first call.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailedQueryTest,
    ::testing::Values(FailureCase{"OtherErrorIsNotRetried", 111, {1}},
                      FailureCase{"HandlesRunOutIsNotRetried", EOVERFLOW, {1}},
                      FailureCase{"NoRoomEvenAtTheBound", ENOBUFS, {1, 2, 4, 8, 16, 32, 64, 128, 256}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before returning, each call checks that the buffer arrives all zero although the previous call
// left 0xA5 in it, so every retry gets a zeroed buffer.
TEST(BuildProcessList, TableThatDoesNotFitGetsDoubledZeroedBuffers) {
    std::vector<std::uint32_t> sizes;
    TStringList list;
    const bool result = BuildProcessList(list, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                   void* buffer, std::uint32_t size) {
        sizes.push_back(size / kBufferSize);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; }));
        std::memset(bytes, 0xA5, size); // what a failed query may leave behind
        // Fails at 1 and 2 MiB. The module at 3 MiB is only inside the 4 MiB buffer, and the zero
        // word at 0x13C ends the process list after pid 9.
        if (size < 4 * kBufferSize) return static_cast<std::uint32_t>(ENOBUFS);
        // The last records lie past the first mebibytes, where only the larger buffer reaches.
        Image()
            .Pointers(0x100, 3 * kBufferSize)
            .Process(0x100, 9, 1, 0x120)
            .Threads(0x120, 1)
            .U32(0x13C, 0)
            .Module(3 * kBufferSize, 0, 1, "/games/vesker.exe")
            .CopyTo(bytes);
        return 0u;
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{1, 2, 4}));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "    9|/games/vesker.exe");
}

// The query is always asked with 5, 0, 0, 0 and one MiB.
TEST(BuildProcessList, AsksForEveryProcessWithModulesInAFreshZeroedMebibyte) {
    int calls = 0;
    const SysStateQuery query = [&](std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                                    std::uint32_t tid, void* buffer, std::uint32_t size) {
        ++calls;
        EXPECT_EQ(entity, 5u);
        EXPECT_EQ(level, 0u);
        EXPECT_EQ(pid, 0u);
        EXPECT_EQ(tid, 0u);
        EXPECT_EQ(size, kBufferSize);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; }));
        // Leave garbage behind, so the next call shows whether it zero-fills again.
        std::memset(bytes, 0xA5, size);
        // A first-process pointer of 0 adds no rows, so the list stays empty across both walks.
        OneProcess(3).Pointers(0, 0).CopyTo(bytes);
        return 0u;
    };
    TStringList list;
    EXPECT_TRUE(BuildProcessList(list, query));
    EXPECT_TRUE(BuildProcessList(list, query));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(list.Count(), 0);
}

// An exception from Add passes out of BuildProcessList, and the row added before it stays in the
// list.
TEST(BuildProcessList, ThrowingAddKeepsEarlierRows) {
    class FullAfterOne : public TStringList {
    public:
        // Throws on the second row: the list accepts one row and no more.
        int Add(const std::string& text) override {
            if (Count() == 1) throw std::runtime_error("full");
            return TStringList::Add(text);
        }
    };
    FullAfterOne list;
    const auto query = [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void* buffer,
                          std::uint32_t) {
        Image()
            .Pointers(0x100, 0)
            .Process(0x100, 1, 1, 0x120)
            .Threads(0x120, 1)
            .Process(0x13C, 2, 1, 0x15C)
            .CopyTo(static_cast<std::uint8_t*>(buffer));
        return 0u;
    };
    EXPECT_THROW(BuildProcessList(list, query), std::runtime_error);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
