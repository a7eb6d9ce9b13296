// The program's ends: the texts of the two error reports, an error while the main window is being created
// (both answers), an error raised by a handler while the message loop runs, and the exit codes.
#include "support/menu_fixture.h"

#include "platform/classlib/errors.h"

#include <QListWidget>
#include <QRegularExpression>
#include <optional>

namespace {

// ---- texts ----------------------------------------------------------------------------------------------

struct TextCase {
    // The parameter's label, which also names the test instance.
    const char* name;
    ErrorReport error;
    // The expected CriticalErrorText and LastChanceText for this report, exact and with "\r\n"
    // line ends.
    std::string critical;
    std::string lastChance;
};

class ErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTest, ReportTexts) {
    const TextCase& c = GetParam();
    EXPECT_EQ(CriticalErrorText(c.error), c.critical);
    EXPECT_EQ(LastChanceText(c.error), c.lastChance);
}

// The cases pin the address format: eight upper-case hex digits after "$", zero-padded (0xABCD
// gives "$0000ABCD"), and no " at $..." part at all when the address is absent; address 0 still
// prints.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorTextTest,
    ::testing::Values(TextCase{"WithAddress",
                               {"msg", 0xABCDu},
                               "msg at $0000ABCD !\r\nTerminate program ?",
                               "Exception occured: msg at $0000ABCD\r\nProgram is terminated."},
                      TextCase{"WithoutAddress",
                               {"msg", std::nullopt},
                               "msg !\r\nTerminate program ?",
                               "Exception occured: msg\r\nProgram is terminated."},
                      TextCase{
                          "AddressZero",
                          {"Cannot open ini-file.", 0u},
                          "Cannot open ini-file. at $00000000 !\r\nTerminate program ?",
                          "Exception occured: Cannot open ini-file. at $00000000\r\nProgram is terminated."},
                      TextCase{"HighestAddress",
                               {"x", 0xFFFFFFFFu},
                               "x at $FFFFFFFF !\r\nTerminate program ?",
                               "Exception occured: x at $FFFFFFFF\r\nProgram is terminated."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorAddressTest, OwnErrorsCarryTheirRaiseSiteOthersNone) {
    std::optional<std::uint32_t> own;
    // Starts with a value, so the later EXPECT_FALSE proves DescribeCurrentException cleared it
    // rather than left it untouched.
    std::optional<std::uint32_t> foreign{1};
    try {
        throw EInvalidBitmap("Bitmap image is not valid");
    } catch (...) {
        own = DescribeCurrentException().address;
    }
    try {
        throw std::runtime_error("plain");
    } catch (...) {
        const ErrorReport report = DescribeCurrentException();
        foreign = report.address;
        EXPECT_EQ(report.message, "plain");
    }
    EXPECT_TRUE(own.has_value());
    EXPECT_FALSE(foreign.has_value());
}

// ---- an error while the main window is being created ----------------------------------------------------

const QRegularExpression
    kCriticalBitmapText("^Bitmap image is not valid at \\$[0-9A-F]{8} !\nTerminate program \\?$");
// The boxes' texts use a bare "\n" where the report texts have "\r\n", and the address is matched
// by pattern because it depends on where the error was raised.
const QRegularExpression kLastChanceBitmapText(
    "^Exception occured: Bitmap image is not valid at \\$[0-9A-F]{8}\nProgram is terminated\\.$");

// A critical report is a Critical box offering Yes and No, with Yes as the default.
void ExpectCriticalBox(const SeenBox& box, const QRegularExpression& text) {
    EXPECT_EQ(box.title, "Critical Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.defaultButton, QMessageBox::Yes);
    EXPECT_TRUE(text.match(box.text).hasMatch()) << box.text.toStdString();
}

// The last-chance report offers only Ok.
void ExpectLastChanceBox(const SeenBox& box, const QRegularExpression& text) {
    EXPECT_EQ(box.title, "Exception occured");
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(text.match(box.text).hasMatch()) << box.text.toStdString();
}

bool AnyWindowShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) return true;
    }
    return false;
}

using StartUpTest = MenuTest;

// A file that is no bitmap makes main-window creation fail. Answering No drops the window and lets
// start-up continue.
TEST_F(StartUpTest, BrokenBackgroundAnsweredNoLeavesNoWindow) {
    WriteWholeFile("vesbg.BMP", "this is no picture");
    std::vector<std::pair<TForm1*, TForm*>> duringBox;
    // Runs while each box is open and records Form1 and MainForm at that moment.
    BoxAnswerer boxes({QMessageBox::No}, [&] { duringBox.emplace_back(Form1, Application->MainForm()); });
    CreateMenu();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    ExpectCriticalBox(boxes.Seen()[0], kCriticalBitmapText);
    // The dropped window is gone before the question is asked.
    EXPECT_EQ(duringBox, (std::vector<std::pair<TForm1*, TForm*>>{{nullptr, nullptr}}));
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);

    // The run finds no main window and returns at once, showing nothing.
    Application->Run();
    EXPECT_FALSE(AnyWindowShown());
}

// An empty file fails the same way. Yes to the critical box brings the last-chance box, answered
// Ok, and then a halt with code 0, which arrives here as a thrown HaltCalled.
TEST_F(StartUpTest, BrokenBackgroundAnsweredYesEndsWithCodeZero) {
    WriteWholeFile("vesbg.BMP", "");
    std::vector<TForm1*> formDuringBoxes;
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok}, [&] { formDuringBoxes.push_back(Form1); });
    std::optional<int> exitCode;
    try {
        CreateMenu();
    } catch (const HaltCalled& halt) {
        exitCode = halt.code;
    }
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(boxes.Seen().size(), 2u);
    ExpectCriticalBox(boxes.Seen()[0], kCriticalBitmapText);
    ExpectLastChanceBox(boxes.Seen()[1], kLastChanceBitmapText);
    // Both boxes were shown after the half-made window had already been dropped.
    EXPECT_EQ(formDuringBoxes, (std::vector<TForm1*>{nullptr, nullptr}));
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_FALSE(AnyWindowShown());
}

TEST_F(StartUpTest, NormalCreationAsksNothing) {
    BoxAnswerer boxes({});
    CreateMenu();
    EXPECT_TRUE(boxes.Seen().empty());
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Form1->Name, "Form1");
}

// ---- an error raised by a handler while the loop runs ---------------------------------------------------

void DoubleClickFirstEntry() {
    // Press, release, double-click and release on the centre of the first item, in viewport
    // coordinates, as a real double click arrives.
    QListWidget* list = Form1->ListBox1->List();
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QWidget* viewport = list->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

using HandlerErrorTest = MenuTest;

// The handler throws on the first double click only. Answering No must keep the message loop
// running, so the second double click reaches the handler and no second box appears.
TEST_F(HandlerErrorTest, AnsweredNoTheLoopGoesOn) {
    CreateMenu();
    ASSERT_NE(Form1, nullptr);
    int calls = 0;
    Form1->ListBox1->OnDblClick = [&](TObject*) {
        if (++calls == 1) throw EConvertError("'x' is not a valid integer value");
    };

    BoxAnswerer boxes({QMessageBox::No});
    bool windowLived = false;
    // The loop itself: the run makes and shows the window, then waits for events until it is closed.
    QTimer::singleShot(0, [&] {
        DoubleClickFirstEntry();
        DoubleClickFirstEntry();
        windowLived = Form1 != nullptr && Form1->Widget()->isVisible();
        Form1->Close();
    });
    // Should the script above fail, the loop still ends.
    QTimer deadline;
    deadline.setSingleShot(true);
    // After 20 s the loop is ended with code 1, so a stuck script cannot hang the test run.
    QObject::connect(&deadline, &QTimer::timeout, [] { QApplication::exit(1); });
    deadline.start(20000);
    Application->Run();

    EXPECT_TRUE(windowLived);
    EXPECT_EQ(calls, 2) << "the second double click reached the handler";
    ASSERT_EQ(boxes.Seen().size(), 1u);
    ExpectCriticalBox(
        boxes.Seen()[0],
        QRegularExpression("^'x' is not a valid integer value at \\$[0-9A-F]{8} !\nTerminate program \\?$"));
}

// A handler that throws while the window is being set up, before the loop starts, is answered No.
// Run must then return without looping or showing anything. The deadline's timeout can fire only
// from inside a running loop, so loopRan records whether there was one.
TEST_F(HandlerErrorTest, SetUpErrorAnsweredNoEndsTheRunWithoutALoop) {
    CreateMenu();
    ASSERT_NE(Form1, nullptr);
    Form1->FileListBox1->OnSetupShow = [](TObject*) { throw EFOpenError("Cannot open file \"x\""); };
    BoxAnswerer boxes({QMessageBox::No});
    bool loopRan = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        loopRan = true;
        QApplication::exit(1);
    });
    deadline.start(2000);
    Application->Run();
    // Stopped so it cannot fire in a loop run by a later test.
    deadline.stop();
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_FALSE(AnyWindowShown());
    // The throwing set-up handler ran before the step that fills the list, so the list stays
    // empty.
    EXPECT_EQ(Form1->ListBox1->Items().Count(), 0) << "the window's own set-up did not run";
}

// The function that raises the error, and the regular expressions for the two box texts.
struct GuardCase {
    const char* name;
    std::function<void()> raise;
    const char* criticalText;   // a pattern
    const char* lastChanceText; // a pattern
};

class GuardYesTest : public MenuTest, public ::testing::WithParamInterface<GuardCase> {};

// Guard runs the callable and reports its error. Answering Yes then Ok ends the program with code
// 0.
TEST_P(GuardYesTest, AnsweredYesEndsThroughTheLastChanceReport) {
    const GuardCase& c = GetParam();
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
    std::optional<int> exitCode;
    try {
        // The halt leaves Guard as HaltCalled, which is caught here so the exit code can be
        // checked.
        TApplication::Guard(c.raise);
    } catch (const HaltCalled& halt) {
        exitCode = halt.code;
    }
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(boxes.Seen().size(), 2u);
    ExpectCriticalBox(boxes.Seen()[0], QRegularExpression(c.criticalText));
    ExpectLastChanceBox(boxes.Seen()[1], QRegularExpression(c.lastChanceText));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, GuardYesTest,
    ::testing::Values(
        GuardCase{"OwnError", [] { throw EIniFileError("Write Error."); },
                  "^Write Error\\. at \\$[0-9A-F]{8} !\nTerminate program \\?$",
                  "^Exception occured: Write Error\\. at \\$[0-9A-F]{8}\nProgram is terminated\\.$"},
        // An error without a known raise site leaves the address out.
        GuardCase{"ForeignError", [] { throw std::runtime_error("odd"); }, "^odd !\nTerminate program \\?$",
                  "^Exception occured: odd\nProgram is terminated\\.$"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answering No makes Guard return false without throwing or ending anything. A callable that
// raises nothing makes Guard return true.
TEST_F(MenuTest, GuardAnsweredNoReturnsFalseAndNothingEnds) {
    BoxAnswerer boxes({QMessageBox::No});
    bool ran = true;
    EXPECT_NO_THROW(ran = TApplication::Guard([] { throw EFOpenError("Cannot open file \"x\""); }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(TApplication::Guard([] {}));
}

} // namespace
