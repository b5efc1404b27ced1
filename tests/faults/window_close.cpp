// Closes a window the way a window manager's close button does. Kept apart
// from the tests: the X11 headers define macros that clash with GoogleTest.
#include "tests/faults/window_close.h"

#include <X11/Xlib.h>

#include <string>

// Sends WM_DELETE_WINDOW to the top-level window with this title, as a window
// manager does when its close button is pressed. True once sent.
bool closeWindowTitled(const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool sent = false;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !sent; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::string(name) == title) {
                    XEvent event{};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = children[i];
                    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
                    event.xclient.data.l[1] = CurrentTime;
                    sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
                    XFlush(display);
                }
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return sent;
}
