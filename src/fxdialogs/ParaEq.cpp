// The parametric equalizer dialog.
#include "fxdialogs/ParaEq.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioEffects/EffectHostHooks.h"
#include "audio/devices/OutputDevices.h"
#include "engine/signal/Surround.h"
#include "engine/signal/ChannelGroups.h"
#include "engine/samples/Samples.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "audio/play/PlayControl.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/Messages.h"
#include "fxdialogs/EqResponsePicture.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "engine/signal/EffectKinds.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

// The mixer shows a track's equalizers again on its strips (channel -1: all of them).
void UpdateStripEq(ProjektInfo* pi, SampleInfo* track, int32_t channel);

namespace pw = plat::win;

// Runs a four-band equalizer dialog over a wave range, a mixer channel, the master or an object,
// and applies the result offline to a range. The members bands and volume are the working values:
// edit fields, faders, draggable points, presets and compare slots change them, and FillFields
// brings the controls back in step. DesignAndDraw then carries them either to the equalizer being
// edited or, in the destructive use, into EqSharedDesign. The destructive dialog is modal and
// leaves its design there for ProcessEqOffline; the other uses share one modeless dialog that
// frees itself. Slots, preset index and unsaved values are globals, so they outlive a dialog.
ParaEqCompareSlot ParaEqCompareSlots[3] = {};
// Index 0 to 2 of the compare slot the dialog is working in. A slot whose first frequency is 0
// counts as empty.
uint16_t ParaEqCurrentSlot = 0;
// In order: the values an edited equalizer had when its dialog opened, those the last destructive
// OK left, and those last read from a setup file. A first frequency of 0 in the unsaved set means
// nothing has been stored yet.
ParaEqCompareSlot ParaEqMixerParams{}, ParaEqUnsavedParams{}, ParaEqLoadedParams{};
// Starts at 1, so the first destructive dialog selects the unsaved entry of the preset list.
// OnInitDialog clears it and OnOK decides it anew.
int32_t ParaEqUnsavedFlag = 1;
// List position of the last chosen preset. The fixed entries and files from other folders are
// remembered as 0, the unsaved entry.
int32_t ParaEqPresetIndex = 0;
// Not in rising order: index 2 is the top band, which can also be a shelf or low-pass, and index 3
// lies below it at 5000 Hz.
const float EqDefaultFrequencies[4] = {100.0f, 1000.0f, 10000.0f, 5000.0f};

// Compares exactly, but on the slot form, where frequency and volume are whole numbers: 1000.4 Hz
// against a loaded 1000 Hz is no difference, while the smallest change of a gain or Q is one.
bool ParaEqDiffersFromLoaded(const ParaEqCompareSlot& s) {
    const ParaEqCompareSlot& l = ParaEqLoadedParams;
    if (s.volume != l.volume) return true;
    for (int b = 0; b < 4; ++b)
        if (s.frequency[b] != l.frequency[b] || s.Q[b] != l.Q[b] || s.gain[b] != l.gain[b] || s.types[b] != l.types[b])
            return true;
    return false;
}

namespace {

// Edit ids per band: gain, frequency, Q.
constexpr int kGainEdit[4] = {1002, 1005, 1008, 1015};
constexpr int kFreqEdit[4] = {1000, 1003, 1006, 1013};
constexpr int kQEdit[4] = {1001, 1004, 1007, 1014};
constexpr int kVolumeEdit = 1010;
constexpr int kBypass = 310, kReset = 308, kPlay = 189, kHelp = 57670;
constexpr int kSlotA = 265;
constexpr int kPresetList = 502, kDeletePreset = 194;
constexpr int kOtherFolderText = 149, kUnsavedText = 220, kMixerText = 221;
constexpr int kLoadSetup = 190, kSaveSetup = 191;
constexpr const char* kSetupTitle = "Name for Effect Setup File...";
constexpr const char* kSetupFilter = "Preset for Parametric Equalizer(*.peq)|*.peq|All Files (*.*)|*.*||";
// The folders Load and Save last chose.
std::string g_peqLoadFolder, g_peqSaveFolder;

// Band 0's type buttons (peak, low shelf, high-pass), band 2's (peak, high shelf, low-pass).
constexpr int kBandFader[4] = {4257, 4260, 4259, 4258};
constexpr int kVolumeFader = 767;
constexpr int kComponentLabel[3] = {4267, 4269, 4265};  // frequency, Q, gain
// The order peak, shelf, pass is relied on by FillFields, which ticks by index, and by
// OnTypeButton, which tests index 2 and then 1.
constexpr int kLowTypes[3] = {1025, 1024, 1023};
constexpr int kHighTypes[3] = {1026, 1027, 1028};
// The parametric equalizer's bit in the copy and crossfade option words.
constexpr uint32_t kParaEqOptionBit = 0x2;
// The playback source kind of the destructive preview.
constexpr int32_t kParaEqPreviewKind = 3;

// The open modeless dialog, if there is one. The openers close an earlier one before they set it,
// and PostNcDestroy clears it and deletes the object.
CParaEQ* g_modeless = nullptr;

// The buffer holds even the largest float printed with "%f", which takes 47 characters with its
// sign.
std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The number at the start of at most 10 characters of the text.
double ReadNumber(const std::string& text) { return std::atof(text.substr(0, 10).c_str()); }

// Never returns null, so the result can be compared with a std::string or sent to a list directly.
const char* Res(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

std::string ComboText(pw::HWND combo, int index) {
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

// A peak band without gain has no effect, so these defaults make a flat equalizer.
void DefaultBands(EqBandParams* bands, float* volume) {
    for (int i = 0; i < 4; ++i) bands[i] = EqBandParams{0.0f, EqDefaultFrequencies[i], 1.0f, EqPeak};
    *volume = 0.0f;
}

}  // namespace

CParaEQ* ModelessParaEqDialog() { return g_modeless; }

CParaEQ::CParaEQ(int ctx, ProjektInfo* pi, HWND parent)
    : CBK_BeautyDialog(kParaEqTemplate, parent), context(ctx), project(pi) {
    // The modeless openers overwrite these defaults before Create; in the destructive use they
    // stay unless OnInitDialog finds a filled compare slot.
    DefaultBands(bands, &volume);
}

CParaEQ::~CParaEQ() = default;

float CParaEQ::FrequencyLimit() const {
    // The division is a whole-number one: 11025 gives 5512. Without a usable rate the limit is
    // 22000 Hz.
    return project && project->pi_SampleRate > 0 ? static_cast<float>(project->pi_SampleRate / 2) : 22000.0f;
}

// Builds the window in dependent steps: skin and point field first, then the starting values, then
// slots and preset list, and at last FillFields, which shows the values in everything made before
// it. Whoever adds a control that mirrors a band has to create it before that call.
bool CParaEQ::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-ParaEQ", this, kEffectSkinMode, kDialogSkinIni, folder, "v8_style_paraeq.bmp",
                                  "v8_style_paraeq_down.bmp", "", "") != 0;
    skinned_ = loaded;
    // Without its pictures the dialog says so and keeps the plain controls.
    if (OnSkinError(loaded, 0, "Dialog graphics missing in: ", folder)) skin.ApplyToDialog(this, kEffectSkinFlags);
    HWND dlg = Handle();
    // The point field over the response picture: one point a band, x on the picture's
    // axis, y 0 .. 400 over its plot (the picture keeps 10 pixels above and below).
    if (field_.SubclassDlgItem(4025, dlg)) {
        RECT a{};
        pw::GetWindowRect(Item(4025), &a);
        // Both axes move (no 0x100/0x80 locks); the owner hears the changes (0x800: no posts).
        field_.AttachToRect(a.left, a.top + 10, a.left + 515, a.bottom - 10, 1, 0x800,
                            plat::gfx::GetAlphaBlendProc() ? 178 : 254);
        field_.SetXRange(0, 515, 1, false);
        field_.SetYRange(0, 400, 1, false);
        static const char* kNames[4] = {"EQ Low", "EQ LM", "EQ High", "EQ MidH"};
        for (int b = 0; b < 4; ++b) {
            // Height 200 is the 0 dB line. These are only starting positions; FillFields moves the
            // points to their bands further down.
            const PointFieldValue zero{0, 200};
            field_.AddPoint(b + 1, &zero, 1, 666.0f);
            field_.SetPointLabels(b, kNames[b], "Freq: ", "Gain: ", plat::gfx::RGB(255, 255, 255),
                                  plat::gfx::RGB(10, 150, 10));
            field_.MarkPoint(b, true);
        }
        // PlacePoints does nothing until this is set, so a dialog without the point field still
        // works through its edits and faders.
        fieldReady_ = true;
    }
    // The caption names the context: "destructive" or "Object Editor".
    SetEffectDialogCaption(dlg, context, context == kMixerTrack ? trackNumber : -1);
    pw::ShowWindow(Item(4144), context == kDestructive ? pw::SW_SHOW : pw::SW_HIDE);
    // The options of the destructive use. "Create Copy" makes the processed copy of an
    // object of a virtual project, and the undo copy of a wave project's range; a
    // one-track view has neither, and an editor over a mixer or object equalizer
    // has no copy to make. "Crossfade" shows for every project but a virtual one
    // outside its one-track view, in every context.
    const bool virt = project && project->pi_Kind == 2;
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    const bool copyActs = context == kDestructive && !(virt && oneWave);
    const bool crossfadeActs = !(virt && !oneWave);
    pw::ShowWindow(Item(302), copyActs ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(4054), crossfadeActs ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(4054), true);
    pw::CheckDlgButton(dlg, 302, createCopy ? 1 : 0);
    pw::CheckDlgButton(dlg, 4054, crossfade ? 1 : 0);
    SetupEqMeters(dlg);
    for (int id : {1011, 1012, 192}) pw::EnableWindow(Item(id), false);
    if (target) {
        // The copy that OnCancel puts back. The opener has already loaded the bands from the
        // equalizer, so no compare slot is read in this case.
        saved = *target;
    } else if (ParaEqCompareSlots[ParaEqCurrentSlot].frequency[0] != 0) {
        LoadSlot(ParaEqCurrentSlot);
    }
    // Empty slots take the current values, so that switching to a slot has something to load.
    for (int s = 0; s < 3; ++s)
        if (ParaEqCompareSlots[s].frequency[0] == 0) StoreSlot(s);
    for (int s = 0; s < 3; ++s) pw::CheckDlgButton(dlg, kSlotA + s, s == ParaEqCurrentSlot ? 1 : 0);
    if (target) {
        pw::CheckDlgButton(dlg, kBypass, EqBypass ? 1 : 0);
        // StoreSlot can only write into a slot, so slot 0 is borrowed to convert the values for
        // the list's mixer entry and then gets its own content back.
        const ParaEqCompareSlot keep = ParaEqCompareSlots[0];
        StoreSlot(0);
        ParaEqMixerParams = ParaEqCompareSlots[0];
        ParaEqCompareSlots[0] = keep;
        for (int s = 0; s < 3; ++s) pw::CheckDlgButton(dlg, kSlotA + s, s == ParaEqCurrentSlot ? 1 : 0);
    }
    FillPresetList();
    // Values left by an OK that no setup file holds: the list shows them as unsaved.
    if (!target && ParaEqUnsavedFlag) {
        pw::SendMessage(Item(kPresetList), pw::CB_SETCURSEL, 0, 0);
        pw::EnableWindow(Item(kDeletePreset), false);
    }
    ParaEqUnsavedFlag = 0;
    // Tracks with mixer channels get a channel strip in the dialog. Its entries count from 0 and
    // channelNumber from 1, so channel 3 is entry 2.
    if (SampleInfo* surround = SurroundTrack())
        if (ChannelGroupLayout* table = GetTrackSurroundChannels(surround, 1)) {
            // The bypass row shows the channels whose equalizer is bypassed.
            if (GetEffectHostHooks().GetTrackChannelFlags)
                GetEffectHostHooks().GetTrackChannelFlags(project, surround, table, 0x400000u);
            if (channelNumber > 0)
                for (int32_t i = 0; i < table->count; ++i) {
                    // Exactly the edited channel is marked as selected before the strip is built;
                    // OnSurroundSelection later compares against this mark.
                    if (i == channelNumber - 1) table->entries[i].flags |= kGroupSelected;
                    else table->entries[i].flags &= ~kGroupSelected;
                }
            CreateSurroundFXSubForm(dlg, &forms_, table, GetSurroundSetup(project), "", nullptr);
        }
    FillFields();
    // Level measuring is switched on before the 30 ms timer starts to read it. OnOK and OnCancel
    // switch it off again.
    EqMetersOn = 1;
    pw::SetTimer(dlg, 1, 30, nullptr);
    return true;
}

// Null for the master, object and destructive uses, which turns off everything here that deals
// with channel strips.
SampleInfo* CParaEQ::SurroundTrack() const {
    return context == kMixerTrack && track && project && track->si_ChannelCount > 0 ? track : nullptr;
}

// Refreshes the table's flags first and then tells the strip form to show them, since the form was
// built on that same table.
void CParaEQ::ShowChannelBypass() {
    SampleInfo* surround = SurroundTrack();
    ChannelGroupLayout* table = surround ? GetTrackSurroundChannels(surround, 1) : nullptr;
    if (!table) return;
    if (GetEffectHostHooks().GetTrackChannelFlags) GetEffectHostHooks().GetTrackChannelFlags(project, surround, table, 0x400000u);
    if (pw::DialogWindow* form = forms_.GetAt(0); form && form->Handle())
        pw::SendMessage(form->Handle(), kSfMessage, static_cast<pw::WPARAM>(-1), 2);
}

// The strip's selection or switches changed: another selected channel becomes the
// edited one (its bands in the dialog, its equalizer switched on); the channels'
// solo and equalizer switches follow the strip; "Bypass" shows the edited channel's.
void CParaEQ::OnSurroundSelection() {
    SampleInfo* surround = SurroundTrack();
    ChannelGroupLayout* table = surround ? GetTrackSurroundChannels(surround, 1) : nullptr;
    if (!table) return;
    // A new channel is loaded only when the edited one is no longer selected. A message about
    // another switch therefore leaves the values in the dialog alone.
    if (channelNumber < 1 || !IsChannelSelected(table, channelNumber - 1)) {
        const int32_t entry = GetFirstSelectedChannel(table);
        if (const MixChannel* mc = GetTrackChannel(project, surround, entry + 1)) {
            for (int b = 0; b < 4; ++b) {
                const uint32_t* w = mc->mc_Eq[b].eb_Words;
                // The stored words hold the bits of floats. Copying the bytes keeps those bits; a
                // cast of the value would convert them as integers.
                std::memcpy(&bands[b].gain, &w[0], 4);
                std::memcpy(&bands[b].frequency, &w[1], 4);
                std::memcpy(&bands[b].Q, &w[2], 4);
                bands[b].type = static_cast<int32_t>(w[3]);
                // A frequency or Q of 0 marks a band that has not been set, and it also could not
                // be placed on the logarithmic scales.
                if (bands[b].frequency <= 0.0f) bands[b].frequency = EqDefaultFrequencies[b];
                if (bands[b].Q <= 0.0f) bands[b].Q = 1.0f;
            }
            volume = mc->mc_EqOutGain;
            std::memcpy(channelEq.bands, bands, sizeof bands);
            channelEq.outGain = volume;
            // Must precede FillFields. That call ends in DesignAndDraw, which writes the bands to
            // channelNumber, so with the old number the new channel's bands would overwrite the
            // previous channel's.
            channelNumber = entry + 1;
            // With the bypass mark gone, the flag transfer below switches this channel's equalizer
            // on.
            table->entries[entry].flags &= ~kGroupBypass;
            FillFields();
            pw::InvalidateRect(Handle(), nullptr, true);
        }
    }
    const EffectHostHooks& hooks = GetEffectHostHooks();
    if (hooks.SetTrackChannelFlags) {
        hooks.SetTrackChannelFlags(project, surround, table, 4);
        hooks.SetTrackChannelFlags(project, surround, table, 0x400000);
    }
    UpdateStripEq(project, surround, -1);
    // The box follows the state the slot reports after the transfer, not the one the dialog held
    // before.
    EqBypass = GetEffectSlotState(project, surround, kFxEqualizer, -2, channelNumber) == 1 ? 0 : 1;
    pw::CheckDlgButton(Handle(), kBypass, EqBypass ? 1 : 0);
}

// Which quantity the four band faders show. Being global, the choice carries over to the next
// dialog.
int32_t ParaEqFaderComponent = kParaEqGain;

// The fader is logarithmic from 10 Hz at position 0. A rate of 44100 gives (log10(22050) - 1) *
// 235.29 = 786 as the highest position; without a rate it is 800.
int32_t ParaEqFrequencyFaderMax(int32_t rate) {
    if (rate <= 0) return 800;
    return static_cast<int32_t>((std::log10(static_cast<double>(rate / 2)) - 1.0) * 235.29411764705884);
}

// Positions are cut to whole steps. 1000 Hz gives 2 * 235.29 = 470, a Q of 1 gives 100, and a gain
// of 0 dB gives 200. Frequencies below 10 Hz come out negative and are limited by the caller.
int32_t ParaEqFaderPosition(int32_t component, double value) {
    switch (component) {
        case kParaEqFrequency: return static_cast<int32_t>((std::log10(std::max(value, 1.0)) - 1.0) * 235.29411764705884);
        case kParaEqQ: return static_cast<int32_t>(std::log10(std::max(value, 0.1)) * 100.0 + 100.0);
        default: return static_cast<int32_t>(value * 10.0 + 200.0);
    }
}

// The inverse of ParaEqFaderPosition, with 0.00425 as the reciprocal of 235.29. The cut steps show
// on the way back: position 470 yields about 994.3 Hz, not 1000. The frequency limit must be at
// least 1, as std::clamp needs ordered bounds.
double ParaEqFaderValue(int32_t component, int32_t position, double frequencyLimit) {
    switch (component) {
        case kParaEqFrequency: return std::clamp(std::pow(10.0, position * 0.00425 + 1.0), 1.0, frequencyLimit);
        case kParaEqQ: return std::clamp(std::pow(10.0, (position - 100) * 0.01), 0.1, 10.0);
        default: return std::clamp((position - 200) * 0.1, -20.0, 20.0);
    }
}

int32_t ParaEqVolumeFaderPosition(double volume) { return static_cast<int32_t>(volume + 20.0) * 3; }
// The factor is slightly above one third, so position 60 gives about 0.0000004 instead of 0, and
// position 120 lands just above 20, which OnMessage clamps.
double ParaEqVolumeFaderValue(int32_t position) { return position * 0.33333334 - 20.0; }

namespace {
// Any unknown component is treated as gain, the same fallback the default branches of the
// conversions take.
int32_t FaderComponentOf(int32_t component) {
    return component == kParaEqFrequency || component == kParaEqQ ? component : kParaEqGain;
}
int32_t ComponentTop(int32_t component, int32_t rate) {
    return component == kParaEqFrequency ? ParaEqFrequencyFaderMax(rate) : component == kParaEqQ ? 200 : 400;
}
}  // namespace

// Sets range, position and enabled state of the band faders for the chosen component. The band
// faders are mirrored because a vertical trackbar has its minimum at the top: +5 dB is position
// 250 of 400 and is set as 150. The volume fader is set unmirrored, and OnMessage reads both kinds
// the same way, so the two methods must change together.
void CParaEQ::PlaceFaders() {
    const int32_t component = FaderComponentOf(ParaEqFaderComponent);
    const int32_t top = ComponentTop(component, project ? project->pi_SampleRate : 0);
    for (int b = 0; b < 4; ++b) {
        HWND f = Item(kBandFader[b]);
        if (!f) continue;
        const EqBandParams& p = bands[b];
        const double value = component == kParaEqFrequency ? p.frequency : component == kParaEqQ ? p.Q : p.gain;
        // A pass band has no gain and no Q; a shelf no Q.
        const bool pass = p.type == EqHighPass || p.type == EqLowPass;
        const bool shelf = p.type == EqLowShelf || p.type == EqHighShelf;
        // The frequency is adjustable for each type; the gain only without a pass filter, the Q
        // only for a peak.
        const bool on = component == kParaEqFrequency || (component == kParaEqGain ? !pass : !pass && !shelf);
        pw::SendMessage(f, pw::TBM_SETRANGEMIN, 0, 0);
        pw::SendMessage(f, pw::TBM_SETRANGEMAX, 1, top);
        // Vertical: the top of the fader is its highest value.
        pw::SendMessage(f, pw::TBM_SETPOS, 1, top - std::clamp(ParaEqFaderPosition(component, value), 0, top));
        pw::EnableWindow(f, on);
    }
    if (HWND v = Item(kVolumeFader)) {
        pw::SendMessage(v, pw::TBM_SETRANGEMIN, 0, 0);
        pw::SendMessage(v, pw::TBM_SETRANGEMAX, 1, 120);
        pw::SendMessage(v, pw::TBM_SETPOS, 1, std::clamp(ParaEqVolumeFaderPosition(volume), 0, 120));
    }
}

// Expects the position already turned so that larger means higher. FillFields then updates the
// other controls and the sound from the changed band.
void CParaEQ::OnBandFader(int band, int32_t position) {
    const int32_t component = FaderComponentOf(ParaEqFaderComponent);
    const double value = ParaEqFaderValue(component, position, FrequencyLimit());
    EqBandParams& p = bands[band];
    if (component == kParaEqFrequency) p.frequency = static_cast<float>(value);
    else if (component == kParaEqQ) p.Q = static_cast<float>(value);
    else p.gain = static_cast<float>(value);
    EqEditedBand = band;
    FillFields();
}

// Maps a band onto the response picture's axes. At 44100 Hz the bin width is 22050 / 2048 = 10, so
// with left = 0 a band at 1000 Hz lies at (log10(110) - 1) * 222.8 = 232. Ten units are one dB in
// height, and the volume shifts the points together: gain 6 with volume -2 gives 240. Q travels as
// the wheel value, where 1 becomes 1 and 10 becomes 1201.
ParaEqPoint ParaEqPointOfBand(const EqBandParams& band, float volume, int32_t rate, int left) {
    const int32_t half = (rate > 0 ? rate : 44100) / 2;
    const double binWidth = std::max(1, half / 2048);
    const double xScale = (515 - left) / (std::log10(2048.0) - 1.0);
    const double f = std::clamp(static_cast<double>(band.frequency), 10.0, static_cast<double>(half));
    ParaEqPoint p;
    p.x = (std::log10(f / binWidth + 10.0) - 1.0) * xScale + left;
    p.y = volume * 10.0 + band.gain * 10.0 + 200.0;
    p.value = static_cast<int32_t>(std::log10(std::max(band.Q, 0.1f)) * 1200.0 + 1.0);
    return p;
}

// Undoes ParaEqPointOfBand and has to use the same bin width and scale, or a point would jump when
// it is merely touched. Height 240 at volume -2 gives (240 - 200 + 20) * 0.1 = 6 dB. The band's
// type is left as it was.
void ParaEqBandOfPoint(const ParaEqPoint& p, float volume, int32_t rate, int left, EqBandParams* band) {
    const int32_t half = (rate > 0 ? rate : 44100) / 2;
    const double binWidth = std::max(1, half / 2048);
    const double xScale = (515 - left) / (std::log10(2048.0) - 1.0);
    band->frequency = static_cast<float>(
        std::clamp((std::pow(10.0, (p.x - left) / xScale + 1.0) - 10.0) * binWidth, 10.0, static_cast<double>(half)));
    band->gain = static_cast<float>((p.y - 200.0 - volume * 10.0) * 0.1);
    band->Q = static_cast<float>(std::clamp(std::pow(10.0, (p.value - 1) / 1200.0), 0.1, 10.0));
}

// The rate for the picture and the points; 44100 stands in when the project gives none.
int32_t CParaEQ::Rate() const { return project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100; }

// Puts the points, their wheel values and label texts in line with the bands, so a value typed
// into a field also moves its point.
void CParaEQ::PlacePoints() {
    if (!fieldReady_) return;
    for (int b = 0; b < 4; ++b) {
        const ParaEqPoint p = ParaEqPointOfBand(bands[b], volume, Rate(), GraphLeft());
        const PointFieldValue v{p.x, p.y};
        field_.SetPoint(b, &v);
        field_.SetPointWheelValue(b, p.value);
        field_.SetPointValueTexts(b, bands[b].frequency, bands[b].gain);
    }
    pw::InvalidateRect(field_.Handle(), nullptr, false);
}

// The point field's report of a drag or wheel turn. The position is converted into a copy of the
// band and limited before it is stored, and FillFields then puts the point back onto the limited
// place.
bool CParaEQ::PointMoved(int index) {
    if (index < 0 || index > 3) return true;
    const PointFieldValue v = field_.GetPoint(index);
    ParaEqPoint p{v.x, v.y, field_.GetPointWheelValue(index)};
    EqBandParams b = bands[index];
    ParaEqBandOfPoint(p, volume, Rate(), GraphLeft(), &b);
    // The frequency held below half the rate, the gain to the dialog's range.
    bands[index].frequency = std::min(b.frequency, FrequencyLimit());
    // The field's full height can exceed the gain range once the volume shifts it: height 400 at
    // volume -5 means 25 dB and is held at 20.
    bands[index].gain = std::clamp(b.gain, -20.0f, 20.0f);
    bands[index].Q = b.Q;
    EqEditedBand = index;
    FillFields();
    return true;
}

// The point field covers the picture control, so it paints the same response as its background.
void CParaEQ::DrawBackground(HWND, plat::gfx::HDC dc) {
    RECT r{};
    pw::GetClientRect(field_.Handle(), &r);
    DrawResponse(dc, r);
}

void CParaEQ::OnPointDrawn(plat::gfx::HDC dc, POINT at, int id) {
    namespace pg = plat::gfx;
    static const pg::COLORREF kColours[4] = {pg::RGB(255, 210, 40), pg::RGB(60, 220, 90), pg::RGB(80, 170, 255),
                                             pg::RGB(240, 90, 220)};
    const int band = std::clamp(id, 0, 3);
    pg::HBRUSH brush = pg::CreateSolidBrush(kColours[band]);
    pg::HPEN pen = pg::CreatePen(0, 1, pg::RGB(10, 150, 10));
    pg::HGDIOBJ oldPen = dc->SelectObject(pen);
    pg::HGDIOBJ oldBrush = dc->SelectObject(brush);
    // Ellipse leaves out the right and bottom edge, so -6 to +7 draws 13 pixels centred on the
    // point.
    dc->Ellipse(at.x - 6, at.y - 6, at.x + 7, at.y + 7);
    // The old pen and brush go back first, because GDI objects must not be deleted while they are
    // selected into a device context.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    pg::DeleteObject(pen);
    pg::DeleteObject(brush);
}

void CParaEQ::SelectFaderComponent(int32_t component) {
    ParaEqFaderComponent = FaderComponentOf(component);
    PlaceFaders();
}

// Writes bands and volume into edits, type buttons, faders and points, then redesigns. While
// updating_ is set, OnFieldDone ignores notifications, so the rounded text just written is not
// read back as input. Before the window exists it does nothing.
void CParaEQ::FillFields() {
    HWND dlg = Handle();
    if (!dlg) return;
    updating_ = true;
    for (int b = 0; b < 4; ++b) {
        pw::SetWindowText(Item(kFreqEdit[b]), Format("%.1f", bands[b].frequency).c_str());
        pw::SetWindowText(Item(kGainEdit[b]), Format("%.1f", bands[b].gain).c_str());
        pw::SetWindowText(Item(kQEdit[b]), Format("%.2f", bands[b].Q).c_str());
    }
    pw::SetWindowText(Item(kVolumeEdit), (Format("%.1f", volume) + " dB").c_str());
    // Band 0 and band 2 are the ones with type buttons; a type without a button in its row shows
    // as peak.
    const int low = bands[0].type == EqHighPass ? 2 : bands[0].type == EqLowShelf ? 1 : 0;
    const int high = bands[2].type == EqLowPass ? 2 : bands[2].type == EqHighShelf ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        pw::CheckDlgButton(dlg, kLowTypes[k], k == low ? 1 : 0);
        pw::CheckDlgButton(dlg, kHighTypes[k], k == high ? 1 : 0);
    }
    // A pass band has no gain; the Q of a shelf is not used.
    pw::EnableWindow(Item(kGainEdit[0]), low != 2);
    pw::EnableWindow(Item(kQEdit[0]), low == 0);
    pw::EnableWindow(Item(kGainEdit[2]), high != 2);
    pw::EnableWindow(Item(kQEdit[2]), high == 0);
    PlaceFaders();
    PlacePoints();
    updating_ = false;
    // Has to follow both the field texts and the reset of updating_: the shared design takes its
    // frequencies from the texts and is skipped while updating_ is set.
    DesignAndDraw();
}

// Passes the working values on. With a target they are copied into it and handed to the mixer
// channel or object at once. Without one, EqSharedDesign is rebuilt, which the destructive preview
// plays and ProcessEqOffline later applies.
void CParaEQ::DesignAndDraw() {
    if (HWND picture = Item(4025)) pw::InvalidateRect(picture, nullptr, false);
    if (target) {
        if (!(target->flags & kEqOpenInDialog)) return;  // another dialog took the equalizer over
        std::memcpy(target->bands, bands, sizeof bands);
        target->outGain = volume;
        if (track || context == kMixerMaster) {
            // The channel's bands are what the playback designs its equalizer from.
            SetChannelEqBands(project, track, bands, volume, channelNumber);
        } else {
            // The object editor showing the object follows the dialog's bands.
            UpdateObjectEq(object, nullptr, 1);
        }
        return;
    }
    if (updating_) return;
    // Held until the method returns, since the band count drops to 0 here and the entries are then
    // rewritten one after another.
    PlayLock lock;
    EqDesignBlock& d = EqSharedDesign;
    d.count = 0;
    for (int b = 0; b < 4; ++b) {
        const EqBandParams& p = bands[b];
        // A peak or shelf at 0 dB changes nothing and is left out, while a pass filter acts
        // without any gain. The design is packed: with bands 0 and 2 active they become entries 0
        // and 1, so an entry's index is not its band.
        if (p.gain == 0.0f && p.type != EqLowPass && p.type != EqHighPass) continue;
        const int i = d.count++;
        d.types[i] = p.type;
        // The frequency as the whole number its field shows.
        const std::string text = Handle() ? pw::GetWindowString(Item(kFreqEdit[b])) : std::string();
        const float f = text.empty() ? p.frequency : static_cast<float>(std::atol(text.c_str()));
        d.designs[i].frequency = f;
        d.designs[i].gain = p.gain;
        // The bandwidth is worked out from the frequency the design uses, not from the band's
        // fractional one.
        d.designs[i].bandwidth = EqBandwidth(EqBandParams{p.gain, f, p.Q, p.type});
    }
    // Decibels to an amplitude factor: -6 dB gives about 0.5.
    d.outputGain = static_cast<float>(std::pow(10.0, volume * 0.05));
    d.volume = volume;
    // Designed for the dialog's picture: each band measured on 4096 points, which
    // also gives the peak bands their output scale (a low band's response is far
    // longer than the 256 points of a compute-only design).
    float curve[2049];
    DrawEqCurve(&d, project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100,
                Handle() ? curve : nullptr);
}

// Handles the meter timer, fader movements, messages of the channel strip and the two owner-drawn
// controls; the rest goes to the base class.
intptr_t CParaEQ::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == pw::WM_TIMER && w == 1) {
        // The level bars follow the last measured levels.
        float in = -100.0f, out = -100.0f;
        GetEqMeterLevels(&in, &out);
        // The timer fires about every 30 ms, so the bars are repainted only when a level has
        // changed.
        if (in != EqMeters[0].level || out != EqMeters[1].level) {
            EqMeters[0].level = in;
            EqMeters[1].level = out;
            pw::InvalidateRect(Item(4271), nullptr, false);
        }
        *handled = true;
        return 0;
    }
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        HWND bar = reinterpret_cast<HWND>(l);
        const int id = pw::GetDlgCtrlID(bar);
        const int32_t pos = static_cast<int32_t>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0));
        if (id == kVolumeFader) {
            volume = static_cast<float>(std::clamp(ParaEqVolumeFaderValue(pos), -20.0, 20.0));
            FillFields();
            *handled = true;
            return 0;
        }
        for (int b = 0; b < 4; ++b)
            if (id == kBandFader[b]) {
                // Turns the mirrored trackbar position back. With a gain range of 400, position
                // 150 means 250, which is +5 dB.
                const int32_t top = static_cast<int32_t>(pw::SendMessage(bar, pw::TBM_GETRANGEMAX, 0, 0));
                OnBandFader(b, top - pos);
                *handled = true;
                return 0;
            }
    }
    if (msg == kSfMessage) {
        if (static_cast<int32_t>(l) >= 0 && static_cast<int32_t>(l) <= 2) OnSurroundSelection();
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM && w == 4025) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        DrawResponse(di->hDC, di->rcItem);
        *handled = true;
        return 1;
    }
    if (msg == pw::WM_DRAWITEM && w == 4271) {
        // The input and output level bars (-60 .. 0 dB).
        namespace pg = plat::gfx;
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        const RECT& r = di->rcItem;
        pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(10, 12, 16)), bar = pg::CreateSolidBrush(pg::RGB(79, 163, 217));
        di->hDC->FillRect(&r, back);
        float levels[2];
        GetEqMeterLevels(&levels[0], &levels[1]);
        // The 12 pixels are three gaps of 4: left, between and right. A control 32 pixels wide
        // gets two bars of 10, at offsets 4 and 18.
        const int width = (r.right - r.left - 12) / 2;
        for (int i = 0; i < 2; ++i) {
            // Limiting to -60 dB makes the resting level of -100 an empty bar. With 100 usable
            // pixels, -30 dB fills 50.
            const float db = std::clamp(levels[i], -60.0f, 0.0f);
            const int x = r.left + 4 + i * (width + 4);
            const int y = r.bottom - 4 - static_cast<int>((db + 60.0f) / 60.0f * (r.bottom - r.top - 8));
            const RECT b{x, y, x + width, r.bottom - 4};
            di->hDC->FillRect(&b, bar);
        }
        pg::DeleteObject(back);
        pg::DeleteObject(bar);
        *handled = true;
        return 1;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The summed response of the bands over a logarithmic frequency axis, with the
// frequency and level grid.
void CParaEQ::DrawResponse(plat::gfx::HDC dc, const RECT& r) {
    const int32_t rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    // The picture gets a design of its own, so a repaint needs no lock and leaves the one used for
    // playing alone. Bands are left out by the same rule as in DesignAndDraw.
    EqDesignBlock d{};
    for (int b = 0; b < 4; ++b) {
        const EqBandParams& p = bands[b];
        if (p.gain == 0.0f && p.type != EqLowPass && p.type != EqHighPass) continue;
        const int i = d.count++;
        d.types[i] = p.type;
        d.designs[i].frequency = p.frequency;
        d.designs[i].gain = p.gain;
        d.designs[i].bandwidth = EqBandwidth(p);
    }
    DrawEqResponse(dc, r, &d, rate, volume, skinned_);
}

// Takes a whole stored setting. FillFields ends in DesignAndDraw, so a chosen preset can be heard
// at once.
void CParaEQ::TakeParams(const ParaEqCompareSlot& p) {
    for (int b = 0; b < 4; ++b) bands[b] = EqBandParams{p.gain[b], static_cast<float>(p.frequency[b]), p.Q[b], p.types[b]};
    volume = static_cast<float>(p.volume);
    FillFields();
    pw::InvalidateRect(Handle(), nullptr, true);
}

// Rebuilds the list with the fixed entries in front: the unsaved one at 0, the mixer one at 1 when
// an equalizer is being edited, then the preset files. Other methods depend on this order.
void CParaEQ::FillPresetList() {
    HWND list = Item(kPresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(Res(kUnsavedText)));
    if (target)
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(Res(kMixerText)));
    pw::EnableWindow(Item(kDeletePreset), false);
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    if (FillPresetComboBox(Handle(), kPresetList, "peq", nullptr)) {
        const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        // The remembered index can lie past the end, because files may have gone since or the last
        // list had one more fixed entry.
        ParaEqPresetIndex = std::clamp(ParaEqPresetIndex, 0, n - 1);
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(ParaEqPresetIndex), 0);
    } else {
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    }
    const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    (void)count;
    // The first file is at index 2 with the mixer entry and at 1 without it; the fixed entries
    // cannot be deleted.
    pw::EnableWindow(Item(kDeletePreset), n > 0 && ParaEqPresetIndex > 0 && ParaEqPresetIndex >= (target ? 2 : 1));
}

void CParaEQ::OnPresetSelChange() {
    LoadSelectedPreset();
    pw::InvalidateRect(Handle(), nullptr, true);
}

// Deletion leaves the neighbouring entry selected, and that one is then loaded, so list and values
// keep matching.
void CParaEQ::OnDeletePreset() {
    DeleteSelectedPreset();
    LoadSelectedPreset();
    pw::InvalidateRect(Handle(), nullptr, true);
}

// The fixed entries are recognised by their text and take their values from memory; other names
// are read as files of the preset folder. The entry for a file from another folder leaves the
// values as they are.
void CParaEQ::LoadSelectedPreset() {
    HWND list = Item(kPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    ParaEqPresetIndex = sel;
    const std::string text = ComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".peq");
    path += text + ".peq";
    if (text == Res(kMixerText)) {
        pw::EnableWindow(Item(kDeletePreset), false);
        ParaEqPresetIndex = 0;
        TakeParams(ParaEqMixerParams);
        return;
    }
    if (text == Res(kUnsavedText)) {
        pw::EnableWindow(Item(kDeletePreset), false);
        ParaEqPresetIndex = 0;
        ParaEqMixerParams.volume = static_cast<int32_t>(volume);
        // Before any destructive OK there is nothing to take, and the current values stay.
        if (ParaEqUnsavedParams.frequency[0] != 0) TakeParams(ParaEqUnsavedParams);
        return;
    }
    if (text == Res(kOtherFolderText)) return;
    ReadSetupFile(plat::os::ToLocalPath(path));
    pw::EnableWindow(Item(kDeletePreset), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}

// Removes the file and its list entry after the user has agreed. The fixed entries are kept out by
// the disabled button, not by a test here.
void CParaEQ::DeleteSelectedPreset() {
    HWND list = Item(kPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string text = ComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".peq");
    path += text + ".peq";
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry before takes over: deleting 3 selects 2, and deleting 0 selects the new entry 0.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel > 0 ? sel - 1 : 0), 0);
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 0) pw::EnableWindow(Item(kDeletePreset), false);
}

// Reads one edit, limits the value, stores it and redesigns. It does not call FillFields, so the
// text of the other edits stays untouched. Ids that belong to no band or volume field fall
// through, which matters because OnCommand sends it each loss of focus.
void CParaEQ::OnFieldDone(int id) {
    if (updating_) return;
    const std::string text = pw::GetWindowString(Item(id));
    // Text after the number is ignored, so "3.5 dB" reads as 3.5. Text without a number reads as
    // 0, which the limits turn into 1 Hz for a frequency and 0.1 for a Q.
    double v = ReadNumber(text);
    if (id == kVolumeEdit) {
        volume = static_cast<float>(std::clamp(v, -20.0, 20.0));
        pw::SetWindowText(Item(kVolumeEdit), (Format("%.1f", volume) + " dB").c_str());
        PlaceFaders();
        PlacePoints();
        DesignAndDraw();
        return;
    }
    for (int b = 0; b < 4; ++b) {
        double lo, hi;
        float* field;
        const char* fmt;
        if (id == kFreqEdit[b]) lo = 1.0, hi = FrequencyLimit(), field = &bands[b].frequency, fmt = "%.1f";
        else if (id == kQEdit[b]) lo = 0.1, hi = 10.0, field = &bands[b].Q, fmt = "%.2f";
        else if (id == kGainEdit[b]) lo = -20.0, hi = 20.0, field = &bands[b].gain, fmt = "%.1f";
        else continue;
        // The field is rewritten only when the limits changed the value: 50 dB becomes "20.0",
        // while a valid entry keeps the form it was typed in.
        const double limited = std::clamp(v, lo, hi);
        *field = static_cast<float>(limited);
        if (limited != v) {
            updating_ = true;
            pw::SetWindowText(Item(id), Format(fmt, limited).c_str());
            updating_ = false;
            pw::InvalidateRect(Handle(), nullptr, true);
        }
        EqEditedBand = b;
        PlaceFaders();
        PlacePoints();
        DesignAndDraw();
        return;
    }
}

// Only the columns of band 0 and band 2 have type buttons. When neither pass nor shelf is ticked,
// the band is a peak.
void CParaEQ::OnTypeButton(int band) {
    HWND dlg = Handle();
    const int* ids = band == 0 ? kLowTypes : kHighTypes;
    int type = EqPeak;
    if (pw::IsDlgButtonChecked(dlg, ids[2]) == 1) type = band == 0 ? EqHighPass : EqLowPass;
    else if (pw::IsDlgButtonChecked(dlg, ids[1]) == 1) type = band == 0 ? EqLowShelf : EqHighShelf;
    bands[band].type = type;
    EqResetState = 1;
    EqEditedBand = band;
    FillFields();
}

// Fractions of frequency and volume are cut off, so 999.9 Hz is kept as 999 and -0.5 dB as 0;
// gain, Q and type are kept exactly. Only the global slot changes, hence the const.
void CParaEQ::StoreSlot(int slot) const {
    ParaEqCompareSlot& s = ParaEqCompareSlots[slot];
    for (int b = 0; b < 4; ++b) {
        s.frequency[b] = static_cast<uint16_t>(bands[b].frequency);
        s.Q[b] = bands[b].Q;
        s.gain[b] = bands[b].gain;
        s.types[b] = bands[b].type;
    }
    s.volume = static_cast<int16_t>(volume);
}

// Changes the values alone. The caller has to follow with FillFields; OnInitDialog does that only
// at its end.
void CParaEQ::LoadSlot(int slot) {
    const ParaEqCompareSlot& s = ParaEqCompareSlots[slot];
    for (int b = 0; b < 4; ++b)
        bands[b] = EqBandParams{s.gain[b], static_cast<float>(s.frequency[b]), s.Q[b], s.types[b]};
    volume = static_cast<float>(s.volume);
}

void CParaEQ::OnCompareSlot(int slot) {
    HWND dlg = Handle();
    for (int s = 0; s < 3; ++s) pw::CheckDlgButton(dlg, kSlotA + s, s == slot ? 1 : 0);
    // The values belong to the slot that is being left, so they are stored before the current
    // index changes.
    StoreSlot(ParaEqCurrentSlot);
    ParaEqCurrentSlot = static_cast<uint16_t>(slot);
    // With Shift the dialog keeps its values: they go into the new slot at the next switch.
    if (pw::GetKeyState(pw::VK_SHIFT) < 0) return;
    LoadSlot(slot);
    FillFields();
}

// Focus notifications are handled first, whatever control they come from, then label clicks and
// the preset list. Past the BN_CLICKED test only button clicks remain.
bool CParaEQ::OnCommand(int id, int code, HWND control) {
    if (code == pw::EN_KILLFOCUS) {
        OnFieldDone(id);
        return true;
    }
    if (code == pw::EN_SETFOCUS) {
        // Entering a band field gives the faders its row.
        for (int b = 0; b < 4; ++b) {
            if (id == kFreqEdit[b]) SelectFaderComponent(kParaEqFrequency);
            if (id == kQEdit[b]) SelectFaderComponent(kParaEqQ);
            if (id == kGainEdit[b]) SelectFaderComponent(kParaEqGain);
        }
        return true;
    }
    for (int k = 0; k < 3; ++k)
        if (id == kComponentLabel[k] && code == pw::STN_CLICKED) {
            SelectFaderComponent(k == 0 ? kParaEqFrequency : k == 1 ? kParaEqQ : kParaEqGain);
            return true;
        }
    if (id == kPresetList && code == pw::CBN_SELCHANGE) {
        OnPresetSelChange();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kDeletePreset:
            OnDeletePreset();
            return true;
        case 1025: case 1024: case 1023: OnTypeButton(0); return true;
        case 1026: case 1027: case 1028: OnTypeButton(2); return true;
        case 265: case 266: case 267: OnCompareSlot(id - kSlotA); return true;
        case kReset:
            DefaultBands(bands, &volume);
            FillFields();
            pw::InvalidateRect(Handle(), nullptr, true);
            return true;
        case kBypass:
            // The global takes the box's state first; for a mixer channel it is then corrected by
            // what the effect slot reports back.
            EqBypass = pw::IsDlgButtonChecked(Handle(), kBypass) == 1 ? 1 : 0;
            if (target && (track || context == kMixerMaster)) {
                // The channel's EQ slot: on when the box is cleared, off when ticked.
                const int32_t op = EqBypass ? 0 : 1;
                EqBypass = (track ? GetEffectSlotState(project, track, kFxEqualizer, op, channelNumber)
                                  : GetMasterEffectSlotState(project, kFxEqualizer, op)) == 1 ? 0 : 1;
                // The bands are handed over again after the switch, and the strip's bypass row is
                // then refreshed to match.
                SetChannelEqBands(project, track, bands, volume, channelNumber);
                ShowChannelBypass();
            } else if (target) {
                // The object's equalizer slot is switched off while bypassed.
                if (EqBypass) object->ple_Flags2 &= ~0x400u;
                else object->ple_Flags2 |= 0x400u;
            }
            // Drops the stored levels to the resting value, so the next timer tick compares
            // against silence rather than the level before the switch.
            EqMeters[0].level = EqMeters[1].level = -100.0f;
            return true;
        case kLoadSetup: LoadSetup(); return true;
        case kSaveSetup: SaveSetup(); return true;
        case kPlay:
            // An editor over the mixer or an object toggles playback of the project itself; the
            // destructive use plays the wave through the shared design, and a second press stops
            // it.
            if (context != kDestructive) {
                if (project) MySpace(project, 0);
            } else if (PlaybackActive) {
                AbortPlay(0);
            } else if (ProjektInfo* w = PreviewedWave()) {
                // The preview starts from a clear filter state.
                for (EqCoefRecord& r : EqSharedDesign.records)
                    r.lx1 = r.lx2 = r.rx1 = r.rx2 = r.ly1 = r.ly2 = r.ry1 = r.ry2 = 0.0f;
                // The design is brought up to date after the filter memory has been cleared and
                // before playback starts to use it.
                DesignAndDraw();
                SampleInfo* si = HeadOf<SampleInfo>(&w->pi_TrackList);
                StartRealTimePlayback(w, Handle(), kParaEqPreviewKind, si ? std::max(1, si->si_Channels) : 2, 0);
            }
            return true;
        case 4144:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kHelp: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

// A wave project is its own preview. In a virtual project without a selected object that has a
// source the result is null, and the play button then does nothing.
ProjektInfo* CParaEQ::PreviewedWave() const {
    if (!project) return nullptr;
    if (project->pi_Kind != 2) return project;
    // A virtual project: the source of its first selected object.
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source) return o->ple_Source;
    return nullptr;
}

// Gives up the claim on the equalizer. DesignAndDraw returns early without this flag, so the last
// values must be passed on before the release.
void CParaEQ::ReleaseTarget() {
    if (target) target->flags &= static_cast<uint8_t>(~kEqOpenInDialog);
}

// Takes the fields as they read, then finishes by context. An edited equalizer gets a last update
// and is released; the destructive use records the unsaved values and options and leaves its
// design for the offline run.
void CParaEQ::OnOK() {
    EqMetersOn = 0;
    // A field still being typed in counts.
    for (int b = 0; b < 4; ++b)
        for (int id : {kGainEdit[b], kFreqEdit[b], kQEdit[b]}) OnFieldDone(id);
    OnFieldDone(kVolumeEdit);
    if (!target) {
        AbortPlay(0);
        // Slot 0 is borrowed as a converter here as well and restored before the current slot is
        // stored below.
        const ParaEqCompareSlot keep = ParaEqCompareSlots[0];
        StoreSlot(0);
        ParaEqUnsavedFlag = ParaEqDiffersFromLoaded(ParaEqCompareSlots[0]) ? 1 : 0;
        ParaEqUnsavedParams = ParaEqCompareSlots[0];
        ParaEqCompareSlots[0] = keep;
        // A volume fader in the middle gives about 0.0000004 dB, hence the tolerance. A flat
        // equalizer has nothing to process, so the dialog ends as cancelled and RunParaEqDialog
        // returns 0.
        bool flat = std::fabs(volume) < 0.0001f;
        for (const EqBandParams& b : bands) flat = flat && b.gain == 0.0f && b.type != EqLowPass && b.type != EqHighPass;
        if (flat) {
            OnCancel();
            return;
        }
        // The options as the boxes show them.
        createCopy = pw::IsDlgButtonChecked(Handle(), 302) == 1 ? 1 : 0;
        crossfade = pw::IsDlgButtonChecked(Handle(), 4054) == 1 ? 1 : 0;
    }
    if (target) {
        // Comes before the release, because DesignAndDraw only writes to a target still marked as
        // open.
        DesignAndDraw();
        ReleaseTarget();
    } else {
        updating_ = false;
        DesignAndDraw();
    }
    StoreSlot(ParaEqCurrentSlot);
    // In the modeless case the object deletes itself during this call, so nothing may touch a
    // member afterwards.
    if (modeless) DestroyWindow();
    else EndDialog(pw::IDOK);
}

// The edits were already passed on while the dialog was open, so cancelling has to undo them
// actively. The saved values go back into the target and the dialog's own bands.
void CParaEQ::OnCancel() {
    EqMetersOn = 0;
    if (target) {
        *target = saved;
        target->flags |= kEqOpenInDialog;
        std::memcpy(bands, saved.bands, sizeof bands);
        volume = saved.outGain;
        // Sends the restored bands to the channel or object as well; the open flag set above is
        // what lets this call through.
        DesignAndDraw();
        ReleaseTarget();
        target->flags = saved.flags;
    } else {
        AbortPlay(0);
    }
    StoreSlot(ParaEqCurrentSlot);
    if (modeless) DestroyWindow();
    else EndDialog(pw::IDCANCEL);
}

// Only the modeless dialog was made with new. The modal one lives on the stack of RunParaEqDialog
// and must not be deleted here.
void CParaEQ::PostNcDestroy() {
    if (modeless && g_modeless == this) {
        g_modeless = nullptr;
        delete this;
    }
}

// Reads the "Para-EQ" section, with limits on each number. Missing keys, or a missing file, give
// the defaults, so the result is 1 in any case. The values are also kept in ParaEqLoadedParams,
// against which OnOK decides whether something is unsaved.
int CParaEQ::ReadSetupFile(const std::string& path) {
    static const char* kFreqDefaults[4] = {"100", "1000", "10000", "5000"};
    auto read = [&](const char* key, const char* def) {
        std::string out;
        plat::os::GetPrivateProfileString("Para-EQ", key, def, out, 64, path);
        // A value that is no number counts as missing.
        char* end = nullptr;
        const double v = std::strtod(out.c_str(), &end);
        // strtod leaves end at the start when it finds no number. Text such as "12abc" still
        // counts as 12.
        return end == out.c_str() ? std::atof(def) : v;
    };
    char key[32];
    for (int b = 0; b < 4; ++b) {
        std::snprintf(key, sizeof key, "Freq_%d", b + 1);
        bands[b].frequency = static_cast<float>(std::clamp(read(key, kFreqDefaults[b]), 1.0, double(FrequencyLimit())));
        std::snprintf(key, sizeof key, "Q_%d", b + 1);
        bands[b].Q = static_cast<float>(std::clamp(read(key, "1.0"), 0.1, 10.0));
        std::snprintf(key, sizeof key, "Level_%d", b + 1);
        bands[b].gain = static_cast<float>(std::clamp(read(key, "0.0"), -20.0, 20.0));
        std::snprintf(key, sizeof key, "Function_%d", b + 1);
        const int32_t type = static_cast<int32_t>(read(key, "0"));
        // Only the types a column offers.
        const bool ok = type == EqPeak || (b == 0 && (type == EqLowShelf || type == EqHighPass)) ||
                        (b == 2 && (type == EqHighShelf || type == EqLowPass));
        bands[b].type = ok ? type : EqPeak;
    }
    volume = static_cast<float>(std::clamp(read("Volume", "0"), -20.0, 20.0));
    // What was read, as the compare slots keep it.
    for (int b = 0; b < 4; ++b) {
        // The same truncation as in StoreSlot; otherwise an unchanged preset with a fractional
        // frequency would compare as different.
        ParaEqLoadedParams.frequency[b] = static_cast<uint16_t>(bands[b].frequency);
        ParaEqLoadedParams.Q[b] = bands[b].Q;
        ParaEqLoadedParams.gain[b] = bands[b].gain;
        ParaEqLoadedParams.types[b] = bands[b].type;
    }
    ParaEqLoadedParams.volume = static_cast<int16_t>(volume);
    FillFields();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
    return 1;
}

void CParaEQ::AddAndSelectPresetEntry(const std::string& text) { SelectPresetEntry(text, true); }

// Appends the text when `add` and no entry equals it, then selects the entry that
// equals it as the remembered index.
void CParaEQ::SelectPresetEntry(const std::string& text, bool add) {
    HWND list = Item(kPresetList);
    // Starting at -1 searches the whole list. The match ignores case, as the names of preset files
    // on Windows do.
    int at = static_cast<int>(pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                              reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at < 0 && add)
        at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at >= 0) {
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        ParaEqPresetIndex = at;
    }
    pw::EnableWindow(Item(kDeletePreset), at > 0);
}

// A file of the preset folder is named by its list entry; one from elsewhere by
// the other-folder entry, which cannot be deleted.
void CParaEQ::LoadSetup() {
    // Leaving the file dialog without a choice changes neither list nor values.
    EffectSetupChoice c;
    if (!ChooseEffectSetupFile(Handle(), false, "peq", kSetupTitle, kSetupFilter, &g_peqLoadFolder, &c)) return;
    ShowChosenSetup(c);
    ReadSetupFile(plat::os::ToLocalPath(c.path));
    DesignAndDraw();
}

void CParaEQ::SaveSetup() {
    EffectSetupChoice c;
    if (!ChooseEffectSetupFile(Handle(), true, "peq", kSetupTitle, kSetupFilter, &g_peqSaveFolder, &c)) return;
    // The list names the new preset only after the file has been written; a failure is reported
    // and the list stays as it was.
    if (!WriteSetupFile(plat::os::ToLocalPath(c.path))) {
        ShowMessage("Cannot write the preset file " + c.path, 0);
        return;
    }
    ShowChosenSetup(c);
}

void CParaEQ::ShowChosenSetup(const EffectSetupChoice& c) {
    if (c.inPresetFolder) {
        AddAndSelectPresetEntry(c.name);
    } else {
        OtherFolderPresetPath = c.path;
        AddAndSelectPresetEntry(Res(kOtherFolderText));
        // Comes after the selection, which sets the index and enables deletion. FillPresetList
        // does not add the other-folder entry, so its position would mean another preset in the
        // next dialog.
        ParaEqPresetIndex = 0;
        pw::EnableWindow(Item(kDeletePreset), false);
    }
}

int CParaEQ::WriteSetupFile(const std::string& path) const {
    char key[32];
    // A failed write does not stop the others, but the result is 1 only when every one succeeded.
    bool ok = true;
    for (int b = 0; b < 4; ++b) {
        std::snprintf(key, sizeof key, "Freq_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString("Para-EQ", key, Format("%f", bands[b].frequency).c_str(), path);
        std::snprintf(key, sizeof key, "Q_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString("Para-EQ", key, Format("%f", bands[b].Q).c_str(), path);
        std::snprintf(key, sizeof key, "Level_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString("Para-EQ", key, Format("%f", bands[b].gain).c_str(), path);
        std::snprintf(key, sizeof key, "Function_%d", b + 1);
        ok &= plat::os::WritePrivateProfileString("Para-EQ", key, std::to_string(bands[b].type).c_str(), path);
    }
    // The volume is rounded to whole dB, so 2.6 is written as 3, while the bands keep their
    // fractions.
    ok &= plat::os::WritePrivateProfileString("Para-EQ", "Volume", Format("%.0f", volume).c_str(), path);
    return ok ? 1 : 0;
}

// Runs the destructive dialog modally. An open modeless editor is closed first, since both would
// share globals such as EqBypass and the current slot. A result of 1 means EqSharedDesign holds
// the equalizer to apply.
int RunParaEqDialog(ProjektInfo* project) {
    CloseParaEqFor(nullptr);
    EqBypass = 0;
    CParaEQ dlg(CParaEQ::kDestructive, project, nullptr);
    // A reference, so the assignment after OK changes the engine's setting itself. Only this
    // equalizer's bit is altered; the other bits of both option words stay as they are.
    uint32_t& copyWord = reinterpret_cast<uint32_t&>(GetEngineSettings().UndoFunctionFlags);
    dlg.createCopy = (copyWord & kParaEqOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kParaEqOptionBit) ? 1 : 0;
    if (dlg.DoModal() != pw::IDOK) return 0;
    copyWord = dlg.createCopy ? copyWord | kParaEqOptionBit : copyWord & ~kParaEqOptionBit;
    DestructiveCrossfadeFlags =
        dlg.crossfade ? DestructiveCrossfadeFlags | kParaEqOptionBit : DestructiveCrossfadeFlags & ~kParaEqOptionBit;
    return 1;
}

// Opens the modeless editor directly on the object's equalizer. Values, target and flag are set
// before Create, because OnInitDialog copies the target for a later cancel and shows the bands.
void OpenObjectParaEq(ProjektInfo* project, PlayListEntry* object, ObjectEqualizer* eq) {
    if (!object || !eq) return;
    // Before the flag is set on eq: if the open dialog edits the same equalizer, its closing
    // clears that flag.
    CloseParaEqFor(nullptr);
    // A fresh equalizer (all zero) gets the default bands.
    for (int b = 0; b < 4; ++b) {
        if (eq->bands[b].frequency <= 0.0f) eq->bands[b].frequency = EqDefaultFrequencies[b];
        if (eq->bands[b].Q <= 0.0f) eq->bands[b].Q = 1.0f;
    }
    auto* dlg = new CParaEQ(CParaEQ::kObjectEditor, project, nullptr);
    std::memcpy(dlg->bands, eq->bands, sizeof dlg->bands);
    dlg->volume = eq->outGain;
    dlg->object = object;
    dlg->target = eq;
    eq->flags |= kEqOpenInDialog;
    dlg->modeless = true;
    g_modeless = dlg;
    // A set bit 0x400 means the object's equalizer is on, so the bypass is its opposite.
    EqBypass = (object->ple_Flags2 & 0x400u) ? 0 : 1;
    if (!dlg->Create()) {
        // No window means no OnOK or OnCancel to release the equalizer, so the claim is withdrawn
        // here.
        eq->flags &= static_cast<uint8_t>(~kEqOpenInDialog);
        g_modeless = nullptr;
        delete dlg;
        return;
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOW);
}

// Opens the modeless editor on one channel of a track, or on the master when track is null.
// Without a project, master bus or matching channel nothing happens, and an editor already open
// stays.
void OpenChannelParaEq(ProjektInfo* project, SampleInfo* track, int32_t trackNumber, int32_t channel) {
    BusRecord* bus = !track && project ? ProjektMasterBus(project) : nullptr;
    MixChannel* own = track ? GetTrackChannel(project, track, channel) : nullptr;
    if (!project || (!track && !bus) || (track && !own)) return;
    CloseParaEqFor(nullptr);
    auto* dlg = new CParaEQ(track ? CParaEQ::kMixerTrack : CParaEQ::kMixerMaster, project, nullptr);
    // The master's EQ plays while its editor is open.
    if (!track) GetMasterEffectSlotState(project, kFxEqualizer, 1);
    const MixChannel& mc = track ? *own : bus->bus_Channel;
    for (int b = 0; b < 4; ++b) {
        // The stored band: gain, frequency and Q as floats, then the type.
        const uint32_t* w = mc.mc_Eq[b].eb_Words;
        std::memcpy(&dlg->bands[b].gain, &w[0], 4);
        std::memcpy(&dlg->bands[b].frequency, &w[1], 4);
        std::memcpy(&dlg->bands[b].Q, &w[2], 4);
        dlg->bands[b].type = static_cast<int32_t>(w[3]);
        if (dlg->bands[b].frequency <= 0.0f) dlg->bands[b].frequency = EqDefaultFrequencies[b];
        if (dlg->bands[b].Q <= 0.0f) dlg->bands[b].Q = 1.0f;
    }
    dlg->volume = mc.mc_EqOutGain;
    std::memcpy(dlg->channelEq.bands, dlg->bands, sizeof dlg->bands);
    dlg->channelEq.outGain = dlg->volume;
    dlg->channelEq.flags = kEqOpenInDialog;  // the channel's EQ is being edited
    // The target lies inside the dialog, as a working copy of the channel's bands. DesignAndDraw
    // passes the copy on to the mixer with SetChannelEqBands.
    dlg->target = &dlg->channelEq;
    dlg->track = track;
    dlg->trackNumber = trackNumber;
    // Track channels count from 1; 0 stands for the master.
    dlg->channelNumber = track ? channel : 0;
    dlg->modeless = true;
    g_modeless = dlg;
    EqBypass = (track ? GetEffectSlotState(project, track, kFxEqualizer, -2, track ? channel : 0)
                      : GetMasterEffectSlotState(project, kFxEqualizer, -2)) == 1 ? 0 : 1;
    if (!dlg->Create()) {
        g_modeless = nullptr;
        delete dlg;
        return;
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOW);
}

// Null closes whichever modeless editor is open; otherwise only the one working on eq is closed.
// It is sent the OK command, so the edits are kept, and SendMessage returns only after that has
// been handled.
void CloseParaEqFor(const EqualizerBlock* eq) {
    CParaEQ* d = g_modeless;
    if (!d || (eq && d->target != eq)) return;
    pw::SendMessage(d->Handle(), pw::WM_COMMAND, pw::IDOK, 0);
}

// Length of each edge blend in frames. ProcessEqOffline limits it to half the range, so the two
// blends cannot overlap.
int32_t EqOfflineCrossfadeFrames = 200;

namespace {
// `count` values of a track from value index `from`.
std::vector<float> ReadEqValues(SampleInfo* t, int64_t from, int64_t count) {
    std::vector<float> out;
    VPointer* rd = CreateSamplePointer(t, from, VP_READ, "ParaEq", __LINE__, 1);
    // An empty result stands for a failed read; BlendEqEdge then writes nothing.
    if (!rd) return out;
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) out.push_back(ReadPointerValue(rd));
    DeleteVPointer(rd);
    return out;
}

// Blends the filtered values of one range edge with the original ones kept in
// `original`: frame k of the edge gets weight weight(k) of the filtered value.
template <class Weight>
void BlendEqEdge(SampleInfo* t, int64_t from, int32_t channels, const std::vector<float>& original, Weight weight) {
    const int64_t count = static_cast<int64_t>(original.size());
    const std::vector<float> filtered = ReadEqValues(t, from, count);
    // A read that came up short would pair values of different positions, so the edge is then left
    // fully filtered.
    if (static_cast<int64_t>(filtered.size()) != count) return;
    VPointer* wr = CreateSamplePointer(t, from, VP_WRITE | VP_PEAKS, "ParaEq", __LINE__, 1);
    if (!wr) return;
    // Both sides are finished values: integer samples take the nearest step.
    const bool integer = t->si_ElementBytes < 4;
    for (int64_t i = 0; i < count; ++i) {
        // Values of the channels are interleaved, and dividing gives the frame: with two channels,
        // values 6 and 7 are both frame 3 and get the same weight.
        const double w = weight(i / channels);
        const size_t k = static_cast<size_t>(i);
        // Weight 0 keeps the original and 1 the filtered value: 100 and 200 at 0.25 give 125.
        const double v = original[k] + w * (filtered[k] - original[k]);
        WritePointerValue(wr, static_cast<float>(integer ? std::nearbyint(v) : v));
    }
    DeleteVPointer(wr);
}
}  // namespace

// Filters the range track by track with the shared design. For an edge to be blended, the
// unfiltered values are saved first, the block is filtered, and the two are then mixed.
int ProcessEqOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t type, int32_t start, int32_t length, double,
                     int32_t run) {
    if (!target || length <= 0) return 0;
    // Only an in-place run starts at the given frame; other runs work from frame 0 of the target.
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    // Crossfades join the filtered range to the unfiltered material around it.
    const int32_t fade =
        run == RUN_IN_PLACE && GetEffectCrossfadeOption(type) ? std::clamp(EqOfflineCrossfadeFrames, 0, length / 2) : 0;
    int32_t tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t; t = NextOf(t)) ++tracks;
    // "Bypass" compares the preview with the unfiltered wave; what OK applies is the
    // equalizer itself.
    struct BypassScope {
        // The member is initialised before the constructor body runs, so it holds the old state.
        // The destructor restores it on both ways out, including the early return below.
        int32_t kept = EqBypass;
        BypassScope() { EqBypass = 0; }
        ~BypassScope() { EqBypass = kept; }
    } bypass;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t; t = NextOf(t), ++index) {
        const int32_t ch = std::max(1, t->si_Channels);
        // Frames become value positions: frame 1000 with a length of 500 in two channels covers
        // values 2000 to 3000.
        const int32_t a = static_cast<int32_t>(first * ch), e = static_cast<int32_t>((first + length) * ch);
        // Only an edge with unfiltered material beside it is faded.
        const bool fadeIn = fade > 0 && first > 0, fadeOut = fade > 0 && first + length < t->si_Size / ch;
        std::vector<float> head, tail;
        // Source and target of the filter are the same track, so the original edges can only be
        // read before it runs.
        if (fadeIn) head = ReadEqValues(t, a, static_cast<int64_t>(fade) * ch);
        if (fadeOut) tail = ReadEqValues(t, e - static_cast<int64_t>(fade) * ch, static_cast<int64_t>(fade) * ch);
        // Every track starts with a clear filter state.
        ProcessEqBlock(t, t, a, e, a, index + 1, tracks, nullptr, 1, 0);
        // A stopped run returns 0 before this track's edges are blended; tracks already finished
        // stay filtered.
        if (!KeepRunning) return 0;
        // In from the original at the range start, back to it at the range end.
        if (fadeIn) BlendEqEdge(t, a, ch, head, [&](int64_t k) { return double(k) / fade; });
        if (fadeOut)
            BlendEqEdge(t, e - static_cast<int64_t>(fade) * ch, ch, tail,
                        [&](int64_t k) { return double(fade - 1 - k) / fade; });
    }
    return 1;
}
