#pragma once
// The frame an X11 window manager puts around a top-level window, learnt before the window is mapped.
#include "platform/classlib/forms.h"

#include <chrono>

class QWidget;

// Creates the window's native X11 window if needed (unmapped), asks the window manager for its frame
// (_NET_REQUEST_FRAME_EXTENTS) and waits up to `wait` for the answer in _NET_FRAME_EXTENTS. False, with
// `extents` untouched, when the application does not run on X11, no EWMH window manager runs, or none
// answers in time.
bool QueryX11FrameExtents(QWidget* window, TFrameExtents& extents, std::chrono::milliseconds wait);
