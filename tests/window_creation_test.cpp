// The creation of the main window: where the settings are sought, the first-run road, the three optional
// bitmaps with the stacking each one brings, and the error roads that end the creation.
#include "launcher/VesMenuUnit1.h"
#include "platform/classlib/application.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <typeindex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- bitmap files -------------------------------------------------------------------------------------

// Every picture is 3 x 2 pixels: the top row in one colour, the bottom row in another, so that a reader
// that turns the rows over or swaps the colour channels shows the wrong colour at the sample points.
constexpr int kWidth = 3;
constexpr int kHeight = 2;
const QColor kTop(200, 30, 90);
const QColor kBottom(20, 160, 240);

enum class Header { Os2v1 = 12, Windows = 40, Os2v2 = 64 };

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutColour(std::string& out, const QColor& colour) {
    out += static_cast<char>(colour.blue());
    out += static_cast<char>(colour.green());
    out += static_cast<char>(colour.red());
}

// A bitmap file written byte by byte, with 8 (palette) or 24 bits per pixel, rows bottom-up and padded
// to four bytes.
std::string HandMadeBitmap(Header header, int bitCount) {
    const auto headerSize = static_cast<std::uint32_t>(header);
    const bool core = header == Header::Os2v1;
    // The 1.x layout has three-byte palette entries and always the full palette of its bit count.
    const std::uint32_t paletteEntries = bitCount == 8 ? (core ? 256 : 2) : 0;
    const std::uint32_t paletteSize = paletteEntries * (core ? 3 : 4);
    const std::uint32_t rowSize = ((kWidth * bitCount / 8) + 3) / 4 * 4;
    const std::uint32_t offset = 14 + headerSize + paletteSize;
    const std::uint32_t fileSize = offset + rowSize * kHeight;

    std::string out = "BM";
    Put32(out, fileSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offset);
    Put32(out, headerSize);
    if (core) {
        Put16(out, kWidth);
        Put16(out, kHeight);
        Put16(out, 1);
        Put16(out, static_cast<std::uint16_t>(bitCount));
    } else {
        Put32(out, kWidth);
        Put32(out, kHeight);
        Put16(out, 1);
        Put16(out, static_cast<std::uint16_t>(bitCount));
        Put32(out, 0); // no compression
        Put32(out, rowSize * kHeight);
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, bitCount == 8 ? paletteEntries : 0);
        Put32(out, 0);
        out.append(headerSize - 40, '\0'); // the OS/2 2.x fields beyond the Windows ones
    }
    // Palette index 0 is the bottom colour, 1 the top colour, the rest black.
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        PutColour(out, i == 0 ? kBottom : i == 1 ? kTop : QColor(0, 0, 0));
        if (!core) out += '\0';
    }
    for (int row = 0; row < kHeight; ++row) { // bottom row first
        const bool top = row == kHeight - 1;
        std::string line;
        for (int x = 0; x < kWidth; ++x) {
            if (bitCount == 8) {
                line += static_cast<char>(top ? 1 : 0);
            } else {
                PutColour(line, top ? kTop : kBottom);
            }
        }
        line.resize(rowSize, '\0');
        out += line;
    }
    return out;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What one row of the bitmap table puts under the bitmap's name.
using Maker = std::function<void(const fs::path&)>;

Maker HandMade(Header header, int bitCount) {
    return [=](const fs::path& path) { WriteBytes(path, HandMadeBitmap(header, bitCount)); };
}

void QtWritten24Bit(const fs::path& path) {
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    for (int x = 0; x < kWidth; ++x) {
        picture.setPixelColor(x, 0, kTop);
        picture.setPixelColor(x, 1, kBottom);
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "BMP"));
}

void EmptyFile(const fs::path& path) {
    WriteBytes(path, "");
}
void TextFile(const fs::path& path) {
    WriteBytes(path, "This is no picture at all.\r\nJust two lines.\r\n");
}
void Directory(const fs::path& path) {
    fs::create_directory(path);
}
void DanglingLink(const fs::path& path) {
    fs::create_symlink("nowhere.BMP", path);
}

// Reads as an empty file, but it is no file: it must be refused before anything is read.
void LinkToADevice(const fs::path& path) {
    fs::create_symlink("/dev/null", path);
}

// Descriptors that the running row's files need open; closed when the row ends.
std::vector<int> g_heldForTheRow;

// A pty's slave end, a terminal that no session has taken yet. It exists only while its master end is
// open.
void LinkToATerminal(const fs::path& path) {
    if (::access("/dev/tty", F_OK) != 0) GTEST_SKIP() << "no /dev/tty to ask whether a terminal was taken";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
    g_heldForTheRow.push_back(master);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char* slave = ::ptsname(master);
    ASSERT_NE(slave, nullptr);
    fs::create_symlink(slave, path);
}

void Unreadable(const fs::path& path) {
    HandMade(Header::Windows, 24)(path);
    ::chmod(path.c_str(), 0);
    if (::access(path.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this process reads files of mode 000 (it runs with root's rights); the dangling "
                        "link row covers a bitmap that cannot be opened";
    }
}

// ---- modal boxes ----------------------------------------------------------------------------------------

struct SeenBox {
    std::string title;
    std::string text;
};

using Answer = std::function<void(QWidget*)>;

void ClickButton(QWidget* box, QMessageBox::StandardButton which) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    ASSERT_NE(messageBox, nullptr) << "expected a message box";
    QAbstractButton* button = messageBox->button(which);
    ASSERT_NE(button, nullptr) << "the box lacks the expected button";
    button->click();
}

const Answer kNo = [](QWidget* box) { ClickButton(box, QMessageBox::No); };
const Answer kCancel = [](QWidget* box) { ClickButton(box, QMessageBox::Cancel); };
const Answer kClose = [](QWidget* box) { box->close(); };
const Answer kEscape = [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };

// Answers the modal boxes and dialogs as they come up, in order, and records what each showed. A box
// beyond the script is recorded and closed, so a wrong road fails the test instead of hanging it.
class ModalScript {
public:
    explicit ModalScript(std::vector<Answer> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }

    const std::vector<SeenBox>& Seen() const { return seen_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == handled_.data() || !modal->isVisible()) return;
        handled_ = modal;
        SeenBox seen{modal->windowTitle().toStdString(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text().toStdString();
        seen_.push_back(seen);
        const std::size_t index = seen_.size() - 1;
        if (index < answers_.size()) {
            answers_[index](modal);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::No)) {
            box->button(QMessageBox::No)->click();
        } else {
            modal->close();
        }
    }

    std::vector<Answer> answers_;
    std::vector<SeenBox> seen_;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

// ---- the fixture ----------------------------------------------------------------------------------------

struct HaltCalled {
    int code;
};

const char* const kSettings = "[VesMenu]\n"
                              "Bottom=10\n"
                              "Left=20\n"
                              "VeskerPath=/games/vesker/\n"
                              "ExtraVeskerPath=/games/vesker/load/\n";

enum class Slot { Background, Title, Instruction };

const char* FileOf(Slot slot) {
    switch (slot) {
    case Slot::Background:
        return "vesbg.BMP";
    case Slot::Title:
        return "header.BMP";
    case Slot::Instruction:
        return "instruct.BMP";
    }
    return "";
}

class WindowCreation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool registered = [] {
            InitVesMenuUnit1();
            return true;
        }();
        (void)registered;
    }

    void SetUp() override {
        home_ = fs::current_path();
        char pattern[] = "/tmp/window_creation_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = fs::path(pattern);
        fs::current_path(dir_);
        haltCode_.reset();
        SetHaltHook([this](int code) {
            haltCode_ = code;
            throw HaltCalled{code};
        });
    }

    void TearDown() override {
        for (int fd : g_heldForTheRow) ::close(fd);
        g_heldForTheRow.clear();
        DropApplication();
        SetHaltHook({});
        fs::current_path(home_);
        std::error_code ignored;
        if (fs::exists(dir_)) {
            fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(dir_, ignored);
        }
    }

    void WriteSettings() { WriteBytes(dir_ / "VesMenu.ini", kSettings); }

    // A fresh application object for every creation: the first form created through it becomes its
    // main window.
    void CreateForm1() {
        DropApplication();
        app_ = std::make_unique<TApplication>();
        Application->CreateForm(Form1);
    }

    void DropApplication() {
        app_.reset(); // frees the main window, when there is one
        Form1 = nullptr;
        delete IniFile;
        IniFile = nullptr;
        VeskerPath.clear();
        ExtraVeskerPath.clear();
        ProgDir.clear();
    }

    TImage* ImageOf(Slot slot) const {
        switch (slot) {
        case Slot::Background:
            return Form1->Image1;
        case Slot::Title:
            return Form1->Image2;
        case Slot::Instruction:
            return Form1->Image3;
        }
        return nullptr;
    }

    // The visible controls from back to front, as the window system stacks them.
    std::vector<std::string> QtStacking() const {
        const std::vector<TControl*> visible{Form1->Image1, Form1->ListBox1, Form1->Memo1,
                                             Form1->Label1, Form1->Image2,   Form1->Image3};
        std::vector<std::string> names;
        for (QObject* child : Form1->ClientWidget()->children()) {
            for (TControl* control : visible) {
                if (control->Widget() == child) names.push_back(control->Name);
            }
        }
        return names;
    }

    fs::path home_;
    fs::path dir_;
    std::optional<int> haltCode_;
    std::unique_ptr<TApplication> app_;
};

std::string Cwd() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// ---- the bitmaps ----------------------------------------------------------------------------------------

enum class Outcome { Loaded, Missing, OpenError, InvalidBitmap };

struct BitmapCase {
    const char* name;
    Slot slot;
    Maker make; // empty: the file is missing
    Outcome outcome;
    // The load also runs as a menu started from a desktop would: leading a session that has no terminal,
    // where opening a terminal makes it the session's controlling one unless the open says otherwise.
    bool inSessionWithoutTerminal = false;
};

void PrintTo(const BitmapCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs load in a child that leads a session of its own, and expects that session to have no terminal
// afterwards. What load raises is not looked at here.
void ExpectNoTerminalTakenBy(const std::function<void()>& load) {
    enum : int { kNoTerminal, kTerminalTaken, kNoSession, kTtyError };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int result = kNoSession;
        if (::setsid() >= 0) {
            try {
                load();
            } catch (...) {
            }
            const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
            result = tty >= 0 ? kTerminalTaken : errno == ENXIO ? kNoTerminal : kTtyError;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the loading child ended with status " << status;
    const int result = WEXITSTATUS(status);
    EXPECT_NE(result, kTerminalTaken) << "the load made the terminal the session's controlling one";
    EXPECT_NE(result, kNoSession) << "setsid failed in the loading child";
    EXPECT_NE(result, kTtyError) << "/dev/tty failed with another error than ENXIO";
}

class Bitmaps : public WindowCreation, public ::testing::WithParamInterface<BitmapCase> {
protected:
    // The stacking each slot's picture leaves, from back to front once the window is shown: the design's
    // order with the changes applied as the visible controls are stacked in creation order.
    static std::vector<std::string> StackingAfter(std::optional<Slot> loaded) {
        if (loaded == Slot::Title) return {"Image3", "Label1", "Image1", "ListBox1", "Memo1", "Image2"};
        if (loaded == Slot::Instruction) return {"Image2", "Memo1", "Image1", "ListBox1", "Label1", "Image3"};
        return {"Image3", "Image2", "Image1", "ListBox1", "Memo1", "Label1"};
    }
};

TEST_P(Bitmaps, LoadStackOrFail) {
    const BitmapCase& c = GetParam();
    WriteSettings();
    const fs::path file = dir_ / FileOf(c.slot);
    if (c.make) {
        c.make(file);
        if (IsSkipped() || HasFatalFailure()) return;
    }

    if (c.outcome == Outcome::Loaded || c.outcome == Outcome::Missing) {
        ModalScript script({});
        CreateForm1();
        EXPECT_TRUE(script.Seen().empty()) << "unexpected box: " << script.Seen().front().title;
        ASSERT_NE(Form1, nullptr);
        EXPECT_EQ(Application->MainForm(), Form1);

        const std::optional<Slot> loaded =
            c.outcome == Outcome::Loaded ? std::optional<Slot>(c.slot) : std::nullopt;
        for (Slot slot : {Slot::Background, Slot::Title, Slot::Instruction}) {
            EXPECT_EQ(ImageOf(slot)->Bitmap()->Empty(), slot != loaded) << FileOf(slot);
        }
        if (loaded) {
            const QImage picture = ImageOf(c.slot)->Picture().toImage();
            ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
            EXPECT_EQ(picture.pixelColor(0, 0), kTop);
            EXPECT_EQ(picture.pixelColor(kWidth - 1, kHeight - 1), kBottom);
        }

        const bool title = loaded == Slot::Title;
        const bool instruction = loaded == Slot::Instruction;
        EXPECT_EQ(Form1->Label1->ZOrder(), title ? TZOrder::Back : TZOrder::Front);
        EXPECT_EQ(Form1->Image2->ZOrder(), title ? TZOrder::Front : TZOrder::Back);
        EXPECT_EQ(Form1->Memo1->ZOrder(), instruction ? TZOrder::Back : TZOrder::Front);
        EXPECT_EQ(Form1->Image3->ZOrder(), instruction ? TZOrder::Front : TZOrder::Back);
        EXPECT_EQ(Form1->Image1->ZOrder(), TZOrder::Back);

        Form1->MakeWindows();
        Form1->Show();
        EXPECT_EQ(QtStacking(), StackingAfter(loaded));
        return;
    }

    // DisplayImage meets the broken file on a window made without it; the other two names hold good
    // pictures. The error's class, and nothing after it is done.
    const fs::path aside = dir_ / "aside";
    fs::rename(file, aside);
    CreateForm1();
    ASSERT_NE(Form1, nullptr);
    fs::rename(aside, file);
    // Before the other names get pictures, so that the child opens nothing but the broken one.
    if (c.inSessionWithoutTerminal) ExpectNoTerminalTakenBy([] { Form1->DisplayImage(); });
    for (Slot slot : {Slot::Background, Slot::Title, Slot::Instruction}) {
        if (slot != c.slot) HandMade(Header::Windows, 24)(dir_ / FileOf(slot));
    }
    std::optional<std::type_index> raised;
    std::string message;
    try {
        Form1->DisplayImage();
    } catch (const EFOpenError& e) {
        raised = typeid(EFOpenError);
        message = e.what();
    } catch (const EInvalidBitmap& e) {
        raised = typeid(EInvalidBitmap);
        message = e.what();
    }
    const std::type_index expected = c.outcome == Outcome::OpenError
                                         ? std::type_index(typeid(EFOpenError))
                                         : std::type_index(typeid(EInvalidBitmap));
    ASSERT_TRUE(raised.has_value()) << "DisplayImage raised nothing";
    EXPECT_EQ(*raised, expected);
    EXPECT_FALSE(message.empty());
    for (Slot slot : {Slot::Background, Slot::Title, Slot::Instruction}) {
        EXPECT_EQ(ImageOf(slot)->Bitmap()->Empty(), slot >= c.slot) << FileOf(slot);
    }
    EXPECT_EQ(Form1->Label1->ZOrder(), c.slot > Slot::Title ? TZOrder::Back : TZOrder::Front);
    EXPECT_EQ(Form1->Image2->ZOrder(), c.slot > Slot::Title ? TZOrder::Front : TZOrder::Back);
    EXPECT_EQ(Form1->Memo1->ZOrder(), TZOrder::Front);
    EXPECT_EQ(Form1->Image3->ZOrder(), TZOrder::Back);

    // The same files at creation: the question comes up once, with that error's message, and after No
    // there is no window.
    ModalScript script({kNo});
    CreateForm1();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].title, "Critical Error");
    const std::string& text = script.Seen()[0].text;
    EXPECT_EQ(text.rfind(message + " at $", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" !\nTerminate program ?")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    WindowCreation, Bitmaps,
    ::testing::Values(
        BitmapCase{"Windows8BitPaletteAsTitle", Slot::Title, HandMade(Header::Windows, 8), Outcome::Loaded},
        BitmapCase{"Windows24BitAsInstruction", Slot::Instruction, QtWritten24Bit, Outcome::Loaded},
        BitmapCase{"Os2v1With24BitAsBackground", Slot::Background, HandMade(Header::Os2v1, 24),
                   Outcome::Loaded},
        BitmapCase{"Os2v1With8BitPaletteAsTitle", Slot::Title, HandMade(Header::Os2v1, 8), Outcome::Loaded},
        BitmapCase{"Os2v2With24BitAsInstruction", Slot::Instruction, HandMade(Header::Os2v2, 24),
                   Outcome::Loaded},
        BitmapCase{"Os2v2With8BitPaletteAsBackground", Slot::Background, HandMade(Header::Os2v2, 8),
                   Outcome::Loaded},
        BitmapCase{"NoBitmapFiles", Slot::Title, Maker{}, Outcome::Missing},
        BitmapCase{"EmptyTitle", Slot::Title, EmptyFile, Outcome::InvalidBitmap},
        BitmapCase{"TextAsBackground", Slot::Background, TextFile, Outcome::InvalidBitmap},
        BitmapCase{"DirectoryAsBackground", Slot::Background, Directory, Outcome::OpenError},
        BitmapCase{"UnreadableInstruction", Slot::Instruction, Unreadable, Outcome::OpenError},
        BitmapCase{"DanglingLinkAsTitle", Slot::Title, DanglingLink, Outcome::OpenError},
        BitmapCase{"LinkToADeviceAsInstruction", Slot::Instruction, LinkToADevice, Outcome::OpenError},
        BitmapCase{"LinkToATerminalAsBackground", Slot::Background, LinkToATerminal, Outcome::OpenError,
                   true}),
    [](const ::testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

// ---- the settings file ----------------------------------------------------------------------------------

TEST_F(WindowCreation, PresentSettingsAreReadWithoutAsking) {
    WriteSettings();
    ModalScript script({});
    CreateForm1();
    EXPECT_TRUE(script.Seen().empty()) << "unexpected box: " << script.Seen().front().title;
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(ProgDir, Cwd() + "/");
    EXPECT_EQ(VeskerPath, "/games/vesker/");
    EXPECT_EQ(ExtraVeskerPath, "/games/vesker/load/");
    ASSERT_NE(IniFile, nullptr);
    EXPECT_EQ(IniFile->FileName(), Cwd() + "/VesMenu.ini");
}

// A first run stopped at the game-program question; the halt hook carries the exit code out. (The hook's
// exception leaves the creation like any error, so the class library's question follows it: the test
// answers No there.)
TEST_F(WindowCreation, MissingSettingsStartTheFirstRun) {
    ModalScript script({kClose, kEscape, kCancel});
    CreateForm1();
    ASSERT_EQ(haltCode_, std::optional<int>(2));
    EXPECT_EQ(ProgDir, Cwd() + "/");
    ASSERT_GE(script.Seen().size(), 3u);
    EXPECT_EQ(script.Seen()[0].title, "Information");
    EXPECT_NE(script.Seen()[0].text.find("Please select VESKER.EXE"), std::string::npos);
    EXPECT_EQ(script.Seen()[1].title, "Vesker Menu  :  Select Path to vesker.exe ...");
    EXPECT_EQ(script.Seen()[2].title, "Warning");
    EXPECT_FALSE(fs::exists(dir_ / "VesMenu.ini"));
}

TEST_F(WindowCreation, DirectoryNamedLikeTheSettingsFailsToOpen) {
    fs::create_directory(dir_ / "VesMenu.ini");
    ModalScript script({kNo});
    CreateForm1();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_FALSE(haltCode_.has_value());
    ASSERT_EQ(script.Seen().size(), 1u) << "no first-run box may come before the error";
    EXPECT_EQ(script.Seen()[0].title, "Critical Error");
    EXPECT_EQ(script.Seen()[0].text.rfind("Cannot open ini-file. at $", 0), 0u) << script.Seen()[0].text;
    EXPECT_EQ(ProgDir, Cwd() + "/");
}

TEST_F(WindowCreation, RemovedCurrentDirectoryLeavesProgDirEmpty) {
    const fs::path gone = dir_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    WriteBytes(dir_ / "VesMenu.ini", kSettings); // in the parent: it must not be found through ".."
    fs::remove(gone);

    ModalScript script({kClose, kEscape, kCancel});
    CreateForm1();
    EXPECT_EQ(ProgDir, "");
    EXPECT_EQ(haltCode_, std::optional<int>(2));
    ASSERT_GE(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].title, "Information");
}

} // namespace
