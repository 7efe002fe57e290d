// The paint cycle: update regions (client coordinates, spread to the children
// of windows without WS_CLIPCHILDREN), WM_PAINT for the first window in the tree
// that needs it (parents before children), BeginPaint with erasing, window DCs
// clipped to the visible region, and presentation of changed surfaces.
#include <algorithm>

#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// A DC on a top-level window's surface that reports what it changes.
class WindowDC : public gfx::DC {
public:
    WindowDC(HWND top, gfx::Surface* s, POINT origin, const gfx::Region& visible)
        : DC(s, origin, visible), top_(top) {
        SetDirtyListener(&OnDirty, this);
    }

private:
    static void OnDirty(void* ctx, const RECT& r) {
        auto* self = static_cast<WindowDC*>(ctx);
        WindowRec* t = Rec(self->top_);
        if (!t) return;
        if (t->presentPending) gfx::UnionRect(&t->presentDirty, &t->presentDirty, &r);
        else t->presentDirty = r;
        t->presentPending = true;
    }
    HWND top_;
};

POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }

// The part of a window (client area or whole window) that may be drawn, in the
// coordinates of its top-level window's surface.
gfx::Region VisibleIn(WindowRec* r, bool client) {
    if (!VisibleChain(r)) return gfx::Region();
    WindowRec* top = RootOf(r);
    // A minimised top-level window shows its icon alone: its children draw nothing.
    if (top != r && top->showState == SW_SHOWMINIMIZED) return gfx::Region();
    POINT topOrg = WindowOrigin(top);
    POINT o = Sub(client ? ClientOrigin(r) : WindowOrigin(r), topOrg);
    RECT area;
    if (client) {
        RECT c = ClientRectInWindow(r);
        area = RECT{o.x, o.y, o.x + c.right - c.left, o.y + c.bottom - c.top};
    } else {
        area = RECT{o.x, o.y, o.x + r->rect.right - r->rect.left, o.y + r->rect.bottom - r->rect.top};
    }
    gfx::Region rgn(area);
    if (r->shape) {
        gfx::Region shape = *r->shape;
        const POINT wo = Sub(WindowOrigin(r), topOrg);
        shape.Offset(wo.x, wo.y);
        rgn.Intersect(shape);
    }
    for (WindowRec* a = r->parent ? Rec(r->parent) : nullptr; a; a = a->parent ? Rec(a->parent) : nullptr) {
        POINT ao = Sub(ClientOrigin(a), topOrg);
        RECT ac = ClientRectInWindow(a);
        rgn.IntersectRect(RECT{ao.x, ao.y, ao.x + ac.right - ac.left, ao.y + ac.bottom - ac.top});
    }
    if (client && (r->style & WS_CLIPCHILDREN)) {
        POINT co = Sub(ClientOrigin(r), topOrg);
        for (HWND k : r->children) {
            WindowRec* kr = Rec(k);
            if (!kr || !(kr->style & WS_VISIBLE)) continue;
            RECT x = kr->rect;
            gfx::OffsetRect(&x, co.x, co.y);
            rgn.Subtract(gfx::Region(x));
        }
    }
    for (WindowRec* w = r; w->parent; w = Rec(w->parent)) {
        if (!(w->style & WS_CLIPSIBLINGS)) continue;
        WindowRec* p = Rec(w->parent);
        POINT po = Sub(ClientOrigin(p), topOrg);
        // Only siblings that meet what is left take part; nothing left, nothing to take.
        // A window under many others is mostly covered whole by one of them: a pass over
        // the rectangles alone finds that one before any region is cut.
        RECT left = rgn.Bounds();
        for (HWND sib : p->children) {
            if (sib == w->h) break;
            const WindowRec* sr = Rec(sib);
            if (!sr || !(sr->style & WS_VISIBLE)) continue;
            if (sr->rect.left + po.x <= left.left && sr->rect.top + po.y <= left.top && sr->rect.right + po.x >= left.right &&
                sr->rect.bottom + po.y >= left.bottom)
                return gfx::Region();
        }
        for (HWND sib : p->children) {
            if (sib == w->h) break;
            WindowRec* sr = Rec(sib);
            if (!sr || !(sr->style & WS_VISIBLE)) continue;
            RECT x = sr->rect, meet;
            gfx::OffsetRect(&x, po.x, po.y);
            if (!gfx::IntersectRect(&meet, &x, &left)) continue;
            rgn.Subtract(gfx::Region(x));
            if (rgn.IsEmpty()) return rgn;
            left = rgn.Bounds();
        }
    }
    return rgn;
}

bool HasNonClient(const WindowRec* r) {
    RECT in = Insets(r);
    return in.left || in.top || in.right || in.bottom;
}

// The window whose drawing is locked (LockWindowUpdate), or none.
HWND g_lockedWindow = nullptr;

bool UnderLock(HWND h) { return g_lockedWindow && (h == g_lockedWindow || IsChild(g_lockedWindow, h)); }

// Counts the calls of NotePaintPending: a search that saw it change cannot call what it
// passed clean.
uint64_t g_paintNotes = 0;

// FindIn would return false for the window without calling anything.
bool PassesAtOnce(HWND h) {
    const WindowRec* r = Rec(h);
    return !r || !(r->style & WS_VISIBLE) || !r->paintBelow || h == g_lockedWindow;
}

bool FindIn(HWND h, HWND* out) {
    WindowRec* r = Rec(h);
    if (!r || !(r->style & WS_VISIBLE)) return false;
    if (!r->paintBelow) return false;       // searched before, nothing changed since
    if (h == g_lockedWindow) return false;  // it and its children wait for the unlock
    const uint64_t notes = g_paintNotes;
    if (r->ncDirty && HasNonClient(r)) PaintNonClient(h);
    r = Rec(h);
    if (!r) return false;
    r->ncDirty = false;
    if (!r->update.IsEmpty() || r->internalPaint) {
        *out = h;
        return true;
    }
    // Children the search would pass at once (hidden, found clean before, locked) are
    // passed in place, from the bottom of the z-order up; the rest is copied, as the
    // handlers the search may call (WM_NCPAINT) can change the list.
    size_t enter = r->children.size() - std::min(r->cleanTail, r->children.size());
    while (enter > 0 && PassesAtOnce(r->children[enter - 1])) --enter;
    r->cleanTail = r->children.size() - enter;
    if (enter > 0) {
        std::vector<HWND> kids(r->children.begin(), r->children.begin() + static_cast<ptrdiff_t>(enter));
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (FindIn(*it, out)) return true;
    }
    // Nothing here waits (a hidden child shows itself through NotePaintPending).
    if (notes == g_paintNotes)
        if (WindowRec* again = Rec(h)) again->paintBelow = false;
    return false;
}

void UpdateTree(HWND h, bool children) {
    UpdateWindow(h);
    if (!children) return;
    WindowRec* r = Rec(h);
    if (!r) return;
    std::vector<HWND> kids = r->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) UpdateTree(*it, true);
}

RECT ClientSize(const WindowRec* r) {
    RECT c = ClientRectInWindow(r);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

// mode 0: this window only; 1: children unless WS_CLIPCHILDREN; 2: all children.
void Invalidate(WindowRec* r, const gfx::Region& clientRgn, bool erase, int mode) {
    if (!r) return;
    gfx::Region area = clientRgn;
    area.IntersectRect(ClientSize(r));
    if (area.IsEmpty()) return;
    r->update.Union(area);
    NotePaintPending(r);
    if (erase) r->erase = true;
    if (mode == 0 || (mode == 1 && (r->style & WS_CLIPCHILDREN))) return;
    for (HWND k : r->children) {
        WindowRec* kr = Rec(k);
        if (!kr || !(kr->style & WS_VISIBLE)) continue;
        gfx::Region part = area;
        part.IntersectRect(kr->rect);
        if (part.IsEmpty()) continue;
        RECT kc = ClientRectInWindow(kr);
        RECT clientPart{kr->rect.left + kc.left, kr->rect.top + kc.top, kr->rect.left + kc.right, kr->rect.top + kc.bottom};
        if (!gfx::Region::Combine(part, gfx::Region(clientPart), gfx::RGN_DIFF).IsEmpty()) MarkNcDirty(kr);
        part.Offset(-clientPart.left, -clientPart.top);
        Invalidate(kr, part, erase, mode);
    }
}

gfx::Surface& ScreenSurface() {
    State& s = S();
    SIZE sz = GetBackend()->ScreenSize();
    if (!s.screenSurface || s.screenSurface->Width() != sz.cx || s.screenSurface->Height() != sz.cy)
        s.screenSurface = std::make_unique<gfx::Surface>(std::max(1, sz.cx), std::max(1, sz.cy));
    return *s.screenSurface;
}
}  // namespace

namespace detail {

bool FindPaintWindow(HWND* out) {
    std::vector<HWND> tops = S().topLevels;
    for (HWND t : tops)
        if (FindIn(t, out)) return true;
    return false;
}

void InvalidateInternal(WindowRec* r, const gfx::Region& clientRgn, bool erase, bool children) {
    Invalidate(r, clientRgn, erase, children ? 1 : 0);
}

void MarkNcDirty(WindowRec* r) {
    if (r && HasNonClient(r)) {
        r->ncDirty = true;
        NotePaintPending(r);
    }
}

void NotePaintPending(WindowRec* r) {
    ++g_paintNotes;
    for (WindowRec* w = r; w; w = w->parent ? Rec(w->parent) : nullptr) {
        w->paintBelow = true;
        if (WindowRec* p = w->parent ? Rec(w->parent) : nullptr) p->cleanTail = 0;
    }
}

void FlushPresents() {
    State& s = S();
    for (HWND t : s.topLevels) {
        WindowRec* r = Rec(t);
        if (!r || !r->presentPending) continue;
        r->presentPending = false;
        if ((r->style & WS_VISIBLE) && s.backend) s.backend->Present(t, r->presentDirty);
    }
}

void EnsureSurface(WindowRec* top) {
    int32_t w = std::max(1, top->rect.right - top->rect.left), h = std::max(1, top->rect.bottom - top->rect.top);
    if (top->surface && top->surface->Width() == w && top->surface->Height() == h) return;
    top->surface = std::make_unique<gfx::Surface>(w, h, gfx::GetSysColor(gfx::COLOR_BTNFACE));
    top->presentDirty = RECT{0, 0, w, h};
    top->presentPending = true;
}

// The area a window leaves (hidden, moved, destroyed) is drawn again in its parent and
// in every window below it there, also where the parent clips its children: a
// sibling it covered shows at once.
void InvalidateParentArea(WindowRec* r) {
    WindowRec* p = r->parent ? Rec(r->parent) : nullptr;
    if (!p) return;
    Invalidate(p, gfx::Region(r->rect), true, 2);
}

void PaintNonClient(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return;
    r->ncDirty = false;
    SendMessage(h, WM_NCPAINT, 1, 0);
}

}  // namespace detail

bool InvalidateRect(HWND hwnd, const RECT* r, bool erase) {
    if (!hwnd) {
        for (HWND t : S().topLevels) {
            MarkNcDirty(Rec(t));
            InvalidateRect(t, nullptr, erase);
        }
        return true;
    }
    WindowRec* rec = Rec(hwnd);
    if (!rec) return false;
    Invalidate(rec, gfx::Region(r ? *r : ClientSize(rec)), erase, 1);
    return true;
}

bool InvalidateRgn(HWND hwnd, const gfx::Region* rgn, bool erase) {
    WindowRec* rec = Rec(hwnd);
    if (!rec) return false;
    Invalidate(rec, rgn ? *rgn : gfx::Region(ClientSize(rec)), erase, 1);
    return true;
}

bool ValidateRect(HWND hwnd, const RECT* r) {
    WindowRec* rec = Rec(hwnd);
    if (!rec) return false;
    if (!r) {
        rec->update.SetEmpty();
        rec->erase = false;
    } else {
        rec->update.Subtract(gfx::Region(*r));
    }
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* out, bool) {
    WindowRec* rec = Rec(hwnd);
    if (!rec) return false;
    if (out) *out = rec->update.Bounds();
    return !rec->update.IsEmpty();
}

int SetWindowRgn(HWND hwnd, gfx::Region* rgn, bool redraw) {
    WindowRec* r = Rec(hwnd);
    if (!r) return 0;
    if (rgn) r->shape = std::make_unique<gfx::Region>(*rgn);
    else r->shape.reset();
    delete rgn;
    if (redraw) InvalidateRect(hwnd, nullptr, true);
    return 1;
}

int GetWindowRgn(HWND hwnd, gfx::Region* out) {
    WindowRec* r = Rec(hwnd);
    if (!r || !r->shape) return 0;
    if (out) *out = *r->shape;
    return 1;
}

bool RedrawWindow(HWND hwnd, const RECT* r, const gfx::Region* rgn, UINT flags) {
    if (!hwnd) {
        for (HWND t : std::vector<HWND>(S().topLevels)) RedrawWindow(t, r, rgn, flags);
        return true;
    }
    WindowRec* rec = Rec(hwnd);
    if (!rec) return false;
    gfx::Region area = rgn ? *rgn : gfx::Region(r ? *r : ClientSize(rec));
    int mode = (flags & RDW_ALLCHILDREN) ? 2 : (flags & RDW_NOCHILDREN) ? 0 : 1;
    if (flags & RDW_INVALIDATE) Invalidate(rec, area, (flags & RDW_ERASE) != 0, mode);
    if (flags & RDW_FRAME) MarkNcDirty(rec);
    if (flags & RDW_INTERNALPAINT) {
        rec->internalPaint = true;
        NotePaintPending(rec);
    }
    if (flags & RDW_NOINTERNALPAINT) rec->internalPaint = false;
    if (flags & RDW_VALIDATE) rec->update.Subtract(area);
    if (flags & RDW_NOERASE) rec->erase = false;
    if (flags & RDW_UPDATENOW) {
        if (rec->ncDirty) PaintNonClient(hwnd);
        UpdateTree(hwnd, mode != 0);
    }
    return true;
}

bool LockWindowUpdate(HWND hwnd) {
    if (hwnd) {
        if (!Rec(hwnd) || (g_lockedWindow && g_lockedWindow != hwnd)) return false;
        g_lockedWindow = hwnd;
        return true;
    }
    HWND was = g_lockedWindow;
    g_lockedWindow = nullptr;
    if (WindowRec* w = Rec(was)) NotePaintPending(w);
    // What changed meanwhile is drawn now: the window and all its children.
    if (was && Rec(was)) RedrawWindow(was, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return true;
}

HWND LockedUpdateWindow() { return g_lockedWindow; }

bool UpdateWindow(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    if (!r) return false;
    if (!VisibleChain(r) || UnderLock(hwnd)) return true;
    if (r->ncDirty && HasNonClient(r)) PaintNonClient(hwnd);
    r = Rec(hwnd);
    if (r && (!r->update.IsEmpty() || r->internalPaint)) SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    WindowRec* r = Rec(hwnd);
    if (!r || !ps) return nullptr;
    if (r->ncDirty && HasNonClient(r)) PaintNonClient(hwnd);
    r = Rec(hwnd);
    if (!r) return nullptr;
    gfx::Region paint = r->update;
    bool erase = r->erase;
    r->update.SetEmpty();
    r->erase = false;
    r->internalPaint = false;
    WindowRec* top = RootOf(r);
    EnsureSurface(top);
    POINT origin = Sub(ClientOrigin(r), WindowOrigin(top));
    gfx::Region clip = VisibleIn(r, true);
    gfx::Region p = paint;
    p.Offset(origin.x, origin.y);
    clip.Intersect(p);
    auto* dc = new WindowDC(top->h, top->surface.get(), origin, clip);
    ps->hdc = dc;
    ps->rcPaint = paint.Bounds();
    ps->fErase = false;
    if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

bool EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return false;
    delete ps->hdc;
    return true;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        gfx::Surface& s = ScreenSurface();
        return new gfx::DC(&s, POINT{0, 0}, gfx::Region(s.Bounds()));
    }
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    WindowRec* top = RootOf(r);
    EnsureSurface(top);
    return new WindowDC(top->h, top->surface.get(), Sub(ClientOrigin(r), WindowOrigin(top)), VisibleIn(r, true));
}

HDC GetWindowDC(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    WindowRec* top = RootOf(r);
    EnsureSurface(top);
    return new WindowDC(top->h, top->surface.get(), Sub(WindowOrigin(r), WindowOrigin(top)), VisibleIn(r, false));
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    delete dc;
    return 1;
}

gfx::Surface SnapshotWindow(HWND hwnd, bool clientOnly) {
    WindowRec* r = Rec(hwnd);
    if (!r) return gfx::Surface();
    WindowRec* top = RootOf(r);
    EnsureSurface(top);
    POINT o = Sub(clientOnly ? ClientOrigin(r) : WindowOrigin(r), WindowOrigin(top));
    RECT c = ClientRectInWindow(r);
    int32_t w = clientOnly ? c.right - c.left : r->rect.right - r->rect.left;
    int32_t h = clientOnly ? c.bottom - c.top : r->rect.bottom - r->rect.top;
    return top->surface->Crop(RECT{o.x, o.y, o.x + w, o.y + h});
}

bool PaintIconicWindow(HWND hwnd) {
    if (!IsIconic(hwnd)) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        auto* icon = reinterpret_cast<gfx::HBITMAP>(SendMessage(hwnd, WM_GETICON, ICON_SMALL, 0));
        RECT c{};
        GetClientRect(hwnd, &c);
        if (icon) {
            const int32_t w = icon->surface.Width(), h = icon->surface.Height();
            gfx::DC mem;
            gfx::HBITMAP old = mem.SelectObject(icon);
            dc->TransparentBlt((c.right - w) / 2, (c.bottom - h) / 2, w, h, &mem, 0, 0, w, h, gfx::RGB(255, 0, 255));
            mem.SelectObject(old);
        }
    }
    EndPaint(hwnd, &ps);
    return true;
}

}  // namespace plat::win
