// The settings file and the window's place: centring, the off-screen test, the place read from the
// settings, the position written at close, and a close whose write fails.
#include "support/menu_fixture.h"

#include <QWidget>
#include <climits>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// ---- centring and the off-screen test, on screens of any size --------------------------------------------

struct CentreCase {
    const char* name;
    std::int32_t screenWidth, screenHeight, width, height;
    TWindowPlace expected;
};

class Centring : public ::testing::TestWithParam<CentreCase> {};

TEST_P(Centring, GivesThePlace) {
    const CentreCase& c = GetParam();
    const TWindowPlace place = CentredPlace(c.screenWidth, c.screenHeight, c.width, c.height);
    EXPECT_EQ(place.left, c.expected.left);
    EXPECT_EQ(place.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Centring,
    ::testing::Values(CentreCase{"Screen800x600", 800, 600, 640, 550, {80, 25}},
                      CentreCase{"Screen640x480WindowTallerThanScreen", 640, 480, 640, 550, {0, -35}},
                      // -71 / 2 truncates toward zero.
                      CentreCase{"Screen479HighTruncatesTowardZero", 640, 479, 640, 550, {0, -35}},
                      CentreCase{"OddDifferenceRoundsDown", 1024, 768, 634, 539, {195, 114}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OffScreenCase {
    const char* name;
    TWindowPlace place;
    bool off;
};

class OffScreenTest : public ::testing::TestWithParam<OffScreenCase> {
protected:
    static constexpr std::int32_t kScreenWidth = 1024, kScreenHeight = 768, kWidth = 640, kHeight = 550;
};

TEST_P(OffScreenTest, Decides) {
    const OffScreenCase& c = GetParam();
    EXPECT_EQ(OffScreen(c.place, kWidth, kHeight, kScreenWidth, kScreenHeight), c.off);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, OffScreenTest,
    ::testing::Values(OffScreenCase{"RightEdgeOnScreenEdgeStays", {1024 - 640, 10}, false},
                      OffScreenCase{"RightEdgeOnePixelPast", {1024 - 640 + 1, 10}, true},
                      OffScreenCase{"TopEdgeOnScreenEdgeStays", {10, 768 - 550}, false},
                      OffScreenCase{"TopEdgeOnePixelPast", {10, 768 - 550 + 1}, true},
                      OffScreenCase{"LowerLeftCornerStays", {0, 0}, false},
                      OffScreenCase{"LeftMinusOne", {-1, 10}, true},
                      OffScreenCase{"BottomMinusOne", {10, -1}, true},
                      OffScreenCase{"DesignPositionBelowTheScreen", {387, -11}, true},
                      // The sums must not wrap around to a place on the screen.
                      OffScreenCase{"FarRightDoesNotWrap", {INT32_MAX, 0}, true},
                      OffScreenCase{"FarUpDoesNotWrap", {0, INT32_MAX}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the same through the window: the place read from the settings
// ------------------------------------------

// The settings text is built from the offscreen platform's screen, whatever its size.
struct StoredPlaceCase {
    const char* name;
    std::function<std::string(int screenWidth, int screenHeight)> settings;
    bool centred; // else the stored place stands
    std::function<TWindowPlace(int screenWidth, int screenHeight)> stored;
};

std::string Place(int left, int bottom) {
    return "[VesMenu]\nLeft=" + std::to_string(left) + "\nBottom=" + std::to_string(bottom) + "\n";
}

class StoredPlace : public MenuTest, public ::testing::WithParamInterface<StoredPlaceCase> {};

TEST_P(StoredPlace, StandsOrIsCentred) {
    const StoredPlaceCase& c = GetParam();
    const int screenWidth = TScreen::Width(), screenHeight = TScreen::Height();
    ASSERT_GE(screenWidth, 640);
    ASSERT_GE(screenHeight, 550);
    WriteWholeFile("VesMenu.ini", c.settings(screenWidth, screenHeight));
    BoxAnswerer boxes({});
    CreateMenu();
    ASSERT_NE(Form1, nullptr);
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Seen().front().text.toStdString();
    // The offscreen platform has no window manager: the design's frame stands.
    ASSERT_EQ(Form1->Width(), 640);
    ASSERT_EQ(Form1->Height(), 550);
    const TWindowPlace expected = c.centred ? TWindowPlace{(screenWidth - 640) / 2, (screenHeight - 550) / 2}
                                            : c.stored(screenWidth, screenHeight);
    EXPECT_EQ(Form1->Left(), expected.left);
    EXPECT_EQ(Form1->Bottom(), expected.bottom);

    // Shown, the window's outer frame stands there: Qt counts from the top, the design's frame is 4 + 4 wide
    // and 28 + 4 high around the client area.
    Form1->MakeWindows();
    Form1->Show();
    const QRect client = Form1->ClientWidget()->geometry();
    EXPECT_EQ(client.x(), expected.left + 4);
    EXPECT_EQ(client.y(), screenHeight - (expected.bottom + 550) + 28);
    EXPECT_EQ(client.size(), QSize(632, 518));
    EXPECT_EQ(Form1->Left(), expected.left);
    EXPECT_EQ(Form1->Bottom(), expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StoredPlace,
    ::testing::Values(
        StoredPlaceCase{"OnTheTopAndRightEdgesStays", [](int w, int h) { return Place(w - 640, h - 550); },
                        false,
                        [](int w, int h) {
                            return TWindowPlace{w - 640, h - 550};
                        }},
        StoredPlaceCase{"OnePixelPastTheRightEdgeIsCentred",
                        [](int w, int h) { return Place(w - 640 + 1, h - 550); },
                        true,
                        {}},
        StoredPlaceCase{"OnePixelPastTheTopEdgeIsCentred",
                        [](int w, int h) { return Place(w - 640, h - 550 + 1); },
                        true,
                        {}},
        StoredPlaceCase{"LowerLeftCornerStays", [](int, int) { return Place(0, 0); }, false,
                        [](int, int) {
                            return TWindowPlace{0, 0};
                        }},
        StoredPlaceCase{"LeftMinusOneIsCentred", [](int, int) { return Place(-1, 0); }, true, {}},
        StoredPlaceCase{"BottomMinusOneIsCentred", [](int, int) { return Place(0, -1); }, true, {}},
        // Without the keys the design position stays, 11 pixels below the screen: centred.
        StoredPlaceCase{
            "MissingKeysAreCentred", [](int, int) { return std::string("[VesMenu]\n"); }, true, {}},
        StoredPlaceCase{"EmptyFileIsCentred", [](int, int) { return std::string(); }, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the close --------------------------------------------------------------------------------------------

class Closing : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        WriteWholeFile("VesMenu.ini",
                       "[VesMenu]\nBottom=20\nLeft=100\nVeskerPath=/games\nExtraVeskerPath=/load\n");
    }

    // The user drags the window: right and down, in Qt's coordinates.
    static void Drag(QWidget* window, int right, int down) {
        window->move(window->pos() + QPoint(right, down));
        QCoreApplication::processEvents();
    }
};

TEST_F(Closing, WritesWhereTheWindowStandsAndReleasesTheSettings) {
    OpenMenu();
    // Folders are taken exactly as stored, with or without a closing separator.
    EXPECT_EQ(VeskerPath, "/games");
    EXPECT_EQ(ExtraVeskerPath, "/load");
    QWidget* window = Form1->ClientWidget();
    Drag(window, 30, 40);
    EXPECT_EQ(Form1->Left(), 130);
    EXPECT_EQ(Form1->Bottom(), -20);

    BoxAnswerer boxes({});
    Form1->Close();
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(IniFile, nullptr);
    EXPECT_EQ(ReadWholeFile("VesMenu.ini"),
              "[VesMenu]\nBottom=-20\nLeft=130\nVeskerPath=/games\nExtraVeskerPath=/load\n");
}

// The settings file's name turns into a folder while the window is up: the close's write fails, the
// class library asks, and after No the window stays open with the settings still held. Once the file can
// be written again, the next close goes through from the first write on.
TEST_F(Closing, FailedWriteKeepsTheWindowOpenAfterNo) {
    OpenMenu();
    QWidget* window = Form1->ClientWidget();
    TIniFile* held = IniFile;
    fs::remove("VesMenu.ini");
    fs::create_directory("VesMenu.ini");

    {
        BoxAnswerer boxes({QMessageBox::No});
        Form1->Close();
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Critical Error");
        EXPECT_TRUE(boxes.Seen()[0].text.startsWith("Write Error. at $"))
            << boxes.Seen()[0].text.toStdString();
        EXPECT_TRUE(boxes.Seen()[0].text.endsWith(" !\nTerminate program ?"))
            << boxes.Seen()[0].text.toStdString();
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(IniFile, held);
    EXPECT_NE(Form1, nullptr);

    fs::remove("VesMenu.ini");
    Drag(window, -10, 0);
    BoxAnswerer boxes({});
    Form1->Close();
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(IniFile, nullptr);
    // The file is gone, so the close writes the settings back whole, with the new position: the folders
    // must not be lost with it.
    EXPECT_EQ(ReadWholeFile("VesMenu.ini"),
              "[VesMenu]\nBottom=20\nLeft=90\nVeskerPath=/games\nExtraVeskerPath=/load\n");
}

} // namespace
