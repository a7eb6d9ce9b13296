// The first run: the notices, the open-file dialog with the properties it keeps from run to run, the
// questions with their exit codes, and the settings file the two accepted files leave. Also the message
// box and the dialog on their own.
#include "support/menu_fixture.h"

#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// ---- driving the modal windows ----------------------------------------------------------------------------

// What one modal window showed when it came up.
struct SeenModal {
    enum class Kind { Box, Dialog } kind = Kind::Box;
    QString title;
    // A message box.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // The file dialog.
    QString folder;
    QString name;
    int filter = -1; // from 0
    QSize size;
    QStringList shown; // filled only by AwaitShown
};

// One step of a script: what it does to the modal window on top, and which kind of window it is meant
// for (none: either). A step that meets the other kind sends Escape instead, so a wrong road shows in the
// record instead of crashing the test.
using Kind = SeenModal::Kind;

struct Action {
    std::optional<Kind> kind;
    std::function<void(QWidget*, SeenModal&)> act;
    void operator()(QWidget* modal, SeenModal& seen) const { act(modal, seen); }
};

QLineEdit* NameField(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The names the dialog's list shows, sorted.
QStringList Shown(QWidget* dialog) {
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr || view->model() == nullptr) return names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

Action Press(QMessageBox::StandardButton button) {
    return {Kind::Box,
            [button](QWidget* box, SeenModal&) { static_cast<QMessageBox*>(box)->button(button)->click(); }};
}
Action Key(Qt::Key key) {
    return {std::nullopt, [key](QWidget* modal, SeenModal&) { QTest::keyClick(modal, key); }};
}
const Action kCloseWindow{std::nullopt, [](QWidget* modal, SeenModal&) { modal->close(); }};

// Types into the dialog's name field as a person would, then presses Return there.
Action Type(const QString& text) {
    return {Kind::Dialog, [text](QWidget* dialog, SeenModal&) {
                QLineEdit* edit = NameField(dialog);
                edit->clear();
                QTest::keyClicks(edit, text);
                // The completion list would take the Return for itself.
                if (edit->completer() != nullptr) edit->completer()->popup()->hide();
                QTest::keyClick(edit, Qt::Key_Return);
            }};
}

// Picks an entry of the file types, as the combo box does.
Action PickFilter(int index, Action then) {
    return {Kind::Dialog, [index, then](QWidget* dialog, SeenModal& seen) {
                auto* fileDialog = static_cast<QFileDialog*>(dialog);
                fileDialog->selectNameFilter(fileDialog->nameFilters().value(index));
                then(dialog, seen);
            }};
}

// Waits until the list shows the expected names (the file model reads folders in the background), records
// what it shows, then goes on.
Action AwaitShown(QStringList expected, Action then) {
    expected.sort();
    return {Kind::Dialog, [expected, then](QWidget* dialog, SeenModal& seen) {
                (void)QTest::qWaitFor([&] { return Shown(dialog) == expected; }, 5000);
                seen.shown = Shown(dialog);
                then(dialog, seen);
            }};
}

// Acts on the modal boxes and dialogs as they come up, one step of the script each, and records what each
// showed. A modal window beyond the script is recorded and sent Escape, so a wrong road ends (a question
// answered Cancel ends the first run) instead of hanging the test. An action that leaves its dialog open
// hands the dialog to the next step.
class ModalDriver {
public:
    explicit ModalDriver(std::vector<Action> script) : script_(std::move(script)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    const std::deque<SeenModal>& Seen() const { return seen_; }
    std::vector<SeenModal::Kind> Kinds() const {
        std::vector<SeenModal::Kind> kinds;
        for (const SeenModal& seen : seen_) kinds.push_back(seen.kind);
        return kinds;
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == current_) return;
        SeenModal seen;
        seen.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.kind = SeenModal::Kind::Box;
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            if (box->defaultButton() != nullptr)
                seen.defaultButton = box->standardButton(box->defaultButton());
            if (box->escapeButton() != nullptr) seen.escapeButton = box->standardButton(box->escapeButton());
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Typing goes to the active window only. A completion list that came and went leaves the dialog
            // inactive on the offscreen platform, where no window manager hands the activation back.
            if (!dialog->isActiveWindow()) {
                dialog->activateWindow();
                return;
            }
            seen.kind = SeenModal::Kind::Dialog;
            seen.folder = dialog->directory().absolutePath();
            seen.name = NameField(dialog)->text();
            seen.filter = static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter()));
            seen.size = dialog->size();
        }
        const std::size_t index = seen_.size();
        seen_.push_back(seen);
        Action act = index < script_.size() ? script_[index] : Key(Qt::Key_Escape);
        if (act.kind && *act.kind != seen.kind) act = Key(Qt::Key_Escape);
        current_ = modal;
        // Outside this timer's slot: the action may open a nested modal window that the next poll answers.
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, modal, [this, target, act, index] {
            if (target != nullptr) act(target, seen_[index]);
            if (current_ == target) current_ = nullptr;
        });
    }

    QTimer timer_;
    std::vector<Action> script_;
    std::deque<SeenModal> seen_; // an action may write into its record while a nested window is added
    QPointer<QWidget> current_;
};

// ---- texts ------------------------------------------------------------------------------------------------

const QString kGameTitle = "Vesker Menu  :  Select Path to vesker.exe ...";
const QString kLoadTitle = "Vesker Menu  :  Locate extra vesker game files ...";
// As the box shows them: one line each.
const QString kGameNotice = "          Vesker Menu needs some Information\n"
                            "          Please select VESKER.EXE\n"
                            "          in the following File Dialog";
const QString kLoadNotice = "       Vesker Menu needs some more Information\n"
                            "       Please select a Vesker Load File, \"*.VKP\"\n"
                            "       in the following File Dialog";
const QString kGameQuestion = "Vesker Menu needs the location of VESKER.EXE\n"
                              "Click OK to repeat File Dialog\n"
                              "Click Cancel to exit Vesker Menu";
const QString kLoadQuestion = "Vesker Menu needs the location of VKP files\n"
                              "Click OK to repeat File Dialog\n"
                              "Click Cancel to exit Vesker Menu";

// ---- the fixture ------------------------------------------------------------------------------------------

// A folder with a game folder and a load-file folder, and no settings file.
class FirstRun : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fs::remove("VesMenu.ini");
        for (const char* name : {"games/Vesker.Exe", "games/MYVESKER.EXE", "games/VESKER.EX",
                                 "games/VESKER.EXE.OLD", "games/readme.txt", "load/level1.vkp",
                                 "load/LEVEL2.VKP", "load/LEVEL1.VKPX", "load/LEVEL1.VK", "load/LEVEL1"}) {
            fs::create_directories(fs::path(name).parent_path());
            WriteWholeFile(name, "");
        }
    }

    QString Path(const std::string& relative) const { return QString::fromStdString(PathOf(relative)); }

    // The main window as the first run finds it, made without running the first run itself: the halt
    // hook's exception must reach the test, not the class library's report of errors in the creation.
    void MakeWindowForCheckIni() {
        WriteWholeFile("VesMenu.ini", "[VesMenu]\n");
        CreateMenu();
        ASSERT_NE(Form1, nullptr);
        delete IniFile;
        IniFile = nullptr;
        fs::remove("VesMenu.ini");
        VeskerPath.clear();
        ExtraVeskerPath.clear();
        ProgDir.clear();
    }

    // Runs CheckIni; the exit code it ended the program with, or none when it returned.
    std::optional<int> RunCheckIni() {
        try {
            Form1->CheckIni();
        } catch (const HaltCalled& halt) {
            return halt.code;
        }
        return std::nullopt;
    }

    // Accepts the game program after its notice.
    std::vector<Action> GameAccepted() const {
        return {Press(QMessageBox::Ok), Type(Path("games/Vesker.Exe"))};
    }
};

std::vector<Action> operator+(std::vector<Action> a, const std::vector<Action>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectQuestion(const SeenModal& seen, const QString& text) {
    EXPECT_EQ(seen.kind, Kind::Box);
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Ok);
    EXPECT_EQ(seen.escapeButton, QMessageBox::Cancel);
}

void ExpectNotice(const SeenModal& seen, const QString& text) {
    EXPECT_EQ(seen.kind, Kind::Box);
    EXPECT_EQ(seen.title, "Information");
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

// ---- the whole road
// -----------------------------------------------------------------------------------------

TEST_F(FirstRun, BothAcceptedWriteTheSettingsAndTheWindowComesUpCentred) {
    ModalDriver driver(GameAccepted() +
                       std::vector<Action>{Press(QMessageBox::Ok), Type(Path("load/level1.vkp"))});
    CreateMenu();
    ASSERT_NE(Form1, nullptr);
    ASSERT_EQ(driver.Kinds(), (std::vector<Kind>{Kind::Box, Kind::Dialog, Kind::Box, Kind::Dialog}));
    const auto& seen = driver.Seen();
    ExpectNotice(seen[0], kGameNotice);
    EXPECT_EQ(seen[1].title, kGameTitle);
    EXPECT_EQ(seen[1].filter, 0);
    EXPECT_EQ(seen[1].name, "");
    EXPECT_EQ(seen[1].size, QSize(640, 480));
    ExpectNotice(seen[2], kLoadNotice);
    // The load-file dialog starts from "*.VKP" and its own entry, whatever the first one returned.
    EXPECT_EQ(seen[3].title, kLoadTitle);
    EXPECT_EQ(seen[3].filter, 1);
    EXPECT_EQ(seen[3].name, "*.VKP");

    EXPECT_EQ(VeskerPath, PathOf("games/"));
    EXPECT_EQ(ExtraVeskerPath, PathOf("load/"));
    ASSERT_NE(IniFile, nullptr);
    // The design position reaches the file; the window itself stands centred.
    const std::string text = ReadWholeFile("VesMenu.ini");
    for (const std::string& line :
         {std::string("Bottom=-11\n"), std::string("Left=387\n"), "VeskerPath=" + PathOf("games/") + "\n",
          "ExtraVeskerPath=" + PathOf("load/") + "\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(Form1->Left(), (TScreen::Width() - 640) / 2);
    EXPECT_EQ(Form1->Bottom(), (TScreen::Height() - 550) / 2);
}

// ---- a file that fails the test --------------------------------------------------------------------------

struct WrongFileCase {
    const char* name;
    bool loadStage;
    const char* file; // in games/ or load/
};

class WrongFile : public FirstRun, public ::testing::WithParamInterface<WrongFileCase> {};

// The dialog opens again at once, with no message, starting at the rejected file. Then the load-file
// dialog is given up: exit code 3, and the game folder found a moment before is kept nowhere.
TEST_P(WrongFile, ReopensAtOnceAtThatFile) {
    const WrongFileCase& c = GetParam();
    MakeWindowForCheckIni();
    const std::string folder = c.loadStage ? "load" : "games";
    const Action wrong = Type(Path(folder + "/" + c.file));
    std::vector<Action> script =
        c.loadStage ? GameAccepted() + std::vector<Action>{Press(QMessageBox::Ok), wrong, Key(Qt::Key_Escape)}
                    : std::vector<Action>{Press(QMessageBox::Ok), wrong, Type(Path("games/Vesker.Exe")),
                                          Press(QMessageBox::Ok), Key(Qt::Key_Escape)};
    script.push_back(Press(QMessageBox::Cancel));
    ModalDriver driver(script);

    EXPECT_EQ(RunCheckIni(), std::optional<int>(3));
    const std::vector<Kind> expected =
        c.loadStage
            ? std::vector<Kind>{Kind::Box, Kind::Dialog, Kind::Box, Kind::Dialog, Kind::Dialog, Kind::Box}
            : std::vector<Kind>{Kind::Box, Kind::Dialog, Kind::Dialog, Kind::Box, Kind::Dialog, Kind::Box};
    ASSERT_EQ(driver.Kinds(), expected);
    const SeenModal& again = driver.Seen()[c.loadStage ? 4 : 2];
    EXPECT_EQ(again.title, c.loadStage ? kLoadTitle : kGameTitle);
    EXPECT_EQ(again.folder, Path(folder));
    EXPECT_EQ(again.name, c.file);
    EXPECT_EQ(again.filter, c.loadStage ? 1 : 0);
    ExpectQuestion(driver.Seen().back(), kLoadQuestion);
    EXPECT_FALSE(fs::exists("VesMenu.ini"));
}

INSTANTIATE_TEST_SUITE_P(Names, WrongFile,
                         ::testing::Values(WrongFileCase{"GameMyVesker", false, "MYVESKER.EXE"},
                                           WrongFileCase{"GameShortExtension", false, "VESKER.EX"},
                                           WrongFileCase{"GameSecondExtension", false, "VESKER.EXE.OLD"},
                                           WrongFileCase{"GameOtherFile", false, "readme.txt"},
                                           WrongFileCase{"LoadLongExtension", true, "LEVEL1.VKPX"},
                                           WrongFileCase{"LoadShortExtension", true, "LEVEL1.VK"},
                                           WrongFileCase{"LoadNoExtension", true, "LEVEL1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- giving up
// ----------------------------------------------------------------------------------------------

// A cancelled run changes nothing: after OK in the question the dialog starts where the run before it
// started, here at the file rejected before.
TEST_F(FirstRun, CancelledDialogAsksAndOkRepeatsFromTheSameStart) {
    MakeWindowForCheckIni();
    ModalDriver driver({Press(QMessageBox::Ok), Type(Path("games/MYVESKER.EXE")), Key(Qt::Key_Escape),
                        Press(QMessageBox::Ok), kCloseWindow, Press(QMessageBox::Cancel)});
    EXPECT_EQ(RunCheckIni(), std::optional<int>(2));
    ASSERT_EQ(driver.Kinds(),
              (std::vector<Kind>{Kind::Box, Kind::Dialog, Kind::Dialog, Kind::Box, Kind::Dialog, Kind::Box}));
    const auto& seen = driver.Seen();
    ExpectQuestion(seen[3], kGameQuestion);
    for (int run : {2, 4}) {
        EXPECT_EQ(seen[run].title, kGameTitle) << run;
        EXPECT_EQ(seen[run].folder, Path("games")) << run;
        EXPECT_EQ(seen[run].name, "MYVESKER.EXE") << run;
        EXPECT_EQ(seen[run].filter, 0) << run;
    }
    ExpectQuestion(seen[5], kGameQuestion);
    EXPECT_EQ(VeskerPath, "");
    EXPECT_FALSE(fs::exists("VesMenu.ini"));
}

struct GiveUpCase {
    const char* name;
    bool loadStage;
    Action noticeAnswer; // however the notice closes, the dialog follows
    Action questionAnswer;
};

class GiveUp : public FirstRun, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(GiveUp, EndsWithItsExitCodeAndNoSettings) {
    const GiveUpCase& c = GetParam();
    MakeWindowForCheckIni();
    std::vector<Action> script = c.loadStage ? GameAccepted() : std::vector<Action>{};
    script.insert(script.end(), {c.noticeAnswer, Key(Qt::Key_Escape), c.questionAnswer});
    ModalDriver driver(script);
    EXPECT_EQ(RunCheckIni(), std::optional<int>(c.loadStage ? 3 : 2));
    const std::size_t first = c.loadStage ? 2 : 0;
    ASSERT_EQ(driver.Seen().size(), first + 3);
    ExpectNotice(driver.Seen()[first], c.loadStage ? kLoadNotice : kGameNotice);
    EXPECT_EQ(driver.Seen()[first + 1].kind, Kind::Dialog);
    ExpectQuestion(driver.Seen()[first + 2], c.loadStage ? kLoadQuestion : kGameQuestion);
    EXPECT_FALSE(fs::exists("VesMenu.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GiveUp,
    ::testing::Values(
        GiveUpCase{"GameCancelButton", false, Press(QMessageBox::Ok), Press(QMessageBox::Cancel)},
        GiveUpCase{"GameEscape", false, kCloseWindow, Key(Qt::Key_Escape)},
        GiveUpCase{"GameBoxClosed", false, Key(Qt::Key_Escape), kCloseWindow},
        GiveUpCase{"LoadCancelButton", true, Press(QMessageBox::Ok), Press(QMessageBox::Cancel)},
        GiveUpCase{"LoadEscape", true, Key(Qt::Key_Escape), Key(Qt::Key_Escape)},
        GiveUpCase{"LoadBoxClosed", true, kCloseWindow, kCloseWindow}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the dialog on its own
// ---------------------------------------------------------------------------------

class OpenDialog : public FirstRun {
protected:
    void SetUp() override {
        FirstRun::SetUp();
        dialog_.Title = "Pick";
        dialog_.Width = 640;
        dialog_.Height = 480;
        dialog_.Filter = "Executable|*.EXE|Vesker Load File|*.VKP";
        dialog_.FilterIndex = 1;
    }
    TOpenDialog dialog_{nullptr};
};

// The run starts in FileName's folder with its file part in the name field; the masks match in any case.
TEST_F(OpenDialog, StartsAtFileNameAndMatchesMasksInAnyCase) {
    dialog_.FileName = PathOf("games/VESKER.EX");
    // The starting file is shown even where the mask would hide it.
    const QStringList shown{"MYVESKER.EXE", "VESKER.EX", "Vesker.Exe"};
    ModalDriver driver({AwaitShown(shown, Key(Qt::Key_Escape))});
    EXPECT_FALSE(dialog_.Execute());
    ASSERT_EQ(driver.Seen().size(), 1u);
    const SeenModal& seen = driver.Seen()[0];
    EXPECT_EQ(seen.title, "Pick");
    EXPECT_EQ(seen.folder, Path("games"));
    EXPECT_EQ(seen.name, "VESKER.EX");
    EXPECT_EQ(seen.filter, 0);
    EXPECT_EQ(seen.shown, shown);
}

// A mask in FileName is where the run starts: in the name field and as the mask of the names shown.
TEST_F(OpenDialog, MaskInFileNameFiltersTheNamesShown) {
    dialog_.FileName = PathOf("load/*.vkp");
    ModalDriver driver({AwaitShown({"LEVEL2.VKP", "level1.vkp"}, Key(Qt::Key_Escape))});
    EXPECT_FALSE(dialog_.Execute());
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].name, "*.vkp");
    EXPECT_EQ(driver.Seen()[0].filter, 0);
    EXPECT_EQ(driver.Seen()[0].shown, (QStringList{"LEVEL2.VKP", "level1.vkp"}));
}

// An empty name, a folder and a mask keep the dialog open; a file name ends it with OK, which sets FileName
// to the full name and FilterIndex to the entry then selected.
TEST_F(OpenDialog, OnlyAFileNameEndsTheRun) {
    dialog_.FileName = PathOf("games/readme.txt");
    std::vector<std::string> folders;
    const Action noteFolder{
        Kind::Dialog, [&folders](QWidget* dialog, SeenModal&) {
            folders.push_back(
                QDir::cleanPath(static_cast<QFileDialog*>(dialog)->directory().absolutePath()).toStdString());
        }};
    const auto then = [](Action first, Action second) {
        return Action{first.kind, [first, second](QWidget* w, SeenModal& s) {
                          first(w, s);
                          second(w, s);
                      }};
    };
    ModalDriver driver({
        then(Type(""), noteFolder),
        then(Type(Path("load")), noteFolder),
        // "*.EXE" shows nothing here; the typed mask shows the load files.
        Type("*.Vkp"),
        AwaitShown({"LEVEL2.VKP", "level1.vkp"}, PickFilter(1, Type("LEVEL2.VKP"))),
    });
    EXPECT_TRUE(dialog_.Execute());
    ASSERT_EQ(driver.Seen().size(), 4u) << "the dialog closed early or came back";
    EXPECT_EQ(folders, (std::vector<std::string>{PathOf("games"), PathOf("load")}));
    EXPECT_EQ(driver.Seen()[3].name, "*.Vkp");
    EXPECT_EQ(driver.Seen()[3].filter, 0) << "a typed mask leaves the file types as they are";
    EXPECT_EQ(dialog_.FileName, PathOf("load/LEVEL2.VKP"));
    EXPECT_EQ(dialog_.FilterIndex, 2);
}

struct OtherEndCase {
    const char* name;
    Action end;
};

class OtherEnd : public OpenDialog, public ::testing::WithParamInterface<OtherEndCase> {};

TEST_P(OtherEnd, ChangesNeitherFileNameNorFilterIndex) {
    dialog_.FileName = PathOf("games/MYVESKER.EXE");
    dialog_.FilterIndex = 1;
    // The user picks another entry and moves to another folder before giving up.
    const Action end = GetParam().end;
    ModalDriver driver({PickFilter(1, Type(Path("load"))), end});
    EXPECT_FALSE(dialog_.Execute());
    EXPECT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(dialog_.FileName, PathOf("games/MYVESKER.EXE"));
    EXPECT_EQ(dialog_.FilterIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, OtherEnd,
                         ::testing::Values(OtherEndCase{"Escape", Key(Qt::Key_Escape)},
                                           OtherEndCase{"CancelButton",
                                                        {Kind::Dialog,
                                                         [](QWidget* dialog, SeenModal&) {
                                                             for (auto* button :
                                                                  dialog->findChildren<QPushButton*>()) {
                                                                 if (button->text().remove('&') == "Cancel")
                                                                     button->click();
                                                             }
                                                         }}},
                                           OtherEndCase{"WindowClosed", kCloseWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the message box
// -------------------------------------------------------------------------------------------

struct BoxCase {
    const char* name;
    TMsgKind kind;
    TMsgButtons buttons;
    Action answer;
    TMsgResult result;
};

class Box : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Box, ShowsItsKindAndAnswers) {
    const BoxCase& c = GetParam();
    ModalDriver driver({c.answer});
    EXPECT_EQ(MessageBox("  one\rtwo\rthree", c.kind, c.buttons), c.result);
    ASSERT_EQ(driver.Seen().size(), 1u);
    const SeenModal& seen = driver.Seen()[0];
    // Each carriage return starts a line of its own; leading blanks stay.
    EXPECT_EQ(seen.text, "  one\ntwo\nthree");
    const bool warning = c.kind == TMsgKind::Warning;
    EXPECT_EQ(seen.title, warning ? "Warning" : "Information");
    EXPECT_EQ(seen.icon, warning ? QMessageBox::Critical : QMessageBox::Information);
    EXPECT_EQ(seen.buttons, c.buttons == TMsgButtons::OkCancel
                                ? QMessageBox::Ok | QMessageBox::Cancel
                                : QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.defaultButton, QMessageBox::Ok);
}

INSTANTIATE_TEST_SUITE_P(Answers, Box,
                         ::testing::Values(BoxCase{"NoticeOk", TMsgKind::Information, TMsgButtons::Ok,
                                                   Press(QMessageBox::Ok), TMsgResult::Ok},
                                           BoxCase{"QuestionOk", TMsgKind::Warning, TMsgButtons::OkCancel,
                                                   Press(QMessageBox::Ok), TMsgResult::Ok},
                                           BoxCase{"QuestionReturnIsOk", TMsgKind::Warning,
                                                   TMsgButtons::OkCancel, Key(Qt::Key_Return),
                                                   TMsgResult::Ok},
                                           BoxCase{"QuestionCancel", TMsgKind::Warning, TMsgButtons::OkCancel,
                                                   Press(QMessageBox::Cancel), TMsgResult::Cancel},
                                           BoxCase{"QuestionEscape", TMsgKind::Warning, TMsgButtons::OkCancel,
                                                   Key(Qt::Key_Escape), TMsgResult::Cancel},
                                           BoxCase{"QuestionClosed", TMsgKind::Warning, TMsgButtons::OkCancel,
                                                   kCloseWindow, TMsgResult::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
