// The object editor's value fields: position and length, gain, volume, sends,
// pan, equalizer and dynamics, flags, name and file, the time/pitch display and
// the MIDI rows, how each shows the object and what a change writes into it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "DSP/stretch/StretchSettings.h"
#include "DSP/filters/EqDesign.h"
#include "view/editing/MixDefaults.h"
#include "audio/kernels/DynamicsBlock.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/EqFilters.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/WaveExchange.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "audio/play/PlayControl.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "storage/project/LoadSave.h"
#include "view/commands/LoopCommands.h"
#include <strings.h>
#include "edit/objects/ObjectLookup.h"
#include "edit/steps/StepEdit.h"
#include "edit/objects/StretchModes.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "engine/signal/LiveFields.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/heads/HeadFaders.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "view/arrangement/ViewState.h"
#include "edit/objects/ObjectEditHooks.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// The time edits in the order of CFadeObject::timeEdits.
constexpr int kTimeIds[11] = {681, 682, 683, 684, 685, 686, 156, 154, 726, 4204, 216};
// The four knobs and edits share one index, the place on the dialog from low to high. It is not
// the band number of the equalizer record; kBandOf turns one into the other.
constexpr int kEqKnobs[4] = {472, 473, 474, 475}, kEqEdits[4] = {357, 358, 232, 359};
// The band of the equalizer record behind each knob and edit (low to high on the
// dialog): first, second, fourth, third; and the text of each at exactly 0 dB.
constexpr int kBandOf[4] = {0, 1, 3, 2};
constexpr const char* kFlatText[4] = {"Low", "ML", "MH", "High"};
// Indexed by send slot. Slots 0 and 1 are the two AUX sends with a track label, slot 2 is the
// surround send that BindControls may hide.
constexpr int kSendFaders[3] = {1080, 1083, 4610}, kSendEdits[3] = {1081, 1084, 1087};
constexpr int kFaderHandle = 7963, kFaderHandleDefault = 7964, kFaderTrack = 7965, kKnobBitmap = 7966;
const pg::COLORREF kBar = pg::RGB(70, 120, 190), kBarDefault = pg::RGB(90, 150, 90);

// Returns null when the object has no equalizer and create is false, so callers test the result
// before they touch a band.
ObjectEqualizer* Equalizer(PlayListEntry* o, bool create) {
    // A new equalizer starts with the default bands (frequencies and Q), flat.
    if (!o->ple_Equalizer && create) return GetOrCreateObjectEqualizer(o);
    return static_cast<ObjectEqualizer*>(o->ple_Equalizer);
}

// Makes the block on first use, so only call this when a setting is really being changed;
// ShowDynamics reads ple_Dynamics itself in order not to create one. Callers test the result for
// null.
DynamicsBlock* Dynamics(PlayListEntry* o) {
    if (!o->ple_Dynamics) GetDynamicsBlock(&o->ple_Dynamics, 1, nullptr);
    return o->ple_Dynamics;
}

// Takes the number at the start of the text and ignores what follows, so "3.5 dB" gives 3.5. When
// there is none, it returns false and leaves *out as it was, which lets a handler keep the
// object's old value.
bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    *out = v;
    return true;
}

// The index is held to 0..9 before it is used, so a setting out of range picks the first or last
// width instead of reading past the table.
int32_t MoveStep() {
    const EditSettings& s = GetEditSettings();
    return s.StepWidths[std::clamp(s.StepIndex, 0, 9)];
}

// The format must hold exactly one conversion for a double. Results longer than 63 characters are
// cut off.
std::string Format(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
}  // namespace

// Full scale 65535 is 0 dB, so 32768 gives about -6.02 dB. Zero and negative values have no
// logarithm and yield -100 dB instead.
double LinearToDb(int32_t value) { return value > 0 ? 20.0 * std::log10(value / 65535.0) : -100.0; }

// Spreads -12..+12 dB evenly over 0..200 with 0 dB in the middle: +6 dB gives (0.25 + 0.5) * 200 =
// 150. Values outside that range stop at the ends.
int GainFaderPosition(double dB) { return static_cast<int>(std::clamp(dB / 24.0 + 0.5, 0.0, 1.0) * 200.0); }

// The scale has two slopes. Above -10 dB a decibel takes 3.3333 positions, with 0 dB at 90 and +6
// dB at the top, 110; from -10 dB down it takes one position, so -30 dB gives 40 and -70 dB or
// less gives 0.
int VolumeFaderPosition(double dB) {
    const double p = dB > -10.0 ? dB * 3.3333 + 90.0 : dB + 70.0;
    return std::clamp(static_cast<int>(std::lround(p)), 0, 110);
}

// Position 90 is 0 dB, 110 is about +6 dB and 40 is -30 dB. The lowest position is -70 dB, not
// silence. The slopes change at 63 here, so a position near that point need not come back
// unchanged through VolumeFaderPosition.
double VolumeFaderDb(int position) { return position < 63 ? position - 70.0 : (position - 90) * 0.3000003; }

// ---- binding ----

void CFadeObject::BindControls() {
    HWND dlg = Handle();
    ProjektInfo* pi = project;
    PlayListEntry* o = object;
    for (int i = 0; i < 11; ++i) {
        // Dialog templates differ in the fields they have. A control that is missing is skipped
        // and its member stays unattached, which is why the show methods ask Exists or Item again
        // before they use one.
        if (!Exists(kTimeIds[i])) continue;
        timeEdits[i].AttachDlgItem(dlg, kTimeIds[i]);
        const int id = kTimeIds[i];
        const bool length = id == 682 || id == 685 || id == 726 || id == 156 || id == 154 || id == 216;
        // Field 216 is the one field that may go below zero: it shows how far the object's length
        // departs from its stretched source length, and that can be negative.
        timeEdits[i].Init(pi, 0, (length ? SEF_LENGTH : 0) | (id == 216 ? SEF_NEGATIVE : 0), nullptr);
        if (id == 156 || id == 154) timeEdits[i].SetTimeFormat(2, 4, 4);
    }
    if (Exists(424)) {
        // The 110 positions and the default of 90 belong to the scale in VolumeFaderPosition,
        // where 90 is 0 dB. Change them together, along with OnVolumeReset, which sets 90
        // directly.
        volumeFader.AttachDlgItem(dlg, 424);
        volumeFader.Create(424, 110, 90, kBar, 90, dlg, kFaderHandle, kFaderHandleDefault, kFaderTrack, 0, 0,
                           static_cast<COLORREF>(-1));
    }
    auto bar = [&](KV_Fader& f, int id, int maximum, int def) {
        if (!Exists(id)) return;
        f.AttachDlgItem(dlg, id);
        f.Create(id, maximum, def, kBar, def, dlg, 0, 0, 0, 0x1 | 0x20 | 0x40, 0, kBarDefault);
    };
    // On the gain fader 100 is 0 dB, as in GainFaderPosition. On the send faders the position is
    // the linear level in percent, so 100 is unity, 200 is double, and the default of 0 is no send
    // level.
    bar(gainFader, 425, 200, 100);
    for (int i = 0; i < 3; ++i) bar(sendFaders[i], kSendFaders[i], 200, 0);
    bar(fadeShapeFaders[0], 1837, 200, 100);
    bar(fadeShapeFaders[1], 1838, 200, 100);
    // The bitmap is loaded before the knobs that are handed its address. It is a member because
    // ShowPanSettings passes the same address again later.
    knobFace.LoadResource(kKnobBitmap);
    auto knob = [&](CVekKnob& k, int id, int maximum, int def) {
        if (!Exists(id)) return;
        k.AttachDlgItem(dlg, id);
        k.SetupWithBitmap(id, maximum, def, &knobFace, def, dlg, 0x20, 0, 0, 0, 0);
    };
    // One position is 0.1 dB: 0 is -20 dB, 200 is flat and 400 is +20 dB.
    for (int i = 0; i < 4; ++i) knob(eqKnobs[i], kEqKnobs[i], 400, 200);
    // Ratio is 1 + position / 20, so the range is 1 to 11. Threshold is -position / 3, so its 180
    // positions reach -60 and the default 30 stands for -10.
    knob(ratioKnob, 470, 200, 0);
    knob(thresholdKnob, 471, 180, 30);
    knob(panKnob, 1024, 200, 100);
    knob(widthKnob, 1025, 200, 100);
    // Both knobs are centred on 120. For pitch a position is 0.1 semitone, giving -12 to +12; for
    // stretch 120 positions are a factor of two, giving 0.5 to 2.
    knob(pitchKnob, 1121, 240, 120);
    knob(stretchKnob, 1122, 240, 120);
    if (HWND combo = Item(4073)) {
        // The stretch modes in the order of the algorithm table.
        for (int32_t type = 1; type <= 7; ++type)
            pw::SendMessage(combo, pw::CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(GetStretchAlgorithmName(type, nullptr)));
        for (int i = 0; i < 7; ++i) SetComboItemMark(combo, i, 1);
    }
    if (HWND q = Item(1401)) {
        // Entry k quantizes to 4k steps a bar (the map stores the steps): in 4/4 a
        // step of 1/4k of a whole note, the triplet grids at 12 and 24.
        const char* steps[] = {"none", "1 / 4", "1 / 8", "1 / 8 tri.", "1 / 16", "1 / 20", "1 / 16 tri.", "1 / 28", "1 / 32"};
        for (const char* s : steps) pw::SendMessage(q, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        pw::SendMessage(q, pw::CB_SETCURSEL, 0, 0);
    }
    for (int ch = 0; ch < 16; ++ch) {
        if (HWND c = Item(1101 + ch)) {
            pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(" -"));
            pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("all"));
            // The two entries before the numbers shift the list: channel n is entry n + 1. In the
            // program list below, "no change" is entry 0 and program n is likewise entry n + 1.
            for (int n = 1; n <= 16; ++n)
                pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(n).c_str()));
        }
        if (HWND p = Item(2201 + ch)) {
            pw::SendMessage(p, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("no change"));
            for (int n = 0; n < 128; ++n)
                pw::SendMessage(p, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GeneralMidiProgramName(n)));
        }
    }
    // The surround send only with a surround bus or an object marked for surround.
    const bool surround = o && (o->ple_Flags2 & 0x4000000u) != 0;
    for (int id : {4609, 4483, 1087, 4610, 205, 206})
        if (HWND h = Item(id)) {
            // Hiding alone is not enough, since a hidden control that is still enabled can answer
            // its mnemonic key. The choice is made here at binding and is not repeated by
            // ShowObject.
            pw::ShowWindow(h, surround ? pw::SW_SHOW : pw::SW_HIDE);
            pw::EnableWindow(h, surround);
        }
}

// ---- showing ----

void CFadeObject::ShowObject() {
    // Writing a text raises the same change notice as typing. While this flag is set, handlers
    // such as OnGainEdit return at once, so showing an object does not write rounded values back
    // into it. The show methods that set it themselves restore the value they found, so they work
    // both from here and on their own.
    fieldUpdate = true;
    PlayListEntry* o = object;
    if (o && project) {
        bool elastic = false;
        if (auto f = GetStretchModeHooks().testObjectTempoPitchFlag) elastic = f(o, 4) != 0;
        MarkAllowedStretchModes(Item(4073), elastic, -1);
        int32_t t = trackIndex;
        // The object may have been moved to another track since the last call. The stored index is
        // corrected first, because ShowAuxSends compares it with the target tracks further down.
        // If the object is not found, the old index stays.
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
    // Loop points are stored as source positions but shown as arrangement positions. With the
    // object at 1000, its source start at 200 and a loop of 500 to 900, the fields show 1300, 400
    // and 1700. OnLoopField does the reverse. Without an object the values are 0, so that no loop
    // point is read through a null pointer.
    const int64_t values[3] = {o ? o->ple_StartZeit + ple_LoopStart(o) - o->ple_SourceStart : 0,
                               o ? ple_LoopEnd(o) - ple_LoopStart(o) : 0,
                               o ? o->ple_StartZeit + ple_LoopEnd(o) - o->ple_SourceStart : 0};
    for (int i = 0; i < 3; ++i) {
        if (!Exists(684 + i)) continue;
        // Without a loop the fields are disabled and show 0.
        timeEdits[3 + i].SetTime(loop ? values[i] : 0);
        pw::EnableWindow(Item(684 + i), loop);
    }
}
void CFadeObject::ShowFadeLengths() {
    // The fields react to every change of their text: showing a length is none.
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    if (Exists(156)) object ? timeEdits[6].SetTime(object->ple_FadeIn) : SetText(156, "");
    if (Exists(154)) object ? timeEdits[7].SetTime(object->ple_FadeOut) : SetText(154, "");
    fieldUpdate = keep;
    if (object) {
        ShowFadeShapes();
        // The flag was put back before ShowFadeShapes ran, so it has to be set again for these two
        // texts.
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
    // The 0.5 rounds to the nearest position. It is needed because the stored gain is cut to an
    // integer: position 150 stores 130759, which reads back as just under 6 dB and would land on
    // 149 without it, so the fader would creep down when OnGainFader calls this.
    gainFader.SetPos(std::clamp(static_cast<int>((dB / 24.0 + 0.5) * 200.0 + 0.5), 0, 200));
    const bool keep = fieldUpdate;
    // Without the flag OnGainEdit would read the two-decimal text back and replace the exact gain
    // with the rounded one.
    fieldUpdate = true;
    SetText(1011, Format("%.2f", dB).c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowVolume() {
    if (!object) {
        SetText(1010, "");
        return;
    }
    // Unlike the gain, a volume of 0 means silence. It is shown as -90.00 and puts the fader at 0.
    const double dB = ple_Volume(object) > 0 ? LinearToDb(ple_Volume(object)) : -90.0;
    volumeFaderPos = VolumeFaderPosition(dB);
    volumeFader.SetPos(volumeFaderPos);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1010, Format("%.2f", dB).c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowAuxSends() {
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    for (int slot = 0; slot < 3; ++slot) {
        int32_t target = -1;
        float level = 0;
        bool off = true;
        // A send counts as present only if the hook is installed, reports one and names a valid
        // track. Otherwise the defaults above stand and the slot is shown as empty.
        const bool have = object && h.getObjectSend && h.getObjectSend(object, slot, &target, &level, &off) && target >= 0;
        if (slot < 2) {
            std::string label = "No AUX";
            if (have) {
                SampleInfo* t = project ? GetTrackByIndex(project, target) : nullptr;
                std::string name = t ? t->si_TrackName : "";
                if (templateId_ == kOeMini) {
                    // The small template drops everything up to and including "AUX" from the track
                    // name, so "AUX Hall" leaves " Hall". Names without it are kept whole.
                    const size_t at = name.find("AUX");
                    if (at != std::string::npos) name = name.substr(at + 3);
                }
                char buf[32];
                // Track indices count from 0 but are shown from 1. At most ten bytes of the name
                // are taken, which also keeps the label within the buffer.
                std::snprintf(buf, sizeof buf, "%2d %.10s", static_cast<int>(target + 1), name.c_str());
                label = buf;
            }
            SetText(slot == 0 ? 1082 : 1085, label.c_str());
        }
        std::string text = "-100.00";
        // A send that is off or practically at zero shows "off", which also keeps 0 away from the
        // logarithm. OnSendEdit reads that word as level 0, so the text agrees with its own
        // meaning.
        if (have) text = (off || level < 0.00001f) ? "off" : Format("%.2f", 20.0 * std::log10(level));
        SetText(kSendEdits[slot], text.c_str());
        sendFaders[slot].SetPos(have ? static_cast<int>(level * 100.0f) : 0);
        // The conditional covers three cases. An AUX slot without a send is enabled; an AUX slot
        // with one is enabled only if its target lies after the object's track; the surround slot
        // is enabled only if it has a send whose target is the object's own track.
        const bool enabled = object && (!have || slot == 2 ? slot != 2 || (have && target == trackIndex) : target > trackIndex);
        if (HWND e = Item(kSendEdits[slot])) pw::EnableWindow(e, enabled);
        // The fader also stays enabled where there is no send. With an object loaded, OnSendFader
        // then passes the level to the hook; without one it returns.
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
    // This button stands for the absence of the three modes below, so it has no bit of its own.
    // OnFlagButton selects it by clearing all three.
    check(160, !(f & 0x8000000u) && !(f & 0x10000000u) && !(f2 & 0x2u));
    check(161, f & 0x8000000u);
    check(162, f & 0x10000000u);
    check(163, f2 & 0x2u);
    if (!o) return;
    // This mode changes the default positions of both knobs, pan to 0 and width to 200. That is
    // why they are set up again here instead of only being moved. Pan -32767..32767 and width
    // -1..1 both map to 0..200, with 100 in the middle.
    const bool twoChannel = (f & 0x10000000u) != 0;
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
    ShowEqualizer(3);
    ShowDynamics(3);
}

// The flags choose the work: 1 writes the texts, 2 sets the knobs, 0x200 designs the filters again
// and 0x400 sets the effect switch from the settings. ShowEqualizerAndDynamics passes 3 and so
// leaves the object alone; the change handlers pass 0x603 for all four. The switch is handled
// before the check box is set, so the box shows the new state.
void CFadeObject::ShowEqualizer(unsigned flags) {
    PlayListEntry* o = object;
    if (!o) return;
    ObjectEqualizer* eq = static_cast<ObjectEqualizer*>(o->ple_Equalizer);
    // A changed band is designed at once, so that it is heard.
    if ((flags & 0x200) && eq) UpdateObjectEq(o, nullptr);
    if (flags & 0x400) {
        // The equalizer is on if a band has gain or the output gain differs from 0. Turning the
        // last band back to 0 therefore switches it off, and an object without a record counts as
        // off.
        bool used = false;
        if (eq) {
            for (const EqBand& b : eq->bands) used |= b.gain != 0.0f;
            used |= std::fabs(eq->outGain) > 0.0001f;
        }
        if (auto f = GetObjectEditorFieldHooks().switchObjectEffectSlot) f(o, 2, used);
        else LiveSetBits(o->ple_Flags2, 0x400u, used);
    }
    if (HWND h = Item(1828)) pw::SendMessage(h, pw::BM_SETCHECK, (LiveFlags2(o) & 0x400u) ? 1 : 0, 0);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int i = 0; i < 4; ++i) {
        const EqBand* b = eq ? &eq->bands[kBandOf[i]] : nullptr;
        const float g = b ? b->gain : 0.0f;
        if (flags & 2) {
            eqKnobs[i].SetPos(static_cast<int>((g + 20.0f) * 10.0f + 0.5f));
            // The shelf bands (first and third of the record) have no gain as biquads.
            if (kBandOf[i] == 0 || kBandOf[i] == 2)
                eqKnobs[i].Enable(!(b && (b->type == 4 || b->type == 5)));
        }
        // At exactly 0 dB the edit shows the name of its band. OnEqEdit reads such a word as 0, so
        // the name does not alter the band if it is read back.
        if (flags & 1) SetText(kEqEdits[i], g == 0.0f ? kFlatText[i] : Format("%.1f", g).c_str());
    }
    fieldUpdate = keep;
}

// Takes the same flags as ShowEqualizer. The difference is in 0x400: an existing block is switched
// on whatever its values, so even a ratio of 1 leaves the dynamics switched on.
void CFadeObject::ShowDynamics(unsigned flags) {
    PlayListEntry* o = object;
    if (!o) return;
    if ((flags & 0x200) && o->ple_Dynamics) PrepareDynamicsBlock(o->ple_Dynamics);
    if ((flags & 0x400) && o->ple_Dynamics) {
        if (auto f = GetObjectEditorFieldHooks().switchObjectEffectSlot) f(o, 4, true);
        else LiveSetBits(o->ple_Flags2, 0x1000u, true);
    }
    // An object without a block is shown with the default values. The copy has to live as long as
    // the reference below, and nothing is created in the object merely by looking at it.
    const DynamicsBlock def = DefaultDynamicsBlock();
    const DynamicsBlock& d = o->ple_Dynamics ? *o->ple_Dynamics : def;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    if (flags & 2) {
        // Reverses the formulas in OnDynamicsKnob: ratio 3 gives position 40 and threshold -10
        // gives 30.
        ratioKnob.SetPos(static_cast<int>((d.ratio - 1.0f) * 20.0f));
        thresholdKnob.SetPos(static_cast<int>(d.threshold * -3.0f));
        if (HWND h = Item(1829)) pw::SendMessage(h, pw::BM_SETCHECK, (LiveFlags2(o) & 0x1000u) ? 1 : 0, 0);
    }
    // A ratio of 1 does nothing, so the label takes the number's place. OnRatioEdit reads the
    // label as 0 and raises it to 1, which is the same setting.
    if (flags & 1) SetText(360, d.ratio < 1.0001f ? "Ratio" : Format("%.1f", d.ratio).c_str());
    fieldUpdate = keep;
}

void CFadeObject::ShowFlags() {
    PlayListEntry* o = object;
    const uint32_t f = o ? o->ple_Flags : 0;
    // Pairs each check box with its bit in ple_Flags. A new row also needs its case in
    // OnFlagButton, or clicking the box changes nothing in the object.
    const struct {
        int id;
        uint32_t bit;
    } rows[] = {{301, 0x20000u}, {483, 0x80000u}, {484, 0x100000u}, {302, 0x200000u},
                {331, 0x80u},    {303, 0x4u},     {573, 0x80000000u}};
    for (auto& r : rows)
        if (HWND h = Item(r.id)) pw::SendMessage(h, pw::BM_SETCHECK, (f & r.bit) ? 1 : 0, 0);
    if (HWND h = Item(906)) {
        // The box describes all selected objects of the project, not just the one in the editor.
        // If all of them are marked it is ticked, if some are it takes the third state, and with
        // none marked or none selected it is clear. Three selected with two marked gives the third
        // state.
        int marked = 0, all = 0;
        if (project && !(project->pi_Flags & 0x4000000u))
            for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                    if (x->ple_Kind == PLE_OBJECT && (x->ple_Flags & PLE_SELECTED)) {
                        ++all;
                        if (x->ple_Flags & PLE_MARKED) ++marked;
                    }
        pw::SendMessage(h, pw::BM_SETCHECK, all && marked == all ? 1 : marked ? 2 : 0, 0);
    }
}

void CFadeObject::ShowNameAndFile() {
    PlayListEntry* o = object;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(155, o && o->ple_Name ? o->ple_Name : "");
    SetText(4205, o && o->ple_Source ? GetObjectSourceName(o).c_str() : "");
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
    // If several mode bits are set, the first in this order wins; with none set the mode is 1.
    // Other code here relies on these numbers: 0 is resampling and 4 is the voice mode.
    modeIndex = (f2 & kStretchBitResample) ? 0 : (f2 & kStretchBitSlicing) ? 2 : (f2 & kStretchBitBeatStretch) ? 3
               : (f2 & kStretchBitVoice) ? 4 : (f2 & kStretchBitSmooth) ? 5 : (f2 & kStretchBitMultiband) ? 6 : 1;
    // The list follows the algorithm table, not the mode numbers: mode 5 is its third entry, which
    // moves modes 2 to 4 down by one.
    static constexpr int kItemOfMode[7] = {0, 1, 3, 4, 5, 2, 6};
    if (HWND c = Item(4073)) pw::SendMessage(c, pw::CB_SETCURSEL, kItemOfMode[modeIndex], 0);
    // A stretch of 0 or less counts as unstretched, which also keeps the divisions below defined.
    // The ratio is a length factor, while field 217 shows its reciprocal: a ratio of 2 is shown as
    // 0.50000.
    const float ratio = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0f;
    float pitch = 0, formant = 0;
    if (auto g = GetStretchModeHooks().getObjectPitchFormant) g(o, &pitch, &formant);
    // With resampling the pitch follows from the speed, so the value from the hook is replaced.
    // Twice the length gives log2(0.5) * 12 = -12 semitones.
    if (modeIndex == 0) pitch = static_cast<float>(12.0 * std::log2(1.0 / ratio));
    SetText(217, Format("%.5f", 1.0 / ratio).c_str());
    SetText(218, Format("%0.2f", pitch).c_str());
    SetText(219, Format("%.5f", std::pow(2.0, pitch / 12.0)).c_str());
    // The formant value only applies in mode 4; the other modes show a neutral 1.000.
    SetText(220, Format("%.3f", modeIndex == 4 ? formant : 1.0).c_str());
    if (Exists(216))
        timeEdits[10].SetTime((o->ple_EndZeit - o->ple_StartZeit) -
                              std::lround((o->ple_SourceEnd - o->ple_SourceStart) * static_cast<double>(ratio)));
    auto option = GetStretchModeHooks().testObjectTempoPitchFlag;
    for (auto [id, bit] : {std::pair{4105, 1u}, std::pair{4109, 2u}, std::pair{4332, 4u}})
        if (HWND h = Item(id)) pw::SendMessage(h, pw::BM_SETCHECK, option && option(o, bit) ? 1 : 0, 0);
    int elastic = 0;
    if (auto t = GetStretchModeHooks().testObjectTempoPitchFlag) elastic = t(o, 4);
    for (int id : {218, 219, 1121})
        if (HWND h = Item(id)) pw::EnableWindow(h, !elastic);
    // An elastic object has its pitch fields disabled in any case, but its stretch fields only
    // while it is resampled or while playback runs.
    const bool lockStretch = elastic && (modeIndex == 0 || PlaybackActive);
    for (int id : {216, 217, 178, 1122})
        if (HWND h = Item(id)) pw::EnableWindow(h, !lockStretch);
    fieldUpdate = keep;
}

// ---- changes ----

void CFadeObject::OnGainEdit() {
    // The first test drops the notices raised when the editor writes the field itself.
    if (fieldUpdate || !object) return;
    double dB = 0;
    if (!ParseNumber(GetText(1011, 64), &dB)) return;
    const double v = std::pow(10.0, dB * 0.05) * 65535.0;
    // Accepts gains just below double full scale: +6 dB passes, +6.1 dB is ignored and the old
    // gain stays. The test is written in the negative so that a value that is not a number is
    // refused too.
    if (!(v >= 0.0 && v < 0x1FFFF)) return;
    const int32_t g = static_cast<int32_t>(v);
    if (g == object->ple_Gain) return;
    // Very small gains are cut to 0, but a stored 0 means the gain was never set and plays at
    // unity. The least value stored is therefore 1, or a typed -120 dB would come out at full
    // level.
    object->ple_Gain = std::max<int32_t>(g, 1);
    gainFader.SetPos(GainFaderPosition(dB));
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnGainFader(int position) {
    if (fieldUpdate || !object) return;
    if (position == 100) {
        object->ple_Gain = 65535;
    } else {
        // Reverses GainFaderPosition: position 150 gives (0.75 - 0.5) * 24 = 6 dB.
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
    // The lowest position is -70 dB and stores 20, so the fader alone does not reach silence.
    LiveStore(ple_Volume(object), static_cast<int32_t>(std::pow(10.0, dB / 20.0) * 65535.0));
    // The position is kept as given and ShowVolume is not called, because the two scales do not
    // match everywhere. Position 62 gives -8 dB, which converts back to 63, so the fader would
    // jump under the mouse.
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
    // Text that is not a number reads as 0 dB.
    const double dB = std::clamp(std::strtod(GetText(1010, 64).c_str(), nullptr), -200.0, 200.0);
    // The limits keep the value inside a 32-bit integer at the top and above 0 at the bottom, so
    // the logarithm below has a result. A typed -200 is stored as 1 and the field then shows
    // -96.33.
    const double v = std::clamp(std::pow(10.0, dB / 20.0) * 65535.0, 1.0, 2147418112.0);
    LiveStore(ple_Volume(object), static_cast<int32_t>(v));
    volumeFaderPos = static_cast<int>(dB > -10.0 ? dB * 3.3333 + 90.0 : dB + 70.0);
    volumeFader.SetPos(std::clamp(volumeFaderPos, 0, 110));
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1010, Format("%.2f", 20.0 * std::log10(v / 65535.0)).c_str());
    fieldUpdate = keep;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnSendEdit(int slot) {
    // A typed level needs an existing list of sends, whereas OnSendFader leaves that question to
    // the hook.
    if (fieldUpdate || !object || !object->ple_Sends) return;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    double dB = 0;
    // Text that is not a number gives level 0, so typing "off" turns the send down completely.
    const double level = ParseNumber(GetText(kSendEdits[slot], 64), &dB) ? std::pow(10.0, dB * 0.05) : 0.0;
    int32_t target = -1;
    float current = 0;
    bool off = false;
    if (!h.getObjectSend || !h.getObjectSend(object, slot, &target, &current, &off)) return;
    // An unchanged level stops here, which avoids a change mark for nothing. So does one above
    // 2.0, about +6 dB; the old level then stays in force.
    if (static_cast<float>(level) == current || level < 0.0 || level > 2.0) return;
    if (!h.setObjectSendLevel || !h.setObjectSendLevel(project, object, trackIndex, slot, static_cast<float>(level)))
        return;
    sendFaders[slot].SetPos(static_cast<int>(level * 100.0));
    // Send changes are recorded in a flag of their own, where the other handlers call
    // MarkObjectChanged.
    sendsChanged = true;
    RestartRedrawTimer();
}

void CFadeObject::OnSendFader(int slot, int position) {
    if (fieldUpdate || !object) return;
    const ObjectEditorHooks& h = GetObjectEditorHooks();
    if (h.setObjectSendLevel && h.setObjectSendLevel(project, object, trackIndex, slot, position * 0.01f))
        sendsChanged = true;
    // Shows the sends again even if the hook refused, so the fader goes back to the level that
    // really applies.
    ShowAuxSends();
    RestartRedrawTimer();
}

void CFadeObject::OnEqKnob(int band, int position) {
    if (fieldUpdate || !object) return;
    ObjectEqualizer* eq = Equalizer(object, true);
    if (!eq) return;
    // Position 260 gives (260 - 200) * 0.1 = +6 dB.
    eq->bands[kBandOf[band]].gain = (position - 200) * 0.1f;
    ShowEqualizer(0x603);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnEqEdit(int band) {
    if (fieldUpdate || !object) return;
    // Text that is not a number reads as 0 dB; no equalizer is made for a 0.
    const float g = static_cast<float>(std::clamp(std::strtod(GetText(kEqEdits[band], 64).c_str(), nullptr), -20.0, 20.0));
    ObjectEqualizer* eq = Equalizer(object, g != 0.0f);
    if (eq) eq->bands[kBandOf[band]].gain = g;
    // Also runs when there is no equalizer: the effect switch is then cleared and the edit gets
    // its band name back.
    ShowEqualizer(0x603);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnPanKnob(int which, int position) {
    if (fieldUpdate || !object) return;
    // Pan position 150 stores 16383, half way to one side. Width runs from -1 at position 0
    // through 0 at 100 to +1 at 200. Both go through LiveStore, as playback may be reading them.
    if (which == 0) LiveStore(object->ple_Pan, static_cast<int32_t>((position * 0.01 - 1.0) * 32767.0));
    else LiveStore(object->ple_StereoWidth, static_cast<float>(position * 0.01 - 1.0));
    // The flag can simply be cleared afterwards, since the method has already returned if it was
    // set on entry.
    fieldUpdate = true;
    SetText(485, Format("%.1f", LivePan(object) * 100.0 / 32767.0).c_str());
    SetText(486, Format("%.1f", (LiveWidth(object) + 1.0) * 100.0).c_str());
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
        // The entry is in percent, so 50 becomes 16384 and the knob goes to 150. Entries beyond
        // 100 either way were ignored above, not limited.
        LiveStore(object->ple_Pan, static_cast<int32_t>(std::lround(v * 32767.0 / 100.0)));
        panKnob.SetPos(static_cast<int>(object->ple_Pan * 0.0030518509 + 100.0));
    } else {
        if (v < -100.0 || v > 200.0) return;
        // The width field runs from 0 to 200 percent with 100 stored as 0. Negative entries are
        // accepted by the test above but end at -1, the same as 0 percent.
        LiveStore(object->ple_StereoWidth, std::clamp(static_cast<float>(v / 100.0 - 1.0), -1.0f, 1.0f));
        widthKnob.SetPos(static_cast<int>((object->ple_StereoWidth + 1.0f) * 100.0f));
    }
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnDynamicsKnob(int which, int position) {
    if (fieldUpdate || !object) return;
    DynamicsBlock* d = Dynamics(object);
    if (!d) return;
    // Position 40 gives a ratio of 3, and position 30 a threshold of -10. Since a block now
    // exists, ShowDynamics with 0x603 also switches the dynamics on.
    if (which == 0) d->ratio = static_cast<float>(position * 0.05 + 1.0);
    else d->threshold = static_cast<float>(-position / 3.0);
    ShowDynamics(0x603);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnFlagButton(int id) {
    if (fieldUpdate || !object) return;
    PlayListEntry* o = object;
    // Most cases copy the state the box has now. The lock and the four mode buttons do not use it.
    const bool on = Item(id) && pw::SendMessage(Item(id), pw::BM_GETCHECK, 0, 0) == 1;
    // The channel handling lives in the flag word the renderer reads (ple_Flags);
    // every change is one atomic step, since playback reads the word meanwhile.
    switch (id) {
        case 301: {
            LiveSetBits(o->ple_Flags, 0x20000u, on);
            // Every effect of the object's chain follows the bypass.
            if (CAudioEffChain* chain = GetObjectEffectChain(o, 0)) chain->SetBypass(on, true, true);
            break;
        }
        case 483: LiveSetBits(o->ple_Flags, 0x80000u, on); break;
        case 484: LiveSetBits(o->ple_Flags, 0x100000u, on); break;
        case 302: LiveSetBits(o->ple_Flags, 0x200000u, on); break;
        case 331: LiveSetBits(o->ple_Flags, 0x80u, on); break;
        case 303:
            // The lock is flipped in the object and the box is then set from the result, so the
            // two agree even if the box was out of step before the click.
            LiveToggleBits(o->ple_Flags, PLE_LOCKED);
            if (HWND h = Item(303)) pw::SendMessage(h, pw::BM_SETCHECK, (LiveFlags(o) & PLE_LOCKED) ? 1 : 0, 0);
            break;
        case 573: LiveSetBits(o->ple_Flags, 0x80000000u, on); break;
        case 109: LiveSetBits(o->ple_Flags, 0x40000u, on); break;
        case 160: case 161: case 162: case 163:
            // The three bits exclude one another. Each is set by comparison with the button
            // pressed, so choosing one clears the others and button 160 clears them all.
            LiveSetBits(o->ple_Flags, 0x8000000u, id == 161);
            LiveSetBits(o->ple_Flags, 0x10000000u, id == 162);
            LiveSetBits(o->ple_Flags2, 0x2u, id == 163);
            ShowPanSettings();
            break;
        // An unknown button leaves without marking the object changed.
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
    // The step shown in the dialog has priority; a template without that field uses the current
    // step of the edit settings. A step of 0 or less does nothing.
    int32_t step = Exists(726) ? static_cast<int32_t>(timeEdits[8].GetTime()) : MoveStep();
    if (step <= 0) return;
    switch (id) {
        // The edit commands are the ones the typed fields use: 33144 for a move, or 2 with Alt
        // held, 3 for the length and 11 for the wave start.
        case 4200: StepEditObjects(project, pw::GetKeyState(pw::VK_MENU) < 0 ? 2 : 33144, direction * step); break;
        case 4201: StepEditObjects(project, 2, direction * step); break;
        case 4202: StepEditObjects(project, 3, direction * step); break;
        // The sign is reversed: a positive step of command 11 stands for a later wave start, as
        // OnWaveStartField uses it, so a positive spin direction asks for an earlier one.
        case 4203: StepEditObjects(project, 11, -direction * step); break;
        case 4237: case 4238: case 4239: {
            // The loop spins move the loop points inside the source window.
            if (!ple_Looped(object)) return;
            const int32_t d = direction * step;
            // Spin 4237 moves both points and keeps the loop length, 4238 moves only the start and
            // 4239 only the end.
            const int32_t start = ple_LoopStart(object) + (id == 4239 ? 0 : d);
            const int32_t end = ple_LoopEnd(object) + (id == 4238 ? 0 : d);
            // A step that would leave the source window or empty the loop is refused as a whole;
            // it is not shortened to what would fit.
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
    ShowPosition();
    ShowLength();
    ShowEnd();
    RestartRedrawTimer();
}

// ---- position, length, end and wave start ----

namespace {
bool AltHeld() { return pw::GetKeyState(pw::VK_MENU) < 0; }
// Negative positions and lengths are taken as 0.
int64_t EnteredTime(CSmpteEdit& e) { return std::max<int64_t>(0, e.GetTime()); }
// One write-back guard per fade-length field, shared by all editors.
bool g_fadeWriteBack[2] = {false, false};
}  // namespace

void CFadeObject::OnStartField() {
    // Edited keeps a field that was merely visited from being applied.
    if (!object || !project || !Exists(681) || !timeEdits[0].Edited()) return;
    const int64_t start = EnteredTime(timeEdits[0]);
    // The edit takes a difference, not a position: an object at 1000 with 1500 entered is moved by
    // +500. The fields are shown again below in either case, so a refused move puts the old start
    // back.
    if (start != object->ple_StartZeit &&
        StepEditObjects(project, AltHeld() ? 2 : 33144, static_cast<int32_t>(start - object->ple_StartZeit)))
        RestartRedrawTimer();
    ShowPosition();
    ShowLength();
    ShowEnd();
}

void CFadeObject::OnLengthField() {
    if (!object || !project || !Exists(682) || !timeEdits[1].Edited()) return;
    const int32_t before = object->ple_EndZeit - object->ple_StartZeit;
    // This is the entered length minus the present one. A length of 400 with 600 entered gives
    // +200 for the end of the object.
    const int64_t change = EnteredTime(timeEdits[1]) + object->ple_StartZeit - object->ple_EndZeit;
    if (change) StepEditObjects(project, 3, static_cast<int32_t>(change));
    // The field always shows the length reached.
    timeEdits[1].SetTime(-1);
    ShowLength();
    // The edit may reach less than was asked, so the object itself is compared with the earlier
    // length. Only a real difference marks it changed.
    if (object->ple_EndZeit - object->ple_StartZeit != before) {
        ShowEnd();
        MarkObjectChanged();
        RestartRedrawTimer();
    }
}

void CFadeObject::OnEndField() {
    if (!object || !project || !Exists(683) || !timeEdits[2].Edited()) return;
    const int32_t before = object->ple_EndZeit;
    // An end before the start would mean a negative length, so the start is the lower limit and
    // such an entry asks for length 0.
    const int64_t end = std::max<int64_t>(EnteredTime(timeEdits[2]), object->ple_StartZeit);
    if (end != before) StepEditObjects(project, 3, static_cast<int32_t>(end - before));
    ShowLength();
    ShowEnd();
    if (object->ple_EndZeit != before) {
        MarkObjectChanged();
        RestartRedrawTimer();
    }
}

void CFadeObject::OnWaveStartField() {
    if (!object || !project || !Exists(4204) || !timeEdits[9].Edited()) return;
    const int64_t entered = EnteredTime(timeEdits[9]);
    if (entered != object->ple_SourceStart &&
        StepEditObjects(project, 11, static_cast<int32_t>(entered - object->ple_SourceStart)))
        RestartRedrawTimer();
    ShowPosition();
    ShowEnd();
}

// ---- fade lengths ----

void CFadeObject::OnFadeLengthField(int side) {
    if (fieldUpdate || initialising || !object) return;
    CSmpteEdit& e = timeEdits[side ? 7 : 6];
    if (!Exists(side ? 154 : 156)) return;
    PlayListEntry* o = object;
    const int64_t entered = EnteredTime(e);
    const int32_t old = side ? o->ple_FadeOut : o->ple_FadeIn;
    // A fade-out change is a move of the fade-out start: negative lengthens it.
    const int64_t sign = side ? -1 : 1;
    // Limited to 32 bits before it is passed on, as the entry is wider. With a fade-out of 1000
    // and 1500 entered, the wanted change is -500; if only -300 fits, the length reached is 1300
    // and the entry does not match.
    const int32_t wanted = static_cast<int32_t>(std::clamp<int64_t>(sign * (entered - old), INT32_MIN, INT32_MAX));
    const int32_t fits = side ? LimitFadeOutChange(o, wanted, 0, 0) : LimitFadeInChange(o, wanted, 0, 0);
    const int64_t reached = old + sign * fits;
    if (entered == reached) {
        // An entry that fits ends the correction, so the guard is released here, even if nothing
        // has to change. Otherwise the next entry that is too long would not be corrected.
        g_fadeWriteBack[side] = false;
        if (fits == 0) return;
        if (side) {
            ApplyFadeOutChange(o, fits, 0, 0);
            // A new fade-out length marks the project changed at once.
            if (project) project->pi_ChangeCount++;
            ShowLength();
            ShowEnd();
        } else {
            ApplyFadeInChange(o, fits, 0, 0);
            ShowPosition();
            ShowLength();
        }
        DrawFadeGraphics();
        MarkObjectChanged();
        RestartRedrawTimer();
        return;
    }
    // The entry does not fit: once the field is rewritten with the length that
    // fits, which applies it; a second mismatch leaves the field as it is.
    if (g_fadeWriteBack[side]) return;
    g_fadeWriteBack[side] = true;
    // Setting the time changes the text and would call this method again from inside. The flag
    // blocks that, and it must be off again before the call below, which would otherwise return at
    // its first line.
    fieldUpdate = true;
    e.SetTime(reached);
    fieldUpdate = false;
    // This pass reads the corrected length, finds that it fits and applies it. The guard set above
    // limits the correction to one such pass.
    OnFadeLengthField(side);
}

// ---- loop ----

void CFadeObject::OnLoopField(int which) {
    PlayListEntry* o = object;
    if (!o || !ple_Looped(o) || !Exists(684 + which) || !timeEdits[3 + which].Edited()) return;
    const int64_t entered = timeEdits[3 + which].GetTime();
    // Arrangement position to source position.
    const int64_t src = entered + o->ple_SourceStart - o->ple_StartZeit;
    const int64_t lo = o->ple_SourceStart, hi = o->ple_SourceEnd;
    int64_t ls = ple_LoopStart(o), le = ple_LoopEnd(o);
    const bool alt = AltHeld();
    bool take = false;
    // For the start field a plain entry shifts the whole loop and Alt moves the start alone. With
    // a loop of 500 to 900 and an entry that means source position 600, the results are 600 to
    // 1000 and 600 to 900. A shift past the end of the source is dropped, not shortened.
    if (which == 0) {
        const int64_t s = std::max(src, lo);
        if (!alt) {
            le += s - ls;
            ls = s;
            take = le <= hi;
        } else {
            ls = s;
            take = ls < le;
        }
    } else if (which == 2) {
        // For the end field it is the other way round: a plain entry moves the end alone and Alt
        // shifts the whole loop, which is refused if its start would leave the source window.
        const int64_t e = std::min(src, hi);
        if (!alt) {
            le = e;
            take = le > ls;
        } else {
            ls += e - le;
            le = e;
            take = ls >= lo;
        }
    } else {
        // Here the entry is a length, so the converted position is not used. A plain entry moves
        // the end and Alt moves the start; both stop at the source window, and a loop without
        // length is refused.
        const int64_t length = std::max<int64_t>(0, entered);
        if (!alt) {
            le = std::min(ls + length, hi);
            take = le > ls;
        } else {
            ls = std::max(le - length, lo);
            take = ls < le;
        }
    }
    // Both points are tested together before either is written, so a refused entry leaves the old
    // loop complete. ShowEnd then puts the true values back into the fields.
    if (take) {
        ple_LoopStart(o) = static_cast<int32_t>(ls);
        ple_LoopEnd(o) = static_cast<int32_t>(le);
        UpdateLoopGeometry(o);
        MarkObjectChanged();
    }
    timeEdits[3 + which].SetTime(-1);
    ShowEnd();
    RestartRedrawTimer();
}

void CFadeObject::OnLoopCheck() {
    PlayListEntry* o = object;
    if (!o || !project) return;
    // The state of the check box is not read. ShowEnd sets it afterwards from the object's loop
    // flag, so the box shows what was really done.
    BuildLoopObject(project, o);
    ShowEnd();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnNudgeField() {
    if (!Exists(726) || !timeEdits[8].Edited()) return;
    const int64_t step = EnteredTime(timeEdits[8]);
    // The field delivers 64 bits and the setting holds 32, so larger entries stop at the largest
    // value.
    GetEditSettings().StepWidths[0] = static_cast<int32_t>(std::min<int64_t>(step, INT32_MAX));
    // The toolbar's step field shows the new step.
    if (auto f = GetObjectEditHooks().stepWidthsChanged) f();
    ShowPosition();
}

// ---- source file ----

void CFadeObject::OnSourceFileField() {
    PlayListEntry* o = object;
    if (!o || !project || !Exists(4205)) return;
    const std::string typed = GetText(4205, 259);
    const std::string current = GetObjectSourceName(o);
    // An empty field or the present name, compared without regard to case, is no request for an
    // exchange. Without this test, confirming the unchanged field would start one.
    if (typed.empty() || strcasecmp(typed.c_str(), current.c_str()) == 0) return;
    // The exchange asks, opens and reports; a file it cannot take leaves the source.
    if (ExchangeObjectWaveFile(o->ple_Source, 0, typed, project, o)) ShowObject();
    else ShowNameAndFile();
}

// ---- volume reset, normalize, colours ----

void CFadeObject::OnVolumeReset() {
    if (!object) return;
    // 65535 is 0 dB, which is position 90 on the fader. The three settings here must agree.
    LiveStore(ple_Volume(object), 65535);
    volumeFaderPos = 90;
    fieldUpdate = true;
    SetText(1010, "0");
    volumeFader.SetPos(90);
    fieldUpdate = false;
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnNormalize() {
    if (!object || !project) return;
    if (auto f = GetObjectEditorFieldHooks().normalizeObjects) f(project);
    // The hook works on the project's selection, so the volume of this object is read back
    // afterwards. The lower limit of 1 keeps a silent object away from the logarithm of 0.
    const double dB = 20.0 * std::log10(std::max(LiveVolume(object), 1) / 65535.0);
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    SetText(1010, Format("%.2f", dB).c_str());
    fieldUpdate = keep;
    volumeFaderPos = std::max(0, static_cast<int>(dB > -10.0 ? dB * 3.3333 + 90.0 : dB + 70.0));
    volumeFader.SetPos(std::min(volumeFaderPos, 110));
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnColourButton(bool background) {
    if (!object) return;
    pg::COLORREF c = background ? object->ple_Colour : object->ple_ColourWord;
    // If the dialog is cancelled, the copy is dropped and the object stays unmarked.
    if (!pw::ChooseColor(Handle(), &c)) return;
    if (background) {
        object->ple_Colour = c;
        // A background colour is only seen with object backgrounds drawn.
        if (project) DrawModeTable()[DrawModeSlotOf(project)].flags1 |= 0x10u;
    } else {
        object->ple_ColourWord = c;
    }
    MarkObjectChanged();
    RestartRedrawTimer();
}

// ---- play, freeze ----

void CFadeObject::OnPlayStop() {
    if (!project) return;
    MySpace(project, 0);
    // The caption is refreshed only if playback is not running after the call.
    if (!PlaybackActive) UpdateCaption();
}

void CFadeObject::OnPlaySolo() {
    if (!object || !project) return;
    // An object that is not selected is added to the selection before the command goes out. Other
    // selected objects stay selected.
    if (!(LiveFlags(object) & PLE_SELECTED)) {
        LiveSetBits(object->ple_Flags, PLE_SELECTED, true);
        NotifyObjectChanged(project, object, 0);
        UpdateProjectWindow(project, 0);
    }
    PostMainFrameMessage(pw::WM_COMMAND, 33924, 0);
    if (!PlaybackActive) UpdateCaption();
}

void CFadeObject::OnFreeze() {
    if (!project) return;
    HWND h = Item(906);
    // Only the full tick counts. The third state, where some of the selected objects are marked,
    // is passed on as unfreeze.
    const bool ticked = h && pw::SendMessage(h, pw::BM_GETCHECK, 0, 0) == 1;
    if (auto f = GetObjectEditorFieldHooks().freezeTracks) f(project, ticked);
    // Sets the box from the objects' marks again, so it shows the result and not the click;
    // without a hook it returns to its former state.
    ShowFlags();
}

// ---- dynamics ratio ----

void CFadeObject::OnRatioEdit() {
    if (fieldUpdate || !object) return;
    DynamicsBlock* d = Dynamics(object);
    if (!d) return;
    d->ratio = static_cast<float>(std::clamp(std::strtod(GetText(360, 64).c_str(), nullptr), 1.0, 10.0));
    ShowDynamics(0x603);
    MarkObjectChanged();
    RestartRedrawTimer();
}

// ---- knobs ----

bool CFadeObject::OnKnobPosition(int id, int position) {
    // The result says whether the control is one of these knobs, not whether anything was changed.
    // Subtracting the first id of a group gives the index its handler expects, so the ids of a
    // group must stay consecutive.
    const bool eq = id >= 472 && id <= 475, dyn = id == 470 || id == 471, pan = id == 1024 || id == 1025,
               pitch = id == 1121, stretch = id == 1122;
    if (!eq && !dyn && !pan && !pitch && !stretch) return false;
    // The MIDI object editor has none of these settings.
    if (templateId_ == kOeMidi || !object) return true;
    if (eq) OnEqKnob(id - 472, position);
    else if (dyn) OnDynamicsKnob(id - 470, position);
    else if (pan) OnPanKnob(id - 1024, position);
    else {
        // Pitch and stretch go through their edits: the knob writes the text and then calls the
        // edit's handler, so both inputs share one calculation. Pitch position 180 writes 6.00
        // semitones; stretch positions 0, 120 and 240 write the factors 0.5, 1 and 2. The flag
        // covers only the writing and is restored before the handler runs.
        const bool keep = fieldUpdate;
        fieldUpdate = true;
        if (pitch) SetText(218, Format("%.2f", (position - 120) * 0.1).c_str());
        else SetText(217, Format("%.5f", std::pow(2.0, (position - 120) / 120.0)).c_str());
        fieldUpdate = keep;
        if (pitch) OnPitchSemitones();
        else OnStretchFactor();
        // The knobs are set from what the object now holds, which need not be the position asked
        // for.
        ShowPitchStretchKnobs();
        RestartRedrawTimer();
    }
    return true;
}

void CFadeObject::ShowPitchStretchKnobs() {
    PlayListEntry* o = object;
    if (!o) return;
    const float stored = o->ple_Stretch;
    // Reverses the stretch formula of OnKnobPosition: a stored length ratio of 0.5 is factor 2 and
    // gives (1 + 1) * 120 = 240. A stretch of practically 0 cannot be divided by and is shown at
    // position 0.
    const int stretchPos = std::fabs(stored) < 1e-6f ? 0 : static_cast<int>((std::log2(1.0 / stored) + 1.0) * 120.0);
    float pitch = 0, formant = 0;
    if (auto g = GetStretchModeHooks().getObjectPitchFormant) g(o, &pitch, &formant);
    stretchKnob.SetPos(static_cast<int16_t>(stretchPos));
    // Ten positions are one semitone around the centre of 120, so +6 semitones gives 180.
    pitchKnob.SetPos(static_cast<int16_t>(static_cast<int>(pitch * 10.0f + 120.0f)));
    if (HWND h = Item(220)) pw::EnableWindow(h, (o->ple_Flags2 & 0x10000u) != 0);
}

// ---- time format ----

void CFadeObject::OnTimeFormat(int32_t format) {
    // Keeps a nested call out while the fields are being rewritten.
    if (timeFormatBusy) return;
    timeFormatBusy = true;
    // Stops before the last entry of kTimeIds, so field 216 keeps the format it was given when
    // bound. The two fade lengths are included and give up their own initial format here.
    for (int i = 0; i < 10; ++i) {
        if (!Exists(kTimeIds[i])) continue;
        // The time is read in the old format and written back in the new one, so that a change of
        // format alters the display and not the value.
        const int64_t keep = timeEdits[i].GetTime();
        timeEdits[i].SetTimeFormat(format, 4, 4);
        timeEdits[i].SetTime(-1);
        timeEdits[i].SetTime(keep);
    }
    timeFormatBusy = false;
}

