// "Track AUX Send Routing": the page model and the dialog.
#include "mixer/routing/AuxRouting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "audio/devices/AsioMonitor.h"
#include "audio/play/PlayControl.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include <string>
#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "mixer/MixerHooks.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/MixerWindow.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "storage/project/SendLists.h"

namespace pw = plat::win;

namespace {

// Linear gain of -100 dB (20 * log10(0.00001) = -100), the same floor SetAuxRoutingText uses.
// Below it a level reads "off" and its send may be given up.
constexpr float kAuxRoutingSilent = 0.00001f;

// Address of the owner's list pointer rather than the list, so callers can have the list made or
// released in place. An object's sends take precedence; the track stays set beside it because the
// bus order is judged from the track.
SendList** RoutingSends(AuxRouting& r) {
    return r.object ? &r.object->ple_Sends : &r.track->si_MixChannel.mc_Sends;
}

// Zero-based position in the whole track list, counted like the targets stored in send entries; -1
// when the track is not in the list.
int32_t RoutingTrackIndex(const AuxRouting& r) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&r.pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == r.track) return i;
    return -1;
}

// After a change: the engine takes the sends at once, the owner's display (the
// object editor's AUX sends, a track's strip) shows them, the project is changed.
void RoutingChanged(AuxRouting& r) {
    AsioUpdateMonitorMatrix(r.pi, 1);
    if (r.object) {
        // The hook is optional: without it the object's sends still change, only the editor
        // display is not told.
        if (GetMixerHooks().refreshObjectEditorSends) GetMixerHooks().refreshObjectEditorSends();
    } else {
        UpdateStripAuxControls(r.pi, r.track);
    }
    MarkProjectModified(r.pi, r.track);
}

// The front part of the list in order: used entries sorted by target before the free
// ones, the stamps moving with their entries; a list of free entries only is released.
void OrderFrontSends(AuxRouting& r) {
    SendList** l = RoutingSends(r);
    if (!*l || !(*l)->sl_Entries) return;
    const int32_t n = std::min({r.visibleSends, (*l)->sl_Count, 16});
    SendEntry* e = (*l)->sl_Entries;
    // Insertion sort by neighbour swaps, so each stamp can move along with its entry. Targets 7,
    // free, 3 become 7, 3, free and then 3, 7, free. Entries from n on keep their places.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0; --j) {
            const bool freeBefore = e[j - 1].se_Target < 0, freeAfter = e[j].se_Target < 0;
            const bool swap = (freeBefore && !freeAfter) ||
                              (!freeBefore && !freeAfter && e[j - 1].se_Target > e[j].se_Target);
            if (!swap) break;
            std::swap(e[j - 1], e[j]);
            std::swap(r.stamps[j - 1], r.stamps[j]);
        }
    // Looks at the whole list, not just the front part: one used entry further back keeps it.
    // After the release below, entry pointers taken earlier are no longer valid.
    for (int32_t i = 0; i < (*l)->sl_Count; ++i)
        if (e[i].se_Target >= 0) return;
    FreeSendList(l);
}

}  // namespace

// Prepares the model for one owner; false without a project or track, with the model left in its
// initial state. A visible count outside 1..16 falls back to 2 for an object and 4 for a track.
bool SetUpAuxRouting(AuxRouting& r, ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible) {
    r = AuxRouting{};
    if (!pi || !track) return false;
    r.pi = pi;
    r.track = track;
    r.object = object;
    r.visibleSends = visible >= 1 && visible <= 16 ? visible : (object ? 2 : 4);
    // -1 marks a front place never given away; it is below any tick count, so such places are
    // replaced first.
    std::fill(std::begin(r.stamps), std::end(r.stamps), -1);
    const int32_t self = RoutingTrackIndex(r);
    int32_t j = 0, k = 0, firstAfter = -1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++j) {
        if (!(t->si_BusFlags & ROUTE_AUX)) continue;
        if (j > self && firstAfter < 0) firstAfter = k;
        ++k;
    }
    r.busCount = k;
    // Starts on the page holding the first bus behind the track, the first one it can send to. The
    // division rounds down to a page start: with 8 buses a page, bus 10 would open at 8. Without a
    // later bus the first page is shown.
    r.firstBus = firstAfter < 0 ? 0 : firstAfter / kAuxRoutingPage * kAuxRoutingPage;
    return true;
}

// Finds the k-th AUX bus, where k counts only tracks with ROUTE_AUX, while *index gets its
// position among all tracks. With tracks plain, AUX, plain, AUX, k = 1 gives index 3. Null and -1
// when there is no such bus.
SampleInfo* AuxRoutingBus(const AuxRouting& r, int32_t k, int32_t* index) {
    if (index) *index = -1;
    if (!r.pi || k < 0) return nullptr;
    int32_t j = 0, seen = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&r.pi->pi_TrackList); t; t = NextOf(t), ++j) {
        if (!(t->si_BusFlags & ROUTE_AUX)) continue;
        if (seen++ == k) {
            if (index) *index = j;
            return t;
        }
    }
    return nullptr;
}

// A track can send only to buses behind it in the track list, which rules out itself and any loop
// made of such sends alone. The bus lookup must come first, as it sets j.
bool AuxRoutingBusUsable(const AuxRouting& r, int32_t k) {
    int32_t j;
    return AuxRoutingBus(r, k, &j) && j > RoutingTrackIndex(r);
}

// The send to a bus, or null for an unusable one. With create a missing entry is made, which may
// also make the list, so a list pointer read before this call can be stale.
SendEntry* AuxRoutingSend(AuxRouting& r, int32_t k, bool create) {
    int32_t j;
    if (!AuxRoutingBus(r, k, &j) || j <= RoutingTrackIndex(r)) return nullptr;
    return FindSendEntry(RoutingSends(r), j, create, nullptr);
}

// Position 0..200 is linear gain times 100: 100 is 0 dB, 200 about +6 dB. Position 0 silences an
// existing send but does not create one.
void SetAuxRoutingFader(AuxRouting& r, int32_t k, int32_t position) {
    if (SendEntry* e = AuxRoutingSend(r, k, position > 0)) {
        SetSendEntryLevel(*e, std::clamp(position, 0, 200) / 100.0f);
        RoutingChanged(r);
    }
}

// Takes a level in dB: "-6" gives a gain of about 0.5. Anything that does not start with a finite
// number, such as "off" or an empty field, counts as -100 dB, and -100 or less is stored as gain
// 0. Only an audible level creates a missing send.
void SetAuxRoutingText(AuxRouting& r, int32_t k, const char* text) {
    char* end = nullptr;
    double db = text ? std::strtod(text, &end) : -100.0;
    if (!text || end == text || !std::isfinite(db)) db = -100.0;
    const bool audible = db > -100.0;
    if (SendEntry* e = AuxRoutingSend(r, k, audible)) {
        SetSendEntryLevel(*e, audible ? static_cast<float>(std::pow(10.0, db / 20.0)) : 0.0f);
        RoutingChanged(r);
    }
}

// Track sends only; an object's sends are left alone. Switching on creates a missing send,
// switching off does not.
void SetAuxRoutingPre(AuxRouting& r, int32_t k, bool pre) {
    if (r.object) return;
    if (SendEntry* e = AuxRoutingSend(r, k, pre)) {
        if (pre) e->se_Flags |= kSendEntryPreFader;
        else e->se_Flags &= ~kSendEntryPreFader;
        RoutingChanged(r);
    }
}

// Shows or hides a send among the first visibleSends entries of the list, the ones the owner's
// display has room for. Showing creates a missing send; hiding a missing one does nothing.
void SetAuxRoutingVisible(AuxRouting& r, int32_t k, bool visible, int64_t nowMs) {
    int32_t at = -1;
    int32_t j;
    if (!AuxRoutingBus(r, k, &j) || j <= RoutingTrackIndex(r)) return;
    SendList** l = RoutingSends(r);
    SendEntry* e = FindSendEntry(l, j, visible, &at);
    if (!e) return;
    const int32_t n = std::min(r.visibleSends, 16);
    if (visible) {
        // A list no longer than the front part has every entry in view already, and so has an
        // entry below n; only one further back needs a place.
        if ((*l)->sl_Count > n && at >= n) {
            // The send takes the first free front place, else the one given away longest ago.
            int32_t place = -1;
            for (int32_t i = 0; i < n && place < 0; ++i)
                if ((*l)->sl_Entries[i].se_Target < 0) place = i;
            if (place < 0) {
                place = 0;
                // The lowest stamp loses its place, the first one on a tie: stamps 700, 500, 300,
                // 900 give place 2.
                for (int32_t i = 1; i < n; ++i)
                    if (r.stamps[i] < r.stamps[place]) place = i;
            }
            // A swap, so the displaced send moves behind the front part with its level and flags
            // and goes on sounding.
            std::swap((*l)->sl_Entries[place], (*l)->sl_Entries[at]);
            r.stamps[place] = nowMs;
        }
    } else if (e->se_Flags == 0 && SendEntryLevel(*e) < kAuxRoutingSilent) {
        // Only a silent send without flags is freed. An audible or pre-fader one stays where it
        // is, so a box cleared for a front send comes back checked at the next Refresh.
        e->se_Target = -1;
    }
    // Sorting comes last because it moves entries and may release the list; neither e nor at holds
    // afterwards.
    OrderFrontSends(r);
    RoutingChanged(r);
}

void ResetAuxRouting(AuxRouting& r) {
    FreeSendList(RoutingSends(r));
    RoutingChanged(r);
}

// A negative direction goes back, stopping at the first page; any other goes forward, but only
// while a further bus exists.
void TurnAuxRoutingPage(AuxRouting& r, int32_t direction) {
    if (direction < 0) r.firstBus = std::max(0, r.firstBus - kAuxRoutingPage);
    else if (r.firstBus + kAuxRoutingPage < r.busCount) r.firstBus += kAuxRoutingPage;
}

// Gain 1.0 gives "0.00" and 2.0 gives "6.02". "off" also avoids the logarithm of 0, and
// SetAuxRoutingText reads it back as silence.
void FormatAuxRoutingLevel(float level, char* out, int32_t size) {
    if (level < kAuxRoutingSilent) std::snprintf(out, static_cast<size_t>(size), "off");
    else std::snprintf(out, static_cast<size_t>(size), "%.2f", 20.0 * std::log10(level));
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

// The row controls start at multiples of 20, so id % 20 is the row on the page: 34465 is the fader
// of row 5. A new row base has to keep to this, and a page must stay within 20 rows.
constexpr int kRoutingFrame = 34400, kRoutingVisible = 34420, kRoutingPre = 34440, kRoutingFader = 34460,
              kRoutingEdit = 34500, kRoutingLabel = 34520, kRoutingPrevious = 1079, kRoutingNext = 1078,
              kRoutingReset = 1295, kRoutingNewBus = 1081, kRoutingPlay = 101, kRoutingProjectInfo = 3800,
              kRoutingOwnerInfo = 3802;

// Keeps no values of its own: a control's change goes to the model function for bus firstBus +
// row, then Refresh writes every control again from the model. This way a change that was refused
// or altered shows at once. The model is held by reference and must outlive the dialog.
class AuxRoutingDialog : public pw::DialogWindow {
public:
    AuxRoutingDialog(AuxRouting& r, pw::HWND owner) : DialogWindow(2160, owner), r_(r) {}

protected:
    bool OnInitDialog() override {
        char caption[160];
        pw::GetWindowText(Handle(), caption, sizeof caption);
        std::string text = caption;
        char suffix[48];
        if (r_.object) std::snprintf(suffix, sizeof suffix, " - Object Editor");
        else std::snprintf(suffix, sizeof suffix, " - Mixer Track %d", RoutingTrackIndex(r_) + 1);
        pw::SetWindowText(Handle(), (text + suffix).c_str());
        for (int p = 0; p < kAuxRoutingPage; ++p) {
            pw::SendMessage(Item(kRoutingFader + p), pw::TBM_SETRANGEMIN, 0, 0);
            pw::SendMessage(Item(kRoutingFader + p), pw::TBM_SETRANGEMAX, 1, 200);
        }
        Refresh();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // Notifications raised while Refresh writes the controls are not user input and must not
        // reach the model.
        if (refreshing_) return false;
        const int p = id % 20;
        if (id >= kRoutingEdit && id < kRoutingEdit + kAuxRoutingPage) {
            // A level is taken when the field loses the focus, so a half-typed number never
            // reaches the engine.
            if (code != pw::EN_KILLFOCUS) return false;
            char text[64];
            pw::GetWindowText(Item(id), text, sizeof text);
            SetAuxRoutingText(r_, r_.firstBus + p, text);
        } else if (id >= kRoutingPre && id < kRoutingPre + kAuxRoutingPage) {
            SetAuxRoutingPre(r_, r_.firstBus + p, pw::IsDlgButtonChecked(Handle(), id) != 0);
        } else if (id >= kRoutingVisible && id < kRoutingVisible + kAuxRoutingPage) {
            SetAuxRoutingVisible(r_, r_.firstBus + p, pw::IsDlgButtonChecked(Handle(), id) != 0,
                                 static_cast<int64_t>(plat::os::GetTickCount()));
        } else if (id == kRoutingPrevious || id == kRoutingNext) {
            TurnAuxRoutingPage(r_, id == kRoutingNext ? 1 : -1);
        } else if (id == kRoutingReset) {
            ResetAuxRouting(r_);
        } else if (id == kRoutingNewBus) {
            const MixerHooks& h = GetMixerHooks();
            if (h.insertAuxBus) h.insertAuxBus(r_.pi);
            // The buses are counted again in a separate model, because setting up r_ itself would
            // wipe its stamps. The page then turns to the last bus.
            AuxRouting fresh;
            SetUpAuxRouting(fresh, r_.pi, r_.track, r_.object, r_.visibleSends);
            r_.busCount = fresh.busCount;
            r_.firstBus = std::max(0, (r_.busCount - 1) / kAuxRoutingPage * kAuxRoutingPage);
        } else if (id == kRoutingPlay) {
            if (PlaybackActive) StopPlay(0);
            else if (PreLoadPlay(r_.pi, 1.0, 0)) StartPlay(r_.pi, 0);
            // Starting or stopping playback changes nothing shown here, so Refresh is skipped.
            return true;
        } else {
            return false;
        }
        Refresh();
        return true;
    }
    // Trackbars report moves as WM_HSCROLL with their window handle in lParam. The position is
    // asked from the control, since the message carries it only for thumb moves. Each step of a
    // drag is applied at once.
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM l, bool* handled) override {
        if (msg != pw::WM_HSCROLL || refreshing_) return 0;
        const auto bar = reinterpret_cast<pw::HWND>(l);
        for (int p = 0; p < kAuxRoutingPage; ++p) {
            if (bar != Item(kRoutingFader + p)) continue;
            const auto position = static_cast<int32_t>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0));
            SetAuxRoutingFader(r_, r_.firstBus + p, position);
            Refresh();
            *handled = true;
        }
        return 0;
    }

private:
    void Refresh() {
        refreshing_ = true;
        while (r_.firstBus > 0 && r_.firstBus >= r_.busCount) r_.firstBus -= kAuxRoutingPage;
        // Read anew each time, since any change may have made or released the list.
        const SendList* list = *RoutingSends(r_);
        int32_t active = 0, pre = 0, place = 0;
        for (int32_t k = 0; k < r_.busCount; ++k) {
            int32_t j;
            SampleInfo* bus = AuxRoutingBus(r_, k, &j);
            if (!bus) break;
            const bool usable = AuxRoutingBusUsable(r_, k);
            int32_t at = -1;
            // FindSendEntry wants a pointer it could replace; it gets a local copy and create off,
            // so the lookup leaves the owner's list pointer alone.
            SendList* l = const_cast<SendList*>(list);
            const SendEntry* e = usable ? FindSendEntry(&l, j, false, &at) : nullptr;
            if (e) {
                if (SendEntryLevel(*e) > 0) ++active;
                if (e->se_Flags & kSendEntryPreFader) ++pre;
            }
            // The two counters cover every bus, so the loop runs on past the page; only the rows
            // are limited to it.
            if (k < r_.firstBus || place >= kAuxRoutingPage) continue;
            const int p = place++;
            char name[160];
            if (bus->si_TrackName[0]) std::snprintf(name, sizeof name, "%s", bus->si_TrackName);
            else std::snprintf(name, sizeof name, "Track %d", j + 1);
            pw::SetDlgItemText(Handle(), kRoutingLabel + p, name);
            const float level = e ? SendEntryLevel(*e) : 0.0f;
            char db[32];
            FormatAuxRoutingLevel(level, db, sizeof db);
            // An unusable bus keeps its row and name, but its level is blank and its controls are
            // disabled.
            pw::SetDlgItemText(Handle(), kRoutingEdit + p, usable ? db : "");
            pw::CheckDlgButton(Handle(), kRoutingPre + p, e && (e->se_Flags & kSendEntryPreFader) ? 1 : 0);
            // Checked by the entry's place in the list, not its level: a sounding send behind the
            // front part shows unchecked.
            pw::CheckDlgButton(Handle(), kRoutingVisible + p, e && at >= 0 && at < r_.visibleSends ? 1 : 0);
            // The slider ends at gain 2.0; a louder send stands at the end while its text gives
            // the true level.
            pw::SendMessage(Item(kRoutingFader + p), pw::TBM_SETPOS, 1,
                            static_cast<pw::LPARAM>(std::lround(std::min(level, 2.0f) * 100.0f)));
            for (int id : {kRoutingFrame, kRoutingLabel, kRoutingFader, kRoutingEdit, kRoutingPre, kRoutingVisible})
                pw::ShowWindow(Item(id + p), pw::SW_SHOW);
            // Must follow the loop above, which shows the whole row, the pre-fader box included.
            pw::ShowWindow(Item(kRoutingPre + p), r_.object ? pw::SW_HIDE : pw::SW_SHOW);
            for (int id : {kRoutingFader, kRoutingEdit, kRoutingPre, kRoutingVisible}) pw::EnableWindow(Item(id + p), usable);
        }
        for (int p = place; p < kAuxRoutingPage; ++p)
            for (int id : {kRoutingFrame, kRoutingLabel, kRoutingFader, kRoutingEdit, kRoutingPre, kRoutingVisible})
                pw::ShowWindow(Item(id + p), pw::SW_HIDE);
        char text[128];
        std::snprintf(text, sizeof text, LoadResString(903, "Project:\t%d AUX Busses"), r_.busCount);
        pw::SetDlgItemText(Handle(), kRoutingProjectInfo, text);
        std::snprintf(text, sizeof text,
                      r_.object ? LoadResString(905, "Object: \t%d AUX Sends active, %d AUX Sends Pre Fader")
                                : LoadResString(904, "Track:  \t%d AUX Sends active, %d AUX Sends Pre Fader"),
                      active, pre);
        pw::SetDlgItemText(Handle(), kRoutingOwnerInfo, text);
        pw::EnableWindow(Item(kRoutingPrevious), r_.firstBus > 0);
        pw::EnableWindow(Item(kRoutingNext), r_.firstBus + kAuxRoutingPage < r_.busCount);
        refreshing_ = false;
    }

    AuxRouting& r_;
    bool refreshing_ = false;
};

}  // namespace

// Runs the dialog modally and returns its result, or 0 without a project or track. Changes take
// effect while it is open, so the result does not decide whether they are kept, and the mixer is
// updated however it closes.
int32_t RunAuxRouting(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible) {
    AuxRouting r;
    if (!SetUpAuxRouting(r, pi, track, object, visible)) return 0;
    const MixerHooks& h = GetMixerHooks();
    pw::HWND owner = GetMixerWindow(nullptr);
    // Without a mixer window the frame window owns the dialog, if the hook is set.
    if (!owner && h.frameWindow) owner = h.frameWindow();
    AuxRoutingDialog dialog(r, owner);
    const auto result = dialog.DoModal();
    UpdateMixer(pi);
    return static_cast<int32_t>(result);
}
