// The file search behind the hidden file list: which names of a folder count, in which order, and when
// the file list reads its folder again.
#include "platform/classlib/filelist.h"
#include "platform/classlib/stdctrls.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

class FileListTest : public ::testing::Test {
protected:
    // The current directory is process-wide; the empty-folder case and the file list's defaults
    // read it, and TearDown restores it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = fs::current_path();
        fs::current_path(Dir());
    }
    void TearDown() override {
        fs::current_path(oldDir_);
        // Qt cannot name files whose names are not UTF-8; the standard library removes them all.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Dir(), ignored))
            fs::remove_all(entry.path(), ignored);
    }
    std::string Dir() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    fs::path oldDir_;
};

struct ListCase {
    const char* name;
    std::function<void(const std::string& dir)> make;
    std::string folder; // "@" stands for the fixture's folder
    std::string mask;
    Names expected;
};

class ListFilesTest : public FileListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFilesTest, NamesInOrder) {
    const ListCase& c = GetParam();
    c.make(Dir());
    std::string folder = c.folder;
    // Only the first "@" is replaced, so "@/in" becomes "<fixture folder>/in".
    if (auto at = folder.find('@'); at != std::string::npos) folder.replace(at, 1, Dir());
    EXPECT_EQ(ListFiles(folder, c.mask), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ListFilesTest,
    ::testing::Values(
        // Letters compare without case; names equal but for case keep a fixed order.
        ListCase{"OrderIgnoresCase",
                 [](const std::string& d) {
                     // Ties in case come out uppercase first ("A.VKP" before "a.VKP"). "b.VKP"
                     // comes before "B0.VKP" because once case is set aside '.' (0x2E) sorts below
                     // '0' (0x30).
                     for (const char* name : {"b.VKP", "c.VKP", "B0.VKP", "a.VKP", "A.VKP"})
                         Touch(d + "/" + name);
                 },
                 "@", "*.VKP", Names{"A.VKP", "a.VKP", "b.VKP", "B0.VKP", "c.VKP"}},
        ListCase{"OnlyPlainFilesThatMatch",
                 [](const std::string& d) {
                     // B2.vkp matches in any case. "x.VKP.bak" has the extension in the wrong
                     // place and "VKP" has no dot. The names starting with a dot are left out
                     // although the mask alone accepts ".VKP", and so is the folder Maps.VKP.
                     for (const char* name :
                          {"A1.VKP", "B2.vkp", "notes.txt", "x.VKP.bak", "VKP", ".h.VKP", ".VKP"}) {
                         Touch(d + "/" + name);
                     }
                     fs::create_directory(d + "/Maps.VKP");
                 },
                 "@/", "*.VKP", Names{"A1.VKP", "B2.vkp"}},
        ListCase{"LinksCountWhenTheyLeadToAPlainFile",
                 [](const std::string& d) {
                     fs::create_directory(d + "/real");
                     Touch(d + "/real/target");
                     fs::create_directory(d + "/in");
                     // Only the link to a plain file counts; the link to a folder and the one to a
                     // missing target are dropped.
                     fs::create_symlink(d + "/real/target", d + "/in/File.VKP");
                     fs::create_symlink(d + "/real", d + "/in/Folder.VKP");
                     fs::create_symlink(d + "/real/gone", d + "/in/Dangling.VKP");
                 },
                 "@/in", "*.VKP", Names{"File.VKP"}},
        ListCase{"EmptyFolderIsTheCurrentDirectory", [](const std::string& d) { Touch(d + "/Here.VKP"); }, "",
                 "*.VKP", Names{"Here.VKP"}},
        ListCase{"MissingFolder", [](const std::string&) {}, "@/missing/", "*.VKP", Names{}},
        ListCase{"FolderThatIsAFile", [](const std::string& d) { Touch(d + "/plain"); }, "@/plain", "*.VKP",
                 Names{}},
        ListCase{"EmptyMaskTakesEveryName",
                 [](const std::string& d) {
                     // With case ignored, "a.b.c" sorts before "README" because 'a' is below 'r'.
                     Touch(d + "/README");
                     Touch(d + "/a.b.c");
                 },
                 "@/", "", Names{"a.b.c", "README"}},
        ListCase{"NamesKeepTheirBytes",
                 [](const std::string& d) {
                     // Bytes are kept as they are: "'" (0x27) sorts first, and "\xff\xfe" sorts
                     // after every letter.
                     for (const char* name : {"my game.VKP", "it's \"q\".VKP", "new\nline.VKP",
                                              "\xff\xfe.VKP", "tab\there.VKP", "star*.VKP"}) {
                         Touch(d + "/" + name);
                     }
                 },
                 "@", "*.VKP",
                 Names{"it's \"q\".VKP", "my game.VKP", "new\nline.VKP", "star*.VKP", "tab\there.VKP",
                       "\xff\xfe.VKP"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileListTest, UnreadableFolderGivesNothing) {
    // Folder permissions do not stop root, so the case cannot fail there.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::create_directory(Dir() + "/closed");
    Touch(Dir() + "/closed/A.VKP");
    fs::permissions(Dir() + "/closed", fs::perms::none);
    EXPECT_EQ(ListFiles(Dir() + "/closed/", "*.VKP"), Names{});
    // Opened again so TearDown can remove the folder.
    fs::permissions(Dir() + "/closed", fs::perms::owner_all);
}

struct MaskCase {
    const char* name;
    std::string mask;
    std::string file;
    bool matches;
};

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, Matches) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(MaskMatches(c.mask, c.file), c.matches);
}

// Matching ignores case, '*' may match nothing (".VKP"), the extension must come last, a backslash
// is an ordinary character, and an empty mask accepts every name.
INSTANTIATE_TEST_SUITE_P(Masks, MaskTest,
                         ::testing::Values(MaskCase{"SameCase", "*.VKP", "a.VKP", true},
                                           MaskCase{"OtherCase", "*.VKP", "a.vKp", true},
                                           MaskCase{"OnlyTheExtension", "*.VKP", ".VKP", true},
                                           MaskCase{"SeveralDots", "*.VKP", "a.b.VKP", true},
                                           MaskCase{"ExtensionNotLast", "*.VKP", "a.VKP.old", false},
                                           MaskCase{"NoDot", "*.VKP", "aVKP", false},
                                           MaskCase{"Shorter", "*.VKP", "a.VK", false},
                                           MaskCase{"Backslash", "*.VKP", "a\\.VKP", true},
                                           MaskCase{"InvalidUtf8", "*.VKP", "\xff.VKP", true},
                                           MaskCase{"EmptyMask", "", "anything", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the file list control ------------------------------------------------------------------------------

Names ItemsOf(TFileListBox& list) {
    Names names;
    const TStrings& items = list.Items();
    for (int i = 0; i < items.Count(); ++i) names.push_back(items.Get(i));
    return names;
}

TEST_F(FileListTest, FileListReadsAgainOnlyForANewValue) {
    Touch(Dir() + "/first.VKP");
    Touch(Dir() + "/README");
    TFileListBox list(nullptr);
    // The defaults: every plain file of the current directory.
    EXPECT_EQ(list.Mask(), "*.*");
    EXPECT_EQ(ItemsOf(list), (Names{"first.VKP", "README"}));

    Touch(Dir() + "/second.VKP");
    // Both values equal the current ones, so second.VKP, made just before, stays unlisted.
    list.SetMask("*.*");
    list.SetDirectory("");
    EXPECT_EQ(ItemsOf(list), (Names{"first.VKP", "README"})) << "the same values read nothing again";

    // A new mask reads the folder again: README drops out and second.VKP appears.
    list.SetMask("*.VKP");
    EXPECT_EQ(ItemsOf(list), (Names{"first.VKP", "second.VKP"}));

    fs::create_directory(Dir() + "/loads");
    Touch(Dir() + "/loads/L.VKP");
    list.SetDirectory(Dir() + "/loads/");
    EXPECT_EQ(ItemsOf(list), Names{"L.VKP"});
    // Case counts when comparing with the value the list has.
    list.SetMask("*.vkp");
    Touch(Dir() + "/loads/M.VKP");
    EXPECT_EQ(ItemsOf(list), (Names{"L.VKP", "M.VKP"}));
}

} // namespace
