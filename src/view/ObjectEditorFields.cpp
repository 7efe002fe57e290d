// The object editor's value fields: position and length, gain, volume, sends,
// pan, equalizer and dynamics, flags, name and file, the time/pitch display and
// the MIDI rows, how each shows the object and what a change writes into it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/DynamicsBlock.h"
#include "audio/EqFilters.h"
#include "edit/ObjectLookup.h"
#include "edit/StepEdit.h"
#include "edit/StretchModes.h"
#include "edit/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/Memory.h"
#include "engine/Pools.h"
#include "engine/Progress.h"
#include "view/ObjectEditor.h"
#include "view/ViewState.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// The time edits in the order of CFadeObject::timeEdits.
constexpr int kTimeIds[11] = {681, 682, 683, 684, 685, 686, 156, 154, 726, 4204, 216};
// Both pairs of arrays run in parallel: band i has knob kEqKnobs[i] and field kEqEdits[i], and a
// send slot finds its fader and field in the same way.
constexpr int kEqKnobs[4] = {472, 473, 474, 475}, kEqEdits[4] = {357, 358, 232, 359};
constexpr int kSendFaders[3] = {1080, 1083, 4610}, kSendEdits[3] = {1081, 1084, 1087};
constexpr int kFaderHandle = 7963, kFaderHandleDefault = 7964, kFaderTrack = 7965, kKnobBitmap = 7966;
const pg::COLORREF kBar = pg::RGB(70, 120, 190), kBarDefault = pg::RGB(90, 150, 90);

// The block is made only when a change needs it, so an object without one has a flat equalizer.
// Zeroed memory means 0 dB in each band. The result is null when there is no block and create is
// false, or when the allocation fails.
ObjectEqualizer* Equalizer(PlayListEntry* o, bool create) {
    if (!o->ple_Equalizer && create) {
        o->ple_Equalizer = MyGlobalAlloc(kObjectEqualizerBytes, 1);
        if (o->ple_Equalizer) std::memset(o->ple_Equalizer, 0, kObjectEqualizerBytes);
    }
    return static_cast<ObjectEqualizer*>(o->ple_Equalizer);
}

// Makes the block on first use. The pointer can still be null afterwards, so the caller tests it.
DynamicsBlock* Dynamics(PlayListEntry* o) {
    if (!o->ple_Dynamics) GetDynamicsBlock(&o->ple_Dynamics, 1, nullptr);
    return o->ple_Dynamics;
}

// Reads a leading number and ignores what follows, so "3.5 dB" gives 3.5. Text that does not start
// with a number returns false and leaves *out alone.
bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    *out = v;
    return true;
}

int32_t MoveStep() {
    const EditSettings& s = GetEditSettings();
    return s.StepWidths[std::clamp(s.StepIndex, 0, 9)];
}

std::string Format(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
}  // namespace

// 65535 is unity, so 32768 gives about -6.02 dB. Zero and negative values have no logarithm and
// return -100.
double LinearToDb(int32_t value) { return value > 0 ? 20.0 * std::log10(value / 65535.0) : -100.0; }

// Spreads -12 to +12 dB over 0 to 200 and stops at the ends: 0 dB is 100 and +6 dB is 150.
int GainFaderPosition(double dB) { return static_cast<int>(std::clamp(dB / 24.0 + 0.5, 0.0, 1.0) * 200.0); }

// The scale has two slopes, 3.3333 steps per dB in the upper part and one step per dB below. So 0
// dB lies at 90, +6 dB at 110 and -30 dB at 40, and everything from -70 dB down at 0.
int VolumeFaderPosition(double dB) {
    const double p = dB > -10.0 ? dB * 3.3333 + 90.0 : dB + 70.0;
    return std::clamp(static_cast<int>(std::lround(p)), 0, 110);
}

// The way back from a position: 40 gives -30 dB, 90 gives 0 dB and 110 about +6 dB.
double VolumeFaderDb(int position) { return position < 63 ? position - 70.0 : (position - 90) * 0.3000003; }

// ---- binding ----

void CFadeObject::BindControls() {
    HWND dlg = Handle();
    ProjektInfo* pi = project;
    PlayListEntry* o = object;
    for (int i = 0; i < 11; ++i) {
        // The dialog templates differ in the controls they hold, so one that is absent is passed
        // over. Its member then stays unattached, which is why the show methods test Exists too.
        if (!Exists(kTimeIds[i])) continue;
        timeEdits[i].AttachDlgItem(dlg, kTimeIds[i]);
        const int id = kTimeIds[i];
        // The ids not named here, 681, 683, 684, 686 and 4204, are positions. Only 216 may go
        // negative, because it shows a difference of two lengths.
        const bool length = id == 682 || id == 685 || id == 726 || id == 156 || id == 154 || id == 216;
        timeEdits[i].Init(pi, 0, (length ? SEF_LENGTH : 0) | (id == 216 ? SEF_NEGATIVE : 0), nullptr);
        if (id == 156 || id == 154) timeEdits[i].SetTimeFormat(2, 4, 4);
    }
    if (Exists(424)) {
        volumeFader.AttachDlgItem(dlg, 424);
        // The default of 90 out of 110 is the position of 0 dB.
        volumeFader.Create(424, 110, 90, kBar, 90, dlg, kFaderHandle, kFaderHandleDefault, kFaderTrack, 0, 0,
                           static_cast<COLORREF>(-1));
    }
    auto bar = [&](KV_Fader& f, int id, int maximum, int def) {
        if (!Exists(id)) return;
        f.AttachDlgItem(dlg, id);
        f.Create(id, maximum, def, kBar, def, dlg, 0, 0, 0, 0x1 | 0x20 | 0x40, 0, kBarDefault);
    };
    bar(gainFader, 425, 200, 100);
    // A send position is its level times 100, so 200 stands for a level of 2.0, about +6 dB.
    for (int i = 0; i < 3; ++i) bar(sendFaders[i], kSendFaders[i], 200, 0);
    bar(fadeShapeFaders[0], 1837, 200, 100);
    bar(fadeShapeFaders[1], 1838, 200, 100);
    // The knobs below are handed the address of this one bitmap, so it is loaded before the first
    // of them is set up.
    knobFace.LoadResource(kKnobBitmap);
    auto knob = [&](CVekKnob& k, int id, int maximum, int def) {
        if (!Exists(id)) return;
        k.AttachDlgItem(dlg, id);
        k.SetupWithBitmap(id, maximum, def, &knobFace, def, dlg, 0x20, 0, 0, 0, 0);
    };
    // Steps of a tenth of a dB around 200, giving -20 to +20 dB.
    for (int i = 0; i < 4; ++i) knob(eqKnobs[i], kEqKnobs[i], 400, 200);
    // Position 0 is a ratio of 1 and 200 a ratio of 11. The threshold knob below counts thirds of
    // a dB downwards, so its default of 30 means -10 dB.
    knob(ratioKnob, 470, 200, 0);
    knob(thresholdKnob, 471, 180, 30);
    knob(panKnob, 1024, 200, 100);
    knob(widthKnob, 1025, 200, 100);
    knob(pitchKnob, 1121, 240, 120);
    knob(stretchKnob, 1122, 240, 120);
    if (HWND combo = Item(4073)) {
        // The order of this list is fixed by kItemOfMode in ShowTimePitch, which turns a mode into
        // an item number.
        const char* modes[7] = {"Resample", "Standard", "Smooth", "Beat Marker Slicing", "Beat Marker Stretching",
                                "Monophonic Voice", "Multiband Beat Marker Stretching"};
        for (const char* m : modes) pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
        for (int i = 0; i < 7; ++i) SetComboItemMark(combo, i, 1);
    }
    if (HWND q = Item(1401)) {
        const char* steps[] = {"off", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"};
        for (const char* s : steps) pw::SendMessage(q, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        pw::SendMessage(q, pw::CB_SETCURSEL, 0, 0);
    }
    for (int ch = 0; ch < 16; ++ch) {
        if (HWND c = Item(1101 + ch)) {
            // These two entries come first, so channel n (counted from 1) is item n + 1.
            // ShowMidiChannels relies on that.
            pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(" -"));
            pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("all"));
            for (int n = 1; n <= 16; ++n)
                pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(n).c_str()));
        }
        if (HWND p = Item(2201 + ch)) {
            pw::SendMessage(p, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("no change"));
            for (int n = 1; n <= 128; ++n)
                pw::SendMessage(p, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(n).c_str()));
        }
    }
    // The surround send only with a surround bus or an object marked for surround.
    const bool surround = o && (o->ple_Flags2 & 0x4000000u) != 0;
    for (int id : {4609, 4483, 1087, 4610, 205, 206})
        if (HWND h = Item(id)) {
            pw::ShowWindow(h, surround ? pw::SW_SHOW : pw::SW_HIDE);
            pw::EnableWindow(h, surround);
        }
}

// ---- showing ----

void CFadeObject::ShowObject() {
    // Filling a field can make its control report a change. While this flag is set the change
    // handlers return at once, so showing an object does not write rounded display values back
    // into it.
    fieldUpdate = true;
    PlayListEntry* o = object;
    if (o && project) {
        bool elastic = false;
        if (auto f = GetStretchModeHooks().testObjectTempoPitchFlag) elastic = f(o, 4) != 0;
        MarkAllowedStretchModes(Item(4073), elastic, -1);
        int32_t t = trackIndex;
        // The object may have moved to another track. The index is corrected before ShowAuxSends,
        // which compares it with the target tracks of the sends.
        if (FindObjectTrack(project, o, &t) && t != trackIndex) {
            trackIndex = t;
            UpdateCaption();
        }
    }
    ShowPosition();
    ShowLength();
    ShowEnd();
    ShowFadeLengths();
    ShowNameAndFile();
    ShowVolume();
    ShowFlags();
    ShowPanSettings();
    ShowAuxSends();
    RefreshEffectButtons();
    RefreshPluginSlots();
    ShowGain();
    ShowEqualizerAndDynamics();
    ShowTimePitch();
    ShowMidiChannels();
    fieldUpdate = false;
}

void CFadeObject::ShowPosition() {
    PlayListEntry* o = object;
    if (Exists(681)) o ? timeEdits[0].SetTime(o->ple_StartZeit) : SetText(681, "");
    if (Exists(4204)) o ? timeEdits[9].SetTime(o->ple_SourceStart) : SetText(4204, "");
    // The step width belongs to the edit settings, so it is shown without an object as well.
    if (Exists(726)) timeEdits[8].SetTime(MoveStep());
}
void CFadeObject::ShowLength() {
    if (Exists(682)) object ? timeEdits[1].SetTime(object->ple_EndZeit - object->ple_StartZeit) : SetText(682, "");
}
void CFadeObject::ShowEnd() {
    PlayListEntry* o = object;
    if (Exists(683)) o ? timeEdits[2].SetTime(o->ple_EndZeit) : SetText(683, "");
    // The loop fields only with the loop flag.
    const bool loop = o && ple_Looped(o);
    if (HWND h = Item(304)) pw::SendMessage(h, pw::BM_SETCHECK, loop ? 1 : 0, 0);
    // Loop points are positions in the source and are moved to the object's place in the project.
    // With the object at 1000, a source start of 200 and a loop from 500 to 800, the fields show
    // 1300, 300 and 1600.
    const int64_t values[3] = {o ? o->ple_StartZeit + ple_LoopStart(o) - o->ple_SourceStart : 0,
                               o ? ple_LoopEnd(o) - ple_LoopStart(o) : 0,
                               o ? o->ple_StartZeit + ple_LoopEnd(o) - o->ple_SourceStart : 0};
    for (int i = 0; i < 3; ++i) {
        if (!Exists(684 + i)) continue;
        if (loop) timeEdits[3 + i].SetTime(values[i]);
        else SetText(684 + i, "");
        pw::EnableWindow(Item(684 + i), loop);
    }
}
void CFadeObject::ShowFadeLengths() {
    if (Exists(156)) object ? timeEdits[6].SetTime(object->ple_FadeIn) : SetText(156, "");
    if (Exists(154)) object ? timeEdits[7].SetTime(object->ple_FadeOut) : SetText(154, "");
    if (object) {
        ShowFadeShapes();
        // The old state is put back instead of false, because ShowObject calls this with the flag
        // already set and has more fields to fill. The other show methods do the same.
        const bool keep = fieldUpdate;
        fieldUpdate = true;
        if (Exists(580)) SetText(580, Format("%.4f", fadeInOffsetPercent).c_str());
        if (Exists(581)) SetText(581, Format("%.4f", fadeOutOffsetPercent).c_str());
        fieldUpdate = keep;
        DrawFadeGraphics();
    }
}

void CFadeObject::ShowGain() {
    if (!object) {
        SetText(1011, "");
        return;
    }
    // A gain of 0 is an object whose gain was never set: it plays at unity.
    const double dB = object->ple_Gain == 0 ? 0.0 : LinearToDb(object->ple_Gain);
    // The added 0.5 rounds to the nearest step: a gain of 32768 is -6.02 dB and comes to 50.
    gainFader.SetPos(std::clamp(static_cast<int>((dB / 24.0 + 0.5) * 200.0 + 0.5), 0, 200));
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1011, Format("%.2f", dB).c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowVolume() {
    if (!object) {
        SetText(1010, "");
        return;
    }
    // Silence is shown as -90 dB, which puts the fader at its lowest position.
    const double dB = ple_Volume(object) > 0 ? LinearToDb(ple_Volume(object)) : -90.0;
    volumeFaderPos = VolumeFaderPosition(dB);
    volumeFader.SetPos(volumeFaderPos);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1010, Format("%.2f", dB).c_str());
    fieldUpdate = keep;
}

// Slots 0 and 1 are the AUX sends with a label, and slot 2 is the surround send without one. A
// slot counts as used only if the hook answers and names a target track.
void CFadeObject::ShowAuxSends() {
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    for (int slot = 0; slot < 3; ++slot) {
        int32_t target = -1;
        float level = 0;
        bool off = true;
        const bool have = object && h.getObjectSend && h.getObjectSend(object, slot, &target, &level, &off) && target >= 0;
        if (slot < 2) {
            std::string label = "No AUX";
            if (have) {
                SampleInfo* t = project ? GetTrackByIndex(project, target) : nullptr;
                std::string name = t ? t->si_TrackName : "";
                if (templateId_ == kOeMini) {
                    // The mini editor has less room for the label, so everything up to and
                    // including "AUX" is cut from the track name.
                    const size_t at = name.find("AUX");
                    if (at != std::string::npos) name = name.substr(at + 3);
                }
                char buf[32];
                // Track numbers are shown from 1 and names are cut to ten characters: target 4
                // named "AUX Reverb Hall" becomes " 5 AUX Reverb".
                std::snprintf(buf, sizeof buf, "%2d %.10s", static_cast<int>(target + 1), name.c_str());
                label = buf;
            }
            SetText(slot == 0 ? 1082 : 1085, label.c_str());
        }
        std::string text = "-100.00";
        if (have) text = (off || level < 0.00001f) ? "off" : Format("%.2f", 20.0 * std::log10(level));
        SetText(kSendEdits[slot], text.c_str());
        sendFaders[slot].SetPos(have ? static_cast<int>(level * 100.0f) : 0);
        // An unused AUX slot can be edited, and a used one only if its target lies after the
        // object's own track. The surround slot needs a send whose target is that very track.
        const bool enabled = object && (!have || slot == 2 ? slot != 2 || (have && target == trackIndex) : target > trackIndex);
        if (HWND e = Item(kSendEdits[slot])) pw::EnableWindow(e, enabled);
        // The fader stays usable without a send, because OnSendFader, unlike OnSendEdit, does not
        // require an existing send list.
        sendFaders[slot].Enable(enabled || !have);
    }
    fieldUpdate = keep;
}

void CFadeObject::ShowPanSettings() {
    PlayListEntry* o = object;
    const uint32_t f = o ? o->ple_Flags : 0, f2 = o ? o->ple_Flags2 : 0;
    auto check = [&](int id, bool on) {
        if (HWND h = Item(id)) pw::SendMessage(h, pw::BM_SETCHECK, on ? 1 : 0, 0);
    };
    check(109, f & 0x40000u);
    // This button has no bit of its own: it is on when none of the three mode bits is set.
    check(160, !(f & 0x8000000u) && !(f & 0x10000000u) && !(f2 & 0x2u));
    check(161, f & 0x8000000u);
    check(162, f & 0x10000000u);
    check(163, f2 & 0x2u);
    if (!o) return;
    const bool twoChannel = (f & 0x10000000u) != 0;
    // The knob is set up anew instead of just moved, since its default depends on the mode bit. A
    // pan of 0 is position 100, and 16384, half of the range, is 150.
    if (Exists(1024))
        panKnob.SetupWithBitmap(1024, 200, twoChannel ? 0 : 100, &knobFace,
                                static_cast<int>(o->ple_Pan * 0.0030518509 + 100.0), Handle(), 0x20, 0, 0, 0, 0);
    if (Exists(1025))
        widthKnob.SetupWithBitmap(1025, 200, twoChannel ? 200 : 100, &knobFace,
                                  static_cast<int>((o->ple_StereoWidth + 1.0f) * 100.0f), Handle(), 0x20, 0, 0, 0, 0);
    ShowPanTexts();
}

void CFadeObject::ShowEqualizerAndDynamics() {
    if (!object) return;
    // Objects without an equalizer or dynamics block show defaults. Nothing is allocated here, so
    // looking at an object does not change it.
    const ObjectEqualizer* eq = static_cast<const ObjectEqualizer*>(object->ple_Equalizer);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int i = 0; i < 4; ++i) {
        const float g = eq ? eq->bands[i].gain : 0.0f;
        // The inverse of OnEqKnob: 3.5 dB gives position 235.
        eqKnobs[i].SetPos(static_cast<int>(g * 10.0f + 200.0f));
        SetText(kEqEdits[i], Format("%.1f", g).c_str());
    }
    const DynamicsBlock def = DefaultDynamicsBlock();
    const DynamicsBlock& d = object->ple_Dynamics ? *object->ple_Dynamics : def;
    // A ratio of 4 gives position 60, and a threshold of -10 gives 30 on the knob below.
    ratioKnob.SetPos(static_cast<int>(d.ratio * 20.0f - 20.0f));
    thresholdKnob.SetPos(static_cast<int>(d.threshold * -3.0f));
    SetText(360, Format("%.1f", d.ratio).c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowFlags() {
    PlayListEntry* o = object;
    const uint32_t f = o ? o->ple_Flags : 0;
    const struct {
        int id;
        uint32_t bit;
    } rows[] = {{301, 0x20000u}, {483, 0x80000u}, {484, 0x100000u}, {302, 0x200000u},
                {331, 0x80u},    {303, 0x4u},     {573, 0x80000000u}};
    for (auto& r : rows)
        if (HWND h = Item(r.id)) pw::SendMessage(h, pw::BM_SETCHECK, (f & r.bit) ? 1 : 0, 0);
    // Unlike the buttons above, this one stands for all selected objects of the project, not just
    // the one shown.
    if (HWND h = Item(906)) {
        int marked = 0, all = 0;
        if (project && !(project->pi_Flags & 0x4000000u))
            for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                    if (x->ple_Kind == PLE_OBJECT && (x->ple_Flags & PLE_SELECTED)) {
                        ++all;
                        if (x->ple_Flags & PLE_MARKED) ++marked;
                    }
        // Three states: checked when every selected object is marked, the undetermined state 2
        // when only some are, and clear when none is marked or selected. Two marked out of three
        // give 2.
        pw::SendMessage(h, pw::BM_SETCHECK, all && marked == all ? 1 : marked ? 2 : 0, 0);
    }
}

void CFadeObject::ShowNameAndFile() {
    PlayListEntry* o = object;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(155, o && o->ple_Name ? o->ple_Name : "");
    std::string file;
    if (o && o->ple_Source) file = o->ple_Source->pi_Name;
    SetText(4205, file.c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowTimePitch() {
    PlayListEntry* o = object;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    if (!o) {
        for (int id : {216, 217, 218, 219, 177, 178}) SetText(id, "");
        fieldUpdate = keep;
        return;
    }
    const uint32_t f2 = o->ple_Flags2;
    // The bits are tested in this order and the first one set decides. With none set the mode is
    // 1, Standard.
    modeIndex = (f2 & kStretchBitResample) ? 0 : (f2 & kStretchBitSlicing) ? 2 : (f2 & kStretchBitBeatStretch) ? 3
               : (f2 & kStretchBitVoice) ? 4 : (f2 & kStretchBitSmooth) ? 5 : (f2 & kStretchBitMultiband) ? 6 : 1;
    // Indexed by mode, giving the item in the list filled by BindControls. Mode 5, Smooth, is item
    // 2 there.
    static constexpr int kItemOfMode[7] = {0, 1, 3, 4, 5, 2, 6};
    if (HWND c = Item(4073)) pw::SendMessage(c, pw::CB_SETCURSEL, kItemOfMode[modeIndex], 0);
    const float ratio = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0f;
    float pitch = 0, formant = 0;
    if (auto g = GetStretchModeHooks().getObjectPitchFormant) g(o, &pitch, &formant);
    // Resampling ties pitch to speed, so the pitch is worked out from the ratio: 2, twice as long,
    // gives -12 semitones.
    if (modeIndex == 0) pitch = static_cast<float>(12.0 * std::log2(1.0 / ratio));
    // The field shows the speed, the inverse of the stored length ratio: a ratio of 2 reads
    // 0.50000.
    SetText(217, Format("%.5f", 1.0 / ratio).c_str());
    SetText(218, Format("%0.2f", pitch).c_str());
    // Semitones as a frequency factor: 12 gives 2 and -12 gives 0.5.
    SetText(219, Format("%.5f", std::pow(2.0, pitch / 12.0)).c_str());
    SetText(220, Format("%.3f", modeIndex == 4 ? formant : 1.0).c_str());
    // Shows how far the object's length differs from its stretched source. With a length of 1000,
    // a source part of 600 and a ratio of 1.5 the field shows 1000 - 900 = 100.
    if (Exists(216))
        timeEdits[10].SetTime((o->ple_EndZeit - o->ple_StartZeit) -
                              std::lround((o->ple_SourceEnd - o->ple_SourceStart) * static_cast<double>(ratio)));
    auto option = GetStretchModeHooks().testObjectTempoPitchFlag;
    for (auto [id, bit] : {std::pair{4105, 1u}, std::pair{4109, 2u}, std::pair{4332, 4u}})
        if (HWND h = Item(id)) pw::SendMessage(h, pw::BM_SETCHECK, option && option(o, bit) ? 1 : 0, 0);
    int elastic = 0;
    if (auto t = GetStretchModeHooks().testObjectTempoPitchFlag) elastic = t(o, 4);
    // With option bit 4 set the pitch controls are locked.
    for (int id : {218, 219, 1121})
        if (HWND h = Item(id)) pw::EnableWindow(h, !elastic);
    // The stretch controls are locked with that same option, but only in Resample mode or during
    // playback.
    const bool lockStretch = elastic && (modeIndex == 0 || PlaybackActive);
    for (int id : {216, 217, 178, 1122})
        if (HWND h = Item(id)) pw::EnableWindow(h, !lockStretch);
    fieldUpdate = keep;
}

void CFadeObject::ShowMidiChannels() {
    if (templateId_ != kOeMidi && templateId_ != kOeMidiBig) return;
    const int rows = templateId_ == kOeMidi ? 1 : 16;
    ObjectChannelMap* m = object ? object->ple_ChannelMap : nullptr;
    for (int ch = 0; ch < rows; ++ch) {
        if (HWND h = Item(1501 + ch)) pw::SendMessage(h, pw::BM_SETCHECK, 1, 0);
        // Without a map, or with an entry of 16 or more, the channel goes out unchanged.
        const int out = m && m->ocm_Map[ch] < 16 ? m->ocm_Map[ch] : ch;
        // The 2 skips " -" and "all". A channel mapped to 9, counted from 0, selects item 11,
        // which reads "10". The one-row editor shows "all" instead.
        if (HWND h = Item(1101 + ch)) pw::SendMessage(h, pw::CB_SETCURSEL, rows == 1 ? 1 : out + 2, 0);
        if (HWND h = Item(2201 + ch)) pw::SendMessage(h, pw::CB_SETCURSEL, 0, 0);
        SetText(2101 + ch, "0");
        SetText(2301 + ch, "");
        SetText(2401 + ch, "");
    }
    if (HWND h = Item(1405)) pw::SendMessage(h, pw::BM_SETCHECK, 1, 0);
    if (HWND h = Item(1407)) pw::EnableWindow(h, false);
    if (HWND h = Item(1478)) pw::SendMessage(h, pw::BM_SETCHECK, 1, 0);
}

// ---- changes ----

void CFadeObject::OnGainEdit() {
    if (fieldUpdate || !object) return;
    double dB = 0;
    if (!ParseNumber(GetText(1011, 64), &dB)) return;
    const double v = std::pow(10.0, dB * 0.05) * 65535.0;
    // Accepts gains below twice unity, about +6 dB, and ignores the rest. The negated form also
    // refuses a NaN, which strtod returns for the text "nan".
    if (!(v >= 0.0 && v < 0x1FFFF)) return;
    const int32_t g = static_cast<int32_t>(v);
    if (g == object->ple_Gain) return;
    // Zero would mean a gain that was never set and plays at unity. An entry of -100 dB works out
    // as 0 and is therefore stored as 1.
    object->ple_Gain = std::max<int32_t>(g, 1);
    // Only the fader follows. The text is left as typed, so the number is not reformatted under
    // the user's hands.
    gainFader.SetPos(GainFaderPosition(dB));
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnGainFader(int position) {
    if (fieldUpdate || !object) return;
    // The middle position stores unity exactly, without a detour through the logarithm. Elsewhere
    // a step is 0.12 dB: 150 gives +6 dB.
    if (position == 100) {
        object->ple_Gain = 65535;
    } else {
        const double dB = (position * 0.005 - 0.5) * 24.0;
        object->ple_Gain = std::max<int32_t>(static_cast<int32_t>(std::pow(10.0, dB / 20.0) * 65535.0), 1);
    }
    ShowGain();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnVolumeFader(int position) {
    if (fieldUpdate || !object) return;
    const double dB = VolumeFaderDb(position);
    // The lowest position is -70 dB and stores 20, which is not quite silence.
    ple_Volume(object) = static_cast<int32_t>(std::pow(10.0, dB / 20.0) * 65535.0);
    volumeFaderPos = position;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1010, Format("%.1f", dB).c_str());
    fieldUpdate = keep;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnVolumeEdit() {
    if (fieldUpdate || !object) return;
    double dB = 0;
    // At the upper limit of 90 dB the product is about 2.07 thousand million, which still fits
    // into 32 bits.
    if (!ParseNumber(GetText(1010, 64), &dB) || dB < -70.0 || dB > 90.0) return;
    const int32_t v = static_cast<int32_t>(std::pow(10.0, dB / 20.0) * 65535.0);
    // An unchanged value ends here, so the object is not marked as changed for nothing.
    if (v == ple_Volume(object)) return;
    ple_Volume(object) = v;
    volumeFaderPos = VolumeFaderPosition(dB);
    volumeFader.SetPos(volumeFaderPos);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnSendEdit(int slot) {
    if (fieldUpdate || !object || !object->ple_Sends) return;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    double dB = 0;
    // Text that is no number, such as the "off" that ShowAuxSends writes, counts as level 0.
    const double level = ParseNumber(GetText(kSendEdits[slot], 64), &dB) ? std::pow(10.0, dB * 0.05) : 0.0;
    int32_t target = -1;
    float current = 0;
    bool off = false;
    if (!h.getObjectSend || !h.getObjectSend(object, slot, &target, &current, &off)) return;
    // Levels above 2.0, about +6 dB, are ignored, which is also the top of the fader.
    if (static_cast<float>(level) == current || level < 0.0 || level > 2.0) return;
    if (!h.setObjectSendLevel || !h.setObjectSendLevel(project, object, trackIndex, slot, static_cast<float>(level)))
        return;
    sendFaders[slot].SetPos(static_cast<int>(level * 100.0));
    sendsChanged = true;
    RestartRedrawTimer();
}

void CFadeObject::OnSendFader(int slot, int position) {
    if (fieldUpdate || !object) return;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    if (h.setObjectSendLevel && h.setObjectSendLevel(project, object, trackIndex, slot, position * 0.01f))
        sendsChanged = true;
    // Showing all sends again runs even if the hook refused, so the fader goes back to the level
    // that is really stored.
    ShowAuxSends();
    RestartRedrawTimer();
}

void CFadeObject::OnEqKnob(int band, int position) {
    if (fieldUpdate || !object) return;
    ObjectEqualizer* eq = Equalizer(object, true);
    if (!eq) return;
    eq->bands[band].gain = (position - 200) / 10.0f;
    // The flag keeps OnEqEdit from answering the text written here. It can be set to false
    // afterwards, because the method returns at its start when it is already set.
    fieldUpdate = true;
    SetText(kEqEdits[band], Format("%.1f", eq->bands[band].gain).c_str());
    fieldUpdate = false;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnEqEdit(int band) {
    if (fieldUpdate || !object) return;
    double g = 0;
    if (!ParseNumber(GetText(kEqEdits[band], 64), &g) || g < -20.0 || g > 20.0) return;
    // The block is made only after the number has passed the range check, so a bad entry allocates
    // nothing.
    ObjectEqualizer* eq = Equalizer(object, true);
    if (!eq || eq->bands[band].gain == static_cast<float>(g)) return;
    eq->bands[band].gain = static_cast<float>(g);
    eqKnobs[band].SetPos(static_cast<int>(g * 10.0 + 200.0));
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnPanKnob(int which, int position) {
    if (fieldUpdate || !object) return;
    // Position 150 gives a pan of 16384. The clamp keeps the range symmetrical, without -32768.
    if (which == 0) object->ple_Pan = std::clamp(static_cast<int32_t>(std::lround((position - 100) / 0.0030518509)), -32767, 32767);
    else object->ple_StereoWidth = std::clamp(position / 100.0f - 1.0f, -1.0f, 1.0f);
    fieldUpdate = true;
    // Both texts are rewritten whichever knob moved: pan as -100 to 100 percent, width as 0 to
    // 200.
    SetText(485, Format("%.1f", object->ple_Pan * 100.0 / 32767.0).c_str());
    SetText(486, Format("%.1f", (object->ple_StereoWidth + 1.0) * 100.0).c_str());
    fieldUpdate = false;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnPanEdit(int which) {
    if (fieldUpdate || !object) return;
    double v = 0;
    if (!ParseNumber(GetText(which == 0 ? 485 : 486, 64), &v)) return;
    if (which == 0) {
        if (v < -100.0 || v > 100.0) return;
        object->ple_Pan = static_cast<int32_t>(std::lround(v * 32767.0 / 100.0));
        panKnob.SetPos(static_cast<int>(object->ple_Pan * 0.0030518509 + 100.0));
    } else {
        if (v < -100.0 || v > 200.0) return;
        // The typed percentage is moved to -1 to 1: 100 gives 0 and 150 gives 0.5. Entries below 0
        // end at -1 through the clamp.
        object->ple_StereoWidth = std::clamp(static_cast<float>(v / 100.0 - 1.0), -1.0f, 1.0f);
        widthKnob.SetPos(static_cast<int>((object->ple_StereoWidth + 1.0f) * 100.0f));
    }
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnDynamicsKnob(int which, int position) {
    if (fieldUpdate || !object) return;
    DynamicsBlock* d = Dynamics(object);
    if (!d) return;
    if (which == 0) {
        // Position 60 gives a ratio of 4. The threshold below is minus a third of the position, so
        // 30 gives -10.
        d->ratio = (position + 20) / 20.0f;
        fieldUpdate = true;
        SetText(360, Format("%.1f", d->ratio).c_str());
        fieldUpdate = false;
    } else {
        d->threshold = position / -3.0f;
    }
    PrepareDynamicsBlock(d);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnFlagButton(int id) {
    if (fieldUpdate || !object) return;
    PlayListEntry* o = object;
    // The button's present state is copied into the object's bit, so a repeated call with the same
    // state changes nothing.
    const bool on = Item(id) && pw::SendMessage(Item(id), pw::BM_GETCHECK, 0, 0) == 1;
    auto set = [&](uint32_t& word, uint32_t bit, bool value) { word = value ? (word | bit) : (word & ~bit); };
    switch (id) {
        case 301: set(o->ple_Flags, 0x20000u, on); break;
        case 483: set(o->ple_Flags, 0x80000u, on); break;
        case 484: set(o->ple_Flags, 0x100000u, on); break;
        case 302: set(o->ple_Flags, 0x200000u, on); break;
        case 331: set(o->ple_Flags, 0x80u, on); break;
        // This bit is flipped whatever state the button reports, so each call counts.
        case 303: o->ple_Flags ^= 0x4u; break;
        case 573: set(o->ple_Flags, 0x80000000u, on); break;
        case 109: set(o->ple_Flags, 0x40000u, on); break;
        case 160: case 161: case 162: case 163:
            // The four modes exclude each other, so all three bits are cleared before one is set;
            // 160 leaves them clear. ShowPanSettings then sets up the knobs again, because their
            // defaults depend on the mode.
            o->ple_Flags &= ~(0x8000000u | 0x10000000u);
            o->ple_Flags2 &= ~0x2u;
            if (id == 161) o->ple_Flags |= 0x8000000u;
            if (id == 162) o->ple_Flags |= 0x10000000u;
            if (id == 163) o->ple_Flags2 |= 0x2u;
            ShowPanSettings();
            break;
        // An unknown id leaves before the object is marked as changed.
        default: return;
    }
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnNameEdit() {
    if (fieldUpdate || !object) return;
    SetObjectName(object, GetText(155, 127).c_str());
    editedMark = true;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnNudgeSpin(int id, int direction) {
    if (!object || !project) return;
    // The step field is used where the template has one, otherwise the width from the edit
    // settings. A step of 0 or less does nothing.
    int32_t step = Exists(726) ? static_cast<int32_t>(timeEdits[8].GetTime()) : MoveStep();
    if (step <= 0) return;
    switch (id) {
        // With the Alt key held this spin does the same as 4201.
        case 4200: StepEditObjects(project, pw::GetKeyState(pw::VK_MENU) < 0 ? 2 : 33144, direction * step); break;
        case 4201: StepEditObjects(project, 2, direction * step); break;
        case 4202: StepEditObjects(project, 3, direction * step); break;
        case 4203: StepEditObjects(project, 11, -direction * step); break;
        case 4237: case 4238: case 4239: {
            // The loop spins move the loop points inside the source window.
            if (!ple_Looped(object)) return;
            const int32_t d = direction * step;
            // Spin 4237 moves both ends, 4238 only the start and 4239 only the end. With a loop
            // from 500 to 800 and a step of 150, 4238 gives 650 to 800.
            const int32_t start = ple_LoopStart(object) + (id == 4239 ? 0 : d);
            const int32_t end = ple_LoopEnd(object) + (id == 4238 ? 0 : d);
            // A move that leaves the source part or closes the loop is refused whole, not cut
            // short. In a source from 200 to 900, moving both ends up by 150 would end at 950, so
            // nothing changes.
            if (start < object->ple_SourceStart || start >= end || end > object->ple_SourceEnd) return;
            ple_LoopStart(object) = start;
            ple_LoopEnd(object) = end;
            ShowEnd();
            MarkObjectChanged();
            RestartRedrawTimer();
            return;
        }
        default: return;
    }
    // The step edits can alter where the object starts and ends, so all the fields derived from
    // these are shown again.
    ShowPosition();
    ShowLength();
    ShowEnd();
    RestartRedrawTimer();
}
