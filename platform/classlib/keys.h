#pragma once
// Key codes as the key event hands them to handlers: 0x100 plus the virtual-key code for keys that have
// one, 0x1000 plus the character otherwise, plus 0x200 for Ctrl, 0x400 for Shift and 0x800 for Alt.
#include <cstdint>
#include <optional>

class QKeyEvent;

inline constexpr std::int32_t kcVirtual = 0x100;
inline constexpr std::int32_t kcCharacter = 0x1000;
inline constexpr std::int32_t kcCtrl = 0x200;
inline constexpr std::int32_t kcShift = 0x400;
inline constexpr std::int32_t kcAlt = 0x800;

inline constexpr std::int32_t kbCR = 0x108;    // Enter on the main keyboard
inline constexpr std::int32_t kbEnter = 0x11E; // Enter on the numeric keypad
inline constexpr std::int32_t kbUp = 0x116;
inline constexpr std::int32_t kbDown = 0x118;
inline constexpr std::int32_t kbLeft = 0x115;
inline constexpr std::int32_t kbRight = 0x117;

// The key code of a key press, or nothing when the key event does not fire for it: printable characters
// typed without Ctrl go to the character event instead, and lone modifier keys fire nothing.
std::optional<std::int32_t> KeyCodeOf(int qtKey, unsigned qtModifiers, char32_t character);
std::optional<std::int32_t> KeyCodeOf(const QKeyEvent& event);
