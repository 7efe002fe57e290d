// View and mix snapshots of the project windows.
#include "view/arrangement/Snapshots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace {

// Keeps saved views and per-track mix states for each project in a map that fills on first access.
// Bar commands pass through one shared routine, which updates the button lights and then stores or
// loads. A store reads the window from the project's first track, and a load writes it to every
// track, filtered by option bits. A mix store adds one state per track, indexed by its place in
// the track list. Stores and loads do nothing on a project without tracks, because the first track
// is dereferenced.
constexpr int32_t kViewSlots = 5, kMixStateSlots = 7;

struct ProjectSnapshots {
    std::array<ViewSnapshot, kViewSlots> views;
    std::array<ViewSnapshot, kViewSlots> mixViews;
    // Each vector grows on demand, so its size is the highest track index asked for plus one, not
    // the project's track count.
    std::array<std::vector<MixTrackState>, kMixStateSlots> tracks;
    bool initialised = false;
};
// Keyed by address, so an entry has to be dropped when its project goes away; otherwise a new
// project at the same address would inherit the old snapshots. Map nodes don't move, so slot
// pointers survive insertions for other projects but not the erasure of their own.
std::map<const ProjektInfo*, ProjectSnapshots> g_snapshots;
// Shifted right by 8 these give the bits LoadView expects: 0xF000 becomes 0xF0, the full view, and
// 0x1000 becomes 0x10, horizontal zoom alone. The low byte of the mix word holds the mute/solo,
// record and lock choices, all off at start.
uint32_t g_mixOptions = 0xF000, g_viewOptions = 0x1000;

// Fills all three sections although the fresh snapshot counts one, and leaves it marked as not
// stored. Track count and length are those at the moment of the call and don't follow later edits.
void WholeProject(ProjektInfo* pi, ViewSnapshot& v) {
    v = ViewSnapshot{};
    for (int32_t s = 0; s < 3; ++s) {
        v.values[s][0] = 0;
        v.values[s][1] = TrackCount(pi);
        v.values[s][2] = 0;
        v.values[s][3] = pi->pi_Length;
    }
}

ProjectSnapshots* Of(ProjektInfo* pi) {
    if (!pi) return nullptr;
    ProjectSnapshots& p = g_snapshots[pi];
    if (!p.initialised) {
        p.initialised = true;
        for (ViewSnapshot& v : p.views) WholeProject(pi, v);
        for (ViewSnapshot& v : p.mixViews) WholeProject(pi, v);
    }
    return &p;
}

// Sections beyond the current count keep their older values, which is harmless because loading
// stops at the saved section count.
void StoreView(ProjektInfo* pi, ViewSnapshot& v) {
    SampleInfo* first = TrackAt(pi, 0);
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        if (ActsAsWave(pi)) {
            // The value window is kept in whole numbers, so a fractional bound is rounded: 0.6
            // comes back as 1.
            v.values[s][0] = static_cast<int32_t>(std::lround(first->si_Displays[s].td_TopValue));
            v.values[s][1] = static_cast<int32_t>(std::lround(first->si_Displays[s].td_BottomValue));
        } else {
            v.values[s][0] = pi->pi_VisibleStartChannels[s];
            v.values[s][1] = pi->pi_VisibleEndChannels[s];
        }
        v.values[s][2] = first->si_Displays[s].td_VisibleStart;
        v.values[s][3] = first->si_Displays[s].td_VisibleEnd;
    }
    v.sections = sections;
    v.stored = 1;
}

// The section's window set on every track.
void SetWindow(ProjektInfo* pi, int32_t s, int32_t start, int32_t end) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        t->si_Displays[s].td_VisibleStart = start;
        t->si_Displays[s].td_VisibleEnd = end;
    }
}

// Restores the view part by option bits 0x10 horizontal zoom, 0x20 horizontal
// position, 0x40 vertical zoom, 0x80 vertical position.
void LoadView(ProjektInfo* pi, const ViewSnapshot& v, uint32_t options) {
    const int32_t tracks = TrackCount(pi);
    const int32_t keepSection = pi->pi_CurrentDisplay;
    for (int32_t s = 0; s < v.sections; ++s) {
        SampleInfo* first = TrackAt(pi, 0);
        TrackDisplay& d = first->si_Displays[s];
        const int32_t start = v.values[s][2], end = v.values[s][3];
        const bool zoom = options & 0x10, position = options & 0x20;
        if (zoom && !position) {
            // The section is made current while its width is set; the caller's current section
            // returns after the loop.
            pi->pi_CurrentDisplay = s;
            SetVisibleWidth(pi, &d, std::abs(end - start), -1, -1);
            SetWindow(pi, s, d.td_VisibleStart, d.td_VisibleEnd);
        } else if (position && !zoom) {
            // Moves the window but keeps its width: with 1000..5000 saved and 200..1200 showing,
            // the result is 1000..2000.
            if (start < end) SetWindow(pi, s, start, start + (d.td_VisibleEnd - d.td_VisibleStart));
        } else if (zoom && position) {
            if (start < end) SetWindow(pi, s, start, end);
        }
        // The project may have become shorter since the store. A window of 9000..10000 in a length
        // of 4000 gets end 4000, which lies before its start, so the start falls to 0 and the
        // whole project shows.
        int32_t ns = d.td_VisibleStart, ne = std::min(d.td_VisibleEnd, std::max(pi->pi_Length, 1));
        if (ne < ns) ns = 0;
        SetWindow(pi, s, ns, ne);
        // Either vertical bit restores both vertical values; zoom and position aren't separated
        // here.
        if (options & 0xC0) {
            if (ActsAsWave(pi)) {
                for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                    t->si_Displays[s].td_TopValue = static_cast<float>(v.values[s][0]);
                    t->si_Displays[s].td_BottomValue = static_cast<float>(v.values[s][1]);
                }
            } else {
                int32_t a = v.values[s][0], b = v.values[s][1];
                // Tracks may have been removed since the store, so a start past the last track
                // returns to the first and the end is cut to the present count.
                if (a >= tracks) a = 0;
                b = std::min(b, tracks);
                pi->pi_VisibleStartChannels[s] = a;
                pi->pi_VisibleEndChannels[s] = b;
                SectionTrackHeight(pi, s) = 0;
            }
        }
    }
    pi->pi_CurrentDisplay = keepSection;
}

void SetBit(HeadControl& c, int32_t bit, bool on) { c.flags = on ? (c.flags | bit) : (c.flags & ~bit); }

void Status(int id, const char* text) {
    if (GetHeadHooks().statusMessage) GetHeadHooks().statusMessage(LoadResString(id, text));
}

// HC_SECOND marks a button whose slot was filled and HC_ON the one last used. Deleting clears both
// but leaves the saved values in place; the missing HC_SECOND is what then blocks a load.
void SnapshotCommand(ProjektInfo* pi, int32_t button, int32_t operation, bool mix) {
    if (!pi || button < 0 || button > 3) return;
    HeadControl* bar = ProjectBarControls(pi);
    const int32_t base = mix ? kBarMixSnapshot0 : kBarViewSnapshot0;
    HeadControl& b = bar[base + button];
    ViewSnapshot* slot = mix ? GetMixSnapshotView(pi, button) : GetViewSnapshot(pi, button);
    if (operation < 0) {
        b.flags &= ~(HC_ON | HC_SECOND);
        slot->stored = 0;
        DrawHeadControl(&b, pi, nullptr);
        return;
    }
    if (!(b.flags & HC_SECOND)) {
        if (operation == 0) return;
        b.flags |= HC_SECOND;
        DrawHeadControl(&b, pi, nullptr);
    }
    // Lights this button alone among its four and redraws just those whose state changes.
    for (int32_t i = 0; i < 4; ++i) {
        HeadControl& o = bar[base + i];
        const bool lit = i == button;
        if (((o.flags & HC_ON) != 0) == lit) continue;
        SetBit(o, HC_ON, lit);
        DrawHeadControl(&o, pi, nullptr);
    }
    if (mix) operation ? StoreMixSnapshot(pi, button) : LoadMixSnapshot(pi, button, 0);
    else operation ? StoreViewSnapshot(pi, button) : LoadViewSnapshot(pi, button, true);
}

}  // namespace

uint32_t& MixSnapshotLoadOptions() { return g_mixOptions; }
uint32_t& ViewSnapshotLoadOptions() { return g_viewOptions; }

ViewSnapshot* GetViewSnapshot(ProjektInfo* pi, int32_t slot) {
    ProjectSnapshots* p = Of(pi);
    return p && slot >= 0 && slot < kViewSlots ? &p->views[slot] : nullptr;
}

ViewSnapshot* GetMixSnapshotView(ProjektInfo* pi, int32_t slot) {
    ProjectSnapshots* p = Of(pi);
    return p && slot >= 0 && slot < kViewSlots ? &p->mixViews[slot] : nullptr;
}

MixTrackState* GetMixTrackState(ProjektInfo* pi, int32_t slot, int32_t index) {
    ProjectSnapshots* p = Of(pi);
    if (!p || slot < 0 || slot >= kMixStateSlots || index < 0 || index >= kMaxTracks) return nullptr;
    std::vector<MixTrackState>& v = p->tracks[slot];
    // Even a read can grow the vector, adding entries with no state bits and height 0. Growth may
    // move the storage, so a returned pointer shouldn't be held across a call with a higher index.
    if (static_cast<int32_t>(v.size()) <= index) v.resize(index + 1);
    return &v[index];
}

void StoreViewSnapshot(ProjektInfo* pi, int32_t slot) {
    ViewSnapshot* v = GetViewSnapshot(pi, slot);
    if (!v || TrackCount(pi) == 0) return;
    StoreView(pi, *v);
}

void LoadViewSnapshot(ProjektInfo* pi, int32_t slot, bool redraw) {
    ViewSnapshot* v = GetViewSnapshot(pi, slot);
    if (!v || TrackCount(pi) == 0 || v->sections < 1 || v->sections > 3) return;
    pi->pi_Displays = v->sections;
    // Slot 4 ignores the user's options: 0xD0 is horizontal zoom plus both vertical bits, leaving
    // the horizontal position out.
    const uint32_t options = slot == 4 ? 0xD0 : (g_viewOptions >> 8);
    LoadView(pi, *v, options);
    if (redraw) {
        UpdateProjectWindow(pi, 0);
        Status(322, "With Shift+left mouse click you can store the current zoom level.");
    }
}

void StoreMixSnapshot(ProjektInfo* pi, int32_t slot) {
    if (!pi || slot < 0 || slot >= kMixStateSlots || TrackCount(pi) == 0) return;
    // Slots 5 and 6 have no view part and keep track states alone.
    if (slot < kViewSlots) StoreView(pi, *GetMixSnapshotView(pi, slot));
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        MixTrackState* m = GetMixTrackState(pi, slot, index);
        const uint32_t f = t->si_TrackFlags;
        const int32_t height = TrackHeightValue(t, CurrentSection(pi));
        // A height of -1 means minimized. Audio and MIDI record share one bit, so a load can't
        // tell which of them was set.
        m->state = ((f & TS_MUTE) ? MS_MUTE : 0) | ((f & TS_SOLO) ? MS_SOLO : 0) | (height == -1 ? MS_MINIMIZED : 0) |
                   ((f & (TS_RECORD | TS_MIDIRECORD)) ? MS_RECORD : 0) | ((f & TS_LOCK) ? MS_LOCK : 0);
        m->height = height;
    }
}

void LoadMixSnapshot(ProjektInfo* pi, int32_t slot, int32_t flags) {
    if (!pi || slot < 0 || slot >= kMixStateSlots || TrackCount(pi) == 0) return;
    uint32_t trackOptions = 0;
    if (flags == 0) {
        ViewSnapshot* v = GetMixSnapshotView(pi, slot);
        // Slots 5 and 6 end here, having no view, so they can be loaded only with nonzero flags.
        if (!v || v->sections < 1 || v->sections > 3) return;
        pi->pi_Displays = v->sections;
        LoadView(pi, *v, g_mixOptions >> 8);
        trackOptions = g_mixOptions & (SNAP_RECORD | SNAP_LOCK | SNAP_VZOOM);
        // The single mute/solo option turns into the separate mute (0x2) and solo (0x4) bits that
        // the nonzero flags use directly.
        if (g_mixOptions & SNAP_MUTESOLO) trackOptions |= 0x2 | 0x4;
    } else {
        trackOptions = static_cast<uint32_t>(flags) & 0x6;
    }
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        // States match by list position, not by track identity, so after a reorder a track
        // receives what was saved for its place. A track past the saved ones gets an empty state,
        // which clears its mute and solo when those are loaded.
        const MixTrackState m = *GetMixTrackState(pi, slot, index);
        HeadControl* c = TrackHeadControls(t);
        if (trackOptions & 0x2) {
            t->si_TrackFlags = (m.state & MS_MUTE) ? (t->si_TrackFlags | TS_MUTE) : (t->si_TrackFlags & ~TS_MUTE);
            // Mute and solo live in both the track flags and the mixer channel, and the two have
            // to change together.
            t->si_MixChannel.mc_Flags = (m.state & MS_MUTE) ? (t->si_MixChannel.mc_Flags | 0x2u) : (t->si_MixChannel.mc_Flags & ~0x2u);
        }
        if (trackOptions & 0x4) {
            t->si_TrackFlags = (m.state & MS_SOLO) ? (t->si_TrackFlags | TS_SOLO) : (t->si_TrackFlags & ~TS_SOLO);
            t->si_MixChannel.mc_Flags = (m.state & MS_SOLO) ? (t->si_MixChannel.mc_Flags | 0x4u) : (t->si_MixChannel.mc_Flags & ~0x4u);
        }
        if (trackOptions & SNAP_RECORD) SetTrackRecordReady(pi, index, (m.state & MS_RECORD) ? 1 : 0, 0, 1);
        if (trackOptions & SNAP_LOCK) {
            t->si_TrackFlags = (m.state & MS_LOCK) ? (t->si_TrackFlags | TS_LOCK) : (t->si_TrackFlags & ~TS_LOCK);
            SetBit(c[kHeadLock], HC_ON, (m.state & MS_LOCK) != 0);
        }
        if (trackOptions & SNAP_VZOOM) TrackHeightValue(t, CurrentSection(pi)) = (m.state & MS_MINIMIZED) ? -1 : m.height;
    }
    ApplyTrackStates(pi, false);
    if (GetHeadHooks().applyTrackMuteSolo) GetHeadHooks().applyTrackMuteSolo(pi);
    if (flags == 0) {
        UpdateProjectWindow(pi, 0);
        Status(320, "With Shift+left mouse click you can store the current zoom level , scroll position, mute and solo states ");
    }
}

void MixSnapshotCommand(ProjektInfo* pi, int32_t button, int32_t operation) {
    SnapshotCommand(pi, button, operation, true);
}

void ViewSnapshotCommand(ProjektInfo* pi, int32_t button, int32_t operation) {
    SnapshotCommand(pi, button, operation, false);
}

void ResetProjectSnapshots(ProjektInfo* pi) {
    if (!pi) return;
    g_snapshots.erase(pi);
    // Rebuilt at once so the defaults take the present track count and length rather than those at
    // some later first access.
    Of(pi);
}

void ForgetProjectSnapshots(const ProjektInfo* pi) { g_snapshots.erase(pi); }

void ProjectBarSnapshot(ProjektInfo* pi, bool view, int32_t button, int32_t op) {
    // Any op other than 1 or 2 counts as a load.
    const int32_t operation = op == 1 ? 1 : op == 2 ? -1 : 0;
    view ? ViewSnapshotCommand(pi, button, operation) : MixSnapshotCommand(pi, button, operation);
}
