// The main window as the user meets it: its layout read back from the widgets, the stacking of its
// controls with and without pictures, the game list built from a folder of load files, and a screenshot.
#include "support/menu_fixture.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::string>;

// Copies the list's items by index into plain strings, in list order, so a test can compare the
// whole content and its order at once.
Entries EntriesOf(TListBox& list) {
    Entries entries;
    for (int i = 0; i < list.Items().Count(); ++i) entries.push_back(list.Items().Get(i));
    return entries;
}

// The caller passes the row count. Indices come back in ascending order.
std::vector<int> SelectedOf(const TListBox& list, int count) {
    std::vector<int> selected;
    for (int i = 0; i < count; ++i) {
        if (list.Selected(i)) selected.push_back(i);
    }
    return selected;
}

// The visible controls' names from front to back, as Qt stacks the client area's children.
std::vector<std::string> FrontToBack() {
    // Only these six widgets are ever named. FileListBox1 and MultiColumnList1 are left out, so
    // they never appear in the order even when shown.
    std::map<QWidget*, std::string> names{
        {Form1->Image1->Widget(), "Image1"}, {Form1->Image2->Widget(), "Image2"},
        {Form1->Image3->Widget(), "Image3"}, {Form1->ListBox1->Widget(), "ListBox1"},
        {Form1->Memo1->Widget(), "Memo1"},   {Form1->Label1->Widget(), "Label1"},
    };
    std::vector<std::string> order;
    const QObjectList children = Form1->ClientWidget()->children();
    // Qt keeps a parent's children in stacking order, with raise() moving a child to the end of
    // the list. Walking the list backwards therefore gives the topmost widget first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        // The map lookup runs first, so isVisible is only called on widgets named above. Hidden
        // controls are skipped, and the order holds only what is shown.
        if (auto found = names.find(widget); found != names.end() && widget->isVisible()) {
            order.push_back(found->second);
        }
    }
    return order;
}

// Writes a 16 by 8 picture of one colour as a BMP. A failed save stops only this helper, not the
// calling test, since gtest's fatal assertions return from the function they sit in.
void WriteBitmap(const std::string& path, QColor color) {
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(color);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
}

// ---- layout ---------------------------------------------------------------------------------------------

using MainWindowLayoutTest = MenuTest;

// CreateMenu is called alone here, so the list can be checked as empty before MakeWindows and Show
// run. The client area then has the same 632 by 518 size as the window.
TEST_F(MainWindowLayoutTest, WindowFrameCaptionAndClientArea) {
    CreateMenu();
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->ListBox1->Items().Count(), 0) << "entries appear only at the set-up";
    Form1->MakeWindows();
    Form1->Show();
    QWidget* window = Form1->Widget();
    EXPECT_EQ(window->windowTitle(), "Vesker Menu");
    EXPECT_EQ(window->size(), QSize(632, 518));
    EXPECT_EQ(Form1->ClientWidth(), 632);
    EXPECT_EQ(Form1->ClientHeight(), 518);
    // A dialog border: neither the edges nor a maximise button change the size.
    EXPECT_EQ(window->minimumSize(), QSize(632, 518));
    EXPECT_EQ(window->maximumSize(), QSize(632, 518));
    // Minimise and the system menu stay on the frame, but maximise is absent.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowSystemMenuHint);
}

TEST_F(MainWindowLayoutTest, ControlsStandWhereTheDesignPutsThem) {
    OpenMenu();
    // Qt's top edge is 518 - (Bottom + Height).
    const std::vector<std::tuple<const char*, TControl*, QRect>> places{
        {"Image1", Form1->Image1, QRect(0, 80, 632, 438)},
        {"ListBox1", Form1->ListBox1, QRect(186, 218, 260, 200)},
        {"Memo1", Form1->Memo1, QRect(186, 152, 260, 66)},
        {"Label1", Form1->Label1, QRect(0, -2, 632, 80)},
        {"FileListBox1", Form1->FileListBox1, QRect(52, 2, 100, 60)},
        {"MultiColumnList1", Form1->MultiColumnList1, QRect(520, 16, 100, 50)},
        {"Image2", Form1->Image2, QRect(0, 0, 632, 80)},
        {"Image3", Form1->Image3, QRect(186, 152, 260, 66)},
    };
    // Each control must have its designed rectangle and sit directly in the client area. The name
    // is streamed so a failure says which control it was. Worked example: ListBox1 has top 218 and
    // height 200, so its Bottom is 518 - 218 - 200 = 100. Image3 has exactly Memo1's rectangle,
    // and Image2 covers Label1's area; the stacking tests rely on this overlap.
    for (const auto& [name, control, rect] : places) {
        EXPECT_EQ(control->Widget()->geometry(), rect) << name;
        EXPECT_EQ(control->Widget()->parentWidget(), Form1->ClientWidget()) << name;
    }
}

TEST_F(MainWindowLayoutTest, VisibilityEnablingAndFocus) {
    OpenMenu();
    struct Expect {
        const char* name;
        TControl* control;
        bool visible;
        bool enabled;
        bool tabStop;
    };
    const std::vector<Expect> table{
        {"Image1", Form1->Image1, true, false, false},
        {"ListBox1", Form1->ListBox1, true, true, true},
        {"Memo1", Form1->Memo1, true, false, false},
        {"Label1", Form1->Label1, true, true, false},
        {"FileListBox1", Form1->FileListBox1, false, true, false},
        {"MultiColumnList1", Form1->MultiColumnList1, false, true, false},
        {"Image2", Form1->Image2, true, false, false},
        {"Image3", Form1->Image3, true, false, false},
    };
    // A control counts as a tab stop when its focus policy includes the Tab bit. Only ListBox1 is
    // expected to have it.
    for (const auto& row : table) {
        QWidget* widget = row.control->Widget();
        EXPECT_EQ(widget->isVisible(), row.visible) << row.name;
        EXPECT_EQ(widget->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, row.tabStop) << row.name;
    }

    // Tab from the window itself reaches the game list and goes nowhere else from there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    // Focus is only reported for the active window, which is why the wait comes before this.
    // Starting from the window makes the first Tab's target well defined.
    Form1->Widget()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Form1->Widget());
    QWidget* list = Form1->ListBox1->Widget();
    QTest::keyClick(Form1->Widget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Three more Tabs, numbered 2 to 4 in the message, must leave focus on the list, since it is
    // the only tab stop.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list) << "after " << i + 2 << " Tabs";
    }
}

TEST_F(MainWindowLayoutTest, ColoursFontsAndTexts) {
    OpenMenu();
    // The system palette is the reference for the colours the design leaves at their defaults.
    const QPalette system = QApplication::palette();

    const QPalette list = Form1->ListBox1->Widget()->palette();
    EXPECT_EQ(list.color(QPalette::Active, QPalette::Text), QColor(50, 205, 50));
    EXPECT_EQ(list.color(QPalette::Active, QPalette::Base), system.color(QPalette::Base));

    // The instruction is disabled, and it is the disabled colours that are drawn.
    const QPalette memo = Form1->Memo1->Widget()->palette();
    // Both groups are checked because the memo is disabled. The expected colour is the one drawn
    // in the disabled group, and it must match the active group too.
    for (auto group : {QPalette::Active, QPalette::Disabled}) {
        EXPECT_EQ(memo.color(group, QPalette::Text), QColor(220, 20, 60)) << group;
        EXPECT_EQ(memo.color(group, QPalette::Base), system.color(QPalette::Window)) << group;
    }
    const QPalette label = Form1->Label1->Widget()->palette();
    EXPECT_EQ(label.color(QPalette::Active, QPalette::WindowText), QColor(220, 20, 60));
    EXPECT_EQ(label.color(QPalette::Active, QPalette::Window), system.color(QPalette::Window));

    struct FontRow {
        const char* name;
        QWidget* widget;
        const char* family;
        int points;
        bool bold;
        bool italic;
    };
    // The form and the two hidden lists all expect the same plain 12-point font; only the three
    // visible text controls have their own bold italic faces.
    const std::vector<FontRow> fonts{
        {"Form1", Form1->Widget(), "Workplace Sans", 12, false, false},
        {"ListBox1", Form1->ListBox1->Widget(), "URW Palladio L", 20, true, true},
        {"Memo1", Form1->Memo1->Widget(), "Droid Serif", 12, true, true},
        {"Label1", Form1->Label1->Widget(), "Heuristica", 26, true, true},
        {"FileListBox1", Form1->FileListBox1->Widget(), "Workplace Sans", 12, false, false},
        {"MultiColumnList1", Form1->MultiColumnList1->Widget(), "Workplace Sans", 12, false, false},
    };
    for (const auto& row : fonts) {
        const QFont font = row.widget->font();
        EXPECT_EQ(font.family(), row.family) << row.name;
        EXPECT_EQ(font.pointSize(), row.points) << row.name;
        EXPECT_EQ(font.bold(), row.bold) << row.name;
        EXPECT_EQ(font.italic(), row.italic) << row.name;
    }

    // The leading spaces are part of the expected text, since they centre the lines by hand.
    EXPECT_EQ(Form1->Memo1->Editor()->toPlainText(), "       Select your game\n     DoubleClick to Play");
    EXPECT_EQ(Form1->Label1->Label()->text(), "The Vesker Games Menu");
    EXPECT_EQ(Form1->Label1->Label()->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(Form1->Label1->Label()->wordWrap(), false);
    EXPECT_EQ(Form1->ListBox1->List()->selectionMode(), QAbstractItemView::SingleSelection);
    // Row height is measured on item 0. This relies on the list holding its first entry, which
    // every game-list case below shows as "  Vesker".
    EXPECT_EQ(Form1->ListBox1->List()->visualItemRect(Form1->ListBox1->List()->item(0)).height(), 40);
}

// ---- stacking -------------------------------------------------------------------------------------------

struct StackingCase {
    // Says which of the two pictures is written before the menu opens, and the front-to-back order
    // then expected.
    const char* name;
    bool header;
    bool instruct;
    std::vector<std::string> frontToBack;
};

class MainWindowStackingTest : public MenuTest, public ::testing::WithParamInterface<StackingCase> {};

// The files are given relative names, so they land in the current directory. The Empty checks
// below show the menu picks them up from there.
TEST_P(MainWindowStackingTest, VisibleControlsFromFrontToBack) {
    const StackingCase& c = GetParam();
    if (c.header) WriteBitmap("header.BMP", Qt::darkBlue);
    if (c.instruct) WriteBitmap("instruct.BMP", Qt::darkRed);
    OpenMenu();
    EXPECT_EQ(FrontToBack(), c.frontToBack);
    EXPECT_EQ(Form1->Image2->Bitmap()->Empty(), !c.header);
    EXPECT_EQ(Form1->Image3->Bitmap()->Empty(), !c.instruct);
}

// In every case all six named controls are visible, and ListBox1 stays just in front of Image1.
// Each picture that is present moves to the front and pushes the text it covers behind Image1. For
// example, with Header, Image2 comes first and Label1 drops to fifth.
INSTANTIATE_TEST_SUITE_P(
    Pictures, MainWindowStackingTest,
    ::testing::Values(
        StackingCase{
            "NoPictures", false, false, {"Label1", "Memo1", "ListBox1", "Image1", "Image2", "Image3"}},
        // The title picture covers the title text.
        StackingCase{"Header", true, false, {"Image2", "Memo1", "ListBox1", "Image1", "Label1", "Image3"}},
        // The instruction picture covers the instruction text and shows over the background picture.
        StackingCase{"Instruct", false, true, {"Image3", "Label1", "ListBox1", "Image1", "Memo1", "Image2"}},
        StackingCase{"Both", true, true, {"Image3", "Image2", "ListBox1", "Image1", "Memo1", "Label1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- game list ------------------------------------------------------------------------------------------

struct GameListCase {
    // One folder setup, the setting that points at it, and the list expected afterwards.
    const char* name;
    // Fills the fixture: `loads` is the load files' folder (it may not exist yet), `cwd` the current one.
    std::function<void(const std::string& loads, const std::string& cwd)> make;
    // The setting, with "@" standing for the load files' folder without its trailing "/".
    std::string extraVeskerPath;
    Entries entries;
};

// Writes one byte, so the result is an ordinary non-empty file.
void Touch(const std::string& path) {
    WriteWholeFile(path, "x");
}

class GameListTest : public MenuTest, public ::testing::WithParamInterface<GameListCase> {};

// The loads folder exists before make runs, and only the first "@" in the setting is replaced. For
// example, "@/missing/" becomes loads + "/missing/", a folder that is never created. The setting
// is assigned before OpenMenu so that building the list sees it.
TEST_P(GameListTest, EntriesFromTheLoadFilesFolder) {
    const GameListCase& c = GetParam();
    const std::string loads = PathOf("loads");
    fs::create_directory(loads);
    c.make(loads, Dir());
    std::string extra = c.extraVeskerPath;
    if (auto at = extra.find('@'); at != std::string::npos) extra.replace(at, 1, loads);
    ExtraVeskerPath = extra;

    OpenMenu();
    EXPECT_EQ(Form1->FileListBox1->Mask(), "*.VKP");
    EXPECT_EQ(EntriesOf(*Form1->ListBox1), c.entries);
    // Whatever the folder holds, only row 0, the fixed "  Vesker" entry, is selected.
    EXPECT_EQ(SelectedOf(*Form1->ListBox1, Form1->ListBox1->Items().Count()), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, GameListTest,
    ::testing::Values(GameListCase{"TwoLoadFilesAndAText",
                                   [](const std::string& l, const std::string&) {
                                       // B2 is created before A1 but is listed after it, so the
                                       // order comes from the names, not from creation. The .txt
                                       // file does not match the mask.
                                       Touch(l + "/B2.VKP");
                                       Touch(l + "/A1.VKP");
                                       Touch(l + "/readme.txt");
                                   },
                                   "@/",
                                   {"  Vesker", "  A1", "  B2"}},
                      GameListCase{"LoadFileNamedVeskerIsListedOnce",
                                   [](const std::string& l, const std::string&) { Touch(l + "/Vesker.VKP"); },
                                   "@/",
                                   {"  Vesker"}},
                      GameListCase{"CaseCountsForVESKER",
                                   [](const std::string& l, const std::string&) {
                                       // "Vesker.VKP" adds nothing beside the fixed first row, but
                                       // "VESKER.VKP" does, so that duplicate check is
                                       // case-sensitive.
                                       Touch(l + "/VESKER.VKP");
                                       Touch(l + "/Vesker.VKP");
                                   },
                                   "@/",
                                   {"  Vesker", "  VESKER"}},
                      GameListCase{"SameNameBeforeTheFirstDotOnce",
                                   [](const std::string& l, const std::string&) {
                                       // Both names reduce to "Level1", the text before the first
                                       // dot, and the entry appears once.
                                       Touch(l + "/Level1.VKP");
                                       Touch(l + "/Level1.old.VKP");
                                   },
                                   "@/",
                                   {"  Vesker", "  Level1"}},
                      GameListCase{"SmallLettersMatchTheMask",
                                   [](const std::string& l, const std::string&) { Touch(l + "/level2.vkp"); },
                                   "@/",
                                   {"  Vesker", "  level2"}},
                      GameListCase{"FoldersAndHiddenFilesGiveNothing",
                                   [](const std::string& l, const std::string&) {
                                       // A folder whose name matches the mask gives no entry, and
                                       // neither do hidden files, including ".VKP", whose name
                                       // before the dot is empty.
                                       fs::create_directory(l + "/Maps.VKP");
                                       Touch(l + "/.h.VKP");
                                       Touch(l + "/.VKP");
                                   },
                                   "@/",
                                   {"  Vesker"}},
                      GameListCase{"LinkToAPlainFileCounts",
                                   [](const std::string& l, const std::string& cwd) {
                                       // All three links sit in the loads folder. Only the one
                                       // resolving to a plain file counts; the link to a folder
                                       // and the link to a missing target are dropped.
                                       Touch(cwd + "/target.dat");
                                       fs::create_directory(cwd + "/somewhere");
                                       fs::create_symlink(cwd + "/target.dat", l + "/Linked.VKP");
                                       fs::create_symlink(cwd + "/somewhere", l + "/ToFolder.VKP");
                                       fs::create_symlink(cwd + "/gone", l + "/Dangling.VKP");
                                   },
                                   "@/",
                                   {"  Vesker", "  Linked"}},
                      GameListCase{"FolderWithoutTrailingSlash",
                                   [](const std::string& l, const std::string&) { Touch(l + "/A1.VKP"); },
                                   "@",
                                   {"  Vesker", "  A1"}},
                      GameListCase{"EmptySettingMeansTheCurrentDirectory",
                                   [](const std::string& l, const std::string& cwd) {
                                       // With an empty setting, the current directory is searched,
                                       // and the loads folder's file is not listed.
                                       Touch(l + "/NotHere.VKP");
                                       Touch(cwd + "/C3.VKP");
                                   },
                                   "",
                                   {"  Vesker", "  C3"}},
                      GameListCase{"MissingFolder",
                                   [](const std::string&, const std::string&) {},
                                   "@/missing/",
                                   {"  Vesker"}},
                      GameListCase{"NamesAsTheFileSystemGivesThem",
                                   [](const std::string& l, const std::string&) {
                                       // Spaces, quotes, a newline and bytes that are not valid
                                       // UTF-8 must come back unchanged after the two-space
                                       // indent.
                                       Touch(l + "/my game.VKP");
                                       Touch(l + "/it's \"q\".VKP");
                                       Touch(l + "/new\nline.VKP");
                                       Touch(l + "/\xff\xfe.VKP");
                                   },
                                   "@/",
                                   {"  Vesker", "  it's \"q\"", "  my game", "  new\nline", "  \xff\xfe"}},
                      GameListCase{"OrderIgnoresCase",
                                   [](const std::string& l, const std::string&) {
                                       // Ignoring case gives A, b, B0, c. "b" sorts before "B0"
                                       // because it is a prefix of it.
                                       Touch(l + "/c.VKP");
                                       Touch(l + "/B0.VKP");
                                       Touch(l + "/b.VKP");
                                       Touch(l + "/A.VKP");
                                   },
                                   "@/",
                                   {"  Vesker", "  A", "  b", "  B0", "  c"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero-padded six-digit names make text order match number order. The fixed "  Vesker" row takes
// index 0, so g000000 sits at index 1 and g099999 at index kFiles, giving kFiles + 1 rows.
TEST_F(MenuTest, GameListTakesAHundredThousandLoadFiles) {
    const std::string loads = PathOf("many");
    fs::create_directory(loads);
    constexpr int kFiles = 100000;
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
        // "/g", six digits and ".VKP" come to 12 characters, well within the 32-byte buffer.
        std::snprintf(name, sizeof name, "/g%06d.VKP", i);
        // Opening for writing creates an empty file. The assertion ends the test at the first file
        // that cannot be created.
        std::FILE* file = std::fopen((loads + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ExtraVeskerPath = loads + "/";
    OpenMenu();
    ASSERT_EQ(Form1->ListBox1->Items().Count(), kFiles + 1);
    EXPECT_EQ(Form1->ListBox1->Items().Get(1), "  g000000");
    EXPECT_EQ(Form1->ListBox1->Items().Get(kFiles), "  g099999");
}

// ---- screenshot -----------------------------------------------------------------------------------------

TEST_F(MenuTest, ScreenshotOfTheWindowWithoutPictures) {
    const std::string loads = PathOf("loads");
    fs::create_directory(loads);
    for (const char* file : {"/Level1.VKP", "/Castle.VKP", "/Deep Caves.VKP"}) Touch(loads + file);
    ExtraVeskerPath = loads + "/";
    OpenMenu();
    // grab renders the window into a pixmap. Its size is scaled by the device pixel ratio, so 632
    // by 518 becomes 1264 by 1036 at a ratio of 2.
    const QImage shot = Form1->Widget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(632, 518) * Form1->Widget()->devicePixelRatioF());
    // The picture is kept beside the test binary for a person to look at; nothing reads it back.
    const std::string file = TestBinaryFolder() + "/main_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file), "PNG")) << file;

    // The game list's text colour shows inside the list, and the title's above it.
    auto hasColour = [&](QRect area, QColor colour) {
        // The loops include the right and bottom edges, because QRect's right() and bottom() are
        // the last pixel inside, not one past it.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shot.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    };
    // The rectangles match ListBox1's, the title strip above the list, and Memo1's geometry. Any
    // single pixel of the expected colour passes.
    EXPECT_TRUE(hasColour(QRect(186, 218, 260, 200), QColor(50, 205, 50)));
    EXPECT_TRUE(hasColour(QRect(0, 0, 632, 78), QColor(220, 20, 60)));
    EXPECT_TRUE(hasColour(QRect(186, 152, 260, 66), QColor(220, 20, 60)));
}

} // namespace
