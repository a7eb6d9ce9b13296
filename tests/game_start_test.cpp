// Starting the selected game: what is started with which argument, the running-game check against the live
// process table, the messages, and the keys that start the game or move the selection.
#include "support/menu_fixture.h"

#include "platform/classlib/keys.h"
#include "platform/classlib/shortstr.h"

#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartsEnv = "VESMENU_TEST_STARTS";
constexpr int kDeadlineMs = 10000;

// Stands in for the game: records the arguments it was started with, NUL-separated, into a file of its
// own in the folder that kStartsEnv names. $0 is the path it was started by.
const char* const kGameScript = "#!/bin/sh\n"
                                "out=\"$VESMENU_TEST_STARTS/start.$$\"\n"
                                "printf '%s\\0' \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

using Argv = std::vector<std::string>;

void InstallGame(const std::string& path) {
    WriteWholeFile(path, kGameScript);
    fs::permissions(path, fs::perms::owner_all);
}

// Same letters, every other one in the other case.
std::string MixedCase(const std::string& text) {
    std::string out = text;
    bool flip = false;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            if (flip) c = static_cast<char>(c - 'a' + 'A');
            flip = !flip;
        }
    }
    return out;
}

void DoubleClickSelected(TListBox& list) {
    QListWidget* widget = list.List();
    QListWidgetItem* item = widget->currentItem();
    ASSERT_NE(item, nullptr);
    const QPoint at = widget->visualItemRect(item).center();
    QWidget* viewport = widget->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

class GameStartTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        starts_ = PathOf("starts");
        fs::create_directory(starts_);
        setenv(kStartsEnv, starts_.c_str(), 1);
        // Games started by an earlier test are reaped through the event loop.
        ASSERT_TRUE(QTest::qWaitFor([] { return ChildrenNamed("vesker.exe").empty(); }, kDeadlineMs));
    }

    void TearDown() override {
        if (running_ != nullptr) {
            running_->kill();
            running_->waitForFinished(kDeadlineMs);
            running_.reset();
        }
        unsetenv(kStartsEnv);
        MenuTest::TearDown();
    }

    // Every start recorded so far, in no particular order.
    std::vector<Argv> Starts() const {
        std::vector<Argv> all;
        for (const auto& entry : fs::directory_iterator(starts_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) continue;
            Argv argv;
            const std::string text = ReadWholeFile(entry.path().string());
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\0', start);
                argv.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            all.push_back(argv);
        }
        return all;
    }

    // Waits until `count` starts have been recorded and returns them.
    std::vector<Argv> WaitForStarts(std::size_t count) const {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Starts().size() >= count; }, kDeadlineMs));
        return Starts();
    }

    // A running program with the given path, as a copy of sleep; its process ID.
    qint64 StartRunningCopy(const std::string& path) {
        fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
        running_ = std::make_unique<QProcess>();
        running_->start(QString::fromStdString(path), {"600"});
        EXPECT_TRUE(running_->waitForStarted(kDeadlineMs));
        return running_->processId();
    }

    // Any process of this machine that counts as the game when the program path is "vesker.exe".
    bool ForeignGameRuns() { return Form1->IsAppRunning("vesker.exe") != 0; }

    void ReplaceEntries(const std::vector<std::string>& entries, int selected) {
        Form1->ListBox1->Items().Clear();
        for (const auto& entry : entries) Form1->ListBox1->Items().Add(entry);
        Form1->ListBox1->SetSelected(selected, true);
    }

    std::string starts_;
    std::unique_ptr<QProcess> running_;
};

// ---- what is started ------------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    // 0: the game folder "<dir>/game/"; -1: empty, so the game is sought in the current directory;
    // otherwise the length that the whole program path gets.
    int programPathLength;
    std::string extraVeskerPath;
    std::vector<std::string> entries;
    int selected;
    Argv argv; // "<prog>" stands for the program path
};

class GameStartCaseTest : public GameStartTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(GameStartCaseTest, DoubleClickStartsTheSelectedGame) {
    const StartCase& c = GetParam();
    std::string folder;
    if (c.programPathLength == 0) {
        folder = PathOf("game/");
    } else if (c.programPathLength > 0) {
        folder = Dir() + "/";
        // Folder names of at most 200 bytes until the path, with "vesker.exe", has its length.
        const std::size_t want =
            static_cast<std::size_t>(c.programPathLength) - std::string("vesker.exe").size();
        while (folder.size() < want) {
            const std::size_t part = std::min<std::size_t>(200, want - folder.size() - 1);
            ASSERT_GT(part, 0u);
            folder += std::string(part, 'd') + "/";
        }
        ASSERT_EQ(folder.size(), want);
    }
    if (!folder.empty()) fs::create_directories(folder);
    InstallGame(folder + "vesker.exe");
    const std::string program = folder.empty() ? "vesker.exe" : folder + "vesker.exe";

    VeskerPath = folder;
    ExtraVeskerPath = c.extraVeskerPath;
    OpenMenu();
    if (folder.empty() && ForeignGameRuns()) GTEST_SKIP() << "another vesker.exe runs on this machine";
    ReplaceEntries(c.entries, c.selected);

    BoxAnswerer boxes({});
    DoubleClickSelected(*Form1->ListBox1);
    EXPECT_EQ(ChildrenNamed("vesker.exe").size(), 1u) << "one double click, one start";
    EXPECT_TRUE(boxes.Seen().empty());

    Argv expected = c.argv;
    for (auto& arg : expected) {
        if (arg == "<prog>") arg = program;
    }
    const auto starts = WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], expected);
}

const std::vector<std::string> kLevel1{"  Vesker", "  LEVEL1"};

INSTANTIATE_TEST_SUITE_P(
    Entries, GameStartCaseTest,
    ::testing::Values(
        StartCase{"PlainGameHasNoArgument", 0, "/loads/", kLevel1, 0, {"<prog>"}},
        StartCase{"LoadFileGivesFolderAndName", 0, "/loads/", kLevel1, 1, {"<prog>", "/loads/LEVEL1"}},
        StartCase{"CapitalVeskerIsALoadFile",
                  0,
                  "/loads/",
                  {"  Vesker", "  VESKER"},
                  1,
                  {"<prog>", "/loads/VESKER"}},
        StartCase{"TwoBlanksGiveTheFolderAlone", 0, "/loads/", {"  Vesker", "  "}, 1, {"<prog>", "/loads/"}},
        StartCase{"FolderIsTakenAsStored", 0, "/loads", kLevel1, 1, {"<prog>", "/loadsLEVEL1"}},
        StartCase{"EmptyFolderGivesTheNameAlone", 0, "", kLevel1, 1, {"<prog>", "LEVEL1"}},
        StartCase{"BlanksStayInOneArgument",
                  0,
                  "/loads/",
                  {"  Vesker", "  my game"},
                  1,
                  {"<prog>", "/loads/my game"}},
        StartCase{"EmptyGameFolderStartsFromTheCurrentDirectory",
                  -1,
                  "/loads/",
                  kLevel1,
                  1,
                  {"<prog>", "/loads/LEVEL1"}},
        // Program path, blank and argument together hold at most 255 bytes.
        StartCase{"ArgumentIsCutFromItsEnd",
                  200,
                  "/loads/",
                  {"  Vesker", "  " + std::string(100, 'L')},
                  1,
                  {"<prog>", "/loads/" + std::string(47, 'L')}},
        StartCase{"OneByteOfArgumentRemains", 253, "/loads/", kLevel1, 1, {"<prog>", "/"}},
        StartCase{"OnlyTheBlankFits", 254, "/loads/", kLevel1, 1, {"<prog>"}},
        StartCase{"ProgramPathFillsAll", 255, "/loads/", kLevel1, 1, {"<prog>"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failed starts --------------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    bool relative; // the game folder is empty and the current directory holds no vesker.exe
    std::string message;
};

class GameStartFailureTest : public GameStartTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GameStartFailureTest, FailedStartIsReportedWithItsCode) {
    const FailureCase& c = GetParam();
    if (!c.relative) {
        // Present, but not a program anyone may run.
        fs::create_directory(PathOf("game"));
        WriteWholeFile(PathOf("game/vesker.exe"), kGameScript);
        fs::permissions(PathOf("game/vesker.exe"), fs::perms::owner_read | fs::perms::owner_write);
        VeskerPath = PathOf("game/");
    }
    OpenMenu();
    if (c.relative && ForeignGameRuns()) GTEST_SKIP() << "another vesker.exe runs on this machine";

    BoxAnswerer boxes({QMessageBox::Ok});
    DoubleClickSelected(*Form1->ListBox1);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, "Information");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.Seen()[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.Seen()[0].text.toStdString(), c.message);
    EXPECT_TRUE(ChildrenNamed("vesker.exe").empty());
    EXPECT_NE(Form1, nullptr) << "the menu goes on";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GameStartFailureTest,
    ::testing::Values(FailureCase{"MissingProgram", true, "Vesker failed to start. Error Code : 2"},
                      FailureCase{"NotExecutable", false, "Vesker failed to start. Error Code : 13"}),
    [](const auto& info) { return std::string(info.param.name); });

// The relative program path without the running-game check in the way, which another vesker.exe on the
// machine would answer.
TEST_F(GameStartTest, RelativeProgramIsSoughtInTheCurrentDirectory) {
    {
        BoxAnswerer boxes({QMessageBox::Ok});
        RunProgram("vesker.exe", "/loads/LEVEL1");
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, "Vesker failed to start. Error Code : 2");
    }
    InstallGame(PathOf("vesker.exe"));
    BoxAnswerer boxes({});
    RunProgram("vesker.exe", "/loads/LEVEL1");
    EXPECT_TRUE(boxes.Seen().empty());
    const auto starts = WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (Argv{"vesker.exe", "/loads/LEVEL1"}));
}

// ---- the running-game check -----------------------------------------------------------------------------

TEST_F(GameStartTest, RunningGameIsFoundInTheLiveProcessTable) {
    OpenMenu();
    fs::create_directory(PathOf("running"));
    const std::string path = fs::canonical(PathOf("running")).string() + "/vesker.exe";
    const qint64 pid = StartRunningCopy(path);
    ASSERT_GT(pid, 0);

    for (const std::string& name : {path, UpperAscii(path), MixedCase(path)}) {
        EXPECT_EQ(Form1->IsAppRunning(name), pid) << name;
    }
    EXPECT_EQ(Form1->IsAppRunning(""), 0);
    EXPECT_EQ(Form1->IsAppRunning(path + ".nowhere"), 0);
    EXPECT_EQ(Form1->IsAppRunning("/nowhere/at/all/vesker.exe"), 0);

    // Each check starts from an empty list: no process is there twice.
    Form1->IsAppRunning(path);
    tMultiColumnList& table = *Form1->MultiColumnList1;
    ASSERT_GT(table.Items().Count(), 0);
    std::set<std::string> ids;
    for (int row = 0; row < table.Items().Count(); ++row) {
        EXPECT_TRUE(ids.insert(table.Cell(0, row)).second) << table.Items().Get(row);
    }
}

// However the game's path is spelled, the check finds the running game under the path the kernel gives it;
// a spelling that names another file does not. "<dir>" is the test folder, where "linked" is a link to the
// folder the game runs from, "other/vesker.exe" a link to the game, and "copy/vesker.exe" a copy that does
// not run.
struct SpellingCase {
    const char* name;
    std::string folder; // where the game runs, under the test folder
    std::string spelling;
    bool found;
};

class SpellingTest : public GameStartTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(SpellingTest, RunningGameIsFoundUnderAnySpelling) {
    const SpellingCase& c = GetParam();
    OpenMenu();
    fs::create_directories(PathOf(c.folder));
    const qint64 pid = StartRunningCopy(PathOf(c.folder + "/vesker.exe"));
    ASSERT_GT(pid, 0);
    fs::create_directory_symlink(PathOf(c.folder), PathOf("linked"));
    fs::create_directory(PathOf("other"));
    fs::create_symlink("../" + c.folder + "/vesker.exe", PathOf("other/vesker.exe"));
    fs::create_directory(PathOf("copy"));
    fs::copy_file("/bin/sleep", PathOf("copy/vesker.exe"));

    std::string name = c.spelling;
    if (name.starts_with("<dir>")) name.replace(0, 5, Dir());
    EXPECT_EQ(Form1->IsAppRunning(name), c.found ? pid : 0) << name;
}

const std::string kLongFolder =
    std::string(120, 'l') + "/" + std::string(120, 'm') + "/" + std::string(120, 'n');

INSTANTIATE_TEST_SUITE_P(
    Paths, SpellingTest,
    ::testing::Values(SpellingCase{"AsItRuns", "running", "<dir>/running/vesker.exe", true},
                      SpellingCase{"ThroughLinkedFolder", "running", "<dir>/linked/vesker.exe", true},
                      SpellingCase{"ThroughLinkedProgram", "running", "<dir>/other/vesker.exe", true},
                      SpellingCase{"DoubledSlashes", "running", "<dir>//running//vesker.exe", true},
                      SpellingCase{"DotFolders", "running", "<dir>/./running/./vesker.exe", true},
                      SpellingCase{"DotDotFolders", "running", "<dir>/copy/../running/vesker.exe", true},
                      SpellingCase{"RelativeToCurrentDirectory", "running", "./linked/vesker.exe", true},
                      SpellingCase{"AnotherCopy", "running", "<dir>/copy/vesker.exe", false},
                      SpellingCase{"BarInFolderName", "a|b", "<dir>/a|b/vesker.exe", true},
                      SpellingCase{"BarThroughLink", "a|b", "<dir>/linked/vesker.exe", true},
                      SpellingCase{"LongPath", kLongFolder, "<dir>/" + kLongFolder + "/vesker.exe", true},
                      SpellingCase{"LongPathThroughLink", kLongFolder, "<dir>/linked/vesker.exe", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored game folder names the folder the game runs from as it is, or through a link and with a name so
// long that folder and program name together pass 255 bytes.
class RunningGameTest : public GameStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunningGameTest, RunningGameIsNotStartedAgain) {
    std::string folder = fs::canonical(Dir()).string() + "/running/";
    if (GetParam()) {
        const std::string linked = Dir() + "/linked/";
        ASSERT_LT(linked.size(), 240u);
        const std::string name(250 - linked.size() - 1, 'f');
        fs::create_directories(PathOf("running/" + name));
        fs::create_directory_symlink(PathOf("running"), PathOf("linked"));
        folder = linked + name + "/";
        ASSERT_EQ(folder.size(), 250u);
    } else {
        fs::create_directory(folder);
    }
    const qint64 pid = StartRunningCopy(folder + "vesker.exe");
    ASSERT_GT(pid, 0);
    fs::create_directory(PathOf("loads"));
    WriteWholeFile(PathOf("loads/A1.VKP"), "");
    VeskerPath = folder;
    ExtraVeskerPath = PathOf("loads/");
    OpenMenu();
    Form1->ListBox1->SetSelected(1, true);

    std::size_t childrenDuringNotice = 0;
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok}, [&] {
        childrenDuringNotice = std::max(childrenDuringNotice, ChildrenNamed("vesker.exe").size());
    });
    DoubleClickSelected(*Form1->ListBox1);

    // There is no window manager to switch with, so the switch fails and says so.
    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[0].text, "A Vesker Game is already in progress");
    EXPECT_EQ(boxes.Seen()[0].title, "Information");
    EXPECT_EQ(boxes.Seen()[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(
        QRegularExpression("^Failed to Switch Program [1-9][0-9]*$").match(boxes.Seen()[1].text).hasMatch())
        << boxes.Seen()[1].text.toStdString();
    EXPECT_EQ(boxes.Seen()[1].title, "Information");
    EXPECT_EQ(ChildrenNamed("vesker.exe"), std::vector<pid_t>{static_cast<pid_t>(pid)}) << "nothing started";
    EXPECT_EQ(childrenDuringNotice, 1u);
    EXPECT_TRUE(Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, RunningGameTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "LongFolderThroughLink" : "FolderAsItRuns");
});

// ---- keyboard -------------------------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    bool onList; // the game list holds the focus; otherwise the window itself
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int selectedBefore;
    int selectedAfter;
    bool starts;
    int listScans;
    int windowScans;
};

class KeyboardTest : public GameStartTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardTest, KeyOnTheFocusedControl) {
    const KeyCase& c = GetParam();
    fs::create_directory(PathOf("game"));
    InstallGame(PathOf("game/vesker.exe"));
    fs::create_directory(PathOf("loads"));
    WriteWholeFile(PathOf("loads/A1.VKP"), "");
    WriteWholeFile(PathOf("loads/B2.VKP"), "");
    VeskerPath = PathOf("game/");
    ExtraVeskerPath = PathOf("loads/");
    OpenMenu();
    TListBox& list = *Form1->ListBox1;
    ASSERT_EQ(list.Items().Count(), 3);

    int listScans = 0;
    int windowScans = 0;
    list.OnScan = [&, inner = list.OnScan](TObject* sender, std::int32_t& code) {
        ++listScans;
        inner(sender, code);
    };
    Form1->OnScan = [&, inner = Form1->OnScan](TObject* sender, std::int32_t& code) {
        ++windowScans;
        inner(sender, code);
    };

    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    QWidget* focus = c.onList ? list.Widget() : Form1->Widget();
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    list.SetSelected(c.selectedBefore, true);

    BoxAnswerer boxes({});
    QTest::keyClick(focus, c.key, c.modifiers);
    EXPECT_EQ(ChildrenNamed("vesker.exe").size(), c.starts ? 1u : 0u);
    EXPECT_EQ(listScans, c.listScans);
    EXPECT_EQ(windowScans, c.windowScans);
    std::vector<int> selected;
    for (int i = 0; i < 3; ++i) {
        if (list.Selected(i)) selected.push_back(i);
    }
    EXPECT_EQ(selected, std::vector<int>{c.selectedAfter});
    EXPECT_TRUE(boxes.Seen().empty());

    if (c.starts) {
        const auto starts = WaitForStarts(1);
        ASSERT_EQ(starts.size(), 1u);
        Argv expected{PathOf("game/vesker.exe")};
        if (c.selectedBefore > 0)
            expected.push_back(PathOf("loads/") + (c.selectedBefore == 1 ? "A1" : "B2"));
        EXPECT_EQ(starts[0], expected);
    }
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardTest,
    ::testing::Values(
        // Enter on the focused list starts once and goes no further than the list.
        KeyCase{"EnterOnList", true, Qt::Key_Return, kNone, 1, 1, true, 1, 0},
        KeyCase{"KeypadEnterOnList", true, Qt::Key_Enter, Qt::KeypadModifier, 2, 2, true, 1, 0},
        KeyCase{"EnterOnWindow", false, Qt::Key_Return, kNone, 2, 2, true, 0, 1},
        KeyCase{"KeypadEnterOnWindow", false, Qt::Key_Enter, Qt::KeypadModifier, 0, 0, true, 0, 1},
        KeyCase{"ShiftEnterOnList", true, Qt::Key_Return, Qt::ShiftModifier, 1, 1, false, 1, 0},
        KeyCase{"CtrlEnterOnWindow", false, Qt::Key_Return, Qt::ControlModifier, 1, 1, false, 0, 1},
        KeyCase{"AltEnterOnWindow", false, Qt::Key_Return, Qt::AltModifier, 1, 1, false, 0, 1},
        KeyCase{"ShiftKeypadEnterOnWindow", false, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, 1,
                1, false, 0, 1},
        KeyCase{"UpAtTheFirstEntryStays", false, Qt::Key_Up, kNone, 0, 0, false, 0, 1},
        KeyCase{"DownAtTheLastEntryStays", false, Qt::Key_Down, kNone, 2, 2, false, 0, 1},
        KeyCase{"DownFromTheMiddle", false, Qt::Key_Down, kNone, 1, 2, false, 0, 1},
        KeyCase{"UpFromTheMiddle", false, Qt::Key_Up, kNone, 1, 0, false, 0, 1},
        KeyCase{"KeypadDownOnWindow", false, Qt::Key_Down, Qt::KeypadModifier, 0, 1, false, 0, 1},
        KeyCase{"ShiftDownOnWindowDoesNothing", false, Qt::Key_Down, Qt::ShiftModifier, 0, 0, false, 0, 1},
        KeyCase{"LeftOnWindow", false, Qt::Key_Left, kNone, 1, 1, false, 0, 1},
        KeyCase{"RightOnWindow", false, Qt::Key_Right, kNone, 1, 1, false, 0, 1},
        // On the list the arrows are the list's own.
        KeyCase{"DownOnListMovesByItself", true, Qt::Key_Down, kNone, 0, 1, false, 1, 0},
        KeyCase{"LetterOnList", true, Qt::Key_A, kNone, 1, 1, false, 0, 0},
        KeyCase{"LetterOnWindow", false, Qt::Key_A, kNone, 1, 1, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameStartTest, ArrowsWithOnlyThePlainGame) {
    ExtraVeskerPath = PathOf("nothing/");
    OpenMenu();
    ASSERT_EQ(Form1->ListBox1->Items().Count(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    Form1->Widget()->setFocus();
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(Form1->Widget(), key);
        EXPECT_TRUE(Form1->ListBox1->Selected(0));
    }
}

} // namespace
