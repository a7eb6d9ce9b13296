#pragma once
// Bringing another program's window to the front through the X11 window manager (EWMH).
#include <cstdint>

// WinSwitchToProgram's return codes other than 0 (switched).
inline constexpr std::uint32_t kSwitchNoDisplay = 1;    // no connection to an X server
inline constexpr std::uint32_t kSwitchNoSuchWindow = 2; // handle 0, or no window the manager lists
inline constexpr std::uint32_t kSwitchRefused = 3;      // the X server rejected the request

// The switch handle of a process: the first top-level window in the window manager's client list
// (_NET_CLIENT_LIST) whose _NET_WM_PID is pid; 0 when there is none, or no X server or window manager.
// A nonzero window is returned as it is when the manager lists it, otherwise 0.
std::uint32_t WinQuerySwitchHandle(std::uint32_t window, std::int32_t pid);

// Asks the window manager to activate the window (a _NET_ACTIVE_WINDOW request in a pager's name, so
// focus-stealing rules let it through) and returns once the X server has processed the request.
// 0 on success, otherwise one of the codes above.
std::uint32_t WinSwitchToProgram(std::uint32_t handle);
