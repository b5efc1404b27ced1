#pragma once

// Sends WM_DELETE_WINDOW to the top-level window titled `title` on $DISPLAY.
// True once the message was sent.
bool closeWindowTitled(const char* title);
