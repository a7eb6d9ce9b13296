// The start block: program path and argument as NUL-separated texts, joined and cut as one short string.
#include "launcher/start_block.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

struct BlockCase {
    const char* name;
    std::string programPath;
    std::string argument;
    std::string expected;
};
// Lets gtest print only the case name; the expected strings hold NULs.
void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class StartBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(StartBlock, Bytes) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(BuildStartBlock(c.programPath, c.argument), c.expected);
}

const std::string kGame = "/games/vesker/vesker.exe";
const std::string kPath100(100, 'p');
const std::string kArg200(200, 'a');

// Path, NUL and argument together hold at most 255 bytes, and two NULs follow. A 100-byte path
// plus its NUL leaves 154 argument bytes, so a 200-byte argument is cut from its end. A 253-byte
// path leaves one byte ("x"). With no argument left, or an empty one, the block is the path
// followed by two NULs.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartBlock,
    ::testing::Values(
        BlockCase{"NoArgument", kGame, "", kGame + "\0\0"s},
        BlockCase{"Argument", kGame, "/loads/LEVEL1", kGame + "\0/loads/LEVEL1\0\0"s},
        BlockCase{"BlanksStayInsideTheArgument", kGame, " two  words ", kGame + "\0 two  words \0\0"s},
        BlockCase{"RelativeProgramPath", "vesker.exe", "", "vesker.exe\0\0"s},
        BlockCase{"ArgumentExactlyFills255", kPath100, std::string(154, 'a'),
                  kPath100 + '\0' + std::string(154, 'a') + "\0\0"s},
        BlockCase{"ArgumentCutFromItsEnd", kPath100, kArg200,
                  kPath100 + '\0' + std::string(154, 'a') + "\0\0"s},
        BlockCase{"OneByteOfTheArgumentRemains", std::string(253, 'p'), "xyz",
                  std::string(253, 'p') + "\0x\0\0"s},
        BlockCase{"NothingOfTheArgumentRemains", std::string(254, 'p'), "xyz",
                  std::string(254, 'p') + "\0\0"s},
        BlockCase{"ProgramPathOf255", std::string(255, 'p'), "xyz", std::string(255, 'p') + "\0\0"s}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

} // namespace
