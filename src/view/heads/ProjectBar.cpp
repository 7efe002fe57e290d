// Project bar, section buttons and the right-button zones of the track heads.
#include "view/heads/ProjectBar.h"

#include <algorithm>
#include <map>

#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/Snapshots.h"
#include "view/commands/TrackCommands.h"
#include "view/arrangement/ViewState.h"

namespace {

// The lock state per project, keyed by the project's address. No entry means unlocked.
// ForgetMarkerLock has to drop the entry of a project that goes away, or a later project at the
// same address would inherit its lock.
std::map<const ProjektInfo*, bool> g_markerLock;

void SetBit(HeadControl& c, int32_t bit, bool on) { c.flags = on ? (c.flags | bit) : (c.flags & ~bit); }

constexpr uint32_t kMenuFlags = plat::win::TPM_RIGHTBUTTON;

// Serves both snapshot groups. An index below kBarViewSnapshot0 counts as a mix button, so the mix
// slots must be numbered before the view slots. Both paths return 1: the click ends here whether a
// menu opened or a snapshot was stored or recalled.
int SnapshotButton(ProjektInfo* pi, int32_t index, int32_t x, int32_t y, int32_t keys) {
    HeadControl* bar = ProjectBarControls(pi);
    const bool mix = index < kBarViewSnapshot0;
    const int32_t base = mix ? kBarMixSnapshot0 : kBarViewSnapshot0, button = index - base;
    HeadControl& b = bar[index];
    if (!(keys & HK_LBUTTON)) {
        // The context is set before the menu opens, so that what the menu runs can tell the mix
        // group (19) from the view group (20) and knows the button, 0 to 3.
        SetPopupContext(pi, mix ? 19 : 20, button);
        ShowPopupMenu("POPUP_SNAPSHOT_VIP", x, y, kMenuFlags, ProjectViewWindow(pi));
        return 1;
    }
    // HC_SECOND marks a button that already holds a snapshot. The first click stores and sets the
    // bit, later clicks recall, and Shift stores over what was there.
    if (!(b.flags & HC_SECOND) || (keys & HK_SHIFT)) {
        mix ? StoreMixSnapshot(pi, button) : StoreViewSnapshot(pi, button);
        b.flags |= HC_ON | HC_SECOND;
    } else {
        mix ? LoadMixSnapshot(pi, button, 0) : LoadViewSnapshot(pi, button, true);
        b.flags |= HC_ON;
    }
    // HC_ON works like a radio group within the four buttons. The others lose the lit bit but keep
    // HC_SECOND, so their snapshots can still be recalled.
    for (int32_t i = 0; i < 4; ++i) {
        HeadControl& o = bar[base + i];
        if (base + i != index && (o.flags & HC_ON)) {
            o.flags &= ~HC_ON;
            DrawHeadControl(&o, pi, nullptr);
        }
    }
    DrawHeadControl(&b, pi, nullptr);
    return 1;
}

}  // namespace

// The global mute (slot 5) and solo (slot 6) switches: states kept and cleared, or
// the kept states brought back.
void SwitchAllMuteSolo(ProjektInfo* pi, bool solo, bool shift) {
    if (!pi) return;
    bool any = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        any = any || (t->si_TrackFlags & (solo ? TS_SOLO : TS_MUTE));
    // Slots 5 and 6 lie outside the bar's own buttons 0 to 3, so the kept states do not overwrite
    // a user's snapshot. The store has to come before the clearing, or the cleared states would be
    // what is kept.
    if (any) {
        StoreMixSnapshot(pi, solo ? 6 : 5);
        if (solo) SetTrackSolo(pi, -1, false, 0);
        else if (shift) SetTrackMute(pi, -2, false, 1);
        else SetTrackMute(pi, -1, false, 0);
    } else {
        // The third argument is 4 for solo and 2 for mute, where a snapshot button passes 0.
        LoadMixSnapshot(pi, solo ? 6 : 5, solo ? 4 : 2);
    }
}

// The first button under the point ends the search. The snapshot buttons come before the
// left-button check because they also answer the right button with their menu; the buttons after
// it need HK_LBUTTON. A result of 0 leaves the click to the caller.
int ProjectBarClick(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys) {
    if (!WindowShowsHeads(pi)) return 0;
    HeadControl* bar = ProjectBarControls(pi);
    HeadHooks& h = GetHeadHooks();
    for (int32_t i = kBarViewSnapshot0; i < kBarViewSnapshot0 + 4; ++i)
        if (HitHeadControl(&bar[i], x, y)) return SnapshotButton(pi, i, x, y, keys);
    for (int32_t i = kBarMixSnapshot0; i < kBarMixSnapshot0 + 4; ++i)
        if (HitHeadControl(&bar[i], x, y)) return SnapshotButton(pi, i, x, y, keys);
    if (!(keys & HK_LBUTTON)) return 0;
    // SwitchAllMuteSolo returns nothing, so the comma expression supplies the 1 that reports the
    // click as taken. The solo call below ignores Shift.
    if (HitHeadControl(&bar[kBarGlobalMute], x, y)) return SwitchAllMuteSolo(pi, false, keys & HK_SHIFT), 1;
    if (HitHeadControl(&bar[kBarGlobalSolo], x, y)) return SwitchAllMuteSolo(pi, true, false), 1;
    // While playback runs the two output buttons are passed over, so the output mode cannot be
    // switched from here under a running play.
    const bool playing = PlaybackActive != 0;
    if (!playing && HitHeadControl(&bar[kBarMulticard], x, y)) {
        bar[kBarMulticard].flags ^= HC_ON;
        if (h.setOutputMode) h.setOutputMode(pi, (bar[kBarMulticard].flags & HC_ON) ? 1 : 0);
        DrawHeadControl(&bar[kBarMulticard], pi, nullptr);
        return 1;
    }
    if (!playing && HitHeadControl(&bar[kBarSurround], x, y)) {
        bar[kBarSurround].flags ^= HC_ON;
        // The hook is told when surround goes off, with mode 0; switching it on changes just the
        // button's bit.
        if (!(bar[kBarSurround].flags & HC_ON) && h.setOutputMode) h.setOutputMode(pi, 0);
        DrawHeadControl(&bar[kBarSurround], pi, nullptr);
        return 1;
    }
    if (HitHeadControl(&bar[kBarGrid], x, y)) {
        ShowPopupMenu("POPUP_GRID", x, y, kMenuFlags, ProjectViewWindow(pi));
        return 1;
    }
    if (HitHeadControl(&bar[kBarMarkers], x, y)) {
        ShowLocatorMenu(pi, ProjectViewWindow(pi), x, y, 0);
        return 1;
    }
    if (HitHeadControl(&bar[kBarLockMarkers], x, y)) {
        bar[kBarLockMarkers].flags ^= HC_ON;
        // The button's bit is what is drawn, the map is what AreMarkersLocked reads, so the two
        // are written together.
        g_markerLock[pi] = (bar[kBarLockMarkers].flags & HC_ON) != 0;
        DrawHeadControl(&bar[kBarLockMarkers], pi, nullptr);
        return 1;
    }
    if (HitHeadControl(&bar[kBarScrollLeft], x, y)) return ScrollStepLeft(pi, 0, 0), 1;
    if (HitHeadControl(&bar[kBarScrollRight], x, y)) return ScrollStepRight(pi, 0, 0), 1;
    return 0;
}

// A hit makes its section the current one before the zoom runs, because the zoom functions are
// given no section. The zoom menus get the section as an argument instead and leave the current
// one alone.
int SectionButtonClick(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return 0;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        HeadControl* c = SectionHeaderControls(pi, s);
        const struct {
            int32_t index;
            void (*zoom)(ProjektInfo*);
        } plain[] = {{kHeaderVZoomIn, ZoomInTrack}, {kHeaderVZoomOut, ZoomOutTrack}};
        for (const auto& p : plain)
            if (HitHeadControl(&c[p.index], x, y)) {
                pi->pi_CurrentDisplay = s;
                c[p.index].flags ^= HC_ON;
                p.zoom(pi);
                return 1;
            }
        // No key flags reach this function, so Shift is read directly. The high bit of
        // GetAsyncKeyState is set while the key is down.
        const bool shift = plat::win::GetAsyncKeyState(plat::win::VK_SHIFT) & 0x8000;
        if (HitHeadControl(&c[kHeaderHZoomIn], x, y)) {
            pi->pi_CurrentDisplay = s;
            c[kHeaderHZoomIn].flags ^= HC_ON;
            ZoomInHorizontal(pi, shift ? 1 : 0);
            return 1;
        }
        if (HitHeadControl(&c[kHeaderHZoomOut], x, y)) {
            pi->pi_CurrentDisplay = s;
            c[kHeaderHZoomOut].flags ^= HC_ON;
            ZoomOutHorizontal(pi, shift ? 1 : 0);
            return 1;
        }
        for (auto [index, vertical] : {std::pair{kHeaderVZoomMenu, 1}, std::pair{kHeaderHZoomMenu, 0}})
            if (HitHeadControl(&c[index], x, y)) {
                // The last argument is the negation of `vertical`: 0 for the vertical button, 1
                // for the horizontal one.
                ShowSectionZoomMenu(pi, ProjectViewWindow(pi), x, y, s, !vertical);
                return 1;
            }
    }
    return 0;
}

// A project that acts as a wave answers with its two channel buttons and nothing else; other
// projects answer with the bus button. The bus bit is passed on inverted but not changed here,
// since SetBusesHidden writes it.
int OtherBarButtonClick(ProjektInfo* pi, int32_t x, int32_t y) {
    HeadControl* bar = ProjectBarControls(pi);
    if (!bar) return 0;
    if (ActsAsWave(pi)) {
        if (HitHeadControl(&bar[kBarChannelRight], x, y) || HitHeadControl(&bar[kBarChannelLeft], x, y)) {
            const bool right = HitHeadControl(&bar[kBarChannelRight], x, y);
            if (GetHeadHooks().postFrameCommand) GetHeadHooks().postFrameCommand(right ? 33835 : 33834);
            return 1;
        }
        return 0;
    }
    if (HitHeadControl(&bar[kBarHideBusses], x, y)) {
        SetBusesHidden(pi, !(bar[kBarHideBusses].flags & HC_ON));
        return 1;
    }
    return 0;
}

namespace {
// Calls f for the visible tracks of section 0 from the top and returns the index of the first one
// it accepts, or -1. Both bounds are clamped to the track count: a visible end of 12 with 8 tracks
// stops after track 7 instead of asking for a track that is not there.
template <typename F>
int32_t ForHeadTracks(ProjektInfo* pi, F f) {
    if (!WindowShowsHeads(pi)) return -1;
    const int32_t tracks = TrackCount(pi);
    const int32_t first = std::clamp(pi->pi_VisibleStartChannels[0], 0, tracks);
    const int32_t last = std::clamp(pi->pi_VisibleEndChannels[0], 0, tracks);
    for (int32_t i = first; i < last; ++i)
        if (f(i, TrackAt(pi, i), TrackHeadControls(TrackAt(pi, i)))) return i;
    return -1;
}
}  // namespace

// Mute is tested first, then solo, then output. `section` and `zone` may be null and are written
// on a hit alone; the section is 0 because ForHeadTracks walks the heads of section 0.
int32_t TrackHeadMenuZone(ProjektInfo* pi, int32_t x, int32_t y, int32_t* section, int32_t* zone) {
    return ForHeadTracks(pi, [&](int32_t, SampleInfo*, HeadControl* c) {
        const int32_t z = HitHeadControl(&c[kHeadMute], x, y)     ? 1
                          : HitHeadControl(&c[kHeadSolo], x, y)   ? 2
                          : HitHeadControl(&c[kHeadOutput], x, y) ? 4
                                                                  : 0;
        if (!z) return false;
        if (section) *section = 0;
        if (zone) *zone = z;
        return true;
    });
}

// Record, input and monitoring buttons count as one zone. On a miss `section` keeps its old value.
int32_t TrackHeadInputZone(ProjektInfo* pi, int32_t x, int32_t y, int32_t* section) {
    return ForHeadTracks(pi, [&](int32_t, SampleInfo*, HeadControl* c) {
        const bool hit = HitHeadControl(&c[kHeadRecord], x, y) || HitHeadControl(&c[kHeadInput], x, y) ||
                         HitHeadControl(&c[kHeadMonitoring], x, y);
        if (hit && section) *section = 0;
        return hit;
    });
}

// With `open` false this is a pure hit test. With it true the track under the point becomes
// current before its menu opens, so that the menu's commands meet the right track.
int32_t TrackHeadRightClick(ProjektInfo* pi, int32_t x, int32_t y, bool open) {
    HeadHooks& h = GetHeadHooks();
    int32_t sx = 0, sy = 0;
    // The insert menu hook is given screen coordinates, while ShowPopupMenu gets view coordinates
    // together with the view's window.
    ViewToScreen(pi, x, y, &sx, &sy);
    return ForHeadTracks(pi, [&](int32_t i, SampleInfo* t, HeadControl* c) {
        if (HitHeadControl(&c[kHeadTrackType], x, y)) {
            if (open) {
                SetCurrentTrack(pi, i, 0, 1);
                ShowPopupMenu("POPUP_TRACKTYPE", x, y, kMenuFlags, ProjectViewWindow(pi));
            }
            return true;
        }
        if (HitHeadControl(&c[kHeadFx], x, y)) {
            if (open) {
                SetCurrentTrack(pi, i, 0, 1);
                // The FX button names no slot, hence -1. A slot's own menu in
                // TrackHeadRightButtonUp uses context 27 with a slot index.
                SetPopupContext(pi, 17, -1);
                const uint32_t flags = t->si_ChannelCount > 0 ? 0x20001 : 0x4001;
                if (h.showTrackFxInsertMenu) h.showTrackFxInsertMenu(pi, t, -1, flags, sx, sy);
            }
            return true;
        }
        if (HitHeadControl(&c[kHeadVolumeFader], x, y)) {
            if (open) {
                SetCurrentTrack(pi, i, 0, 1);
                ShowVolumeFaderMenu(pi, x, y, ProjectViewWindow(pi));
            }
            return true;
        }
        return false;
    });
}

int32_t TrackHeadPanZone(ProjektInfo* pi, int32_t x, int32_t y) {
    return ForHeadTracks(pi, [&](int32_t, SampleInfo*, HeadControl* c) {
        return HitHeadControl(&c[kHeadPanCurve], x, y) || HitHeadControl(&c[kHeadPanFader], x, y);
    });
}

int32_t TrackNameRightClick(ProjektInfo* pi, int32_t x, int32_t y) {
    return ForHeadTracks(pi, [&](int32_t i, SampleInfo*, HeadControl* c) {
        if (!HitHeadControl(&c[kHeadTrackInfo], x, y)) return false;
        SetCurrentTrack(pi, i, 0, 1);
        ShowPopupMenu("POPUP_TRACKTYPE", x, y, kMenuFlags, ProjectViewWindow(pi));
        return true;
    });
}

// The plug-in button is tested before the slots. On a slot, its menu part (flag 8) opens the
// insert menu and the rest sends a slot command.
int32_t TrackHeadRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y) {
    HeadHooks& h = GetHeadHooks();
    int32_t sx = 0, sy = 0;
    ViewToScreen(pi, x, y, &sx, &sy);
    return ForHeadTracks(pi, [&](int32_t i, SampleInfo* t, HeadControl* c) {
        if (HitHeadControl(&c[kHeadPlugins], x, y)) {
            OpenTrackPluginWindow(pi, t);
            return true;
        }
        plat::gfx::RECT r{};
        // Has to start at 0, because FxSlotFromPoint adds bit 8 on a hit and does not clear it on
        // a miss.
        int32_t flags = 0;
        const int32_t slot = FxSlotFromPoint(pi, t, x, y, &r, &flags, 0);
        if (slot <= 0) return false;
        if (flags & 8) {
            SetCurrentTrack(pi, i, 0, 1);
            // Slots count from 1 but the context counts from 0: slot 3 is passed as 2.
            SetPopupContext(pi, 27, slot - 1);
            const uint32_t menuFlags = t->si_ChannelCount > 0 ? 0x20001 : 0x4001;
            if (h.showTrackFxInsertMenu) h.showTrackFxInsertMenu(pi, t, slot, menuFlags, sx, sy);
        } else if (h.pluginSlotCommand) {
            h.pluginSlotCommand(pi, t, slot, 4, 0x1C0000);
        }
        return true;
    });
}

// Tracks without MIDI routing, with an instrument below 0, or forming the secondary half of a
// linked pair are skipped even when their button is under the point.
bool InstrumentButtonUp(ProjektInfo* pi, int32_t x, int32_t y) {
    return ForHeadTracks(pi, [&](int32_t, SampleInfo* t, HeadControl* c) {
               bool secondary = false;
               LinkedPartner(pi, t, &secondary);
               TrackMidiRouting* m = TrackMidi(pi, t);
               if (!m || secondary || m->instrument < 0 || !HitHeadControl(&c[kHeadMidiOutput], x, y)) return false;
               if (GetHeadHooks().openPluginWindow) GetHeadHooks().openPluginWindow(pi, t);
               return true;
           }) >= 0;
}

int TimeFieldFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* group, int32_t* field) {
    if (!pi) return 0;
    for (int32_t s = 0; s < 3; ++s) {
        const int32_t g = GetTimeFieldGroup(pi, s);
        if (g < 0) continue;
        HeadControl* c = SectionHeaderControls(pi, s);
        for (int32_t i = 0; i < kTimeFieldsPerSection; ++i)
            if (HitHeadControl(&c[kHeaderTime0 + i], x, y)) {
                if (group) *group = g;
                if (field) *field = i;
                return 1;
            }
    }
    return 0;
}

// The head stores the controls of the first slot alone; the others are found by shifting copies
// down. With a slot height of 18 and a gap of 2 the third slot (k = 2) starts 40 pixels lower. The
// walk stops at the first slot that would pass the track's bottom, and from the second slot on
// also when the hook has no name for k.
int32_t FxSlotFromPoint(ProjektInfo* pi, SampleInfo* track, int32_t x, int32_t y, plat::gfx::RECT* rect,
                        int32_t* flags, int32_t section) {
    if (!WindowShowsHeads(pi) || !track) return 0;
    HeadControl* c = TrackHeadControls(track);
    const HeadControl& slot = c[kHeadSlot];
    if (slot.height <= 0) return 0;
    const TrackDisplay& d = track->si_Displays[std::clamp(section, 0, 2)];
    const int32_t bottom = d.td_Top + d.td_Height;
    const int32_t gap = GetArrangementSkin().slotGap;
    for (int32_t k = 0;; ++k) {
        const int32_t dy = k * (slot.height + gap);
        if (slot.y + dy + slot.height > bottom) break;
        if (k > 0) {
            char name[64];
            bool bypassed = false;
            if (!GetHeadHooks().pluginSlotName ||
                !GetHeadHooks().pluginSlotName(pi, track, k, name, sizeof name, &bypassed))
                break;
        }
        HeadControl moved = slot;
        moved.y += dy;
        HeadControl menu = c[kHeadSlotMenu];
        menu.y += dy;
        const bool onMenu = HitHeadControl(&menu, x, y);
        if (!HitHeadControl(&moved, x, y) && !onMenu) continue;
        if (rect) *rect = {moved.x, moved.y, moved.x + moved.width, moved.y + moved.height};
        if (flags && onMenu) *flags |= 8;
        return k + 1;
    }
    return 0;
}

// A bar of width 0 counts as absent. The edges are inclusive on both sides, and the vertical bar
// of a section is tested before its horizontal one.
int32_t ScrollBarZoneFromPoint(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return -1;
    for (int32_t s = 0; s < 3; ++s)
        for (int32_t k : {s, 3 + s}) {
            const TrackDisplay& d = pi->pi_TrackDisplays[k];
            if (d.td_Width > 0 && x >= d.td_Left && x <= d.td_Left + d.td_Width && y >= d.td_Top &&
                y <= d.td_Top + d.td_Height)
                return k;
        }
    return -1;
}

bool AreBusesHidden(ProjektInfo* pi) {
    if (!pi || ActsAsWave(pi)) return false;
    return (ProjectBarControls(pi)[kBarHideBusses].flags & HC_ON) != 0;
}

// Searching from the end keeps busses that sit between ordinary tracks in view. The result 0 can
// mean track 0 or no ordinary track at all.
int32_t LastNonBusTrack(ProjektInfo* pi) {
    for (int32_t i = TrackCount(pi) - 1; i >= 0; --i)
        if (!TrackIsBusOrAux(TrackAt(pi, i))) return i;
    return 0;
}

// Visible ends are exclusive. With the last ordinary track at 5, a range from 2 to 9 becomes 2 to
// 6, and one that starts at 7 would be empty, so it starts again at 0. Switching the busses back
// on does not widen the ranges again.
void SetBusesHidden(ProjektInfo* pi, bool on) {
    if (!pi) return;
    HeadControl& b = ProjectBarControls(pi)[kBarHideBusses];
    SetBit(b, HC_ON, on);
    if (on) {
        const int32_t last = LastNonBusTrack(pi);
        for (int32_t s = 0; s < 3; ++s) {
            if (pi->pi_VisibleEndChannels[s] - 1 <= last) continue;
            pi->pi_VisibleEndChannels[s] = last + 1;
            if (pi->pi_VisibleStartChannels[s] > last) pi->pi_VisibleStartChannels[s] = 0;
        }
    }
    UpdateProjectWindow(pi, 0);
}

// Uses find, as the index operator would add an entry for each project that is merely asked about.
bool AreMarkersLocked(const ProjektInfo* pi) {
    auto it = g_markerLock.find(pi);
    return it != g_markerLock.end() && it->second;
}

void ForgetMarkerLock(const ProjektInfo* pi) { g_markerLock.erase(pi); }
