// The track properties dialog and its runner.
#include "app/tracks/TrackInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DSP/filters/EqDesign.h"
#include "app/bars/TimeDisplay.h"
#include "app/commands/DocFileCommands.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FolderBrowser.h"
#include "platform/os/files/Path.h"
#include "app/options/SystemOptions.h"
#include "app/record/InputMonitoring.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/MainFrame.h"
#include "app/tracks/TrackMidiSide.h"
#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "audio/record/RecordIo.h"
#include "audio/render/ChannelEffects.h"
#include "audio/record/RecordUnitState.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/res/Resources.h"
#include "platform/res/Strings.h"
#include "platform/win/frame/Menu.h"
#include "ui/controls/BK_DIB.h"
#include "ui/custom/KV_UniButton.h"
#include "ui/widgets/ColorButton.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/TrackStateBits.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Control ids shared by the dialog's variants. A template may lack some of these controls, so much
// of the code asks Item(id) before it enables, shows or skins one. The two recording formats form
// a radio group that starts at kTiBits16, which is why 1008 has no name here.
constexpr int kTiName = 1000, kTiLinked = 1001, kTiSurround = 1002, kTiSubmix = 1003, kTiAux = 1004, kTiRamOnly = 1005,
              kTiPlayRec = 1006, kTiBits16 = 1007, kTiHwMonitor = 1009, kTiOutput = 1010, kTiOutputAll = 1011,
              kTiEffects = 1012, kTiInput = 1013, kTiInputAll = 1014, kTiMono = 1015, kTiStereo = 1016, kTiMonoMix = 1017,
              kTiTrackDevPlus = 1018, kTiInputPlus = 1019, kTiFile = 1020, kTiFileBrowse = 1021, kTiFolder = 1022,
              kTiFolderBrowse = 1023, kTiNameSchemes = 1024, kTiRecAudio = 1025, kTiRecMidi = 1026, kTiRec = 1027,
              kTiPrev = 1028, kTiNext = 1029, kTiMax = 1030, kTiPageAudio = 1031, kTiPageMidi = 1032, kTiOutputPlus = 1033;
// The number serves twice: as the id of the dialog's own button and as the command posted to the
// main frame, so a change here must match the main frame's command.
constexpr int kTiHelp = 57670;
// The group frames of the templates ("Playback", "Record", "Record file", "MIDI").
constexpr int kTiGroupFirst = 1090;
// Bits of si_TrackFlags, used beside the TS_ ones. The RAM bit decides between the extensions
// ".RAP" and ".HDP". The surround path bit is set on OK when surround is on and the track has
// TS_PANCURVE.
constexpr uint32_t kTiRamRecord = 0x20000000u, kTiSurroundOn = 0x10000u, kTiSurroundPath = 0x40000000u;
// Folder kind of the record folder. It is read and written together with the project, whereas the
// kinds 31 and 0 in ShowTrackInfo are used with a null project.
constexpr int kTiRecordFolderKind = 43;

// This test picks the page shown for a track, the checked one of the two record type buttons and
// the input compared when other tracks are disarmed, so changing it moves all three.
bool MidiRecording(const SampleInfo* t) { return IsMidiTrack(t); }

// Zero-based position, found by comparing node addresses along the list; -1 when the track is not
// in this project's list. The caption adds 1 for display.
int32_t IndexOfTrack(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

// The name with its extension replaced (a name without one gets it appended).
std::string WithExtension(const std::string& name, const char* ext) {
    // A dot counts as the start of an extension just when it comes after the last separator. In
    // "take.1\kick" the dot belongs to the folder, so the result for ".WAV" is "take.1\kick.WAV",
    // while "kick.HDP" becomes "kick.WAV".
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.find_last_of('.');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? name.substr(0, dot) : name;
    return stem + ext;
}

// Accepts both kinds of separator. A path that ends in one gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes of the record file name in this dialog go through here: a name longer than the field is
// cut and the terminator is kept.
void SetRecordName(SampleInfo* t, const std::string& name) {
    std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "%s", name.c_str());
}

}  // namespace

// A stored value that is neither the MIDI nor the audio variant falls back to the full dialog, so
// a damaged setting cannot select a template that does not exist.
int TrackInfoVariant() {
    const int32_t v = GetSettings().TrackinfoDlgMode;
    return v == kTrackInfoMidi || v == kTrackInfoAudio ? v : kTrackInfoAll;
}

void SetTrackInfoVariant(int variant) { GetSettings().TrackinfoDlgMode = variant; }

SampleInfo* GetLinkedTrack(ProjektInfo* pi, SampleInfo* track) { return LinkedPartner(pi, track); }

// Hands out outputs so that a left and a right mono track share one device. A track in mode 1 on
// device 1, panned hard left, puts the next on device 1 hard right. If that one is in mode 2, its
// successor goes to device 2, hard left. In other cases the device advances and the pan of the
// next track stays as it is.
void NextTrackOutput(const SampleInfo* track, SampleInfo* next, int32_t outputs) {
    if (!track || !next) return;
    // The step stops at the last device: with 3 outputs, device 2 is followed by 2 again. With no
    // outputs the inner maximum gives 0 instead of -1.
    const int32_t n = std::min(track->si_OutputDevice + 1, std::max(0, outputs - 1));
    const int32_t pan = track->si_MixChannel.mc_Pan;
    if (track->si_InputMode == 1 && pan < -32700) {
        next->si_OutputDevice = track->si_OutputDevice;
        next->si_MixChannel.mc_Pan = 32767;
    } else if (track->si_InputMode == 2 && pan >= 32701) {
        next->si_OutputDevice = n;
        next->si_MixChannel.mc_Pan = -32768;
    } else {
        next->si_OutputDevice = n;
    }
}

// Mono inputs advance by channel before they advance by device: device 0 in mode 1 leads to device
// 0 in mode 2, then to device 1 in mode 1. Other modes move on one device and hand their mode
// down. The last device repeats, as for the outputs.
void NextTrackInput(const SampleInfo* track, SampleInfo* next, int32_t inputs) {
    if (!track || !next) return;
    const int32_t m = std::min(track->si_InputDevice + 1, std::max(0, inputs - 1));
    switch (track->si_InputMode) {
        case 1: next->si_InputDevice = track->si_InputDevice, next->si_InputMode = 2; break;
        case 2: next->si_InputDevice = m, next->si_InputMode = 1; break;
        default: next->si_InputDevice = m, next->si_InputMode = track->si_InputMode; break;
    }
}

// Builds the record name without extension; t is the track number counted from 1. An unknown
// command gives an empty string. For a project "Demo" and track 4 named "Bass", 39760 gives
// "Demo_04", 39762 "Bass", 39763 "04_Bass" and 39764 "Demo_Bass".
std::string RecordNameStem(int command, ProjektInfo* pi, SampleInfo* track, int32_t t) {
    char stem[400] = {};
    switch (command) {
        case 39761: {
            std::string s = BaseName(track->si_RecordFileName);
            if (const size_t dot = s.find_last_of('.'); dot != std::string::npos) s.resize(dot);
            char tail[8];
            std::snprintf(tail, sizeof tail, "_%02d", t);
            // Takes off the track's own number before it is added again, so choosing the scheme
            // twice on track 3 keeps "take_03" instead of making "take_03_03". Another number is
            // part of the name and stays: "take_02" on track 3 becomes "take_02_03".
            if (s.size() >= 3 && s.compare(s.size() - 3, 3, tail) == 0) s.resize(s.size() - 3);
            std::snprintf(stem, sizeof stem, "%s_%02d", s.c_str(), t);
            break;
        }
        case 39760: {
            std::string p = BaseName(pi->pi_Name);
            if (const size_t dot = p.find_last_of('.'); dot != std::string::npos) p.resize(dot);
            std::snprintf(stem, sizeof stem, "%s_%02d", p.c_str(), t);
            break;
        }
        case 39762: std::snprintf(stem, sizeof stem, "%s", track->si_TrackName); break;
        case 39763: std::snprintf(stem, sizeof stem, "%02d_%s", t, track->si_TrackName); break;
        case 39764: {
            std::string p = BaseName(pi->pi_Name);
            if (const size_t dot = p.find_last_of('.'); dot != std::string::npos) p.resize(dot);
            std::snprintf(stem, sizeof stem, "%s_%s", p.c_str(), track->si_TrackName);
            break;
        }
        default: return {};
    }
    // Dots inside track or project names turn into underscores, so the later extension is the one
    // dot in the name and WithExtension cuts at the right place: "Gtr 1.5" becomes "Gtr_1_5".
    std::string s = stem;
    for (char& c : s)
        if (c == ' ' || c == '.' || c == ':') c = '_';
    return s;
}

// ---------------------------------------------------------------------------
// The dialog

CTrackInfo::CTrackInfo(int v, ProjektInfo* pi, SampleInfo* t, int32_t index, pw::HWND parent)
    : DialogWindow(v, parent), project(pi), track(t), trackIndex(index), variant(v) {
    // These members are working copies: the controls are exchanged with them and ShowTrackInfo
    // writes them back after OK. Input, output, record names and the RAM flag are instead written
    // to the track as soon as the user changes them. The track must not be null.
    name = t->si_TrackName;
    linked = (t->si_TrackFlags & TS_LINKED) ? 1 : 0;
    surround = (t->si_TrackFlags & kTiSurroundOn) ? 1 : 0;
    submix = (t->si_BusFlags & ROUTE_BUS) ? 1 : 0;
    aux = (t->si_BusFlags & ROUTE_AUX) ? 1 : 0;
    ramOnly = (t->si_TrackFlags & kTiRamRecord) ? 1 : 0;
    // This option and the next two are program-wide flags, not properties of the track, so
    // changing them here affects the other tracks too.
    playWhileRecord = (OptionFlags(1) & 0x200u) ? 1 : 0;
    floatRecord = (OptionFlags(1) & 0x1000000u) ? 1 : 0;
    hardwareMonitoring = (OptionFlags(2) & 0x4u) ? 1 : 0;
    // Remembers which side of a device was last used in mono. Stereo and mono mix overwrite the
    // input mode, and OnModeButton needs the side to return to mode 1 or 2.
    rightChannelChosen = t->si_InputMode == 2;
}

int32_t CTrackInfo::TrackCountOfProject() const { return TrackCount(project); }

void CTrackInfo::DoDataExchange(pw::DataExchange& dx) {
    // The limit of 127 characters matches the "%.127s" with which ShowTrackInfo stores the name.
    dx.Text(kTiName, name, 127);
    dx.Check(kTiLinked, linked);
    dx.Check(kTiSurround, surround);
    dx.Check(kTiSubmix, submix);
    dx.Check(kTiAux, aux);
    dx.Check(kTiRamOnly, ramOnly);
    dx.Check(kTiPlayRec, playWhileRecord);
    // The radio group works with a button index, so the flag travels through a local. An index
    // other than 1 counts as off, which keeps the member at 0 or 1.
    int bits = floatRecord;
    dx.Radio(kTiBits16, bits);
    floatRecord = bits == 1 ? 1 : 0;
    dx.Check(kTiHwMonitor, hardwareMonitoring);
}

// Destroying the owned buttons and frames needs their complete classes, which this source file
// includes.
CTrackInfo::~CTrackInfo() = default;

namespace {
// A button face of the control's size: a flat fill inside a one-pixel bevel (light
// top left, dark bottom right; the other way round when pressed), with an optional
// lamp at the left (the "rec" button's armed colour).
CBK_DIB ButtonFace(int32_t w, int32_t h, bool pressed, pg::COLORREF lamp) {
    CBK_DIB d;
    // At least 4 by 4 pixels, so that the bevel and some face fit even when the control reports an
    // empty client area. If the bitmap cannot be created it is returned unpainted.
    if (!d.Create(std::max(w, 4), std::max(h, 4), 24, 0)) return d;
    // The size is read back from the bitmap because the minimum may have made it larger than the
    // size asked for.
    w = d.Width(), h = d.Rows();
    const pg::COLORREF face = pressed ? pg::RGB(0xA8, 0xA8, 0xA8) : pg::RGB(0xD4, 0xD0, 0xC8);
    const pg::COLORREF light = pressed ? pg::RGB(0x40, 0x40, 0x40) : pg::RGB(0xFF, 0xFF, 0xFF);
    const pg::COLORREF dark = pressed ? pg::RGB(0xFF, 0xFF, 0xFF) : pg::RGB(0x40, 0x40, 0x40);
    d.FillRectColor(pg::RECT{0, 0, w, h}, face);
    d.FillRectColor(pg::RECT{0, 0, w, 1}, light);
    d.FillRectColor(pg::RECT{0, 0, 1, h}, light);
    d.FillRectColor(pg::RECT{0, h - 1, w, h}, dark);
    d.FillRectColor(pg::RECT{w - 1, 0, w, h}, dark);
    if (lamp != pg::CLR_NONE) {
        // The lamp is a square of a third of the height, at least 3 pixels, centred vertically.
        // With h = 24 it is 8 pixels wide and reaches from (3, 8) to (11, 16).
        const int32_t s = std::max(3, h / 3);
        d.FillRectColor(pg::RECT{3, (h - s) / 2, 3 + s, (h - s) / 2 + s}, lamp);
    }
    return d;
}
// Colour values hold red in the lowest byte, so 0x0000E0 is red and 0x00A0E0 is orange, not blue
// tones.
constexpr pg::COLORREF kRecOff = 0x404040, kRecAudio = 0x0000E0, kRecMidi = 0x00A0E0;
}  // namespace

void CTrackInfo::SkinControls() {
    const pw::HWND h = Handle();
    // The browse buttons show the main frame's folder icon.
    for (int id : {kTiFileBrowse, kTiFolderBrowse})
        if (Item(id))
            pw::SendDlgItemMessage(h, id, pw::BM_SETIMAGE, pw::IMAGE_ICON,
                                   reinterpret_cast<pw::LPARAM>(plat::res::LoadResBitmap(kMainFrameFolderIcon)));
    // Caption and size come from the control as the template made it, and the faces are then
    // painted to that size. A control that is missing or cannot be attached is skipped and keeps
    // its plain look.
    for (int id : {kTiMax, kTiPageAudio, kTiPageMidi, kTiRec}) {
        const pw::HWND item = Item(id);
        if (!item) continue;
        char caption[64] = {};
        pw::GetWindowText(item, caption, sizeof caption);
        pw::RECT r{};
        pw::GetClientRect(item, &r);
        auto b = std::make_unique<KV_UniButton>();
        if (!b->AttachDlgItem(h, id)) continue;
        const bool rec = id == kTiRec;
        const CBK_DIB normal = ButtonFace(r.right, r.bottom, false, rec ? kRecOff : pg::CLR_NONE);
        const CBK_DIB pressed = ButtonFace(r.right, r.bottom, true, rec ? kRecAudio : pg::CLR_NONE);
        b->SetupFromDibs(id, &normal, &pressed, caption, 0x1, nullptr, nullptr, nullptr, 0, 0, normal.Width(),
                         normal.Rows(), nullptr);
        if (rec) {
            // The MIDI colour is a third face, shown as the highlight on top of the pressed state;
            // ShowRecordReady switches it.
            const CBK_DIB midi = ButtonFace(r.right, r.bottom, true, kRecMidi);
            b->SetHighlightBitmap(&midi, 0, 0, midi.Width(), midi.Rows());
            // A borrowed pointer: buttons_ owns the button. Moving the unique_ptr into the vector
            // does not move the button itself, so the address stays valid as long as the vector
            // keeps it.
            recButton_ = b.get();
        }
        buttons_.push_back(std::move(b));
    }
    for (int id : {kTiGroupFirst, kTiGroupFirst + 1, kTiGroupFirst + 2, kTiGroupFirst + 3}) {
        if (!Item(id)) continue;
        auto f = std::make_unique<CColoredFrame>();
        if (f->Create(id, h, 1)) frames_.push_back(std::move(f));
    }
}

// Draws the record button from the track's flags, not from the click. Either kind of arming
// presses it, and the MIDI flag adds the highlight, so a track with both flags shows the MIDI
// colour.
void CTrackInfo::ShowRecordReady() {
    const uint32_t f = track->si_TrackFlags;
    pw::CheckDlgButton(Handle(), kTiRec, (f & (TS_RECORD | TS_MIDIRECORD)) ? 1 : 0);
    if (recButton_) recButton_->SetHighlight((f & TS_MIDIRECORD) ? 1 : 0);
}

bool CTrackInfo::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    // "Track Info (Audio) - Mixer Track 1"
    char caption[200] = {};
    pw::GetWindowText(h, caption, sizeof caption);
    const char* word = plat::res::FindString(877);
    std::string text = std::string(caption) + " - " + (word ? word : "Mixer Track") + " " + std::to_string(trackIndex + 1);
    pw::SetWindowText(h, text.c_str());
    const int32_t count = TrackCountOfProject();
    if (Item(kTiPrev)) pw::EnableWindow(Item(kTiPrev), trackIndex > 0);
    // Next and the three "plus" buttons need a following track: in a project of 8 tracks, index 7
    // gives 8 < 8 and they are disabled. OnCommand tests the same limit again before it closes the
    // dialog.
    if (Item(kTiNext)) pw::EnableWindow(Item(kTiNext), trackIndex + 1 < count);
    for (int id : {kTiTrackDevPlus, kTiInputPlus, kTiOutputPlus})
        if (Item(id)) pw::EnableWindow(Item(id), trackIndex + 1 < count);
    SkinControls();
    const int pressed = variant == kTrackInfoAudio ? kTiPageAudio : variant == kTrackInfoMidi ? kTiPageMidi : kTiMax;
    if (Item(pressed)) pw::CheckDlgButton(h, pressed, 1);
    RestoreWindowPlacement(h, "TrackInfo", false, false);
    // Record list and mode radios.
    FillRecordInputCombo(h, kTiInput, track->si_InputMode, track->si_InputDevice);
    // Modes 1 and 2 are the left and right channel of a device and share the mono button; 4 is
    // stereo and 8 the mono mix. The mix and the input list are offered just for tracks with two
    // channels.
    const int32_t mode = track->si_InputMode;
    pw::CheckDlgButton(h, kTiMono, mode == 1 || mode == 2);
    pw::CheckDlgButton(h, kTiStereo, mode == 4);
    pw::CheckDlgButton(h, kTiMonoMix, mode == 8);
    if (Item(kTiMonoMix) && track->si_Channels != 2) pw::ShowWindow(Item(kTiMonoMix), pw::SW_HIDE);
    if (Item(kTiInput)) pw::EnableWindow(Item(kTiInput), track->si_Channels == 2);
    FillTrackOutputCombo(h, kTiOutput, project, track);
    // Copying the output to the other tracks means copying a device number, which says nothing
    // about the route while the track plays into a bus.
    if (Item(kTiOutputAll)) pw::EnableWindow(Item(kTiOutputAll), !(track->si_BusFlags & ROUTE_TO_BUS));
    // The two-channel surround of a track is for projects without a surround setup of their own.
    if (Item(kTiSurround)) pw::EnableWindow(Item(kTiSurround), SurroundOf(project).SurroundOn == 0);
    ShowRecordFile();
    pw::CheckDlgButton(h, kTiRecAudio, !MidiRecording(track));
    pw::CheckDlgButton(h, kTiRecMidi, MidiRecording(track));
    ShowRecordReady();
    ShowTrackMidiSide(this, project, track);
    return true;
}

void CTrackInfo::ShowRecordFile() {
    const pw::HWND h = Handle();
    std::string shown = BaseName(track->si_RecordFileName);
    // An empty name stays empty, so the field does not show a bare ".WAV".
    if (!shown.empty()) shown = WithExtension(shown, (track->si_TrackFlags & kTiRamRecord) ? ".RAP" : ".WAV");
    if (Item(kTiFile)) pw::SetDlgItemText(h, kTiFile, shown.c_str());
    if (Item(kTiFolder))
        pw::SetDlgItemText(h, kTiFolder, plat::os::ShownPath(GetFileKindFolder(kTiRecordFolderKind, project, nullptr)).c_str());
}

// The stored extension follows the record kind: ".RAP" for RAM, else ".HDP" (shown ".WAV").
void CTrackInfo::ApplyRecordExtension() {
    // The name is copied first because the field it comes from is about to be overwritten. An
    // empty name is left alone, and the field is refreshed in both cases.
    const std::string stored = track->si_RecordFileName;
    if (!stored.empty()) SetRecordName(track, WithExtension(stored, (track->si_TrackFlags & kTiRamRecord) ? ".RAP" : ".HDP"));
    ShowRecordFile();
}

// Moving to another track or page ends the dialog like OK, so the edits are kept: ShowTrackInfo
// applies them, then acts on the reason and opens a new dialog. Reasons 1 and 2 go back and
// forward, 4 to 6 go forward with output, input or both, and 7 to 9 change the variant. UpdateData
// must come before EndDialog, since the runner reads the members; when it fails, the dialog stays
// open.
void CTrackInfo::CloseWith(int reason) {
    exitReason = reason;
    SaveWindowPlacement(Handle(), "TrackInfo");
    if (!UpdateData(true)) return;
    EndDialog(pw::IDOK);
}

void CTrackInfo::OnOutputChosen() {
    const pw::HWND h = Handle();
    const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kTiOutput, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const int outputs = GetNumOutputDevices();
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    auto apply = [&](SampleInfo* t) {
        // The list holds the devices first and the buses after them. With 3 devices, entry 1 is
        // device 1, while entry 4 is bus number 1 counted from 0. The flag ROUTE_TO_BUS tells
        // which of the two fields applies, so it changes along with them.
        if (sel < outputs) {
            t->si_OutputDevice = sel;
            t->si_BusFlags &= ~ROUTE_TO_BUS;
        } else {
            t->si_OutputTarget = GetNthBusTrack(project, trackIndex, sel - outputs, 0);
            t->si_BusFlags |= ROUTE_TO_BUS;
        }
        if (hk.updateStripOutputLabels) hk.updateStripOutputLabels(project, t);
        UpdateTrackOutputLabel(project, t, false);
    };
    apply(track);
    // A linked partner follows at once. The bus is looked up with this track's index for both, so
    // the pair lands on the same target.
    if (SampleInfo* partner = GetLinkedTrack(project, track)) apply(partner);
    if (Item(kTiOutputAll)) pw::EnableWindow(Item(kTiOutputAll), sel < outputs);
}

void CTrackInfo::OnInputChosen() {
    if (track->si_Channels != 2) return;
    const pw::HWND h = Handle();
    const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kTiInput, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    if (pw::IsDlgButtonChecked(h, kTiMono)) {
        // The mono list has two entries per device, left then right: entry 5 is device 2, right
        // channel, mode 2. In the other modes an entry is the device number itself.
        track->si_InputDevice = sel / 2;
        track->si_InputMode = (sel & 1) ? 2 : 1;
        rightChannelChosen = (sel & 1) != 0;
    } else {
        track->si_InputDevice = sel;
    }
}

void CTrackInfo::OnModeButton(int id) {
    const pw::HWND h = Handle();
    const int32_t was = track->si_InputMode;
    if (id == kTiStereo) {
        track->si_InputMode = 4;
        // Stereo and mono mix share the list with one entry per device, so it is refilled just
        // when the previous mode was mono with its two entries per device.
        if (was == 1 || was == 2) FillRecordInputCombo(h, kTiInput, 4, track->si_InputDevice);
    } else if (id == kTiMonoMix) {
        track->si_InputMode = 8;
        if (was == 1 || was == 2) FillRecordInputCombo(h, kTiInput, 8, track->si_InputDevice);
    } else {
        track->si_InputMode = rightChannelChosen ? 2 : 1;
        FillRecordInputCombo(h, kTiInput, track->si_InputMode, track->si_InputDevice);
    }
    // Monitoring that is already running is refreshed so that it takes up the new mode.
    if (IsInputMonitoringActive()) RefreshInputMonitoring(project);
}

void CTrackInfo::BrowseRecordFile() {
    const bool ram = (track->si_TrackFlags & kTiRamRecord) != 0;
    std::string path = WithExtension(BaseName(track->si_RecordFileName), ram ? ".RAP" : ".WAV");
    const std::string folder = GetFileKindFolder(kTiRecordFolderKind, project, nullptr);
    if (!SelectFileTitled(true, "Name for recording project...",
                          ram ? "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||"
                              : "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||",
                          folder, &path))
        return;
    const size_t slash = path.find_last_of("\\/");
    // Choosing a wave file in another folder also moves the project's record folder; a RAM
    // recording leaves it alone. The trailing separator is kept, as in the other places that set
    // this folder.
    if (!ram && slash != std::string::npos) SetFileKindFolder(kTiRecordFolderKind, project, path.substr(0, slash + 1).c_str());
    // Whatever extension was chosen gives way to the stored one: "take.wav" is kept as "take.HDP"
    // and shown as "take.WAV".
    SetRecordName(track, WithExtension(BaseName(path), ram ? ".RAP" : ".HDP"));
    ShowRecordFile();
}

void CTrackInfo::BrowseRecordFolder() {
    std::string folder = GetFileKindFolder(kTiRecordFolderKind, project, nullptr);
    if (!BrowseForFolder("Path for HD-Projects...", &folder, nullptr, Handle())) return;
    // The folder is stored with a backslash at its end. An empty one is left empty, since a lone
    // backslash would name the root.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    SetFileKindFolder(kTiRecordFolderKind, project, folder.c_str());
    ShowRecordFile();
}

void CTrackInfo::RecordFolderEdited() {
    char text[300] = {};
    pw::GetWindowText(Item(kTiFolder), text, sizeof text);
    // Clearing the field is not taken as a new folder; the current one is shown again.
    if (!*text) return ShowRecordFile();
    // The field shows the folder as this machine names it and takes it typed so.
    std::string folder =
        plat::os::TypedPathToWindows(text, GetFileKindFolder(kTiRecordFolderKind, project, nullptr));
    if (folder.back() != '\\') folder += '\\';
    SetFileKindFolder(kTiRecordFolderKind, project, folder.c_str());
    ShowRecordFile();
}

void CTrackInfo::RecordFileEdited() {
    char text[300] = {};
    pw::GetWindowText(Item(kTiFile), text, sizeof text);
    // A folder typed in front of the name is dropped, since the folder has its own field. The
    // extension is then set to match the record kind, so "kick" is stored as "kick.HDP" in wave
    // mode.
    SetRecordName(track, BaseName(text));
    ApplyRecordExtension();
}

void CTrackInfo::RecordNameSchemes() {
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_TRACKRECORDNAME");
    if (!menu) return;
    pw::HMENU popup = pw::GetSubMenu(menu, 0);
    pw::POINT at{};
    pw::GetCursorPos(&at);
    // The chosen id is returned instead of being sent as a command, and it is 0 when the menu is
    // dismissed. ApplyRecordNameScheme ignores numbers outside its range, so that case needs no
    // test here. The menu must live until this call returns, and destroying it takes the submenu
    // along.
    const int command = pw::TrackPopupMenu(popup ? popup : menu, pw::TPM_RETURNCMD, at.x, at.y, Handle());
    pw::DestroyMenu(menu);
    ApplyRecordNameScheme(project, command);
    ShowRecordFile();
}

void ApplyRecordNameScheme(ProjektInfo* pi, int command) {
    if (!pi || command < 39760 || command > 39764) return;
    int32_t t = 1;
    // The scheme renames the tracks of the whole project, not just the one shown, and numbers them
    // from 1 in list order.
    for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s; s = NextOf(s), ++t)
        SetRecordName(s, RecordNameStem(command, pi, s, t) + ".wav");
}

bool CTrackInfo::OnCommand(int id, int code, pw::HWND) {
    const pw::HWND h = Handle();
    const bool clicked = code == pw::BN_CLICKED;
    const bool last = trackIndex + 1 >= TrackCountOfProject();
    // The MIDI controls get the command first; what they claim does not reach the switch below.
    if (TrackMidiSideCommand(this, project, track, id, code)) return true;
    switch (id) {
        case kTiHelp:  // the program's help, as the main window's Help shows it; the dialog stays
            // Posted, not sent, so this handler returns before the main frame deals with the
            // command.
            if (clicked) PostMainFrameMessage(pw::WM_COMMAND, kTiHelp, 0);
            return true;
        case kTiEffects:
            if (clicked) {
                EditTrackEffectOrder(project, track);
                FillTrackOutputCombo(h, kTiOutput, project, track);
                if (Item(kTiOutputAll)) pw::EnableWindow(Item(kTiOutputAll), !(track->si_BusFlags & ROUTE_TO_BUS));
            }
            return true;
        case kTiPrev: if (clicked && trackIndex > 0) CloseWith(1); return true;
        case kTiNext: if (clicked && !last) CloseWith(2); return true;
        case kTiOutputPlus: if (clicked && !last) CloseWith(4); return true;
        case kTiInputPlus: if (clicked && !last) CloseWith(5); return true;
        case kTiTrackDevPlus: if (clicked && !last) CloseWith(6); return true;
        // In a page variant this button opens the full dialog. In the full dialog, this one and
        // both page buttons lead to the page that suits the track: 9 for a MIDI track, otherwise
        // 8. In a page variant the page buttons go to the page they name.
        case kTiMax:
            if (clicked) CloseWith(variant != kTrackInfoAll ? 7 : MidiRecording(track) ? 9 : 8);
            return true;
        case kTiPageAudio:
            if (clicked) CloseWith(variant != kTrackInfoAll ? 8 : MidiRecording(track) ? 9 : 8);
            return true;
        case kTiPageMidi:
            if (clicked) CloseWith(variant != kTrackInfoAll || MidiRecording(track) ? 9 : 8);
            return true;
        case kTiOutput:
            if (code == pw::CBN_SELCHANGE) OnOutputChosen();
            return true;
        case kTiOutputAll:
            if (clicked && !(track->si_BusFlags & ROUTE_TO_BUS)) {
                const TrackMenuHooks& hk = GetTrackMenuHooks();
                // The master follows when it plays to a device (not when it has none).
                if (BusRecord* master = GetProjectBus(project, 0); master && master->bus_Output >= 0) {
                    master->bus_Output = track->si_OutputDevice;
                    if (hk.updateStripOutputLabels) hk.updateStripOutputLabels(project, nullptr);
                }
                // Tracks that played into a bus are taken off it as well, so afterwards the whole
                // list plays to the same device. The hooks are optional and are tested before each
                // call.
                for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
                    t->si_OutputDevice = track->si_OutputDevice;
                    t->si_BusFlags &= ~ROUTE_TO_BUS;
                    if (hk.updateStripOutputLabels) hk.updateStripOutputLabels(project, t);
                    UpdateTrackOutputLabel(project, t, false);
                }
            }
            return true;
        case kTiInput:
            if (code == pw::CBN_SELCHANGE) OnInputChosen();
            return true;
        // Copies the device number alone; the other tracks keep their input mode and with it their
        // channel.
        case kTiInputAll:
            if (clicked)
                for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
                    t->si_InputDevice = track->si_InputDevice;
            return true;
        case kTiMono: case kTiStereo: case kTiMonoMix:
            if (clicked) OnModeButton(id);
            return true;
        case kTiRamOnly:
            if (clicked) {
                const bool on = pw::IsDlgButtonChecked(h, kTiRamOnly) != 0;
                // The flag is written to the track before ApplyRecordExtension runs, because that
                // method reads it from the track and not from the check box.
                track->si_TrackFlags = on ? (track->si_TrackFlags | kTiRamRecord) : (track->si_TrackFlags & ~kTiRamRecord);
                ApplyRecordExtension();
            }
            return true;
        case kTiFile:
            // The field is read when it loses the focus, not at each keystroke, because the
            // handler rewrites its text and would disturb the typing.
            if (code == pw::EN_KILLFOCUS) RecordFileEdited();
            return true;
        case kTiFolder:
            if (code == pw::EN_KILLFOCUS) RecordFolderEdited();
            return true;
        case kTiFileBrowse: if (clicked) BrowseRecordFile(); return true;
        case kTiFolderBrowse: if (clicked) BrowseRecordFolder(); return true;
        case kTiNameSchemes: if (clicked) RecordNameSchemes(); return true;
        case kTiRecAudio:
            if (clicked) SetTrackRecordAudio(project, track, 1);
            // The lamp and the MIDI checks are redrawn from the track after the call, so they show
            // the state it really left.
            ShowRecordReady();
            RefreshTrackMidiChecks(this, track);
            return true;
        case kTiRecMidi:
            if (clicked) SetTrackRecordMidi(project, track, 1);
            ShowRecordReady();
            RefreshTrackMidiChecks(this, track);
            return true;
        case kTiRec:
            if (clicked) {
                SetTrackRecordReady(project, trackIndex, -1, -1, 1);
                ShowRecordReady();
            }
            return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// The runner

void ShowTrackInfo(ProjektInfo* pi, SampleInfo* track) {
    if (!pi) return;
    int variant = TrackInfoVariant();
    if (!track) variant = kTrackInfoAudio;
    else if (variant != kTrackInfoAll) variant = MidiRecording(track) ? kTrackInfoMidi : kTrackInfoAudio;
    const pw::HWND parent = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
    // One pass shows one dialog for one track. The loop goes on while a move or page change leaves
    // a track to show, and ends on Cancel, on plain OK or when there is no further track.
    while (track) {
        const int32_t index = IndexOfTrack(pi, track);
        // The folders are noted anew in each pass, so Cancel takes back the folder changes made
        // since the last move to another track or page, not those already confirmed by it.
        const std::string folderA = GetFileKindFolder(31, nullptr, nullptr);
        const std::string folderB = GetFileKindFolder(0, nullptr, nullptr);
        // The project's record folder, which the dialog's folder field and browse
        // buttons change, goes back with Cancel too.
        const std::string folderRecord = GetFileKindFolder(kTiRecordFolderKind, pi, nullptr);
        CTrackInfo dlg(variant, pi, track, index, parent);
        if (dlg.DoModal() != pw::IDOK) {
            SetFileKindFolder(31, nullptr, folderA.c_str());
            SetFileKindFolder(0, nullptr, folderB.c_str());
            if (folderRecord != GetFileKindFolder(kTiRecordFolderKind, pi, nullptr))
                SetFileKindFolder(kTiRecordFolderKind, pi, folderRecord.c_str());
            return;
        }
        SetOptionFlag(1, 0x1000000u, dlg.floatRecord != 0);
        SetOptionFlag(1, 0x200u, dlg.playWhileRecord != 0);
        // The change count rises and the views are told just when the name really differs, so
        // confirming an unchanged name does not count as an edit.
        if (dlg.name != track->si_TrackName) {
            std::snprintf(track->si_TrackName, sizeof track->si_TrackName, "%.127s", dlg.name.c_str());
            ++pi->pi_ChangeCount;
            NotifyTrackChanged(pi, track, 3);
        }
        const TrackMenuHooks& hk = GetTrackMenuHooks();
        // Read before the flag is written below: closing the panner, presetting the bands and
        // refreshing the displays all depend on comparing the old state with the new one.
        const bool surroundWas = (track->si_TrackFlags & kTiSurroundOn) != 0;
        // The open panner of the track was laid out for the other state: it closes.
        if (surroundWas != (dlg.surround != 0)) ClosePannerOfTrack(pi, track, 0);
        if (dlg.surround) {
            // The panner's filter bands start at their defaults when the option is switched
            // on; a later OK (a new name, say) keeps the bands the user has set since.
            if (!surroundWas) InitDefaultEqBands(pi, &track->si_MixChannel.mc_SurroundPan);
            track->si_TrackFlags |= kTiSurroundOn;
            if (track->si_TrackFlags & TS_PANCURVE) track->si_TrackFlags |= kTiSurroundPath;
        } else {
            track->si_TrackFlags &= ~kTiSurroundOn;
            // A track still routed to a surround bus keeps its surround pan path.
            if (surroundWas && !IsSurroundTrack(pi, track, 0)) track->si_TrackFlags &= ~kTiSurroundPath;
        }
        if (surroundWas != (dlg.surround != 0)) {
            UpdateTwoChannelSurroundFlag(pi);
            if (hk.refreshSurroundDisplays) hk.refreshSurroundDisplays(pi);
        }
        UpdateProjectWindow(pi, 0);
        track->si_TrackFlags = dlg.ramOnly ? (track->si_TrackFlags | kTiRamRecord) : (track->si_TrackFlags & ~kTiRamRecord);
        // Hardware monitoring.
        if (dlg.hardwareMonitoring) {
            SetOptionFlag(2, 0x4u, true);
        } else {
            // Monitoring that runs in hardware mode has to be stopped while the old mode is still
            // set and started again once the option is off. Monitoring that is not running is not
            // started.
            const bool restart = (OptionFlags(2) & 0x4u) && IsInputMonitoringActive();
            if (restart) StopInputMonitoring(pi);
            SetDirectMonitoring(0);
            SetOptionFlag(2, 0x4u, false);
            if (restart) StartInputMonitoring(pi, 0);
        }
        // Linked tracks: the track and its linked partner. A track without one stays
        // linked alone; a neighbour is never linked unless the user links it too, and
        // a neighbour that already has its partner keeps it.
        if (dlg.linked != ((track->si_TrackFlags & TS_LINKED) != 0)) SetTrackLinked(pi, track, dlg.linked != 0);
        // An armed track claims its input from the others. MIDI tracks are compared by their first
        // MIDI setting, audio tracks by device and input mode.
        if (track->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD)) {
            if (MidiRecording(track)) DisarmTracksOnSameInput(pi, track->si_MidiSettings[0], index, 0, 0);
            else DisarmTracksOnSameInput(pi, track->si_InputDevice, index, track->si_InputMode, 0);
        }
        if (hk.updateMixer) hk.updateMixer(pi);
        SampleInfo* next = NextOf(track);
        switch (dlg.exitReason) {
            // Plain OK: the displays are brought up to date and the runner ends.
            case 0:
                if (IsInputMonitoringActive()) RefreshInputMonitoring(pi);
                ShowPositionInTimeDisplays(pi, 0, 17, 0);
                UpdateProjectWindow(pi, 0);
                return;
            case 1: track = index > 0 ? TrackAt(pi, index - 1) : nullptr; break;
            case 2: case 4: case 5: case 6:
                // Reason 2 just moves on; 4 hands down the output, 5 the input and 6 both. This
                // happens before track changes, since the helpers need the old track as their
                // source.
                if (next && (dlg.exitReason == 4 || dlg.exitReason == 6)) NextTrackOutput(track, next, GetNumOutputDevices());
                if (next && (dlg.exitReason == 5 || dlg.exitReason == 6)) {
                    NextTrackInput(track, next, GetNumRecordDevices());
                    const bool inputSame = next->si_InputDevice == track->si_InputDevice;
                    // An armed track arms the next one unless both would record the same input.
                    // From mode 1 the next takes the right channel of the same device, a different
                    // input, so it is armed. In stereo on the last device the next is given that
                    // device again and is not armed.
                    if ((track->si_TrackFlags & TS_RECORD) && !(inputSame && track->si_InputMode != 1))
                        SetTrackRecordReady(pi, index + 1, 1, -1, 0);
                }
                track = next;
                break;
            case 3: break;
            case 7: case 8: case 9:
                variant = dlg.exitReason == 7 ? kTrackInfoAll : dlg.exitReason == 8 ? kTrackInfoAudio : kTrackInfoMidi;
                // The choice is stored, so the next call starts with it. The track stays the same
                // and its dialog opens again in the new variant.
                SetTrackInfoVariant(variant);
                break;
            default: return;
        }
        // The current track follows the dialog. Past either end of the list there is no track, the
        // selection stays, and the loop ends.
        if (track) SetCurrentTrack(pi, IndexOfTrack(pi, track), 0, 1);
    }
}
