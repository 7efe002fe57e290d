// The valve amplifier's editor: controls, speaker cabinets, presets, meter.
#include "fxdialogs/reverb/ValveAmpEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/ValveAmplifier.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/convolution/ValveAmp.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "mixer/MixerWindow.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/EffectSampleFile.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Connects the valve amplifier's dialog to its engine: amplifier values go through SetAmp, those
// of the cabinet convolution through SetCabinet, and the cabinet's file name through effect buffer
// 17. OnInitDialog fills the controls from the engine, after which the fader, edit and list
// handlers write changes straight back. Setting an edit's text raises the same notification as
// typing, so filling_ is held around such updates to keep the handlers quiet. A timer polls the
// levels for the meter. Presets are profile files whose values pass through the same setters, and
// the dialog is then refreshed from the effect.
constexpr int kVaPresets = 1002, kVaAmplifier = 4059, kVaSpeaker = 4060, kVaMeter = 835, kVaBright = 302,
              kVaBypass = 301, kVaRatioFader = 4052, kVaRatioEdit = 4055;
constexpr uintptr_t kVaTimer = 1;
// Bit 26 (0x4000000) stands for this effect in both the Create Copy word and the crossfade word;
// the other bits of those words must survive a write.
constexpr uint32_t kVaOptionBit = 1u << 26;

// Fader, edit, parameter, offset of the fader position (the gains run -20..20).
struct VaControl {
    int fader, edit;
    int32_t id;
    // The fader position is the value plus the offset: on a range of 40 with offset 20, a gain of
    // -20 sits at 0, 0 at 20 and +20 at 40.
    int range, offset;
};
// The last row's parameter 1111 needs more than a plain write: the cabinet's wet and dry levels
// are derived from it by ApplySpeakerRatio.
constexpr VaControl kVaControls[7] = {{4042, 4047, 1101, 100, 0}, {4043, 4048, 1102, 100, 0},
                                      {4044, 4049, 1103, 100, 0}, {4045, 4050, 1104, 100, 0},
                                      {4046, 4051, 1110, 40, 20},  {4053, 4054, 1109, 40, 20},
                                      {4052, 4055, 1111, 100, 0}};

// The folder last used by "&Load" and "&Save" in this run.
std::string g_vaFolder;

// Null for a control outside the table, by which OnFader ignores scroll messages from other
// controls.
const VaControl* VaByFader(int id) {
    for (const VaControl& c : kVaControls)
        if (c.fader == id) return &c;
    return nullptr;
}
// Null for an edit outside the table; OnEdit then leaves the effect alone.
const VaControl* VaByEdit(int id) {
    for (const VaControl& c : kVaControls)
        if (c.edit == id) return &c;
    return nullptr;
}

bool VaNoCaseEq(const std::string& a, const std::string& b) { return plat::os::EqualNoCase1252(a, b); }

std::string VaFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Keeps the trailing separator, so the result can be compared with the preset folder and used as a
// prefix. A bare file name gives an empty folder.
std::string VaFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
// Cuts at the last dot of the whole string, so the callers pass a bare file name; a dot in a
// folder name would otherwise be taken for the extension.
std::string VaStem(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Creates the folder on the way when it is missing, so listing and saving can follow without a
// check. Callers append file names directly to the result.
std::string VaPresetFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, "AmpSim", nullptr);
    if (!folder.empty()) CreateFolderPath(plat::os::ToLocalPath(folder));
    return folder;
}

// This text is both the list's entry and the key OnSpeakerChanged compares the selection with, so
// both have to come from here.
const char* VaNoSpeaker() { return LoadResString(1164, "No Speaker"); }

// A negative index, which is what the list reports without a selection, gives an empty text, so
// callers need just one test.
std::string VaComboText(HWND list, int index) {
    if (index < 0) return "";
    char buf[300] = {};
    pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}
// Starting at -1 searches the list from its first entry; the match is of the whole text and
// ignores case. Negative when there is none.
int VaFind(HWND list, const std::string& text) {
    return static_cast<int>(pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                            reinterpret_cast<pw::LPARAM>(text.c_str())));
}

// "%g" leaves out trailing zeros, so 50.0 is written as "50" and 0.5 as "0.5".
std::string VaFormatG(float v) {
    char t[64];
    std::snprintf(t, sizeof t, "%g", static_cast<double>(v));
    return t;
}

}  // namespace

// Turns the mix percentage into two levels by moving linearly between the amplitudes 0.01 (-40 dB)
// and 1 (0 dB), in opposite directions. At 100 the wet level is 0 dB and the dry one -40 dB; at 0
// they are -40 and -6 dB. Input outside 0..100 is clamped, and either pointer may be null.
void ValveSpeakerRatioLevels(float x, float* wetDb, float* dryDb) {
    const double lo = std::pow(10.0, 0.05 * -40.0), hi = 1.0;
    x = std::clamp(x, 0.0f, 100.0f);
    if (wetDb) *wetDb = static_cast<float>(20.0 * std::log10(lo + (hi - lo) * x / 100.0));
    // The dry side loses a further 0.06 dB for each percent below 100: at 50 the amplitude 0.505
    // gives -5.93 dB for both, and the dry level ends at -8.93 dB.
    if (dryDb) *dryDb = static_cast<float>(20.0 * std::log10(lo + (hi - lo) * (100.0 - x) / 100.0) - 0.06 * (100.0 - x));
}

// "va_Name.wav" gives "Name". Three characters are dropped without a look at them, so the caller's
// file pattern has to ensure the "va_" prefix; a stem shorter than that gives an empty name.
std::string CabinetShownName(const std::string& fileName) {
    std::string path = VaFileName(fileName);
    StripSampleRateTag(&path);
    std::string stem = VaStem(path);
    return stem.size() >= 3 ? stem.substr(3) : std::string();
}

// After this the next Load or Save starts in the preset folder again, because both treat an empty
// folder as not yet chosen.
void ResetValveAmpEditorFolder() { g_vaFolder.clear(); }

// Both options start from the stored bits, which OnOK writes back.
CDSP14::CDSP14(DSPA_Engine* e) : CBK_BeautyDialog(kValveAmpTemplate, nullptr), engine(e) {
    createCopy = (static_cast<uint32_t>(GetEngineSettings().UndoFunctionFlags) & kVaOptionBit) ? 1 : 0;
    crossfade = (DestructiveCrossfadeFlags & kVaOptionBit) ? 1 : 0;
}

// Without an engine a read gives 0 and a write does nothing; the cabinet's accessors follow the
// same rule.
float CDSP14::Amp(int32_t id) const { return engine ? GetAmpParameter(engine->Link(), id) : 0.0f; }
void CDSP14::SetAmp(int32_t id, float v) {
    if (engine) SetAmpParameter(engine->Link(), id, v, false);
}
// Cabinet ids belong to the convolution's parameters and not to the amplifier's, so the two pairs
// of accessors cannot stand in for each other.
float CDSP14::Cabinet(int32_t id) const { return engine ? GetEffectParameter(engine->Link(), id) : 0.0f; }
void CDSP14::SetCabinet(int32_t id, float v) {
    if (engine) SetEffectParameter(engine->Link(), id, v, false, true);
}
std::string CDSP14::CabinetName() const {
    // One zeroed byte more than the call may fill, so the text stays terminated even when all 260
    // bytes are used.
    char buf[261] = {};
    if (engine) GetEffectBufferData(engine->Link(), 17, buf, 260);
    return std::string(buf, strnlen(buf, 260));
}

// Takes the position counted from the bottom and clamps it to the fader's range, so that range has
// to be set beforehand. A control the dialog does not have is ignored.
void CDSP14::SetFaderPos(int id, int pos) {
    HWND f = Item(id);
    if (!f) return;
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    pos = std::clamp(pos, 0, range);
    // The earlier state is put back rather than cleared, because callers such as OnInitDialog hold
    // the flag across several of these calls.
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(f, pw::TBM_SETPOS, 1, range - pos);  // upright: the top is the maximum
    filling_ = was;
}

// Reverses the inversion of SetFaderPos: on a range of 40 a thumb at 10 from the top reads as 30,
// which for a gain fader means +10.
int CDSP14::FaderPos(HWND f) const {
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    return range - static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0));
}

// Truncates towards zero, so -3.7 shows as -3. Callers hold filling_, since OnEdit would otherwise
// write the truncated number back over the parameter.
void CDSP14::SetEditInt(int id, float v) {
    if (Item(id)) pw::SetDlgItemText(Handle(), id, std::to_string(static_cast<int>(v)).c_str());
}

// In the dialog's client coordinates. Without the placeholder control the rectangle is empty, and
// PaintMeter then draws nothing.
pw::RECT CDSP14::MeterRect() const {
    RECT r{};
    HWND m = Item(kVaMeter);
    if (!m) return r;
    pw::GetWindowRect(m, &r);
    pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ScreenToClient(Handle(), &tl), pw::ScreenToClient(Handle(), &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

bool CDSP14::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    // Leaving here keeps initialised false, so commands and messages go to the base dialog and no
    // timer runs.
    if (!engine || !engine->Effect(kSlotValveEffect)) return true;
    // The cabinet convolution is never a surround batch job from here.
    if (Cabinet(1016) > -0.5f) SetCabinet(1016, 1.0f);
    InitConvolutionDisplay(&display, Handle(), project, 0, 0);
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-AmpSimulation", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_ampsim.bmp", "v8_style_ampsim_down.bmp", "", "") != 0;
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // Held until the lists are filled, so that setting up the controls does not come back through
    // OnEdit as user input.
    filling_ = true;
    for (const VaControl& c : kVaControls) {
        // The range has to come before the position, because SetFaderPos reads it to clamp and to
        // invert.
        if (HWND f = Item(c.fader)) pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, c.range));
        SetFaderPos(c.fader, static_cast<int>(Amp(c.id)) + c.offset);
        SetEditInt(c.edit, Amp(c.id));
    }
    pw::CheckDlgButton(Handle(), kVaBypass, Amp(1100) >= 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kVaBright, Amp(1108) > 0.5f ? 1 : 0);
    // Create Copy and Crossfade follow the project; Ext. Options only destructively.
    const bool virt = project && project->pi_Kind == 2, flagged = project && (project->pi_Flags & 0x4000000);
    // For a project of pi_Kind 2 the two boxes go by opposite states of the flag: in context 1 the
    // copy box is hidden when it is set, while the crossfade box is hidden when it is clear.
    pw::ShowWindow(Item(303), contextKind == 7 || (contextKind == 1 && !(virt && flagged)) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(4056), virt && !flagged ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(4056), true);
    pw::ShowWindow(Item(4144), contextKind == 1 || contextKind == 7 ? pw::SW_SHOW : pw::SW_HIDE);
    // The check marks are set whether or not the boxes are visible, because OnOK reads them back
    // by contextKind and not by visibility.
    pw::CheckDlgButton(Handle(), 303, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4056, crossfade ? 1 : 0);
    SetEffectDialogCaption(Handle(), contextKind, contextIndex);
    // This can already write to the effect: a stored cabinet that is not in the list is switched
    // off and its name cleared.
    FillLists();
    filling_ = false;
    // Set once the controls agree with the effect; until then OnCommand and OnMessage pass
    // everything to the base dialog.
    initialised = true;
    ResetMeter();
    pw::SetTimer(Handle(), kVaTimer, 30, nullptr);
    return true;
}

void CDSP14::FillLists() {
    const bool was = filling_;
    filling_ = true;
    HWND amps = Item(kVaAmplifier);
    pw::SendMessage(amps, pw::CB_RESETCONTENT, 0, 0);
    for (int32_t i = 0; i < kValveAmpModels; ++i) {
        const auto at = pw::SendMessage(amps, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(ValveAmpModelAt(i).name));
        // The model number travels as item data, so finding or reading a selection does not depend
        // on where the list put the entry.
        pw::SendMessage(amps, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), i);
    }
    const int32_t model = static_cast<int32_t>(Amp(1106));
    // Searched by model number; when no entry carries it, the freshly filled list stays without a
    // selection.
    for (int i = 0, n = static_cast<int>(pw::SendMessage(amps, pw::CB_GETCOUNT, 0, 0)); i < n; ++i)
        if (pw::SendMessage(amps, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == model)
            pw::SendMessage(amps, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
    HWND speakers = Item(kVaSpeaker);
    pw::SendMessage(speakers, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(speakers, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(VaNoSpeaker()));
    const std::string folder = VaPresetFolder();
    for (const std::string& file : plat::os::ListFolderWin(folder, "va_*.wav")) {
        const std::string shown = CabinetShownName(file);
        // Files that differ just in their sample rate tag share one shown name, so a name already
        // listed is not added again.
        if (VaFind(speakers, shown) < 0) pw::SendMessage(speakers, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(shown.c_str()));
    }
    FillPresetList();
    filling_ = was;
    // Has to follow the filling, because SelectSpeakerOf takes a name it cannot find for a missing
    // cabinet and clears it from the effect.
    SelectSpeakerOf(CabinetName());
}

// Rebuilds the list from the "*.vas" files and leaves it without a selection and Delete (194)
// disabled. A caller that wants an entry selected has to select it afterwards and enable the
// button again.
void CDSP14::FillPresetList() {
    HWND list = Item(kVaPresets);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    for (const std::string& file : plat::os::ListFolderWin(VaPresetFolder(), "*.vas")) {
        std::string name = file;
        StripSampleRateTag(&name);
        name = VaStem(name);
        if (VaFind(list, name) < 0) pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
    }
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
    pw::EnableWindow(Item(194), false);
}

// Selects the entry for a cabinet file and then applies it. An empty name selects "No Speaker".
// Setting a selection from code sends no change notification, so OnSpeakerChanged is called
// directly at the end.
void CDSP14::SelectSpeakerOf(const std::string& fileName) {
    HWND speakers = Item(kVaSpeaker);
    const bool was = filling_;
    filling_ = true;
    const int none = VaFind(speakers, VaNoSpeaker());
    if (fileName.empty()) {
        pw::SendMessage(speakers, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(none), 0);
    } else {
        std::string name = VaStem(VaFileName(fileName));
        if (name.find("va_") != std::string::npos && name.size() >= 3) name = name.substr(3);
        const int at = VaFind(speakers, name);
        if (at >= 0) {
            pw::SendMessage(speakers, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        } else {
            // A cabinet that is not there switches the cabinet off rather than keep a missing file.
            SetCabinet(1000, 1.0f);
            SetEffectBufferText(engine->Link(), 17, "");
            // Without a "No Speaker" entry there is no selection from which OnSpeakerChanged could
            // act, so the reload is requested here and the method ends.
            if (none < 0) {
                if (auto* amp = dynamic_cast<CValveAmplifier*>(engine->Effect(kSlotValveEffect))) amp->RequestCabinetReload(1);
                filling_ = was;
                return;
            }
            pw::SendMessage(speakers, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(none), 0);
        }
    }
    filling_ = was;
    OnSpeakerChanged();
}

// Brings the effect in line with the speaker list. A cabinet stores its file name and "No Speaker"
// clears it; an empty text, meaning no selection, leaves the effect as it is. In each case the
// ratio controls are then enabled to match the cabinet's state.
void CDSP14::OnSpeakerChanged() {
    HWND speakers = Item(kVaSpeaker);
    const std::string text = VaComboText(speakers, static_cast<int>(pw::SendMessage(speakers, pw::CB_GETCURSEL, 0, 0)));
    auto* amp = dynamic_cast<CValveAmplifier*>(engine->Effect(kSlotValveEffect));
    if (!text.empty() && text != VaNoSpeaker()) {
        // Cabinet parameter 1000 works as an off switch: 0 is on, 1 is off. While the amplifier is
        // bypassed it is left alone and just the name is stored; the bypass button switches the
        // cabinet on later.
        if (Amp(1100) < 0.5f) SetCabinet(1000, 0.0f);
        const std::string name = "va_" + text + ".wav";
        // Choosing the cabinet already in use does not load it again.
        if (CabinetName() != name) {
            SetEffectBufferText(engine->Link(), 17, name.c_str());
            if (amp) amp->RequestCabinetReload(1);
        }
    } else if (text == VaNoSpeaker()) {
        SetCabinet(1000, 1.0f);
        SetEffectBufferText(engine->Link(), 17, "");
        if (amp) amp->RequestCabinetReload(1);
    }
    // The ratio mixes the cabinet with the dry signal, so its fader and edit are of use just while
    // the cabinet is on.
    const bool on = Cabinet(1000) < 0.5f;
    pw::EnableWindow(Item(kVaRatioFader), on);
    pw::EnableWindow(Item(kVaRatioEdit), on);
}

// Parameter 1111 holds the percentage, while the cabinet takes levels: 1011 wet and 1010 dry. They
// do not follow 1111 by themselves, so a new percentage has to be brought over by this call.
void CDSP14::ApplySpeakerRatio() {
    float wet = 0.0f, dry = 0.0f;
    ValveSpeakerRatioLevels(Amp(1111), &wet, &dry);
    SetCabinet(1011, wet);
    SetCabinet(1010, dry);
}

void CDSP14::OnFader(int id, int pos) {
    const VaControl* c = VaByFader(id);
    if (!c) return;
    // On a gain fader position 15 becomes -5; where the offset is 0, position and value are the
    // same.
    const float v = static_cast<float>(pos - c->offset);
    SetAmp(c->id, v);
    // Keeps the edit's change notification from reaching OnEdit, which would set the parameter and
    // the fader a second time.
    const bool was = filling_;
    filling_ = true;
    SetEditInt(c->edit, v);
    filling_ = was;
    if (!Item(kVaRatioEdit) && c->id == 1111) ApplySpeakerRatio();
}

// Handles typing as it happens, so half-finished input arrives here as well: a lone "-" reads as 0
// until a digit follows.
void CDSP14::OnEdit(int id) {
    const VaControl* c = VaByEdit(id);
    if (!c) return;
    char buf[11] = {};
    pw::GetWindowText(Item(id), buf, sizeof buf);
    // An emptied field keeps the last value, so the user can clear it and type a new number
    // without a jump to 0.
    if (!buf[0]) return;
    const int v = std::atoi(buf);
    SetAmp(c->id, static_cast<float>(v));
    // While the mouse drags this fader its thumb is not moved from here, which would pull it away
    // from the pointer.
    if (!(pw::GetCapture() && pw::GetCapture() == Item(c->fader))) SetFaderPos(c->fader, v + c->offset);
    if (c->id == 1111) ApplySpeakerRatio();
}

// Shows the effect's present values. The caller has to hold filling_, because SetEditInt does not
// set it and the edits would write truncated values back.
void CDSP14::ShowValues() {
    pw::CheckDlgButton(Handle(), kVaBypass, Amp(1100) >= 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kVaBright, Amp(1108) > 0.5f ? 1 : 0);
    for (const VaControl& c : kVaControls) {
        SetFaderPos(c.fader, static_cast<int>(Amp(c.id)) + c.offset);
        // The edits show the values truncated; the parameters keep theirs.
        SetEditInt(c.edit, Amp(c.id));
    }
    ResetMeter();
}

// Writes the file's values to the effect, then updates the dialog from the effect. Missing keys
// take the defaults given here, and false means just that the file does not exist. The bypass
// (1100) is not part of a preset and keeps its state.
bool CDSP14::LoadPreset(const std::string& path) {
    const std::string file = plat::os::ToLocalPath(path);
    if (!plat::os::FileExistsWin(path)) return false;
    const char* s = "ValveAmp";
    // Reads the value as text and converts it, because the integer call would lose the fraction
    // that VaFormatG may have written.
    auto text = [&](const char* key, const char* def) {
        std::string out;
        plat::os::GetPrivateProfileString(s, key, def, out, 1024, file);
        return static_cast<float>(std::atof(out.c_str()));
    };
    SetAmp(1106, static_cast<float>(plat::os::GetPrivateProfileInt(s, "amplifier", 0, file)));
    std::string speaker;
    plat::os::GetPrivateProfileString(s, "speaker", "", speaker, 1024, file);
    // Keeps the name, with its terminator, within the 260 bytes that CabinetName reads back.
    if (speaker.size() > 259) speaker.resize(259);
    SetAmp(1108, plat::os::GetPrivateProfileInt(s, "flagimpedance", 1, file) > 0 ? 1.0f : 0.0f);
    SetAmp(1101, text("low", "50"));
    SetAmp(1102, text("mid", "50"));
    SetAmp(1103, text("high", "50"));
    SetAmp(1104, text("distortion", "50"));
    SetAmp(1109, text("gain_input", "0"));
    SetAmp(1110, text("gain_output", "0"));
    SetAmp(1111, text("mix", "100"));
    HWND amps = Item(kVaAmplifier);
    const int32_t model = static_cast<int32_t>(Amp(1106));
    const bool was = filling_;
    filling_ = true;
    const int sel = static_cast<int>(pw::SendMessage(amps, pw::CB_GETCURSEL, 0, 0));
    // The list is touched just when its selection carries another model number; if no entry has
    // the number, the old selection stays.
    if (sel < 0 || pw::SendMessage(amps, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0) != model)
        for (int i = 0, n = static_cast<int>(pw::SendMessage(amps, pw::CB_GETCOUNT, 0, 0)); i < n; ++i)
            if (pw::SendMessage(amps, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == model) {
                pw::SendMessage(amps, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                break;
            }
    filling_ = was;
    // Also covers a speaker that is not installed here: the cabinet is then switched off and the
    // list shows "No Speaker".
    SelectSpeakerOf(speaker);
    const bool was2 = filling_;
    filling_ = true;
    // Comes after the setters, since it reads the effect and not the file.
    ShowValues();
    filling_ = was2;
    // The ratio edit's handler (skipped while filling) sets the cabinet's levels.
    ApplySpeakerRatio();
    return true;
}

// Writes the keys LoadPreset reads, plus a version that LoadPreset does not look at. The values
// come from the effect, so fractions the edits do not show are kept.
bool CDSP14::SavePreset(const std::string& path) {
    const std::string file = plat::os::ToLocalPath(path);
    const char* s = "ValveAmp";
    bool ok = true;
    auto put = [&](const char* key, const std::string& v) {
        // The write stands before "&& ok", so a failed key does not keep the following ones from
        // being written, yet the result still turns false.
        ok = plat::os::WritePrivateProfileString(s, key, v.c_str(), file) && ok;
    };
    put("version", "8000");
    put("amplifier", VaFormatG(Amp(1106)));
    put("speaker", CabinetName());
    put("flagimpedance", VaFormatG(Amp(1108)));
    put("low", VaFormatG(Amp(1101)));
    put("mid", VaFormatG(Amp(1102)));
    put("high", VaFormatG(Amp(1103)));
    put("distortion", VaFormatG(Amp(1104)));
    put("gain_input", VaFormatG(Amp(1109)));
    put("gain_output", VaFormatG(Amp(1110)));
    put("mix", VaFormatG(Amp(1111)));
    return ok;
}

void CDSP14::LoadCommand() {
    const std::string presets = VaPresetFolder();
    // Starts in the preset folder the first time and afterwards wherever the last file was loaded
    // or saved.
    if (g_vaFolder.empty()) g_vaFolder = presets;
    pw::FileDialogRequest rq;
    rq.owner = Handle(), rq.title = LoadResString(203, "Name for Effect Setup File...");
    rq.folder = g_vaFolder, rq.fileName = "Setup.vas";
    rq.filter = LoadResString(240, "Preset for Ampsimulation(*.vas)|*.vas|All Files (*.*)|*.*||");
    if (!pw::RunFileDialog(rq)) return;
    LoadPreset(rq.path);
    g_vaFolder = VaFolderOf(rq.path);
    HWND list = Item(kVaPresets);
    // The list stands for the preset folder alone. A file from elsewhere clears the selection,
    // even if an entry has the same name, because Delete would otherwise act on a different file.
    const int at = VaNoCaseEq(g_vaFolder, presets) ? VaFind(list, VaStem(VaFileName(rq.path))) : -1;
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
    pw::EnableWindow(Item(194), pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0) >= 0);
}

// Asks until there is a name that is free or may be overwritten: declining the question opens the
// file dialog again, and cancelling that dialog leaves without saving.
void CDSP14::SaveCommand() {
    const std::string presets = VaPresetFolder();
    if (g_vaFolder.empty()) g_vaFolder = presets;
    std::string path;
    for (;;) {
        pw::FileDialogRequest rq;
        rq.save = true, rq.owner = Handle(), rq.title = LoadResString(203, "Name for Effect Setup File...");
        rq.folder = g_vaFolder, rq.fileName = "Setup.vas";
        rq.filter = LoadResString(240, "Preset for Ampsimulation(*.vas)|*.vas|All Files (*.*)|*.*||");
        if (!pw::RunFileDialog(rq)) return;
        path = rq.path;
        // Added before the test for an existing file, so the question is about the file that will
        // be written: "Lead" becomes "Lead.vas". A name that already contains a dot stays as
        // typed.
        if (VaFileName(path).find('.') == std::string::npos) path += ".vas";
        if (!plat::os::FileExistsWin(path)) break;
        std::string text = LoadResString(1017, "Following files already exists:\n%sWould you like to overwrite them?");
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, "\n" + VaFileName(path) + "\n\n");
        if (TwoChoiceRequester(text, 333, 604, nullptr, 0) == 1) break;
    }
    SavePreset(path);
    // The list has to be read again before the search below, or a new preset would not be found.
    FillPresetList();
    g_vaFolder = VaFolderOf(path);
    HWND list = Item(kVaPresets);
    const int at = VaNoCaseEq(g_vaFolder, presets) ? VaFind(list, VaStem(VaFileName(path))) : -1;
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
    pw::EnableWindow(Item(194), pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0) >= 0);
}

void CDSP14::DeleteCommand() {
    HWND list = Item(kVaPresets);
    // Taken before the question is asked. With nothing selected the text is empty, and neither the
    // question nor the deletion follows.
    const std::string entry = VaComboText(list, static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)));
    if (!entry.empty() && TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) == 1) {
        plat::os::DeleteFileWin(VaPresetFolder() + entry + ".vas");
        pw::SendMessage(list, pw::CB_DELETESTRING, pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0), 0);
        // With the entry gone nothing is selected, so the button below is disabled until another
        // preset is chosen.
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
    }
    pw::EnableWindow(Item(194), pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0) >= 0);
}

void CDSP14::TogglePlay() {
    // Falls back to the current project when the dialog has none; without either nothing happens.
    ProjektInfo* pi = project ? project : (GI ? GI->gi_CurrentProject : nullptr);
    if (!pi) return;
    ActivateProjekt(pi, 0);
    MySpace(pi, 0);
}

// Clears the engine's levels along with the shown ones, because the timer copies them into meter
// during playback and would bring the old reading back at its next tick.
void CDSP14::ResetMeter() {
    meter[0] = meter[1] = -100.0f;
    if (engine) NoteConvolutionLevels(engine, 0.0f, 0.0f, 0.0f);
    const RECT r = MeterRect();
    pw::InvalidateRect(Handle(), &r, false);
}

void CDSP14::PaintMeter(void* dcp) {
    auto* dc = static_cast<pg::HDC>(dcp);
    const RECT m = MeterRect();
    if (m.right <= m.left) return;
    // Leaves a gap of 6 pixels between the bars: a meter 100 wide gives bars of 47, at 0..47 and
    // 53..100.
    const int bw = (m.right - m.left) / 2 - 3;
    for (int c = 0; c < 2; ++c) {
        RECT bar{m.left + c * (bw + 6), m.top, m.left + c * (bw + 6) + bw, m.bottom};
        pg::Brush dark(pg::RGB(10, 12, 16));
        dc->FillRect(&bar, &dark);
        // Maps -60..0 dB linearly to 0..1, so -15 dB lights three quarters of the bar; the idle
        // value of -100 clamps to an unlit one.
        const double f = std::clamp((meter[c] + 60.0) / 60.0, 0.0, 1.0);
        RECT lit{bar.left, bar.bottom - static_cast<int>(f * (bar.bottom - bar.top)), bar.right, bar.bottom};
        pg::Brush green(pg::RGB(79, 200, 120));
        if (lit.bottom > lit.top) dc->FillRect(&lit, &green);
    }
}

// Edit and list notifications are sorted out by code before the buttons by id. While filling_ is
// set both are swallowed, since the change came from the dialog itself.
bool CDSP14::OnCommand(int id, int code, HWND control) {
    if (!engine || !initialised) return CBK_BeautyDialog::OnCommand(id, code, control);
    if (code == pw::EN_CHANGE) {
        if (!filling_) OnEdit(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        if (filling_) return true;
        if (id == kVaAmplifier) {
            HWND amps = Item(kVaAmplifier);
            const int sel = static_cast<int>(pw::SendMessage(amps, pw::CB_GETCURSEL, 0, 0));
            if (sel >= 0)
                SetAmp(1106, static_cast<float>(pw::SendMessage(amps, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0)));
        } else if (id == kVaSpeaker) {
            OnSpeakerChanged();
        } else if (id == kVaPresets) {
            HWND list = Item(kVaPresets);
            const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
            // Set before loading, so Delete already matches the selection whether or not the
            // preset's file can be read.
            pw::EnableWindow(Item(194), sel >= 0);
            const std::string entry = VaComboText(list, sel);
            if (!entry.empty()) LoadPreset(VaPresetFolder() + entry + ".vas");
        }
        return true;
    }
    switch (id) {
        case kVaBright: SetAmp(1108, pw::IsDlgButtonChecked(Handle(), kVaBright) ? 1.0f : 0.0f); return true;
        case kVaBypass: {
            const bool on = pw::IsDlgButtonChecked(Handle(), kVaBypass) != 0;
            SetAmp(1100, on ? 1.0f : 0.0f);
            HWND speakers = Item(kVaSpeaker);
            const std::string text = VaComboText(speakers, static_cast<int>(pw::SendMessage(speakers, pw::CB_GETCURSEL, 0, 0)));
            // The cabinet is bypassed together with the amplifier. With "No Speaker" it is already
            // off, and leaving it alone keeps it off when the bypass ends.
            if (text != VaNoSpeaker()) SetCabinet(1000, on ? 1.0f : 0.0f);
            return true;
        }
        case 236: ResetMeter(); return true;
        case 3964: TogglePlay(); return true;
        case 4144:
            // The hook is optional; without it the button does nothing but still counts as
            // handled.
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case 190: LoadCommand(); return true;
        case 191: SaveCommand(); return true;
        case 194: DeleteCommand(); return true;
        case 57670: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP14::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (!engine || !initialised) return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    switch (msg) {
        case pw::WM_VSCROLL:
        case pw::WM_HSCROLL:
            // The parameter l carries the fader's window; it is zero for the dialog's own scroll
            // bars, which go to the base class.
            if (l && !filling_) {
                HWND f = reinterpret_cast<HWND>(l);
                OnFader(pw::GetDlgCtrlID(f), FaderPos(f));
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_TIMER:
            if (w == kVaTimer) {
                float levels[3];
                GetConvolutionLevels(engine, levels);
                // Without playback the meter falls to -100 at the next tick instead of holding the
                // last level.
                const bool playing = PlaybackActive != 0;
                meter[0] = playing ? levels[1] : -100.0f;
                meter[1] = playing ? levels[2] : -100.0f;
                const RECT r = MeterRect();
                pw::InvalidateRect(Handle(), &r, false);
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_PAINT: {
            // Takes the two check marks from the effect again, so a change made outside this
            // dialog shows up too. The timer invalidates the meter at each tick, so this runs
            // often.
            pw::CheckDlgButton(Handle(), kVaBypass, Amp(1100) >= 0.5f ? 1 : 0);
            pw::CheckDlgButton(Handle(), kVaBright, Amp(1108) > 0.5f ? 1 : 0);
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            DrawBackground(dc);
            PaintMeter(dc);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// Takes the space bar before the focused control sees it, so it toggles playback instead of
// pressing a button.
bool CDSP14::PreTranslateMessage(pw::MSG* m) {
    if (m && m->message == pw::WM_KEYDOWN && m->wParam == pw::VK_SPACE && initialised) {
        TogglePlay();
        return true;
    }
    return CBK_BeautyDialog::PreTranslateMessage(m);
}

void CDSP14::OnOK() {
    pw::KillTimer(Handle(), kVaTimer);
    // The same two contexts in which OnInitDialog shows the options button (4144); in others the
    // stored bits stay as they are.
    if (contextKind == 1 || contextKind == 7) {
        createCopy = pw::IsDlgButtonChecked(Handle(), 303) ? 1 : 0;
        if (Item(4056)) crossfade = pw::IsDlgButtonChecked(Handle(), 4056) ? 1 : 0;
        EngineSettings& s = GetEngineSettings();
        const uint32_t word = static_cast<uint32_t>(s.UndoFunctionFlags);
        // Sets or clears this effect's bit alone and leaves the rest of the word unchanged.
        s.UndoFunctionFlags = static_cast<int32_t>(createCopy ? word | kVaOptionBit : word & ~kVaOptionBit);
        DestructiveCrossfadeFlags = crossfade ? (DestructiveCrossfadeFlags | kVaOptionBit) : (DestructiveCrossfadeFlags & ~kVaOptionBit);
    }
    DeleteConvolutionDisplay(&display);
    EndDialog(pw::IDOK);
}

// Leaves the option words untouched. Parameters changed meanwhile are already in the engine and
// are not put back here; the caller learns of the cancel from the result 2.
void CDSP14::OnCancel() {
    pw::KillTimer(Handle(), kVaTimer);
    DeleteConvolutionDisplay(&display);
    EndDialog(pw::IDCANCEL);
}

int32_t RunValveAmpEditor(DSPA_Engine* engine, EditorRequest* request) {
    // Without an engine or a current project the editor does not open, and the caller gets the
    // same 2 as for Cancel.
    if (!engine || !GI || !GI->gi_CurrentProject) return 2;
    CDSP14 dlg(engine);
    // The mixer's project comes first, the current one is the fallback.
    dlg.project = GetMixerProject();
    if (!dlg.project) dlg.project = GI->gi_CurrentProject;
    // Has to be set before DoModal, because OnInitDialog picks the visible options and the caption
    // by it. Without a request the dialog keeps its default context.
    if (request) dlg.contextKind = request->x, dlg.contextIndex = request->y;
    return dlg.DoModal() == pw::IDOK ? 1 : 2;
}
