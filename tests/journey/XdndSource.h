// A file manager's side of a drag and drop under X: a client of its own that offers
// files as "text/uri-list" through the XDND protocol to the window under a screen
// point, hands the list over when the target asks for the selection, and waits for
// the target's "finished". The pointer itself is moved by the caller (X input), as a
// person drags; this only speaks the protocol a file manager speaks.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace journey {

class XdndSource {
public:
    explicit XdndSource(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_) return;
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        for (const char* n : {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                              "XdndLeave", "XdndSelection", "XdndActionCopy", "text/uri-list"})
            atoms_.push_back(XInternAtom(dpy_, n, False));
    }
    ~XdndSource() {
        if (!dpy_) return;
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // Drops the files (absolute paths) on the window `target` at the root point (x, y).
    // Returns "" when the target took them, else what went wrong.
    std::string Drop(unsigned long target, int x, int y, const std::vector<std::string>& files) {
        if (!dpy_) return "no X display";
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, target, A(kAware), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) !=
                Success ||
            count == 0) {
            if (data) XFree(data);
            return "the window does not take drops (no XdndAware)";
        }
        const long version = std::min<long>(5, *reinterpret_cast<long*>(data));
        XFree(data);
        std::string uris;
        for (const std::string& f : files) uris += "file://" + f + "\r\n";
        XSetSelectionOwner(dpy_, A(kSelection), win_, CurrentTime);
        Send(target, kEnter, {static_cast<long>(win_), version << 24, static_cast<long>(A(kUriList)), 0, 0});
        Send(target, kPosition,
             {static_cast<long>(win_), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime,
              static_cast<long>(A(kCopy))});
        bool accepted = false, finished = false, statusSeen = false;
        if (!Pump([&](XEvent& e) {
                if (e.type == ClientMessage && e.xclient.message_type == A(kStatus)) {
                    statusSeen = true;
                    accepted = e.xclient.data.l[1] & 1;
                }
                return statusSeen;
            }))
            return "no XdndStatus from the target";
        if (!accepted) {
            Send(target, kLeave, {static_cast<long>(win_), 0, 0, 0, 0});
            return "the target refused the drop";
        }
        Send(target, kDrop, {static_cast<long>(win_), 0, CurrentTime, 0, 0});
        if (!Pump([&](XEvent& e) {
                if (e.type == SelectionRequest) Answer(e.xselectionrequest, uris);
                if (e.type == ClientMessage && e.xclient.message_type == A(kFinished)) finished = true;
                return finished;
            }))
            return "no XdndFinished from the target";
        return "";
    }

private:
    enum { kAware, kEnter, kPosition, kStatus, kDrop, kFinished, kLeave, kSelection, kCopy, kUriList };
    Atom A(int i) const { return atoms_[static_cast<size_t>(i)]; }

    void Send(unsigned long target, int message, std::vector<long> l) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.display = dpy_;
        e.xclient.window = target;
        e.xclient.message_type = A(message);
        e.xclient.format = 32;
        for (size_t i = 0; i < 5 && i < l.size(); ++i) e.xclient.data.l[i] = l[i];
        XSendEvent(dpy_, target, False, NoEventMask, &e);
        XFlush(dpy_);
    }

    void Answer(const XSelectionRequestEvent& r, const std::string& uris) {
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = dpy_;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.target == A(kUriList) && r.property != None) {
            XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            reply.xselection.property = r.property;
        }
        XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy_);
    }

    // Reads this client's events until `done` says so or 15 s have passed.
    template <typename F>
    bool Pump(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (done(e)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    std::vector<Atom> atoms_;
};

}  // namespace journey
