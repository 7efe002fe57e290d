// Mixer layout services: strips, scrolling, rows and window growth.
#include "ui/skin/MixerLayout.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/Lists.h"
#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
// The map holds plain pointers and owns neither side. Whoever destroys a block or project must
// first remove the entry through SetProjectMixerBlock with a null block, or later lookups return a
// dead pointer.
std::unordered_map<ProjektInfo*, SctrlMixerBlock*>& Blocks() {
    static std::unordered_map<ProjektInfo*, SctrlMixerBlock*> blocks;
    return blocks;
}

SctrlControl* Section(ProjektInfo* pi, int32_t id) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    return root ? SctrlFindControl(root, id, -1, -1) : nullptr;
}

bool HasSubStrips(SctrlControl* s) {
    for (SctrlControl* k = s->firstChild; k; k = k->next)
        if (k->kind == SK_STRIP) return true;
    return false;
}

// Accepts null so that the result of a control search can be passed straight in.
void Grow(SctrlControl* c, int32_t dw, int32_t dh) {
    if (c) SctrlSetSize(c, c->width + dw, c->height + dh);
}

void ResizeWindow(SctrlControl* root) {
    SctrlRootFields* rf = root->rf;
    rf->clientWidth = root->width, rf->clientHeight = root->height;
    if (!rf->hwnd) return;
    pw::RECT wr, cr;
    pw::GetWindowRect(rf->hwnd, &wr);
    pw::GetClientRect(rf->hwnd, &cr);
    // The layout size is scaled by the zoom and the window's frame is added on top. A layout 1000
    // wide at zoom 1.5, in a window 816 wide with a client area of 800, gives 1500 + 16 = 1516.
    pw::SetWindowPos(rf->hwnd, nullptr, 0, 0, static_cast<int32_t>(root->width * rf->zoomX) + (wr.right - wr.left) - cr.right,
                     static_cast<int32_t>(root->height * rf->zoomY) + (wr.bottom - wr.top) - cr.bottom,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    SctrlInvalidateControl(root);
}

// The row visual groups top to bottom with their heights and hide flags.
struct RowInfo {
    int32_t group;
    int32_t height;
    uint32_t flag;
};
// The order matters: MixerToggleSection shifts every entry after the toggled one and treats index
// 0 as the input row. Heights come from the current skin, so the list is built on each call.
std::vector<RowInfo> Rows() {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    return {{7, g.input_height, VF_INPUTHIDDEN}, {1, g.aux_height, VF_AUXHIDDEN}, {8, g.aux_height2, VF_AUX2HIDDEN},
            {2, g.fx_height, VF_FXHIDDEN},       {9, g.fx_height2, VF_FX2HIDDEN}, {6, g.eq_height, VF_EQHIDDEN}};
}
}  // namespace

void SetProjectMixerBlock(ProjektInfo* pi, SctrlMixerBlock* block) {
    if (!pi) return;
    if (block) {
        Blocks()[pi] = block;
        // Binding 1 together with the project pointer is what GetMixerSection checks before it
        // accepts a root.
        if (block->root && block->root->rf) block->root->rf->project = pi, block->root->rf->binding = 1;
    } else {
        Blocks().erase(pi);
    }
}

SctrlMixerBlock* GetProjectMixerBlock(ProjektInfo* pi) {
    auto it = Blocks().find(pi);
    return it == Blocks().end() ? nullptr : it->second;
}

// Gives null unless the project has kind 2 and a registered block, and the layout functions here
// rely on that as their guard.
SctrlControl* GetProjectMixerWindow(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return nullptr;
    SctrlMixerBlock* b = GetProjectMixerBlock(pi);
    return b ? b->root : nullptr;
}

SctrlControl* GetMixerSection(SctrlControl* root, int32_t section) {
    if (!root || !root->rf || root->rf->binding != 1 || !root->rf->project) return nullptr;
    if (section < 700 || section > 703) return nullptr;
    // The search goes back through the project, so it runs in the root registered for that project
    // now, not necessarily in the one passed in.
    return Section(root->rf->project, section);
}

// Sets the strip's parent but does not link it into the section's child list. With the section at
// left 200 and x 30, the strip's left becomes 230 and its relX 30.
void SctrlPlaceStrip(SctrlControl* ts, SctrlControl* strip, int32_t x, int32_t y) {
    if (!ts || !strip) return;
    strip->parent = ts;
    // Every control carries its own root pointer, so the whole subtree has to be updated, not just
    // the strip.
    std::function<void(SctrlControl*)> setRoot = [&](SctrlControl* c) {
        c->root = ts->root;
        for (SctrlControl* k = c->firstChild; k; k = k->next) setRoot(k);
    };
    setRoot(strip);
    SctrlSetPosition(strip, ts->left + x, ts->top + y);
    strip->relX = x, strip->relY = y;
}

// Packs the track's list index into the low 12 bits and a channel number above them. Track 3 with
// n 2 and plain set gives 3 + 8192 = 8195. If the speaker hook maps index 1 to 4, the same call
// without plain gives 3 + 5 * 4096 = 20483. Indexes must stay below 4096 to keep the two parts
// apart.
int32_t MixerChannelKey(ProjektInfo* pi, SampleInfo* track, int32_t n, int32_t plain) {
    if (!pi || !track) return -1;
    int32_t base = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++base;
    if (n <= 0) return base;
    auto& h = GetSctrlOwnerHooks();
    if (!plain && h.speakerChannel) return base + ((h.speakerChannel(pi, n - 1) + 1) << 12);
    return base + (n << 12);
}

// Reverses MixerChannelKey for the channel part and must be given the same plain value. 8195
// yields 2 directly; 20483 yields 5, and the hook turns 4 back into index 1, so the result is
// again 2. Only four bits are read, so channels end at 15.
int32_t MixerChannelFromKey(ProjektInfo* pi, int32_t key, int32_t plain) {
    const int32_t cls = (key >> 12) & 0xF;
    auto& h = GetSctrlOwnerHooks();
    if ((key & 0xFFFF) >= 4096 && !plain && pi && h.speakerIndex) return h.speakerIndex(pi, cls - 1) + 1;
    return cls;
}

// Visits each track's strip and then its direct sub-strips, passing true for the latter. The next
// links are read after the callback returns, so it must not unlink or free the strip it is given.
void MixerForEachStrip(ProjektInfo* pi, const std::function<void(SctrlControl*, bool)>& fn) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SctrlControl* s = GetSampleMixerControls(t, 0);
        if (!s) continue;
        fn(s, false);
        for (SctrlControl* k = s->firstChild; k; k = k->next)
            if (k->kind == SK_STRIP) fn(k, true);
    }
}

void MixerScrollStrips(ProjektInfo* pi, int32_t w, int32_t h) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    SctrlControl* ts = root ? Section(pi, 701) : nullptr;
    if (!root || !ts) return;
    SctrlRootFields* rf = root->rf;
    const bool single = GetSkinMixerGeometry().tracks_single;
    int32_t limit = rf->stripCount - rf->visibleStrips;
    // Outside single mode strips scroll in pairs, so the limit is rounded up to even and the first
    // strip down. With 7 strips and 4 visible the limit goes from 3 to 4, and a request for 3
    // lands on 2.
    if (!single) limit = (limit + 1) & ~1;
    int32_t first = std::min(rf->firstVisible, limit);
    // When all strips fit, the limit is negative, and this brings the start back to 0.
    first = std::max(first, 0);
    if (!single) first &= ~1;
    rf->firstVisible = first;
    if (GetSkinMixerGeometry().stacked) {
        // Stacked: the first half of the visible strips in the first row, the rest below.
        const int32_t half = (rf->visibleStrips + 1) / 2;
        int32_t count = 0;
        MixerForEachStrip(pi, [&](SctrlControl* s, bool sub) {
            if (sub || s->parent != ts) return;
            const bool show = count >= first && count < first + rf->visibleStrips;
            // Each strip is first returned to the section's origin and then offset, so repeated
            // scrolling cannot add up errors.
            SctrlMoveBy(s, ts->left - s->left, ts->top - s->top, show ? (1 | 0x10) : 0, 0);
            if (show) {
                // With 5 visible strips half is 3: indexes 0 to 2 fill the upper row, and 3 and 4
                // take columns 0 and 1 below.
                const int32_t i = count - first, row = i < half ? 0 : 1, col = row ? i - half : i;
                if (GetSctrlOwnerHooks().applyStripSkin) GetSctrlOwnerHooks().applyStripSkin(pi, s, row);
                SctrlMoveBy(s, col * w, row * h, -1, 0);
            }
            ++count;
        });
        SctrlInvalidateControl(root);
        return;
    }
    // Hidden strips take up no width, so ox and oy carry the shift caused by strips that changed
    // visibility earlier in the walk. Scrolling from 0 to 1 in single mode with w 60 hides strip
    // 0, moves the next ones by -60, and returns to 0 after the strip that newly appears.
    int32_t count = 0, ox = 0, oy = 0;
    MixerForEachStrip(pi, [&](SctrlControl* s, bool) {
        if (s->parent != ts && !(s->parent && s->parent->kind == SK_STRIP)) return;
        // A strip with sub-strips is not counted, because its sub-strips take the places instead.
        if (HasSubStrips(s)) {
            if (single) SctrlMoveBy(s, 0, 0, 0 | 0, 0);
            return;
        }
        if (single && !(s->state & ST_ACTIVE)) {
            if (s->state & ST_SHOWN) SctrlMoveBy(s, 0, 0, 0, 0);
            return;
        }
        const bool show = count >= first && count < first + rf->visibleStrips;
        // Read before the move, which applies the new visibility; afterwards the change could no
        // longer be detected.
        const bool was = s->state & ST_SHOWN;
        SctrlMoveBy(s, ox, oy, show ? (1 | 0x10) : 0, 0);
        // Outside single mode only the even strip of a pair adds to the shift, so a pair counts as
        // one step.
        if (show != was && (single || count % 2 == 0)) {
            if (show) ox += w, oy += h;
            else ox -= w, oy -= h;
        }
        ++count;
    });
    auto& fb = GetSctrlFeedbackHooks();
    if (fb.isActive && fb.isWanted && fb.isActive() && fb.isWanted()) SctrlRefreshFeedback(ts, 0);
    SctrlInvalidateControl(root);
}

void MixerRelayoutStrips(ProjektInfo* pi) {
    if (!GetProjectMixerWindow(pi)) return;
    auto& h = GetSctrlOwnerHooks();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        SctrlControl* s = GetSampleMixerControls(t, 0);
        if (!s) continue;
        // Groups 4 and 5 exclude each other: a surround track shows 5 and hides 4, other tracks
        // the reverse. Without the hook all tracks count as not surround.
        const bool surround = h.isSurroundTrack && h.isSurroundTrack(pi, t);
        SctrlMoveBy(s, 0, 0, surround ? 0 : 1, 4);
        SctrlMoveBy(s, 0, 0, surround ? 1 : 0, 5);
    }
}

void MixerLayoutSections(ProjektInfo* pi) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    SctrlMixerBlock* b = GetProjectMixerBlock(pi);
    if (!root || !b) return;
    const uint32_t vf = root->rf->viewFlags;
    const bool fxShown = !(vf & VF_FXHIDDEN), auxShown = !(vf & VF_AUXHIDDEN);
    if (SctrlControl* head = Section(pi, 700)) {
        // With no visible strips the head section stays only in mixer state 1, and then without
        // control 655 or 652, depending on the surround setup.
        if (root->rf->visibleStrips > 0) {
            SctrlMoveBy(head, 0, 0, 1, 0);
        } else if (b->mixerState == 1) {
            SctrlMoveBy(head, 0, 0, 1, 0);
            SctrlMoveBy(SctrlFindControl(root, b->surroundSetup ? 655 : 652, -1, -1), 0, 0, 0, 0);
            if (!fxShown) SctrlMoveBy(SctrlFindControl(root, 655, -1, -1), 0, 0, 0, 0);
        } else {
            SctrlMoveBy(head, 0, 0, 0, 0);
        }
    }
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    // This only hides rows. A row whose flag has been cleared is brought back by
    // MixerToggleSection.
    for (const RowInfo& r : Rows())
        if (vf & r.flag) SctrlMoveBy(root, 0, 0, 0, r.group);
    // In a skin without an EQ height, group 6 follows the second FX row if that has a height,
    // otherwise the first.
    if ((!fxShown && !g.eq_height && !g.fx_height2) || (!g.eq_height && g.fx_height2 && (vf & VF_FX2HIDDEN)))
        SctrlMoveBy(root, 0, 0, 0, 6);
    MixerRelayoutStrips(pi);
    SctrlMoveBy(root, 0, 0, (fxShown || auxShown) ? 1 : 0, 10);
    SctrlMoveBy(root, 0, 0, (fxShown || auxShown) ? 1 : 0, 11);
    SctrlMoveBy(root, 0, 0, fxShown ? 1 : 0, 12);
    SctrlMoveBy(root, 0, 0, (fxShown && auxShown) ? 1 : 0, 13);
}

void MixerRelayout(ProjektInfo* pi, int32_t w, int32_t h) {
    MixerScrollStrips(pi, w, h);
    MixerLayoutSections(pi);
}

void MixerAppendStrips(ProjektInfo* pi, bool withoutSurround) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    SctrlMixerBlock* b = GetProjectMixerBlock(pi);
    if (!root || !b) return;
    int32_t added = 0;
    // placedMasters remembers how far an earlier call got, so only new masters are placed. Master
    // 0 keeps its position and adds no width. With one placed and two more of width 80, each goes
    // to the right edge of the one before and added becomes 160.
    for (size_t i = static_cast<size_t>(root->rf->placedMasters); i < b->masters.size(); ++i) {
        SctrlControl* m = b->masters[i];
        if (i > 0) {
            SctrlControl* prev = b->masters[i - 1];
            SctrlMoveBy(m, prev->right - m->left, 0, 1, 0);
        }
        if (i > 0) added += m->width;
    }
    root->rf->placedMasters = static_cast<int32_t>(b->masters.size());
    if (SctrlControl* sur = SctrlFindControl(root, 705, -1, -1)) {
        if (withoutSurround) {
            SctrlMoveBy(sur, added, 0, 0, 0);
            // Hiding the surround section frees its width, so the tail moves by the difference:
            // 160 added minus 100 gives 60.
            added -= sur->width;
        } else {
            SctrlMoveBy(sur, added, 0, -1, 0);
        }
    }
    if (SctrlControl* tail = Section(pi, 703)) SctrlMoveBy(tail, added, 0, -1, 0);
    SctrlSetSize(root, root->width + added, root->height);
    ResizeWindow(root);
}

void MixerResizeScrollBar(ProjektInfo* pi, int32_t dw, int32_t dy, int32_t show) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    if (!root) return;
    if (SctrlControl* bar = SctrlFindControl(root, 502, -1, -1)) {
        SctrlMoveBy(bar, 0, dy, show, 0);
        Grow(bar, dw, 0);
    }
    // Control 504 moves right by the amount the bar grows, while 503 keeps its horizontal place.
    SctrlMoveBy(SctrlFindControl(root, 504, -1, -1), dw, dy, show, 0);
    SctrlMoveBy(SctrlFindControl(root, 503, -1, -1), 0, dy, show, 0);
}

void MixerResizeTrackSection(ProjektInfo* pi, int32_t dw, int32_t dh) {
    SctrlControl* ts = Section(pi, 701);
    if (!ts) return;
    Grow(ts, dw, dh);
    // Strips follow the section's height but not its width, so a change in width alone leaves them
    // untouched.
    if (dh) MixerForEachStrip(pi, [&](SctrlControl* s, bool) { Grow(s, 0, dh); });
}

void MixerMoveSection(ProjektInfo* pi, int32_t section, int32_t dx, int32_t dh, int32_t show) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    SctrlControl* s = root ? SctrlFindControl(root, section, -1, -1) : nullptr;
    if (!s) return;
    SctrlMoveBy(s, dx, 0, show, 0);
    Grow(s, 0, dh);
}

void MixerGrowHeight(ProjektInfo* pi, int32_t d) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    if (!root) return;
    MixerResizeTrackSection(pi, 0, d);
    MixerResizeScrollBar(pi, 0, d, -1);
    for (int32_t id : {702, 705, 703}) Grow(SctrlFindControl(root, id, -1, -1), 0, d);
    SctrlSetSize(root, root->width, root->height + d);
    // Comes last because the window size is worked out from the root's new size.
    ResizeWindow(root);
}

void MixerShiftTailSections(ProjektInfo* pi, int32_t d) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    if (!root) return;
    for (int32_t id : {702, 705, 703}) SctrlMoveBy(SctrlFindControl(root, id, -1, -1), d, 0, -1, 0);
    SctrlSetSize(root, root->width + d, root->height);
    ResizeWindow(root);
}

namespace {
// The controls of the master, surround and tail sections that belong to no row (their
// top rows) and the tail's row labels (groups 10 to 13): all of them stand below the
// input row, the topmost one. The scroll controls at the tail's foot move with the
// mixer's lower edge instead.
void MoveBelowInputRow(SctrlControl* root, int32_t d) {
    if (!d) return;
    std::function<void(SctrlControl*)> walk = [&](SctrlControl* c) {
        for (SctrlControl* k = c->firstChild; k; k = k->next) {
            if (SctrlIsContainer(k)) {
                // Containers are searched but not moved themselves, since the controls inside are
                // shifted one by one.
                walk(k);
                continue;
            }
            const int32_t vg = std::abs(k->visualGroup);
            const bool scroll = k->groupId == 502 || k->groupId == 503 || k->groupId == 504;
            if ((vg == 0 && !scroll) || (vg >= 10 && vg <= 13)) SctrlMoveBy(k, 0, d, -1, 0);
        }
    };
    for (int32_t id : {702, 705, 703})
        if (SctrlControl* section = SctrlFindControl(root, id, -1, -1)) walk(section);
}
}  // namespace

// Expects a real change of state: hiding the same row twice would shift everything twice. It
// leaves viewFlags alone, so the caller keeps them in step. Hiding group 2 at height 60 gives d
// -60, which moves groups 9 and 6 up and shrinks the window by 60. An unknown group leaves d at 0.
void MixerToggleSection(ProjektInfo* pi, int32_t rowGroup, bool hide) {
    SctrlControl* root = GetProjectMixerWindow(pi);
    if (!root) return;
    const std::vector<RowInfo> rows = Rows();
    int32_t d = 0;
    size_t at = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].group == rowGroup) at = i, d = hide ? -rows[i].height : rows[i].height;
    if (at < rows.size()) {
        SctrlMoveBy(root, 0, 0, hide ? 0 : 1, rowGroup);
        for (size_t i = at + 1; i < rows.size(); ++i) SctrlMoveBy(root, 0, d, -1, rows[i].group);
        const SkinMixerGeometry& g = GetSkinMixerGeometry();
        if (rowGroup == 2 && !g.eq_height && !g.fx_height2) SctrlMoveBy(root, 0, 0, hide ? 0 : 1, 6);
        if (at == 0) MoveBelowInputRow(root, d);
    }
    SctrlMoveBy(root, 0, d, -1, 4);
    SctrlMoveBy(root, 0, d, -1, 5);
    SctrlMoveBy(root, 0, d, 1, 3);
    MixerGrowHeight(pi, d);
}

bool IsTrackFlag11(ProjektInfo* pi, SampleInfo* track) { return pi && track && (track->si_Flags & 0x800); }
