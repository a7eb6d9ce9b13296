/*
 * Turns a Qt key press into the handlers' integer key code, or nothing when the key event should
 * not fire. The event overload picks a character and passes it, with the key and the modifiers, to
 * the integer overload. That overload tries the virtual-key table first, falls back to a character
 * typed with Ctrl, then adds the modifier bits.
 */
#include "platform/classlib/keys.h"

#include <QKeyEvent>

namespace {

// Virtual-key codes of the keys that have one.
std::optional<std::int32_t> VirtualKey(int key, bool keypad) {
    switch (key) {
    case Qt::Key_Backspace:
        return 0x05;
    case Qt::Key_Tab:
        return 0x06;
    case Qt::Key_Backtab:
        return 0x07;
    case Qt::Key_Return:
        return 0x08;
    // Keypad Enter gets 0x1E, so 0x100 + 0x1E gives kbEnter, while Return and main-keyboard Enter
    // both give 0x108, kbCR.
    case Qt::Key_Enter:
        return keypad ? 0x1E : 0x08;
    case Qt::Key_Shift:
        return 0x09;
    case Qt::Key_Control:
        return 0x0A;
    case Qt::Key_Alt:
        return 0x0B;
    case Qt::Key_Pause:
        return 0x0D;
    case Qt::Key_CapsLock:
        return 0x0E;
    case Qt::Key_Escape:
        return 0x0F;
    case Qt::Key_Space:
        return 0x10;
    case Qt::Key_PageUp:
        return 0x11;
    case Qt::Key_PageDown:
        return 0x12;
    case Qt::Key_End:
        return 0x13;
    case Qt::Key_Home:
        return 0x14;
    case Qt::Key_Left:
        return 0x15;
    case Qt::Key_Up:
        return 0x16;
    case Qt::Key_Right:
        return 0x17;
    case Qt::Key_Down:
        return 0x18;
    case Qt::Key_Print:
        return 0x19;
    case Qt::Key_Insert:
        return 0x1A;
    case Qt::Key_Delete:
        return 0x1B;
    case Qt::Key_ScrollLock:
        return 0x1C;
    case Qt::Key_NumLock:
        return 0x1D;
    default:
        break;
    }
    // Qt numbers F1 to F24 in a row, so F1 gives 0x20 and F12 gives 0x2B.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x20 + (key - Qt::Key_F1);
    return std::nullopt;
}

// Caps Lock and Num Lock are listed here, so pressed alone they fire nothing even though
// VirtualKey has codes for them.
bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

} // namespace

std::optional<std::int32_t> KeyCodeOf(int qtKey, unsigned qtModifiers, char32_t character) {
    if (IsModifierKey(qtKey)) return std::nullopt;
    const bool ctrl = (qtModifiers & Qt::ControlModifier) != 0;
    const bool shift = (qtModifiers & Qt::ShiftModifier) != 0;
    const bool alt = (qtModifiers & Qt::AltModifier) != 0;
    const bool keypad = (qtModifiers & Qt::KeypadModifier) != 0;
    std::int32_t code;
    if (auto vk = VirtualKey(qtKey, keypad)) {
        // The space bar types a character, which goes to the character event unless Ctrl is held.
        if (qtKey == Qt::Key_Space && !ctrl) return std::nullopt;
        code = kcVirtual + *vk;
    } else {
        // Without a virtual key, only a character typed with Ctrl fires, keeping its low byte:
        // Ctrl+A gives 0x1000 + 0x41 + 0x200 = 0x1241.
        if (character == 0 || !ctrl) return std::nullopt;
        code = kcCharacter + static_cast<std::int32_t>(character & 0xFF);
    }
    // The bits are added to the base, e.g. Ctrl+Shift+Up is 0x100 + 0x16 + 0x200 + 0x400 = 0x716.
    if (ctrl) code += kcCtrl;
    if (shift) code += kcShift;
    if (alt) code += kcAlt;
    return code;
}

std::optional<std::int32_t> KeyCodeOf(const QKeyEvent& event) {
    char32_t character = 0;
    const QString text = event.text();
    // With no text the character stays 0, which fires only for keys that have a virtual code.
    if (!text.isEmpty()) character = text.at(0).unicode();
    // With Ctrl held the text is a control character; the key itself names the letter.
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) character = static_cast<char32_t>(event.key());
    return KeyCodeOf(event.key(), event.modifiers().toInt(), character);
}
