// Control records of the skinned windows: creation, the tree, lookup by ids,
// values with their notifications, link groups, selection and moves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/Lists.h"
#include "engine/Records.h"
#include "platform/win/windows/Messages.h"
#include "ui/StringPathUtils.h"
#include "ui/skin/Sctrl.h"

namespace pw = plat::win;

namespace {
// Holds the control trees and carries value changes through them. Most children hang in their
// container's list, but a track's strip lives in a map keyed by track and may point to a track
// section without being in its list; SctrlForEachChild joins both sources, and the recursive walks
// rely on it. SctrlSetControlValue stores a value, calls the owner, sends feedback and may pass
// the change to SctrlPropagateLink, which sets the linked or selected controls from the root down
// without the link flag, so a change travels one hop. A control gets its root when it is attached,
// so images and window flags take effect only from then on.
bool g_ImageReport = false;

// The flag is separate from the pointer because a strip can exist before its owner reports it
// built; GetSampleMixerControls with create -1 tells the two apart.
struct StripSlot {
    SctrlControl* strip = nullptr;
    bool built = false;
};
// The key is the track's address, and an entry stays until ReleaseSampleMixerControls. A track
// must be released before its memory goes, or a new track at that address would inherit the strip.
std::unordered_map<SampleInfo*, StripSlot>& Strips() {
    static std::unordered_map<SampleInfo*, StripSlot> strips;
    return strips;
}

bool IsRootKind(int32_t k) { return k == SK_MIXERROOT || k == SK_WINDOWROOT; }
bool IsLeafKind(int32_t k) {
    switch (k) {
        case SK_IMAGE: case SK_BUTTON: case SK_FADER: case SK_HFADER: case SK_KNOB: case SK_SCROLLBAR:
        case SK_PEAKMETER: case SK_SURPAN: case SK_MASTEREQ: case SK_OWNERDRAWN: case SK_HOSTED: case SK_DRAGAREA:
            return true;
        default:
            return false;
    }
}

// A track's strip can have a parent without being in its list. Without the member test its null
// neighbours would set the parent's firstChild and lastChild to null and drop the real children.
// The parent pointer itself is left as it was.
void Unlink(SctrlControl* c) {
    SctrlControl* p = c->parent;
    if (!p) return;
    bool member = false;
    for (SctrlControl* k = p->firstChild; k; k = k->next) member |= k == c;
    if (!member) return;
    if (c->prev) c->prev->next = c->next; else p->firstChild = c->next;
    if (c->next) c->next->prev = c->prev; else p->lastChild = c->prev;
    c->next = c->prev = nullptr;
    --p->childCount;
}

void Feedback(SctrlControl* c) {
    auto& h = GetSctrlFeedbackHooks();
    if (c->kind == SK_BUTTON && h.sendButton) h.sendButton(c, c->stateValue);
    if (SctrlIsSlider(c) && h.sendSlider) h.sendSlider(c, c->value);
}

// The project is looked up at each call, so a callback sees the present binding; it can be null.
// The value is narrowed to float.
void Call(SctrlCallback cb, SctrlControl* c, double v) {
    if (cb) cb(c, GetSctrlWindowProject(c->root), c->channel, c->column, static_cast<float>(v));
}

// Link arithmetic runs in the units of linkTransform: direction 0 converts into them, direction 1
// back. Without a transform both are the slider's own value.
double ToLink(SctrlControl* c, double v) { return c->linkTransform ? c->linkTransform(c, v, 0) : v; }
double FromLink(SctrlControl* c, double v) { return c->linkTransform ? c->linkTransform(c, v, 1) : v; }

// Wildcards differ: group and column take -1, the channel takes any negative number. Here 0xffff
// is an ordinary channel that matches controls still holding the initial one.
bool LeafMatches(const SctrlControl* c, int32_t g, int32_t ch, int32_t col) {
    return (g == -1 || c->groupId == g) && (ch < 0 || c->channel == ch) && (col == -1 || c->column == col);
}

// The channel a track section's strips are searched for: -1 all, else a number;
// out of -1 to 8191 none.
int32_t StripChannel(int32_t ch) {
    if (ch == 0xffff || ch < 0) return -1;
    // Clears bits 12 to 15, which leaves the track's number from a sub-channel key: 4101 (0x1005)
    // gives 5. Higher bits stay, so 0x10005 gives 65541, which the callers reject as above 8191.
    if (ch >= 1) return ch & ~0xF000;
    return ch;
}

// Depth first, a container before its children, and the first match wins. A track section searches
// its own list and then the strips of the project's tracks.
SctrlControl* Find(SctrlControl* c, int32_t g, int32_t ch, int32_t col) {
    if (!c) return nullptr;
    if (!SctrlIsContainer(c)) return LeafMatches(c, g, ch, col) ? c : nullptr;
    if (c->groupId == g && (ch < 0 || c->channel == ch) && (col == -1 || c->column == col)) return c;
    for (SctrlControl* k = c->firstChild; k; k = k->next)
        if (SctrlControl* r = Find(k, g, ch, col)) return r;
    if (c->kind == SK_TRACKSECTION) {
        const int32_t red = StripChannel(ch);
        if (red < -1 || red > 8191) return nullptr;
        SctrlControl* found = nullptr;
        SctrlForEachChild(c, false, [&](SctrlControl* s) {
            if (s->parent != c || s->kind != SK_STRIP) return false;  // list children were searched above
            bool inList = false;
            for (SctrlControl* k = c->firstChild; k; k = k->next) inList |= k == s;
            // The reduced number picks the track's strip, but the search inside goes on with the
            // full key, so that a sub-channel's control is told from the track's own.
            if (inList || (red >= 0 && s->channel != red)) return false;
            found = Find(s, g, ch, col);
            return found != nullptr;
        });
        return found;
    }
    return nullptr;
}

int g_ModOverride = -1;  // tests: bits 1 Shift, 2 Ctrl, 4 Alt
}  // namespace

SctrlFeedbackHooks& GetSctrlFeedbackHooks() {
    static SctrlFeedbackHooks h;
    return h;
}
SctrlOwnerHooks& GetSctrlOwnerHooks() {
    static SctrlOwnerHooks h;
    return h;
}

void SctrlSetModifierOverride(int mask) { g_ModOverride = mask; }
// An override of 0 or more replaces the keyboard, so 0 means that no modifier is held. GetKeyState
// is negative while the key is down.
bool SctrlShiftHeld() { return g_ModOverride >= 0 ? (g_ModOverride & 1) : pw::GetKeyState(pw::VK_SHIFT) < 0; }
bool SctrlCtrlHeld() { return g_ModOverride >= 0 ? (g_ModOverride & 2) : pw::GetKeyState(pw::VK_CONTROL) < 0; }
bool SctrlAltHeld() { return g_ModOverride >= 0 ? (g_ModOverride & 4) : pw::GetKeyState(pw::VK_MENU) < 0; }

bool SctrlIsContainer(const SctrlControl* c) {
    return c && (c->kind == SK_GROUP || c->kind == SK_SECTION || c->kind == SK_STRIP || c->kind == SK_TRACKSECTION ||
                 IsRootKind(c->kind));
}
bool SctrlIsSlider(const SctrlControl* c) {
    return c && (c->kind == SK_FADER || c->kind == SK_HFADER || c->kind == SK_KNOB);
}
SctrlControl* SctrlAsButton(SctrlControl* c) { return c && c->kind == SK_BUTTON ? c : nullptr; }
SctrlControl* SctrlAsSlider(SctrlControl* c) { return SctrlIsSlider(c) ? c : nullptr; }
SctrlControl* SctrlAsScrollbar(SctrlControl* c) { return c && c->kind == SK_SCROLLBAR ? c : nullptr; }
// Null for a control not yet attached and for a strip whose window is gone, so callers test the
// result.
SctrlRootFields* SctrlRoot(const SctrlControl* c) { return c && c->root ? c->root->rf : nullptr; }

// Returns null for an unknown kind. Only roots get window fields, and the record still needs
// SctrlInitControl for its kind's defaults.
SctrlControl* SctrlAllocControl(int32_t kind) {
    if (!IsLeafKind(kind) && kind != SK_GROUP && kind != SK_SECTION && kind != SK_STRIP && kind != SK_TRACKSECTION &&
        !IsRootKind(kind))
        return nullptr;
    auto* c = new SctrlControl;
    c->kind = kind;
    if (IsRootKind(kind)) c->rf = new SctrlRootFields;
    return c;
}

// Resets the record but keeps its place in the tree. The child list is not kept, so a container
// must be empty when it is initialised again.
void SctrlInitControl(SctrlControl* c, int32_t kind, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!c) return;
    SctrlRootFields* rf = c->rf;
    SctrlControl keep = *c;
    *c = SctrlControl{};
    c->next = keep.next, c->prev = keep.prev, c->parent = keep.parent, c->root = keep.root;
    c->relX = keep.relX, c->relY = keep.relY;
    c->kind = kind;
    c->left = left, c->top = top, c->width = width, c->height = height;
    c->right = left + width, c->bottom = top + height;
    c->state = ST_ACTIVE | ST_SHOWN;
    std::strcpy(c->numberFormat, "%.2f");
    c->channel = 0xffff;
    if (kind == SK_BUTTON) c->buttonMode = 2;
    if (SctrlIsSlider(c)) {
        c->defaultValue = kind == SK_FADER ? 1.0 : kind == SK_HFADER ? 0.5 : 0.0;
        c->sliderFlags = kind == SK_KNOB ? 0x8 : kind == SK_HFADER ? 0x40 : 0;
        c->vbX = 0, c->vbY = 0, c->vbW = 30, c->vbH = 11;
        if (kind == SK_FADER) c->geom[0] = 1, c->geom[1] = 10, c->geom[2] = 30;
        if (kind == SK_HFADER) c->geom[0] = 3, c->geom[1] = 1;
        if (kind == SK_KNOB) c->geom[0] = 16, c->geom[1] = 16, c->geom[2] = 10, c->geom[3] = 0;
    }
    if (kind == SK_SURPAN)
        for (auto& p : c->points) p[0] = -1.0;
    if (IsRootKind(kind)) {
        // The window fields start afresh, but the bitmap store is carried over so that images
        // already loaded in it stay reachable.
        if (!rf) rf = new SctrlRootFields;
        SkinBitmapStore* store = rf->store;
        *rf = SctrlRootFields{};
        rf->store = store;
        c->rf = rf;
        // A root is its own root; children copy this pointer when they are attached, and SctrlRoot
        // works on the root too.
        c->root = c;
    } else {
        delete rf;
        c->rf = nullptr;
    }
}

SctrlControl* SctrlCreateRoot(int32_t kind, int32_t width, int32_t height) {
    if (!IsRootKind(kind)) return nullptr;
    SctrlControl* r = SctrlAllocControl(kind);
    SctrlInitControl(r, kind, 0, 0, width, height);
    if (!r->rf->store) {
        r->rf->store = new SkinBitmapStore;
        InitBitmapStore(r->rf->store, SkinBitmapsFolder().c_str());
    }
    // Set after SctrlInitControl, which resets the window fields and would wipe these sizes.
    r->rf->clientWidth = width;
    r->rf->clientHeight = height;
    return r;
}

// The control must not be in a list yet, since its old neighbours are overwritten without being
// unlinked.
void SctrlAttachChild(SctrlControl* container, SctrlControl* c, int32_t x, int32_t y) {
    if (!container || !c) return;
    c->parent = container;
    c->root = container->root;
    // Needed although SctrlSetPosition computes the same offsets: that call returns early when the
    // control already stands at the target.
    c->relX = x, c->relY = y;
    SctrlSetPosition(c, container->left + x, container->top + y);
    c->prev = container->lastChild;
    c->next = nullptr;
    if (container->lastChild) container->lastChild->next = c; else container->firstChild = c;
    container->lastChild = c;
    ++container->childCount;
}

SctrlControl* SctrlAddChild(SctrlControl* container, int32_t kind, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    if (!SctrlIsContainer(container)) return nullptr;
    SctrlControl* c = SctrlAllocControl(kind);
    if (!c || IsRootKind(kind)) {
        SctrlFreeControl(c);
        return nullptr;
    }
    // Initialised at its absolute place: x 20 in a container at left 100 gives 120. The attach
    // below then finds no distance to move.
    SctrlInitControl(c, kind, container->left + x, container->top + y, width, height);
    SctrlAttachChild(container, c, x, y);
    // The root is known only after the attach. Window flags are read once here, so they must be
    // set on the root before its children are added.
    if (SctrlRootFields* rf = SctrlRoot(c)) {
        if ((rf->windowFlags & WF_BUTTONREDRAW) && kind == SK_BUTTON) c->style |= SS_FULLREDRAW;
        if ((rf->windowFlags & WF_CACHE4) && SctrlIsSlider(c)) c->cacheMode = 4;
    }
    return c;
}

// Keeps right = left + width and bottom = top + height, which must hold together. Children keep
// their size and place.
void SctrlSetSize(SctrlControl* c, int32_t width, int32_t height) {
    if (!c) return;
    c->width = width, c->height = height;
    c->right = c->left + width, c->bottom = c->top + height;
    c->state |= ST_STALE;
}

// Moves a control (and its children with it) to an absolute position.
void SctrlSetPosition(SctrlControl* c, int32_t left, int32_t top) {
    if (!c) return;
    const int32_t dx = left - c->left, dy = top - c->top;
    if (dx == 0 && dy == 0) return;
    c->left += dx, c->right += dx, c->top += dy, c->bottom += dy;
    c->state |= ST_STALE;
    if (c->parent) c->relX = c->left - c->parent->left, c->relY = c->top - c->parent->top;
    // Children shift by the same distance, so their relative offsets stay: parent 10 and child 15
    // become 30 and 35, still 5 apart. Strips placed in a track section outside its list do not
    // move here; SctrlMoveBy reaches them.
    for (SctrlControl* k = c->firstChild; k; k = k->next) SctrlSetPosition(k, k->left + dx, k->top + dy);
}

// A coordinate of -1 keeps the present text origin. Nothing is repainted, unlike in
// SctrlUpdateText.
void SctrlSetText(SctrlControl* c, const char* text, int32_t x, int32_t y) {
    if (!c) return;
    SafeStrCopy(c->text, text ? text : "", 50);
    if (x != -1) c->textX = x;
    if (y != -1) c->textY = y;
}

void SctrlUpdateText(SctrlControl* c, const char* text, int32_t length) {
    if (!c) return;
    char buf[51];
    // The size passed lies between 1 and 50 for any length, even a negative one, and so fits the
    // 51 bytes of buf: length 80 gives 50.
    SafeStrCopy(buf, text ? text : "", std::min<int32_t>(std::max(length, 0), 49) + 1);
    // Compared after the cut, so a long text whose kept part has not changed causes no repaint.
    if (std::strcmp(buf, c->text) == 0) return;
    std::strcpy(c->text, buf);
    SctrlInvalidateControl(c);
}

void SctrlSetIds(SctrlControl* c, int32_t groupId, int32_t channel, int32_t column) {
    if (!c) return;
    c->groupId = groupId, c->channel = channel, c->column = column;
}
void SctrlSetVisualGroup(SctrlControl* c, int32_t number) {
    if (c) c->visualGroup = number;
}
void SctrlSetValueBox(SctrlControl* c, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!SctrlIsSlider(c)) return;
    c->vbX = x, c->vbY = y, c->vbW = width, c->vbH = height;
    c->sliderFlags |= 0x3;
}

// Arms a single report: LoadInto switches it off again at the first image that fails.
void SctrlSetImageReport(bool on) { g_ImageReport = on; }

void SctrlMessage(const char* text, bool fatal) {
    SkinShowMessage(text ? text : "", fatal ? "Fatal sctrl Error" : "sctrl Error");
}

// Needs an attached control, as the bitmap comes from the root's store. Null also covers a window
// without images and an empty name. The store keeps the bitmap, so controls do not free what they
// get here.
static SkinBitmap* LoadInto(SctrlControl* c, const char* file) {
    SctrlRootFields* rf = SctrlRoot(c);
    if (!rf || (rf->windowFlags & WF_NOIMAGES) || !file || !*file) return nullptr;
    SkinBitmap* bm = FindOrLoadBitmap(rf->store, file, 0);
    if (!bm && g_ImageReport) {
        g_ImageReport = false;  // one report per start of the framework
        char text[400];
        std::snprintf(text, sizeof text, "Could not open %s!", file);
        SctrlMessage(text, true);
    }
    return bm;
}

void SctrlLoadImage(SctrlControl* c, int32_t slot, const char* file) {
    if (!c || slot < 0 || slot > 9) return;
    // A failed load leaves the slot's earlier image in place.
    if (SkinBitmap* bm = LoadInto(c, file)) c->image[slot] = bm;
}
void SctrlLoadImages(SctrlControl* c, const char* f0, const char* f1, const char* f2) {
    SctrlLoadImage(c, 0, f0);
    SctrlLoadImage(c, 1, f1);
    SctrlLoadImage(c, 2, f2);
}
void SctrlLoadMarkerImage(SctrlControl* c, const char* file) {
    if (!SctrlIsSlider(c)) return;
    if (SkinBitmap* bm = LoadInto(c, file)) {
        if (bm->kind == 1) bm->kind = 4;
        c->markerImage = bm;
    }
}
void SctrlLoadScaleImage(SctrlControl* c, const char* file) {
    if (!SctrlIsSlider(c)) return;
    if (SkinBitmap* bm = LoadInto(c, file)) c->scaleImage = bm;
}

// Runs the normal initialisation to learn the new kind's defaults, then puts the old record back
// and lays only those defaults over it. Value, ids, callbacks, links and images therefore survive.
void SctrlChangeSliderKind(SctrlControl* c, int32_t kind) {
    if (!SctrlIsSlider(c) || (kind != SK_FADER && kind != SK_HFADER && kind != SK_KNOB)) return;
    SctrlControl keep = *c;
    SctrlInitControl(c, kind, keep.left, keep.top, keep.width, keep.height);
    const uint32_t newFlags = c->sliderFlags;
    int32_t geom[4];
    std::memcpy(geom, c->geom, sizeof geom);
    const double def = c->defaultValue;
    *c = keep;
    c->kind = kind;
    // Only bits 0x8 and 0x40 depend on the kind. A knob with a value box (0xB) becomes 0x43 as a
    // horizontal fader and 0x3 as a fader.
    c->sliderFlags = (keep.sliderFlags & ~0x48u) | (newFlags & 0x48u);
    std::memcpy(c->geom, geom, sizeof geom);
    c->defaultValue = def;
    c->state |= ST_KINDCHANGED;
}

void SctrlFreeControl(SctrlControl* c) {
    if (!c) return;
    // The root's pointers to this control are cleared before it is deleted, or the next mouse or
    // key event would use freed memory. An open edit ends without being committed.
    if (SctrlRootFields* rf = SctrlRoot(c); rf && c->root != c) {
        if (rf->edited == c) SctrlEndEdit(c, 0);
        if (rf->captured == c) rf->captured = nullptr;
        if (rf->focus == c) rf->focus = nullptr;
        if (rf->hover == c) rf->hover = nullptr;
    }
    // A root ends its open inline edit (and frees the edit's objects) first.
    if (c->root == c && c->rf && c->rf->edited) SctrlEndEdit(c->rf->edited, 0);
    SkinBitmapStore* store = SctrlRoot(c) ? SctrlRoot(c)->store : nullptr;
    if (!SctrlIsContainer(c)) {
        // The value box cache and image 9 are the control's own bitmaps; the other slots belong to
        // the store and are left alone.
        if (c->valueBoxCache) FreeSkinBitmap(store, c->valueBoxCache);
        if (c->hosted && c->hostedOwned) delete c->hosted;
        if (c->image[9]) FreeSkinBitmap(store, c->image[9]);
        // SctrlPropagateLink decides by this count whether a selection acts as a group, so it must
        // stay exact.
        if ((c->style & SS_SELECTED) && SctrlRoot(c)) --SctrlRoot(c)->selectedCount;
        Unlink(c);
        delete c;
        return;
    }
    while (c->firstChild) SctrlFreeControl(c->firstChild);
    if (c->kind == SK_TRACKSECTION) {
        // The strips of the project's tracks stay with their tracks; they lose their window.
        std::function<void(SctrlControl*, SctrlControl*)> reroot = [&](SctrlControl* k, SctrlControl* r) {
            // The strip becomes its own root. It has no window fields, so SctrlRoot gives null for
            // its whole subtree instead of a pointer into the closed window.
            k->root = r;
            for (SctrlControl* ch = k->firstChild; ch; ch = ch->next) reroot(ch, r);
        };
        for (auto& [track, slot] : Strips())
            if (slot.strip && slot.strip->parent == c) slot.strip->parent = nullptr, reroot(slot.strip, slot.strip);
    }
    if (c->image[9]) FreeSkinBitmap(store, c->image[9]);
    switch (c->kind) {
        case SK_GROUP:
            Unlink(c);
            delete c;
            break;
        case SK_SECTION:
        case SK_TRACKSECTION:
            Unlink(c);
            break;
        case SK_MIXERROOT:
            break;
        case SK_WINDOWROOT:
            // The store goes last because the children freed above hand their own bitmaps back to
            // it; its bitmaps are released before the store object and the fields that hold it.
            if (c->rf) FreeBitmapStore(c->rf->store);
            if (c->rf) delete c->rf->store;
            delete c->rf;
            delete c;
            break;
        case SK_STRIP:
            Unlink(c);
            // An extra channel's strip (its key is the track's index plus the channel
            // above 0xfff: 4096 and up, the first track's included) is the strip's own;
            // a track's strip stays with its track.
            if (c->channel >= 4096 && c->channel != 0xffff) delete c;
            break;
        default:
            break;
    }
}

// ---- Strips of tracks ----

SctrlControl* GetSampleMixerControls(SampleInfo* track, int32_t create) {
    // With create 1 a missing strip is made, empty and without a parent. With 0 only an existing
    // one is returned, and with -1 only one that is marked built.
    if (!track) return nullptr;
    auto& m = Strips();
    auto it = m.find(track);
    if (it == m.end()) {
        if (create != 1) return nullptr;
        StripSlot slot;
        slot.strip = SctrlAllocControl(SK_STRIP);
        SctrlInitControl(slot.strip, SK_STRIP, 0, 0, 0, 0);
        slot.strip->groupId = 704;
        it = m.emplace(track, slot).first;
    }
    if (create == -1 && !it->second.built) return nullptr;
    return it->second.strip;
}

void SetSampleMixerControlsBuilt(SampleInfo* track, bool built) {
    auto it = Strips().find(track);
    if (it != Strips().end()) it->second.built = built;
}

void ReleaseSampleMixerControls(SampleInfo* track) {
    auto it = Strips().find(track);
    if (it == Strips().end()) return;
    SctrlControl* s = it->second.strip;
    // Taken out of the map first, so that a walk over the tracks cannot meet a half-freed strip.
    // The delete is direct because SctrlFreeControl keeps tracks' strips.
    Strips().erase(it);
    if (!s) return;
    while (s->firstChild) SctrlFreeControl(s->firstChild);
    Unlink(s);
    delete s;
}

bool SctrlForEachChild(SctrlControl* c, bool subStrips, const std::function<bool(SctrlControl*)>& fn) {
    (void)subStrips;  // sub-channel strips are children of their track's strip
    if (!c) return false;
    for (SctrlControl* k = c->firstChild; k;) {
        // Read before the call, so fn may free the control it is given.
        SctrlControl* next = k->next;
        if (fn(k)) return true;
        k = next;
    }
    if (c->kind == SK_TRACKSECTION && c->root && c->root->rf && c->root->rf->project) {
        ProjektInfo* pi = c->root->rf->project;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            SctrlControl* s = GetSampleMixerControls(t, 0);
            // Strips without a place in this section are passed over. A strip that is also in the
            // child list comes twice, which is why the lookups test for list members.
            if (s && s->parent == c && fn(s)) return true;
        }
    }
    return false;
}

// ---- Lookup ----

SctrlControl* SctrlFindControl(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column) {
    if (!tree) return nullptr;
    // A closing window finds nothing, so code that runs during the shut-down gets null instead of
    // a control about to be freed.
    if (SctrlRootFields* rf = SctrlRoot(tree); rf && (rf->windowFlags & WF_CLOSING)) return nullptr;
    return Find(tree, groupId, channel, column);
}

SctrlControl* SctrlFindByLinkGroup(SctrlControl* tree, int32_t linkGroup) {
    // Group 0 means not linked; searching for it would match every unlinked control.
    if (!tree || linkGroup == 0) return nullptr;
    if (!SctrlIsContainer(tree)) return tree->linkGroup == linkGroup ? tree : nullptr;
    SctrlControl* found = nullptr;
    SctrlForEachChild(tree, true, [&](SctrlControl* k) { return (found = SctrlFindByLinkGroup(k, linkGroup)) != nullptr; });
    return found;
}

int32_t SctrlGetButtonState(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column) {
    SctrlControl* c = SctrlFindControl(tree, groupId, channel, column);
    // A missing control and one of another kind give 0, the same as a button that is off.
    return c && c->kind == SK_BUTTON ? c->stateValue : 0;
}

// ---- Values ----

double SctrlStepValue(SctrlControl* c, uint32_t flags) {
    // The result is not limited to 0 to 1; SctrlSetControlValue does that. Without the step-down
    // flag the step goes up.
    if (!SctrlIsSlider(c)) return 0;
    const bool down = flags & SV_STEPDOWN;
    if ((flags & SV_OWNERUNITS) && c->toOwner && c->fromOwner) {
        // Steps in the owner's units and converts back, so the slider distance may vary along the
        // scale. With no ownerStep the step is 0.1 units: 0.01 fine, 1 coarse.
        double step = c->ownerStep != 0 ? c->ownerStep : 0.1;
        if (flags & SV_FINE) step *= 0.1;
        if (flags & SV_COARSE) step *= 10;
        if (flags & SV_PAGE) step *= 10;
        return c->fromOwner(c, c->toOwner(c, c->value) + (down ? -step : step));
    }
    double step = c->step;
    if (flags & SV_FINE) step *= 0.1;
    if (flags & SV_PAGE) step *= 10;
    return c->value + (down ? -step : step);
}

void SctrlSetControlValue(SctrlControl* c, double value, uint32_t flags) {
    if (!c) return;
    SctrlRootFields* rf = SctrlRoot(c);
    if (c->kind == SK_BUTTON) {
        const int32_t old = c->stateValue;
        if (!(flags & SV_RELEASE)) {
            // From -0.5 up the value sets the state: 0.7 gives 1 and 2 gives 2. The added 0.01
            // keeps 1.995 from being cut to 1. Lower values ask for a toggle.
            if (value >= -0.5) {
                c->stateValue = value > 1.5 ? static_cast<int32_t>(value + 0.01) : value > 0.5 ? 1 : 0;
            } else if (((flags & SV_CALLBACK) && c->onChange) || flags == 0) {
                // With button mode 0x4 a toggle ends at 0 whatever the state was; otherwise 0
                // becomes 1 and any other state becomes 0.
                c->stateValue = (c->stateValue == 0 && !(c->buttonMode & 0x4)) ? 1 : 0;
            }
            if (flags & SV_CALLBACK) Call(c->onChange, c, c->stateValue);
            if (!(flags & SV_NOFEEDBACK)) Feedback(c);
        } else {
            // A release reports the present state and ignores the value passed in.
            Call(c->onRelease, c, c->stateValue);
        }
        // 17 is SV_CALLBACK with SV_RELEASE, 1 is SV_CALLBACK alone, so the receivers run their
        // own callbacks.
        if (flags & SV_LINK) SctrlPropagateLink(c, (flags & SV_RELEASE) ? 17 : 1);
        // The owner and the links have been told by now; an unchanged state only saves the
        // repaint.
        if (c->stateValue == old) return;
        if (rf) (c->style & SS_PARENTIMAGE ? rf->partialRedraw : rf->fullRedraw) = 1;
        SctrlInvalidateControl(c);
        return;
    }
    if (c->kind == SK_SCROLLBAR) {
        if (!(flags & SV_CALLBACK)) return;
        // A scroll bar stores nothing here. The owner gets a code as the value: 16 down and 17 up,
        // or 18 and 19 with the fine flag.
        if (flags & SV_STEPDOWN) Call(c->onChange, c, (flags & SV_FINE) ? 18 : 16);
        else if (flags & SV_STEPUP) Call(c->onChange, c, (flags & SV_FINE) ? 19 : 17);
        return;
    }
    if (!SctrlIsSlider(c)) return;
    double v = (flags & (SV_STEPUP | SV_STEPDOWN)) ? SctrlStepValue(c, flags) : value;
    if (!(v >= 0)) v = c->value < 0 ? 0 : c->value;  // negative or undefined keeps the old value
    // The top is clamped: a step of 0.01 from 0.995 ends at 1.
    if (v > 1) v = 1;
    // Stored before the callback, so an owner that reads the control sees the new value. Feedback
    // and links read it again afterwards and so follow a correction made by the callback.
    c->value = v;
    if (flags & SV_CALLBACK) Call(c->onChange, c, c->value);
    if (!(flags & SV_NOFEEDBACK)) Feedback(c);
    if (flags & SV_LINK) SctrlPropagateLink(c, (flags & SV_RELEASE) ? 17 : 1);
    if (flags & SV_RELEASE) Call(c->onRelease, c, c->value);
    if (rf) rf->partialRedraw = 1;
    if (flags & SV_TEXT) SctrlUpdateValueText(c, 0);
    SctrlInvalidateControl(c);
}

static bool SetByIds(SctrlControl* c, int32_t g, int32_t ch, int32_t col, int32_t lg, double value,
                     SctrlControl* source, uint32_t flags) {
    if (!c) return false;
    if (SctrlIsContainer(c)) {
        if (c->kind == SK_TRACKSECTION) {
            const int32_t red = StripChannel(ch);
            bool any = false;
            // The list children are served whatever the channel is; a channel out of range only
            // leaves out the strips of the tracks.
            for (SctrlControl* k = c->firstChild; k; k = k->next) any |= SetByIds(k, g, ch, col, lg, value, source, flags);
            if (red < -1 || red > 8191) return any;
            SctrlForEachChild(c, false, [&](SctrlControl* s) {
                bool inList = false;
                for (SctrlControl* k = c->firstChild; k; k = k->next) inList |= k == s;
                if (!inList) any |= SetByIds(s, g, ch, col, lg, value, source, flags);
                return false;
            });
            return any;
        }
        bool any = false;
        SctrlForEachChild(c, false, [&](SctrlControl* k) {
            // Unlike Find this goes on after a match, so one call can set many controls; the
            // result tells whether at least one took the value.
            any |= SetByIds(k, g, ch, col, lg, value, source, flags);
            return false;
        });
        return any;
    }
    if (c->kind != SK_BUTTON && !SctrlIsSlider(c)) return false;
    const bool inverted = c->linkFlags & 2;
    double v = value;
    if (flags & SV_SELECTION) {
        // Selection comes before link group, and link group before ids. The source is skipped
        // because it already holds the value.
        if (!(c->style & SS_SELECTED) || c == source) return false;
        if (c->kind == SK_BUTTON) {
            // SctrlPropagateLink has already turned the value round for an inverted source, so two
            // inverted buttons end up in the same state. A negative value is a toggle request and
            // passes unchanged.
            if (inverted && value > -0.1) v = value <= 0.5 ? 1 : 0;
        } else {
            // The value is the source's distance from its base: a source moved from 0.5 to 0.7
            // sends 0.2, and a slider with base 0.3 goes to 0.5, or to 0.1 when inverted.
            v = FromLink(c, inverted ? c->linkBase - value : value + c->linkBase);
        }
    } else if (lg != 0) {
        if (c->linkGroup != lg || c == source) return false;
        if (c->kind == SK_BUTTON) {
            if (inverted && value > -0.1) v = value <= 0.5 ? 1 : 0;
        } else {
            // Link flag 4 makes the link relative to the recorded bases. Without it the slider
            // takes the sent value itself, or 1 minus it when inverted: 0.7 gives 0.3.
            if (c->linkFlags & 4) v = inverted ? c->linkBase - value : value + c->linkBase;
            else if (inverted) v = 1 - value;
            v = FromLink(c, v);
        }
    } else if (!LeafMatches(c, g, ch, col)) {
        return false;
    }
    c->state &= ~ST_EXTERNAL;
    SctrlSetControlValue(c, v, flags);
    return true;
}

bool SctrlSetValueByIds(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column, int32_t linkGroup,
                        double value, SctrlControl* source, uint32_t flags) {
    return SetByIds(tree, groupId, channel, column, linkGroup, value, source, flags);
}

void SctrlPropagateLink(SctrlControl* c, uint32_t flags) {
    if (!c || (c->style & SS_NOLINK)) return;
    SctrlRootFields* rf = SctrlRoot(c);
    int32_t group;
    // A selection of one has nobody to follow it, so the control then falls back to its link
    // group. A larger selection takes the place of the link group.
    const bool selection = (c->style & SS_SELECTED) && rf && rf->selectedCount > 1;
    if (selection) {
        group = 0;
        // The link flag is removed so that the receivers do not propagate in turn; two linked
        // controls would otherwise set each other without end.
        flags = (flags | SV_SELECTION) & ~SV_LINK;
    } else {
        group = c->linkGroup;
        if (!group) return;
        flags &= ~SV_LINK;
    }
    const bool inverted = c->linkFlags & 2;
    double v;
    if (c->kind == SK_BUTTON) {
        // Holding Shift switches a button alone, without its group.
        if (SctrlShiftHeld()) return;
        v = c->stateValue;
        if (inverted) v = c->stateValue ? 0 : 1;
    } else if (SctrlIsSlider(c)) {
        const double x = ToLink(c, c->value);
        if (selection || (c->linkFlags & 4)) {
            v = x - c->linkBase;
            if (inverted) v = -v;
        } else {
            v = inverted ? 1 - x : x;
        }
    } else {
        return;
    }
    // The ids are wildcards, as the group or the selection flag picks the receivers. The search
    // starts at the root and so covers the whole window.
    SctrlSetValueByIds(c->root, -1, -1, -1, group, v, c, flags);
}

// For a value already stored in the control: it tells the owner, the remote side and the links,
// but neither changes nor repaints the control.
void SctrlNotifyChange(SctrlControl* c, uint32_t flags) {
    if (!c) return;
    if ((flags & SV_CALLBACK) && c->onChange) {
        if (c->kind == SK_BUTTON) Call(c->onChange, c, c->stateValue);
        else if (SctrlIsSlider(c)) Call(c->onChange, c, c->value);
        else if (c->kind == SK_SCROLLBAR) Call(c->onChange, c, c->pageCode ? c->pageCode : c->thumbPos);
    }
    Feedback(c);
    if (flags & SV_LINK) {
        // Alt suspends linking for this change. The selected sliders then take their present
        // values as new bases, so the changed distance is kept in the next linked move.
        if (!SctrlAltHeld()) SctrlPropagateLink(c, (flags & SV_RELEASE) ? 17 : 1);
        else if (SctrlIsSlider(c)) SctrlRebaseLinks(c->root, 0, 0);
    }
    if ((flags & SV_RELEASE) && SctrlIsSlider(c)) Call(c->onRelease, c, c->value);
}

void SctrlRefreshFeedback(SctrlControl* tree, int32_t all) {
    if (!tree) return;
    if (SctrlIsContainer(tree)) {
        if (tree->kind == SK_STRIP && GetSctrlFeedbackHooks().sendStrip)
            GetSctrlFeedbackHooks().sendStrip(tree, tree->channel);
        SctrlForEachChild(tree, true, [&](SctrlControl* k) {
            SctrlRefreshFeedback(k, all);
            return false;
        });
        return;
    }
    // Hidden controls are skipped unless all is 1. Only the leaf's own flag counts; a container's
    // is not tested.
    if ((tree->state & ST_SHOWN) || all == 1) Feedback(tree);
}

static void RecordBase(SctrlControl* c) {
    if (SctrlIsSlider(c)) c->linkBase = ToLink(c, c->value);
}

void SctrlSetLinkGroup(SctrlControl* c, int32_t group, int32_t flags) {
    if (!c) return;
    c->linkGroup = group;
    c->linkFlags = flags;
    // The base is taken on joining, so a relative link starts from where the slider stands now and
    // does not jump.
    if (group != 0) RecordBase(c);
}

void SctrlSelect(SctrlControl* c, bool on) {
    if (!c) return;
    SctrlRootFields* rf = SctrlRoot(c);
    const bool was = c->style & SS_SELECTED;
    // Selecting twice must not count twice, or selectedCount would no longer match the controls.
    if (was == on) return;
    if (on) {
        c->style |= SS_SELECTED;
        if (rf) ++rf->selectedCount;
        // A linked control keeps the base recorded for its group.
        if (!c->linkGroup) RecordBase(c);
    } else {
        c->style &= ~SS_SELECTED;
        if (rf) --rf->selectedCount;
        // A hosted window may hold the keyboard focus, so deselecting it gives the focus back to
        // the skinned window.
        if (c->kind == SK_HOSTED && rf && rf->hwnd) pw::SetFocus(rf->hwnd);
    }
}

void SctrlSelectMatching(SctrlControl* tree, int32_t group, int32_t mode, int32_t chFrom, int32_t chTo,
                         int32_t colFrom, int32_t colTo) {
    if (!tree) return;
    if (SctrlIsContainer(tree)) {
        SctrlForEachChild(tree, true, [&](SctrlControl* k) {
            SctrlSelectMatching(k, group, mode, chFrom, chTo, colFrom, colTo);
            return false;
        });
        return;
    }
    if (mode == 1 || mode == 2) {
        // Mode 1 selects and mode 2 deselects. Here group is a link group, and 0 takes every
        // control of the tree.
        if (group == 0 || tree->linkGroup == group) SctrlSelect(tree, mode == 1);
    } else if (mode == 3) {
        // In mode 3 group is a control id instead. The ranges include both ends, and an upper end
        // of -1 leaves them open: channels 2 to -1 mean 2 and up.
        if (tree->groupId == group && tree->channel >= chFrom && (chTo == -1 || tree->channel <= chTo) &&
            tree->column >= colFrom && (colTo == -1 || tree->column <= colTo))
            SctrlSelect(tree, true);
    }
}

void SctrlRebaseLinks(SctrlControl* tree, int32_t linkGroup, int32_t all) {
    if (!tree) return;
    if (SctrlIsContainer(tree)) {
        SctrlForEachChild(tree, true, [&](SctrlControl* k) {
            SctrlRebaseLinks(k, linkGroup, all);
            return false;
        });
        return;
    }
    if (!SctrlIsSlider(tree)) return;
    // With all set, linked and selected sliders take a new base. Otherwise a link group limits it
    // to that group, and group 0 means the selected ones.
    const bool take = all ? (tree->linkGroup != 0 || (tree->style & SS_SELECTED))
                          : linkGroup ? tree->linkGroup == linkGroup : (tree->style & SS_SELECTED) != 0;
    if (take) RecordBase(tree);
}

static void AssignSelected(SctrlControl* c, int32_t group) {
    if (SctrlIsContainer(c)) {
        SctrlForEachChild(c, true, [&](SctrlControl* k) {
            AssignSelected(k, group);
            return false;
        });
    } else if (c->style & SS_SELECTED) {
        SctrlSetLinkGroup(c, group, c->linkFlags);
    }
}

void SctrlAssignLinkGroup(SctrlControl* tree, SctrlControl* templ, int32_t makeNew) {
    if (!tree || !templ) return;
    SctrlControl* root = tree->root ? tree->root : tree;
    int32_t n = 0;
    // Takes the first unused number from 65000 to 70000; when none is free nothing changes. For
    // other values of makeNew the number stays 0, which takes the selected controls out of their
    // groups.
    if (makeNew == 1) {
        n = 65000;
        while (n <= 70000 && SctrlFindByLinkGroup(root, n)) ++n;
        if (n > 70000) return;
    }
    templ->linkGroup = n;
    AssignSelected(root, n);
}

static void MoveBy(SctrlControl* c, int32_t dx, int32_t dy, int32_t show, int32_t vg, bool keepSubStrips) {
    // Group 0 moves everything. The sign of a visual group is ignored, so -3 moves with 3. The
    // test is made for each control by itself, and the walk goes on below a container that did not
    // match.
    if (vg == 0 || vg == std::abs(c->visualGroup)) {
        c->left += dx, c->right += dx, c->top += dy, c->bottom += dy;
        // 0 hides, -1 leaves the visibility alone, and other values show.
        if (show == 0) c->state &= ~ST_SHOWN;
        else if (show != -1) c->state |= ST_SHOWN;
        c->state |= ST_STALE;
    }
    // Done even when this control stayed, because its parent may have moved: parent 100 to 110
    // with a child at 105 changes the offset from 5 to -5.
    if (c->parent) c->relX = c->left - c->parent->left, c->relY = c->top - c->parent->top;
    if (!SctrlIsContainer(c)) return;
    SctrlForEachChild(c, true, [&](SctrlControl* k) {
        // With keepSubStrips the strips inside a strip keep their place and visibility, along with
        // what they contain.
        if (!(keepSubStrips && c->kind == SK_STRIP && k->kind == SK_STRIP)) MoveBy(k, dx, dy, show, vg, keepSubStrips);
        return false;
    });
}

void SctrlMoveBy(SctrlControl* tree, int32_t dx, int32_t dy, int32_t show, int32_t visualGroup) {
    if (!tree) return;
    bool keep = false;
    // The test for above 0 comes first because -1 has all bits set and would seem to carry 0x10.
    // 0x11 becomes 1, and 0x10 alone also becomes 1, as 0 would hide.
    if (show > 0 && (show & 0x10)) {
        show &= ~0x10;
        keep = true;
        if (show == 0) show = 1;
    }
    MoveBy(tree, dx, dy, show, visualGroup, keep);
}

ProjektInfo* GetSctrlWindowProject(SctrlControl* root) {
    SctrlRootFields* rf = root ? SctrlRoot(root) : nullptr;
    if (!rf) return nullptr;
    auto& h = GetSctrlOwnerHooks();
    // This decides only what callbacks receive. An unbound root gives null, while the walk over
    // the tracks' strips uses the root's own project whatever the binding is.
    switch (rf->binding) {
        case 1: return rf->project;
        case 2: return h.getMixerProject ? h.getMixerProject() : nullptr;
        case 3: return h.getPlayProject ? h.getPlayProject() : nullptr;
        default: return nullptr;
    }
}
