// Key codes built from Qt's key presses, as the key event hands them to the handlers.
#include "platform/classlib/keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct KeyCodeCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<std::int32_t> code; // nothing: the key event does not fire
};

// Each row builds a key press from key, modifiers and text and states what KeyCodeOf must return;
// the row's name becomes the test's name suffix.
class KeyCodeTest : public ::testing::TestWithParam<KeyCodeCase> {};

// The expected code is a std::optional, so EXPECT_EQ checks both that a code is present and its
// value; a row with nullopt fails if KeyCodeOf returns any code at all.
TEST_P(KeyCodeTest, CodeOfAKeyPress) {
    const KeyCodeCase& c = GetParam();
    // The text is passed as the event's text; the Ctrl rows give the control character a real
    // keyboard would produce, not the letter.
    const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
    EXPECT_EQ(KeyCodeOf(press), c.code);
}

// Short names for the modifier sets that most rows use.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr auto kKeypad = Qt::KeypadModifier;

// The table shows each modifier adding to the bare key's code: Shift 0x400, Ctrl 0x200, Alt 0x800.
// For example, CtrlShiftAltReturn is 0x108 + 0x200 + 0x400 + 0x800 = 0xF08. Enter gives 0x11E only
// with the keypad modifier and otherwise matches Return's 0x108. A keypad arrow gives the same
// code as the plain arrow.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodeTest,
    ::testing::Values(KeyCodeCase{"Return", Qt::Key_Return, kNone, "\r", 0x108},
                      KeyCodeCase{"KeypadEnter", Qt::Key_Enter, kKeypad, "\r", 0x11E},
                      KeyCodeCase{"EnterOffTheKeypad", Qt::Key_Enter, kNone, "\r", 0x108},
                      KeyCodeCase{"Up", Qt::Key_Up, kNone, "", 0x116},
                      KeyCodeCase{"Down", Qt::Key_Down, kNone, "", 0x118},
                      KeyCodeCase{"KeypadUpWithoutNumLock", Qt::Key_Up, kKeypad, "", 0x116},
                      KeyCodeCase{"Left", Qt::Key_Left, kNone, "", 0x115},
                      KeyCodeCase{"Right", Qt::Key_Right, kNone, "", 0x117},
                      KeyCodeCase{"ShiftReturn", Qt::Key_Return, Qt::ShiftModifier, "\r", 0x508},
                      KeyCodeCase{"CtrlReturn", Qt::Key_Return, Qt::ControlModifier, "\r", 0x308},
                      KeyCodeCase{"AltReturn", Qt::Key_Return, Qt::AltModifier, "\r", 0x908},
                      KeyCodeCase{"CtrlShiftAltReturn", Qt::Key_Return,
                                  Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, "\r", 0xF08},
                      KeyCodeCase{"ShiftKeypadEnter", Qt::Key_Enter, Qt::ShiftModifier | kKeypad, "\r",
                                  0x51E},
                      KeyCodeCase{"ShiftDown", Qt::Key_Down, Qt::ShiftModifier, "", 0x518},
                      KeyCodeCase{"F1", Qt::Key_F1, kNone, "", 0x120},
                      // Printable characters without Ctrl go to the character event.
                      KeyCodeCase{"Letter", Qt::Key_A, kNone, "a", std::nullopt},
                      KeyCodeCase{"ShiftLetter", Qt::Key_A, Qt::ShiftModifier, "A", std::nullopt},
                      KeyCodeCase{"Digit", Qt::Key_1, kNone, "1", std::nullopt},
                      KeyCodeCase{"Space", Qt::Key_Space, kNone, " ", std::nullopt},
                      // With Ctrl the text is a control character; the code names the letter.
                      KeyCodeCase{"CtrlLetter", Qt::Key_A, Qt::ControlModifier, "\x01", 0x1000 + 'A' + 0x200},
                      KeyCodeCase{"CtrlShiftLetter", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier,
                                  "\x1a", 0x1000 + 'Z' + 0x200 + 0x400},
                      KeyCodeCase{"CtrlSpace", Qt::Key_Space, Qt::ControlModifier, " ", 0x310},
                      // Modifier keys alone fire nothing.
                      KeyCodeCase{"LoneShift", Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
                      KeyCodeCase{"LoneControl", Qt::Key_Control, Qt::ControlModifier, "", std::nullopt},
                      KeyCodeCase{"LoneAlt", Qt::Key_Alt, Qt::AltModifier, "", std::nullopt},
                      KeyCodeCase{"LoneMeta", Qt::Key_Meta, Qt::MetaModifier, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
