// Closes the windows of a process as a window manager does when the player clicks the close
// button: a WM_DELETE_WINDOW message to each top-level window whose _NET_WM_PID is the process.
// Usage: orvante_close_window PID. Exit status 0 when a window was asked, 1 when none was found.
// With --state it asks nothing and prints what the player sees of the process's top-level
// windows: "mapped" (one is on the screen), "unmapped" (it has some, none on the screen) or
// "none". Usage: orvante_close_window --state PID.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long PidOf(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// A window listed a moment ago may be gone by the time it is asked about (another program on the
// same server ends meanwhile): that is no error of this program's, and the window is no longer
// one of the process's.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool IsMapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

} // namespace

int main(int argc, char** argv) {
    const bool stateOnly = argc == 3 && std::strcmp(argv[1], "--state") == 0;
    if (argc != 2 && !stateOnly) {
        std::fprintf(stderr, "usage: orvante_close_window [--state] PID\n");
        return 2;
    }
    const long pid = std::strtol(argv[argc - 1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "orvante_close_window: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int asked = 0; // with --state: the windows found
    bool mapped = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (PidOf(display, children[i], pidAtom) != pid) continue;
            if (stateOnly) {
                if (IsMapped(display, children[i])) mapped = true;
                ++asked;
                continue;
            }
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    if (stateOnly) {
        std::puts(mapped ? "mapped" : asked > 0 ? "unmapped" : "none");
        return 0;
    }
    return asked > 0 ? 0 : 1;
}
