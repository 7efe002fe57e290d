// Keys of the arrangement view, keyboard scrubbing and the in-place value edit.
#include "view/arrangement/ViewKeys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Window.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/Qor4View.h"
#include "ui/time/SmpteEdit.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

// Option slots of the held keys and their defaults.
constexpr int32_t kSlotLinkOne = 15, kSlotLinkAll = 16, kSlotObjectMode = 17, kSlotRubberMode = 18,
                  kSlotScrub1 = 19, kSlotScrub2 = 20, kSlotZoom = 21, kSlotScrubToggle = 25;

// Handles the view's held keys, keyboard scrubbing and the two in-place edits. DoKeyDown and
// DoKeyUp keep temporary link, zoom and mouse-mode states in g_keys and hand scrub keys to
// HandleScrubKey, which starts or stops playback. Key codes and modes come from the head hooks
// where installed, otherwise from built-in values or the engine settings. At most one value edit
// and one time edit are open; opening either closes the other and applies it. Their close
// functions own the teardown and must run once per edit.
int32_t Option(int32_t slot) {
    if (GetHeadHooks().optionValue) return GetHeadHooks().optionValue(slot);
    switch (slot) {
        case kSlotLinkOne: return 75;
        case kSlotLinkAll: return 76;
        case kSlotObjectMode: return 190;
        case kSlotRubberMode: return 189;
        case kSlotScrub1: return 45;
        case kSlotScrub2: return 96;
        case kSlotZoom: return 90;
        default: return 0;
    }
}

// Reads through the hook if there is one, else from the engine settings. SetMouseMode tests its
// own hook, so the two belong together: with one alone, reads and writes would go to different
// places.
int32_t MouseMode() {
    return GetHeadHooks().mouseMode ? GetHeadHooks().mouseMode() : GetEngineSettings().MouseMode;
}
void SetMouseMode(int32_t mode) {
    if (GetHeadHooks().setMouseMode) GetHeadHooks().setMouseMode(mode);
    else GetEngineSettings().MouseMode = mode;
}

struct KeyState {
    // 0 none, 1 link one, 2 link all, -1 when the edit options turn the key's meaning round.
    int32_t linkState = 0;
    bool zoom = false;
    // 0 means that no mode is waiting to be restored.
    int32_t savedMouseMode = 0;
    bool scrubActive = false;
    // Kinds 1 and 2 are both stored as 0; 3 and 4 are stored as they are.
    int32_t scrubKind = 0;
    bool mouseScrub = false;
    int32_t scrubSection = 0;
    // HandleScrubKey sets -1 on a stop, which ScrubArrowKey checks.
    int32_t arrowScrub = 0;
    double savedSpeed = 1.0;
} g_keys;

// The one in-place value edit.
class ValueEdit : public pw::WindowHook {
public:
    ProjektInfo* project = nullptr;
    SampleInfo* track = nullptr;
    int32_t kind = -1;
    int32_t oldValue = 0;
    // Set before the window is destroyed, so that the focus loss and detach this causes do not
    // close or free the edit a second time.
    bool closing = false;
    // Enter applies and Escape restores before the frame's accelerators see them.
    bool PreTranslateMessage(pw::MSG* m) override {
        if (m->hwnd != Handle() || m->message != pw::WM_KEYDOWN || (m->wParam != pw::VK_RETURN && m->wParam != pw::VK_ESCAPE))
            return false;
        CloseValueEdit(m->wParam == pw::VK_RETURN ? 1 : 0);
        return true;
    }
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
        if (msg == pw::WM_KEYDOWN && (w == pw::VK_RETURN || w == pw::VK_ESCAPE)) {
            // CloseValueEdit deletes this object, so no member may be touched afterwards.
            CloseValueEdit(w == pw::VK_RETURN ? 1 : 0);
            return 0;
        }
        if (msg == pw::WM_KILLFOCUS && !closing) {
            // The default handling runs first because closing destroys the window and deletes this
            // object. The result waits in a local.
            const pw::LRESULT r = Default(msg, w, l);
            CloseValueEdit(1);
            return r;
        }
        return Default(msg, w, l);
    }
    // The window went with its view: the edit is dropped.
    void OnDetached() override;
};
ValueEdit* g_edit = nullptr;
void ValueEdit::OnDetached() {
    // In a regular close CloseValueEdit does the deleting. Without this test the object would be
    // freed twice.
    if (closing) return;
    if (g_edit == this) g_edit = nullptr;
    delete this;
}

// The one in-place time edit over a section's time field.
class TimeEdit : public CSmpteEdit {
public:
    ProjektInfo* project = nullptr;
    int32_t section = 0, index = 0, kind = 0;
    bool closing = false;
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
        if (msg == pw::WM_KILLFOCUS && !closing) {
            // As with the value edit, the base class must finish before CloseTimeEdit deletes this
            // object.
            const pw::LRESULT r = CSmpteEdit::WindowProc(msg, w, l);
            CloseTimeEdit(1);
            return r;
        }
        return CSmpteEdit::WindowProc(msg, w, l);
    }
    void OnDetached() override;
};
TimeEdit* g_timeEdit = nullptr;
void TimeEdit::OnDetached() {
    if (closing) return;
    if (g_timeEdit == this) g_timeEdit = nullptr;
    delete this;
}

// Takes Enter and Escape when they are meant for the time edit's own window; other messages go on
// unchanged.
bool TimeEditKey(pw::MSG* m) {
    if (!g_timeEdit || m->hwnd != g_timeEdit->Handle() || m->message != pw::WM_KEYDOWN ||
        (m->wParam != pw::VK_RETURN && m->wParam != pw::VK_ESCAPE))
        return false;
    CloseTimeEdit(m->wParam == pw::VK_RETURN ? 1 : 0);
    return true;
}

// Kinds 0 to 4 are volume, pan, transpose, bank MSB and bank LSB, in the same order as in
// SetValue. A track without MIDI routing reads as 0.
int32_t CurrentValue(ProjektInfo* pi, SampleInfo* t, int32_t kind) {
    switch (kind) {
        case 0: return t->si_MixChannel.mc_Volume;
        case 1: return t->si_MixChannel.mc_Pan;
        default: {
            TrackMidiRouting* m = TrackMidi(pi, t);
            if (!m) return 0;
            return kind == 2 ? m->transpose : kind == 3 ? m->bankMsb : m->bankLsb;
        }
    }
}

void SetValue(ProjektInfo* pi, SampleInfo* t, int32_t kind, int32_t value) {
    switch (kind) {
        case 0:
            SetTrackVolume(pi, t, value);
            RedrawHeadFaders(pi, t);
            break;
        case 1: SetTrackPan(pi, t, value); break;
        case 2: SetTrackTranspose(pi, t, value); break;
        case 3: SetTrackBankMsb(pi, t, value); break;
        case 4: SetTrackBankLsb(pi, t, value); break;
        default: break;
    }
}

bool StartScrubPlayback(ProjektInfo* pi, uint32_t flags) {
    // Playback starts only after a successful preload; a failure in either step is reported as
    // false.
    if (!PreLoadPlay(pi, 1.0, flags)) return false;
    return StartPlay(pi, 0) != 0;
}

}  // namespace

int32_t TemporaryLinkState() { return g_keys.linkState; }
bool TemporaryZoom() { return g_keys.zoom; }
bool IsKeyboardScrubActive() { return g_keys.scrubActive; }
void SetKeyboardScrubActive(bool on) { g_keys.scrubActive = on; }
int32_t GetKeyboardScrubKind() { return g_keys.scrubKind; }

int DoKeyDown(ProjektInfo* pi, uint32_t key, int32_t, uint32_t flags) {
    if (!pi) return 0;
    const bool repeat = flags & KF_REPEAT;
    if (key == 32) {
        if (GetHeadHooks().remoteSpace && GetHeadHooks().remoteSpace(pi)) return 1;
        // Auto-repeat is swallowed, so holding the space bar acts once, yet the key still counts
        // as handled.
        if (!repeat) MySpace(pi, 0);
        return 1;
    }
    const uint32_t edit = GetHeadHooks().editOptions ? static_cast<uint32_t>(GetHeadHooks().editOptions()) : 0u;
    // Without option bits, the link-one key gives 1; any bit of 0x26 makes it -1. Any other key
    // than the two link keys clears the state.
    if (key == static_cast<uint32_t>(Option(kSlotLinkOne))) g_keys.linkState = (edit & 0x26) ? -1 : 1;
    else if (key == static_cast<uint32_t>(Option(kSlotLinkAll))) g_keys.linkState = (edit & 0x04) ? -1 : 2;
    else g_keys.linkState = 0;
    // Shift leaves the zoom state as it is, so it can be combined with the zoom key. Any other key
    // ends the zoom.
    if (key == static_cast<uint32_t>(Option(kSlotZoom))) g_keys.zoom = true;
    else if (key != pw::VK_SHIFT) g_keys.zoom = false;
    const bool objectKey = key == static_cast<uint32_t>(Option(kSlotObjectMode));
    const bool rubberKey = key == static_cast<uint32_t>(Option(kSlotRubberMode));
    // The switch happens from mode 1 alone. Once it is made, auto-repeat finds mode 2 or 4 and
    // cannot switch again.
    if ((objectKey || rubberKey) && MouseMode() == 1) {
        g_keys.savedMouseMode = 1;
        SetMouseMode(objectKey ? 2 : 4);
        return 1;
    }
    if (HandleScrubKey(pi, key, flags, 0)) return 1;
    // Accepts plus and minus both as character codes (43, 45) and as virtual keys (187, 189). Code
    // 45 gets this far only if it is not set as a scrub key, since HandleScrubKey is asked first.
    if ((key == 43 || key == 45 || key == 187 || key == 189) && GetHeadHooks().analysisKey)
        return GetHeadHooks().analysisKey(key == 43 || key == 187 ? 1 : -1) ? 1 : 0;
    return 0;
}

int DoKeyUp(ProjektInfo* pi, uint32_t key, int32_t, uint32_t flags) {
    if (!pi) return 0;
    const bool objectKey = key == static_cast<uint32_t>(Option(kSlotObjectMode));
    const bool rubberKey = key == static_cast<uint32_t>(Option(kSlotRubberMode));
    // Restores the mode saved by DoKeyDown. If nothing was saved, the release leaves the present
    // mode alone.
    if ((objectKey || rubberKey) && g_keys.savedMouseMode) {
        SetMouseMode(g_keys.savedMouseMode);
        g_keys.savedMouseMode = 0;
    }
    // Releasing any key ends the temporary link and zoom, not just the key that began them.
    g_keys.linkState = 0;
    g_keys.zoom = false;
    if (HandleScrubKey(pi, key, flags, 1)) {
        pw::SetCursor(pw::LoadCursor(pw::IDC_ARROW));
        return 1;
    }
    return 0;
}

// mode 0 is a key press, 1 a release and -1 a request to stop without a key. Returns 1 when the
// key or request was used.
int HandleScrubKey(ProjektInfo* pi, uint32_t key, uint32_t flags, int32_t mode) {
    if (mode != -1 && key == 0) return 0;
    const uint32_t k1 = static_cast<uint32_t>(Option(kSlotScrub1)), k2 = static_cast<uint32_t>(Option(kSlotScrub2));
    const uint32_t toggle = static_cast<uint32_t>(Option(kSlotScrubToggle));
    auto stop = [&] {
        g_keys.arrowScrub = -1;
        // Playback is halted before StopKeyboardScrub, which may then move the cursor to the
        // position reached.
        StopPlay(1);
        StopKeyboardScrub(pi);
        return 1;
    };
    if (mode == -1) return g_keys.scrubActive ? stop() : 0;
    const bool scrubKey = key == k1 || key == k2;
    // A slot value of 0 means that there is no toggle key. Its release is ignored, so a scrub
    // started with it goes on after the key is let go.
    if (toggle && key == toggle) {
        if (mode == 1) return 0;
        if (g_keys.scrubActive && (flags & KF_REPEAT)) return stop();
        if (!scrubKey) return 0;
    } else if (!scrubKey) {
        return 0;
    }
    if (mode == 1) return stop();
    // Auto-repeat counts as handled but does not start the scrub again.
    if (flags & KF_REPEAT) return 1;
    // The section of the track display under the mouse.
    g_keys.scrubSection = 0;
    // Without a view, or with the mouse outside the track displays, section 0 stays chosen.
    if (auto* view = static_cast<CQor4View*>(pi->pi_View); view && view->Handle()) {
        pw::POINT p{};
        pw::GetCursorPos(&p);
        pw::ScreenToClient(view->Handle(), &p);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (int32_t s = 0; s < 3; ++s) {
                const TrackDisplay& d = t->si_Displays[s];
                if (p.x >= d.td_Left && p.x < d.td_Left + d.td_Width && p.y >= d.td_Top && p.y < d.td_Top + d.td_Height)
                    g_keys.scrubSection = s;
            }
    }
    StartKeyboardScrub(pi, 2);
    return 1;
}

void StartKeyboardScrub(ProjektInfo* pi, int32_t kind) {
    if (!pi || !pi->pi_View) return;
    // An unknown kind is treated as 1.
    if (kind < 1 || kind > 4) kind = 1;
    const bool wasActive = g_keys.scrubActive;
    // Compares against the stored form of the kind. Going from 4 to 3 stops the old scrub first,
    // while 1 and 2 both count as 0 and go on without a restart.
    if (wasActive && g_keys.scrubKind != (kind == 2 ? 0 : kind == 1 ? 0 : kind)) StopKeyboardScrub(pi);
    if (!g_keys.scrubActive) {
        // The speed is saved only on a fresh start. Saving it again during a scrub would replace
        // the user's speed with the scrub's.
        g_keys.savedSpeed = GetPlaybackSpeed();
        g_keys.mouseScrub = kind == 2;
        g_keys.scrubKind = kind >= 3 ? kind : 0;
        g_keys.scrubActive = true;
    }
    const bool playing = PlaybackActive != 0;
    if (playing) return;
    // Mouse-position and step scrubs start from the range start.
    const int32_t target = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // A reversed range such as 5000 to 2000 collapses to 2000. A range whose left edge is already
    // the lower one stays whole.
    if (target >= 0 && pi->pi_RangeInfo.ri_Left != target) pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = target;
    if (!StartScrubPlayback(pi, 0x4000)) {
        // A failed start takes the state back, so the next key press can try again.
        g_keys.scrubActive = false;
        g_keys.scrubKind = 0;
        g_keys.mouseScrub = false;
    }
}

void StopKeyboardScrub(ProjektInfo* pi) {
    if (!g_keys.scrubActive) return;
    g_keys.scrubActive = false;
    // The cursor moves to the play position unless the hook says that it stays; with no hook it
    // moves.
    if (pi && !(GetHeadHooks().cursorStays && GetHeadHooks().cursorStays(pi))) CursorToPlayPosition(pi);
    SetPlaybackSpeed(g_keys.savedSpeed);
    g_keys.scrubKind = 0;
    g_keys.mouseScrub = false;
    g_keys.scrubSection = 0;
}

// Allows digits, signs and white space, with at least one digit. "-6" passes; "1.5", "off" and an
// empty text do not.
bool IsNumericText(const std::string& text) {
    bool digit = false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isdigit(c)) digit = true;
        else if (c != '+' && c != '-' && !std::isspace(c)) return false;
    }
    return digit;
}

bool ApplyValueEdit(ProjektInfo* pi, SampleInfo* t, int32_t kind, const std::string& text) {
    if (!pi || !t) return false;
    if (!IsNumericText(text)) return false;
    const double x = std::atof(text.c_str());
    switch (kind) {
        case 0:
            // The limit also keeps the result well inside 32 bits: 40 dB gives about 6.5 million.
            if (x > 40) return false;
            // Decibels to a linear gain, shifted to a signed scale. 0 dB gives 32767 and -6 dB
            // gives 77.
            SetValue(pi, t, 0, static_cast<int32_t>(65535.0 * std::pow(10.0, x / 20.0) - 32768.0));
            return true;
        case 1: {
            // The sign picks the side and the size sets how far the other side is lowered. 6 gives
            // 16344, -6 gives -16345 and 0 lands on the centre, 0.
            const double d = x > 0 ? 1.0 - 0.5 * std::pow(10.0, -x / 20.0) : 0.5 * std::pow(10.0, x / 20.0);
            SetValue(pi, t, 1, static_cast<int32_t>(d * 65535.0 - 32768.0));
            return true;
        }
        case 2: SetValue(pi, t, 2, std::atoi(text.c_str())); return true;
        case 3:
        case 4: {
            const int32_t n = std::atoi(text.c_str());
            // -1 is stored as 255; other numbers pass unchanged.
            SetValue(pi, t, kind, n == -1 ? 255 : n);
            return true;
        }
        default: return false;
    }
}

void OpenValueEditField(ProjektInfo* pi, SampleInfo* track, int32_t kind) {
    if (!pi || !track || kind < 0 || kind > 4) return;
    CloseTimeEdit(1);
    if (g_edit) {
        // Compared before the close, which deletes the edit. A second request for the same field
        // therefore just closes it.
        const bool same = g_edit->track == track && g_edit->kind == kind;
        CloseValueEdit(1);
        if (same) return;
    }
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    if (!view || !view->Handle()) return;
    HeadControl* c = TrackHeadControls(track);
    static const int32_t kControls[] = {kHeadVolumeValue, kHeadPanValue, kHeadMidiTranspose, kHeadMidiHiBank,
                                        kHeadMidiLoBank};
    const HeadControl& f = c[kControls[kind]];
    if (f.height <= 0) return;
    int32_t x = f.x, y = f.y, w = f.width + 20, h = f.height + 10;
    // The MIDI fields get an edit 20 pixels high along their lower edge: a field at y 100 with
    // height 50 is edited at y 130.
    if (kind >= 2) x = f.x, y = f.y + f.height - 20, w = f.width + 20, h = 20;
    char old[32];
    std::snprintf(old, sizeof old, "%s", kind == 0 ? c[kHeadVolumeFader].text : kind == 1 ? c[kHeadPanFader].text : f.text);
    // "off" would fail IsNumericText, so a number stands in for it. Applied unchanged, -90 gives
    // -32765, close to the bottom of the scale.
    if (kind == 0 && std::strcmp(old, "off") == 0) std::snprintf(old, sizeof old, "-90");
    g_edit = new ValueEdit;
    g_edit->project = pi;
    g_edit->track = track;
    g_edit->kind = kind;
    // Kept so that Escape can put the value back.
    g_edit->oldValue = CurrentValue(pi, track, kind);
    if (!g_edit->Create(0, "EDIT", old, 0x50810002, x, y, w, h, view->Handle(), 257)) {
        delete g_edit;
        g_edit = nullptr;
        return;
    }
    // Selects the whole text, so the first typed character replaces it.
    pw::SendMessage(g_edit->Handle(), pw::EM_SETSEL, 0, -1);
    pw::SetFocus(g_edit->Handle());
}

bool IsValueEditOpen() { return g_edit != nullptr; }

bool ValueEditKey(pw::MSG* m) {
    if (g_edit && g_edit->PreTranslateMessage(m)) return true;
    return TimeEditKey(m);
}

// Above 0 applies the text and 0 restores the old value; a negative argument does neither. Text
// that cannot be applied leaves the track's value as it is.
void CloseValueEdit(int apply) {
    ValueEdit* e = g_edit;
    if (!e || e->closing) return;
    e->closing = true;
    // Cleared before the window goes, so that a nested call finds no edit to close.
    g_edit = nullptr;
    // The text has to be read while the window still exists.
    const std::string text = pw::GetWindowString(e->Handle());
    bool applied = false;
    if (apply > 0) applied = ApplyValueEdit(e->project, e->track, e->kind, text);
    if (!applied && apply == 0) SetValue(e->project, e->track, e->kind, e->oldValue);
    // Detaching first means that the messages sent during destruction no longer reach the object
    // about to be deleted.
    pw::HWND h = e->Detach();
    pw::DestroyWindow(h);
    delete e;
}

void OpenTimeEditField(ProjektInfo* pi, int32_t section, int32_t index) {
    if (!pi || section < 0 || section > 2 || index < 0 || index >= kTimeFieldsPerSection) return;
    CloseValueEdit(1);
    if (g_timeEdit) {
        // As in OpenValueEditField, the fields are compared before the close frees them.
        const bool same = g_timeEdit->project == pi && g_timeEdit->section == section && g_timeEdit->index == index;
        CloseTimeEdit(1);
        if (same) return;
    }
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    HeadControl* c = SectionHeaderControls(pi, section);
    if (!view || !view->Handle() || !c || GetTimeFieldGroup(pi, section) < 0) return;
    const HeadControl& f = c[kHeaderTime0 + index];
    const int32_t value = TimeFieldPosition(pi, f.timeKind);
    // A negative position means there is nothing to edit, and a field without height has no place
    // for the edit.
    if (value < 0 || f.height <= 0) return;
    uint32_t mode = 0x3A;
    if (f.timeKind == 1) mode += 1;
    if (f.timeKind == 0 || f.timeKind == 9 || f.timeKind == 10) mode += 256;
    auto* e = new TimeEdit;
    e->project = pi;
    e->section = section;
    e->index = index;
    e->kind = f.timeKind;
    // The edit stays in a local until its window exists, so g_timeEdit is not left pointing to a
    // failed one.
    if (!e->Create(0, "EDIT", "", 0x50810000, f.x, f.y, f.width + 20, f.height + 10, view->Handle(), 256)) {
        delete e;
        return;
    }
    g_timeEdit = e;
    e->Init(pi, value, mode, nullptr);
    pw::SetFocus(e->Handle());
}

bool IsTimeEditOpen() { return g_timeEdit != nullptr; }

// A null project matches any. The handle is returned only while the edit has the keyboard focus.
pw::HWND GetActiveTimeEntry(const ProjektInfo* pi) {
    if (!g_timeEdit || !g_timeEdit->Handle() || (pi && g_timeEdit->project != pi)) return nullptr;
    return pw::GetFocus() == g_timeEdit->Handle() ? g_timeEdit->Handle() : nullptr;
}

pw::HWND GetActiveEditField(const ProjektInfo* pi) {
    if (!g_edit || !g_edit->Handle() || (pi && g_edit->project != pi)) return nullptr;
    return pw::GetFocus() == g_edit->Handle() ? g_edit->Handle() : nullptr;
}

void CloseTimeEdit(int apply) {
    TimeEdit* e = g_timeEdit;
    if (!e || e->closing) return;
    e->closing = true;
    g_timeEdit = nullptr;
    // The time is read before the window is destroyed. kNoValue covers a cancelled edit, so the
    // range is then left alone.
    const int64_t value = apply > 0 && e->project ? e->GetTime() : CSmpteEdit::kNoValue;
    // Project and kind are copied because they are needed after the edit is deleted.
    ProjektInfo* pi = e->project;
    const int32_t kind = e->kind;
    pw::HWND h = e->Detach();
    pw::DestroyWindow(h);
    delete e;
    if (apply <= 0 || !pi || value == CSmpteEdit::kNoValue) return;
    // The field's kind moves the cursor or the range: start, length or end.
    const RangeInfo& r = pi->pi_RangeInfo;
    // The range may be stored in reverse, so its edges are sorted first.
    const int32_t start = std::min(r.ri_Left, r.ri_Right), end = std::max(r.ri_Left, r.ri_Right);
    const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 0x7FFFFFFF));
    switch (kind) {
        // Moves the range and keeps its length: 1000 to 3000 with a new start of 5000 becomes 5000
        // to 7000. A plain cursor stays a cursor.
        case 0: SetRangeBounds(pi, v, start == end ? v : v + (end - start)); break;
        case 1: SetRangeBounds(pi, start, start + v); break;
        // An end before the start pulls the start along: 1000 to 3000 with an end of 500 becomes
        // 500 to 500.
        case 2: SetRangeBounds(pi, std::min(start, v), v); break;
        default: return;
    }
    UpdateTimeFields(pi, 0, 0, TF_OWNKIND | TF_ALL);
}

void ScrubStep(ProjektInfo* pi, int32_t direction, int32_t kind, uint32_t time) {
    if (!pi) return;
    // A running scrub of the same kind is reused; otherwise one is started before the step.
    if (!g_keys.scrubActive || g_keys.scrubKind != kind) StartKeyboardScrub(pi, kind);
    if (GetHeadHooks().scrubEngineStep) GetHeadHooks().scrubEngineStep(pi, direction, time, kind);
}

void ScrubArrowKey(ProjektInfo* pi, bool left, bool down) {
    if (!pi || !down) return;
    const bool noArrowScrub = GetHeadHooks().transportOptions && (GetHeadHooks().transportOptions() & 0x10);
    // With this option set, the arrow keys start no new scrub after HandleScrubKey has stopped
    // one.
    if (noArrowScrub && g_keys.arrowScrub < 0) return;
    if (g_keys.arrowScrub > 0) g_keys.arrowScrub = 2;
    // Direction 0 is left and 1 is right; the tick count tells the scrub engine when the step
    // came.
    ScrubStep(pi, left ? 0 : 1, 4, plat::os::GetTickCount());
}
