// The MIDI and metronome options dialog and its runner.
#include "app/options/MidiOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "engine/EngineSettings.h"
#include "platform/midi/Midi.h"
#include "platform/res/Resources.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/DialogUtils.h"
#include "ui/controls/input/BK_Edit.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

constexpr int kOutputList = 579, kPlayDevice = 483, kRecordDevice = 520, kDisable = 540, kOffset = 247, kSyncOn = 521,
              kVelocity = 522, kRefClock = 603, kFaderKeep = 4581, kFaderCc7 = 4569, kFaderVelocity = 4570,
              kWhileRecord = 609, kWhilePlay = 610, kAudioMetronome = 4215, kMidiMetronome = 4216, kMetroDevice = 523,
              kChannel = 105, kNote1 = 611, kNote2 = 102, kVelocity1 = 103, kVelocity2 = 104, kWave1 = 4213,
              kWave2 = 4214, kWaveButton1 = 4209, kWaveButton2 = 4210, kVolume = 195, kVolumeText = 4225,
              kPreCount = 106, kClicksOnly = 4231, kControllerSetup = 3, kEngineLine = 538;
constexpr int kCaptions[] = {1196, 1197, 1198, 1199, 1810, 0};

// Holds the flags of the 32 devices while no settings service supplies them. It is plain memory,
// so these values last as long as the program runs.
uint32_t g_offFlags[32] = {};

// The metronome block that Cancel restores.
struct MetronomeBlock {
    int32_t device;
    uint8_t channel, note1, note2, velocity1, velocity2;
};
// Reads the settings record alone, since the dialog writes each of these six values to both
// settings objects. Volume, click waves, pre-count and the option flags are not part of the block,
// so a change to them stays after Cancel.
MetronomeBlock TakeBlock() {
    const SettingsRecord& s = GetSettings();
    return {s.MetronomDeviceID, s.MetronomChannel, s.MetronomNote1, s.MetronomNote2, s.MetronomVelocity1, s.MetronomVelocity2};
}
// Both objects have to be written back, because the dialog changes both while it is open.
void PutBlock(const MetronomeBlock& b) {
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    s.MetronomDeviceID = e.MetronomDeviceID = b.device;
    s.MetronomChannel = b.channel, e.MetronomChannel = b.channel;
    s.MetronomNote1 = b.note1, e.MetronomNote1 = b.note1;
    s.MetronomNote2 = b.note2, e.MetronomNote2 = b.note2;
    s.MetronomVelocity1 = b.velocity1, e.MetronomVelocity1 = b.velocity1;
    s.MetronomVelocity2 = b.velocity2, e.MetronomVelocity2 = b.velocity2;
}

bool MetronomeRunning() { return (RunFlags & 0x1u) != 0; }
bool Playing() {
    const MainTimerHooks& h = GetMainTimerHooks();
    return h.isPlaying && h.isPlaying();
}

void AddString(pw::HWND h, int id, const std::string& text) {
    pw::SendDlgItemMessage(h, id, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
}

}  // namespace

// One shared set of hooks, created on first use. Any hook may be empty, so the dialog tests each
// one before calling it.
MidiOptionsHooks& GetMidiOptionsHooks() {
    static MidiOptionsHooks hooks;
    return hooks;
}

// Bit 0x1 means the device is switched off. A number outside 0 to 31 gives 0, so such a device
// counts as on; the same check keeps the index inside g_offFlags.
uint32_t GetMidiOutDeviceOffFlags(int32_t device) {
    if (device < 0 || device >= 32) return 0;
    const SettingsServices& sv = GetSettingsServices();
    return sv.getMidiOutDeviceFlags ? sv.getMidiOutDeviceFlags(device) : g_offFlags[device];
}

void SetMidiOutDeviceOffFlags(int32_t device, uint32_t flags) {
    if (device < 0 || device >= 32) return;
    const SettingsServices& sv = GetSettingsServices();
    if (sv.setMidiOutDeviceFlags) sv.setMidiOutDeviceFlags(device, flags);
    else g_offFlags[device] = flags;
}

// Turns a gain into a slider position in two stretches: about 3.3 positions per decibel above -10
// dB, one per decibel below. Gain 1.0 is 0 dB and gives 90; gain 0.1 is -20 dB and gives 50. A
// gain of 0 has no logarithm, so -200 dB stands in for it, which gives -130 and is clamped to 0.
int32_t MetronomeSliderPosition(float gain) {
    const double v = gain > 0 ? 20.0 * std::log10(gain) : -200.0;
    const double p = v > -10.0 ? 90.0 + v * 3.3333 : 70.0 + v;
    return std::clamp(static_cast<int32_t>(p), 0, 110);
}

// The way back from position to decibels: 110 gives about +6 dB, 90 gives 0 dB, 50 gives -20 dB.
// Position 0 is -70 dB, so the lower end of the slider is very quiet but not a gain of zero.
double MetronomeSliderDecibels(int32_t p) { return p <= 62 ? p - 70.0 : (p - 90) * 0.3000003; }

// Two dialog templates share this class. Bit 0x10 of pageFlags marks the metronome page, and the
// code that sets up a control first asks with Item whether the current template has it.
CMidiOptionsDialog::CMidiOptionsDialog(ProjektInfo* pi, bool metronomePage, pw::HWND parent)
    : DialogWindow(metronomePage ? 2212 : 333, parent), pageFlags(metronomePage ? 0x10 : 0), project(pi) {}

CMidiOptionsDialog::~CMidiOptionsDialog() = default;

// Moves the plain fields between members and controls. The device choices and the on/off flags of
// the outputs are not among them: OnCommand and OnMessage keep those members up to date as the
// user clicks.
void CMidiOptionsDialog::DoDataExchange(pw::DataExchange& dx) {
    dx.Text(kVelocity, syncVelocity);
    dx.MinMax(kVelocity, syncVelocity, 0, 1000);
    dx.Text(kOffset, recordOffset);
    dx.Check(kSyncOn, syncActive);
    dx.Check(kDisable, midiDisable);
    dx.Check(kRefClock, sampleExactClock);
}

// A row's index is its device number, and the click handling in OnMessage relies on that. Picture
// 0 stands for off and 1 for on.
void CMidiOptionsDialog::FillOutputList() {
    const pw::HWND h = Handle();
    if (!Item(kOutputList)) return;
    pw::SendDlgItemMessage(h, kOutputList, pw::LVM_DELETEALLITEMS, 0, 0);
    const uint32_t n = plat::midi::OutDeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT;
        it.iItem = static_cast<int>(i);
        it.text = plat::midi::OutDeviceName(i);
        pw::SendDlgItemMessage(h, kOutputList, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
        // The flags cover 32 devices, so the index is checked first; later devices are listed as
        // on.
        const bool off = i < 32 && (deviceFlags[i] & 1u);
        pw::SendDlgItemMessage(h, kOutputList, pw::LVM_SETITEMIMAGE, i, off ? 0 : 1);
    }
}

// Runs again after each switch in the output list, to renew the "disabled:" prefixes. Disabled
// devices stay in the list so that the index remains the device number. Clearing the box loses the
// selection, which is why it is set again from playDevice.
void CMidiOptionsDialog::FillPlayDevices() {
    const pw::HWND h = Handle();
    if (!Item(kPlayDevice)) return;
    pw::SendDlgItemMessage(h, kPlayDevice, pw::CB_RESETCONTENT, 0, 0);
    const uint32_t n = plat::midi::OutDeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        const bool off = i < 32 && (deviceFlags[i] & 1u);
        AddString(h, kPlayDevice, (off ? "disabled:" : "") + plat::midi::OutDeviceName(i));
    }
    pw::SendDlgItemMessage(h, kPlayDevice, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(playDevice), 0);
}

// Goes by the tick and not by midiDisable, so it also works when OnInitDialog has just ticked the
// box itself because there is no output device. The audio metronome is selected then, as the MIDI
// one is greyed with the rest.
void CMidiOptionsDialog::ApplyDisableState() {
    const pw::HWND h = Handle();
    const bool off = pw::IsDlgButtonChecked(h, kDisable) != 0;
    if (off) {
        pw::CheckDlgButton(h, kAudioMetronome, 1);
        pw::CheckDlgButton(h, kMidiMetronome, 0);
    }
    for (int id : {kOutputList, kPlayDevice, kRecordDevice, kSyncOn, kRefClock, kVelocity, kOffset, kMetroDevice, kChannel,
                   kNote1, kNote2, kVelocity1, kVelocity2, kMidiMetronome})
        if (Item(id)) pw::EnableWindow(Item(id), !off);
}

void CMidiOptionsDialog::ShowVolume(int32_t position) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f dB", MetronomeSliderDecibels(position));
    if (Item(kVolumeText)) pw::SetDlgItemText(Handle(), kVolumeText, b);
}

// Fills the controls in an order that later steps depend on: numbers are written before their
// fields are subclassed, because each field takes its start value from the text it shows, and
// ApplyDisableState runs after the last step that may tick the disable box.
bool CMidiOptionsDialog::OnInitDialog() {
    const pw::HWND h = Handle();
    SettingsRecord& s = GetSettings();
    UpdateData(false);
    RestoreWindowPlacement(h, "System", false, false);
    if (Item(kOutputList)) {
        images_.images = {plat::res::LoadResBitmap(388), plat::res::LoadResBitmap(389)};
        pw::SendDlgItemMessage(h, kOutputList, pw::LVM_SETIMAGELIST, 0, reinterpret_cast<pw::LPARAM>(&images_));
        // The text is joined from two pieces because D and e are hex digits: in a single literal
        // they would be read as part of the \xAB escape.
        pw::LVCOLUMN col{std::string("\xAB") + "Device", 250, pw::LVCFMT_LEFT};
        pw::SendDlgItemMessage(h, kOutputList, pw::LVM_INSERTCOLUMN, 0, reinterpret_cast<pw::LPARAM>(&col));
        FillOutputList();
    }
    if (Item(kRecordDevice)) {
        const uint32_t n = plat::midi::InDeviceCount();
        for (uint32_t i = 0; i < n; ++i) AddString(h, kRecordDevice, plat::midi::InDeviceName(i));
        if (n == 0) {
            pw::EnableWindow(Item(kRecordDevice), false);
            // The member is set along with both settings objects, because ShowMidiOptions writes
            // the member back on OK and would otherwise restore the old number.
            recordDevice = s.GlobalMidiRecordDevice = GetEngineSettings().GlobalMidiRecordDevice = -2;
        }
        pw::SendDlgItemMessage(h, kRecordDevice, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(recordDevice), 0);
    }
    if (Item(kPlayDevice)) {
        FillPlayDevices();
        if (plat::midi::OutDeviceCount() == 0) {
            pw::EnableWindow(Item(kPlayDevice), false);
            pw::EnableWindow(Item(kDisable), false);
            // Without an output device the MIDI functions are shown as disabled, and the box is
            // greyed so that this cannot be changed. ApplyDisableState picks up the tick further
            // down.
            playDevice = s.GlobalMidiPlayDevice = GetEngineSettings().GlobalMidiPlayDevice = -2;
            pw::CheckDlgButton(h, kDisable, 1);
        }
    }
    // The engine line: active unless the MIDI functions are off; this engine is the 32-bit kind.
    if (Item(kEngineLine))
        pw::SetDlgItemText(h, kEngineLine, pw::GetDlgItemString(h, s.MidiDisable ? 541 : 539).c_str());
    // Metronome controls (both pages; absent controls are skipped).
    if (Item(kMetroDevice)) {
        const uint32_t n = plat::midi::OutDeviceCount();
        for (uint32_t i = 0; i < n; ++i) AddString(h, kMetroDevice, plat::midi::OutDeviceName(i));
        pw::SendDlgItemMessage(h, kMetroDevice, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(s.MetronomDeviceID), 0);
        if (n == 0)
            for (int id : {kWhileRecord, kWhilePlay}) pw::EnableWindow(Item(id), false);
    }
    pw::CheckDlgButton(h, kWhileRecord, (s.Flags2 & 0x8000000u) ? 1 : 0);
    pw::CheckDlgButton(h, kWhilePlay, (s.Flags2 & 0x10000000u) ? 1 : 0);
    auto setNumber = [&](int id, int v) {
        if (Item(id)) pw::SetDlgItemText(h, id, std::to_string(v).c_str());
    };
    // Channels are stored as 0 to 15 and shown as 1 to 16, so a stored 9 appears as 10.
    // OnFieldLeft takes the 1 off again.
    setNumber(kChannel, s.MetronomChannel + 1);
    setNumber(kNote1, s.MetronomNote1);
    setNumber(kNote2, s.MetronomNote2);
    setNumber(kVelocity1, s.MetronomVelocity1);
    setNumber(kVelocity2, s.MetronomVelocity2);
    // Bit 0x4 of Flags6 chooses the kind of metronome: set for MIDI, clear for audio.
    pw::CheckDlgButton(h, kAudioMetronome, (s.Flags6 & 0x4u) ? 0 : 1);
    pw::CheckDlgButton(h, kMidiMetronome, (s.Flags6 & 0x4u) ? 1 : 0);
    if (Item(kWave1)) pw::SetDlgItemText(h, kWave1, s.MetronomWave1.c_str());
    if (Item(kWave2)) pw::SetDlgItemText(h, kWave2, s.MetronomWave2.c_str());
    pageBar_.Setup(h);
    // Button 659 belongs to the dialog without bit 0x10, button 664 to the one with it. OnCommand
    // uses the same pairing to tell a click on the current page from a change of page.
    pageBar_.SetCheck(659, (pageFlags & 0x10) ? 0 : 1);
    pageBar_.SetCheck(664, (pageFlags & 0x10) ? 1 : 0);
    const pg::COLORREF face = pg::RGB(0xD8, 0xD0, 0xC4);
    for (int id : {1, 2, 57670, kControllerSetup}) {
        if (!Item(id)) continue;
        auto b = std::make_unique<CColorButton>();
        if (b->Create(id, h, face, pg::RGB(0, 0, 0), 0, 2, 0, 0)) buttons_.push_back(std::move(b));
    }
    for (int id = 1200; id <= 1204; ++id) {
        if (!Item(id)) continue;
        auto f = std::make_unique<CColoredFrame>();
        if (f->Create(id, h, 1)) frames_.push_back(std::move(f));
    }
    struct Field {
        int id;
        float lo, hi;
    };
    for (Field f : {Field{kOffset, kNoLimit, kNoLimit}, {kVelocity, 0, 100}, {kChannel, 0, 16}, {kNote1, 0, 127},
                    {kNote2, 0, 127}, {kVelocity1, 0, 127}, {kVelocity2, 0, 127}}) {
        if (!Item(f.id)) continue;
        auto e = std::make_unique<CBK_Edit>();
        if (!e->SubclassDlgItem(static_cast<pw::UINT>(f.id), h)) continue;
        // Init takes the upper limit before the lower one, so hi goes first.
        e->Init(1.0f, f.hi, f.lo, 0x400, nullptr, 0);
        e->SetFormat("%.0f");
        // The field starts from the number it shows, which stays when a text holds none.
        e->SetValue(static_cast<float>(std::atof(pw::GetDlgItemString(h, f.id).c_str())), nullptr, false);
        // Only fields that were really subclassed are kept, so OnDestroy detaches exactly those.
        fields_.push_back(std::move(e));
    }
    for (int id : {kWaveButton1, kWaveButton2})
        if (Item(id)) pw::SendDlgItemMessage(h, id, pw::BM_SETIMAGE, pw::IMAGE_ICON,
                                             reinterpret_cast<pw::LPARAM>(plat::res::LoadResBitmap(3990)));
    if (Item(kVolume)) {
        // The range has to match the clamp in MetronomeSliderPosition, 0 to 110.
        pw::SendDlgItemMessage(h, kVolume, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 110));
        pw::SendDlgItemMessage(h, kVolume, pw::TBM_SETTICFREQ, 10, 0);
        const int32_t pos = MetronomeSliderPosition(s.MetronomVolume);
        pw::SendDlgItemMessage(h, kVolume, pw::TBM_SETPOS, 1, pos);
        char b[32];
        // The label starts from the stored gain, not from the slider, whose whole steps are
        // coarser: gain 0.5 reads -6.0 dB here, while its position 69 would read -6.3 dB.
        const double v = s.MetronomVolume > 0 ? 20.0 * std::log10(s.MetronomVolume) : -200.0;
        std::snprintf(b, sizeof b, "%.1f dB", v);
        if (Item(kVolumeText)) pw::SetDlgItemText(h, kVolumeText, b);
    }
    if (Item(kPreCount)) pw::SetDlgItemText(h, kPreCount, std::to_string(s.MetronomPreCount).c_str());
    if (Item(kClicksOnly)) {
        const bool midi = (s.Flags6 & 0x4u) != 0;
        // The clicks-only option applies to the audio metronome. With the MIDI one the box is
        // empty and grey, but bit 0x800 keeps its value for a later switch back.
        pw::EnableWindow(Item(kClicksOnly), !midi);
        pw::CheckDlgButton(h, kClicksOnly, !midi && (s.Flags6 & 0x800u) ? 1 : 0);
    }
    ApplyDisableState();
    const int mode = s.MidiTrackDefaultVolumeMode;
    // Any mode other than -1, 0 or 1 gives 0, and no radio button is ticked.
    const int radio = mode == -1 ? kFaderKeep : mode == 0 ? kFaderCc7 : mode == 1 ? kFaderVelocity : 0;
    if (radio && Item(radio)) pw::CheckDlgButton(h, radio, 1);
    return true;
}

// The field objects live as long as the dialog object, which outlasts its windows, so they let go
// of their edit controls here.
void CMidiOptionsDialog::OnDestroy() {
    for (auto& f : fields_) f->Detach();
}

// Passes changed settings to a metronome that is already running. The settings must be written
// first, and nothing happens while it is stopped or when there is no project.
void CMidiOptionsDialog::HandOverMetronome() {
    const MidiOptionsHooks& hk = GetMidiOptionsHooks();
    if (MetronomeRunning() && project && hk.setMetronomeParams) hk.setMetronomeParams(project);
}

// Called when a field loses the focus. The value goes into both settings objects at once so that a
// running metronome follows it; on Cancel the block saved by ShowMidiOptions brings back channel,
// notes and velocities. Text without a number counts as 0.
void CMidiOptionsDialog::OnFieldLeft(int id) {
    const pw::HWND h = Handle();
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    const int v = std::atoi(pw::GetDlgItemString(h, id).c_str());
    switch (id) {
        case kChannel: {
            // The detour through an unsigned byte catches both ends with one test: 0 becomes -1,
            // stored as 255, and 17 becomes 16; both exceed 15 and fall back to 0, the first
            // channel.
            uint8_t c = static_cast<uint8_t>(v - 1);
            if (c > 15) c = 0;
            s.MetronomChannel = c;
            e.MetronomChannel = c;
            break;
        }
        case kNote1:
        case kNote2: {
            uint8_t n = static_cast<uint8_t>(v);
            // A byte above 127 is no MIDI note and is replaced by note 37, so 200 gives 37. The
            // velocities below are capped instead: there 200 gives 127.
            if (n > 127) n = 37;
            (id == kNote1 ? s.MetronomNote1 : s.MetronomNote2) = n;
            (id == kNote1 ? e.MetronomNote1 : e.MetronomNote2) = n;
            break;
        }
        case kVelocity1:
        case kVelocity2: {
            const uint8_t n = static_cast<uint8_t>(std::min(v, 127));
            (id == kVelocity1 ? s.MetronomVelocity1 : s.MetronomVelocity2) = n;
            (id == kVelocity1 ? e.MetronomVelocity1 : e.MetronomVelocity2) = n;
            break;
        }
        case kPreCount:
            s.MetronomPreCount = e.MetronomPreCount = v;
            pw::SetDlgItemText(h, kPreCount, std::to_string(v).c_str());
            // Leaves before the hand-over at the end, so a changed pre-count is not passed to a
            // running metronome from here. The field has been rewritten with the number actually
            // stored.
            return;
        default: return;
    }
    HandOverMetronome();
}

// Playback is stopped before the file dialog opens. The chosen path goes straight into both
// settings objects and is not undone by Cancel in the options dialog; cancelling the file dialog
// leaves the old path alone.
void CMidiOptionsDialog::ChooseWave(int which) {
    const MainTimerHooks& mt = GetMainTimerHooks();
    if (mt.stopPlay) mt.stopPlay(0);
    SettingsRecord& s = GetSettings();
    std::string& current = which == 1 ? s.MetronomWave1 : s.MetronomWave2;
    pw::FileDialogRequest req;
    req.owner = Handle();
    const char* title = plat::res::FindString(38);
    req.title = title ? title : "Open Audio File...";
    const char* filter = plat::res::FindString(21265);
    req.filter = filter ? filter : "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||";
    const size_t slash = current.find_last_of('\\');
    req.folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
    req.path = slash == std::string::npos ? current : current.substr(slash + 1);
    req.flags = pw::OFN_FILEMUSTEXIST;
    if (!pw::RunFileDialog(req)) return;
    current = req.path.substr(0, 259);
    (which == 1 ? GetEngineSettings().MetronomWave1 : GetEngineSettings().MetronomWave2) = current;
    pw::SetDlgItemText(Handle(), which == 1 ? kWave1 : kWave2, current.c_str());
}

// Metronome choices take effect as they are clicked, while the devices, the disable box and the
// synchronisation fields wait in members until ShowMidiOptions sees OK.
bool CMidiOptionsDialog::OnCommand(int id, int code, pw::HWND) {
    const pw::HWND h = Handle();
    const bool clicked = code == pw::BN_CLICKED;
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    const MidiOptionsHooks& hk = GetMidiOptionsHooks();
    if (pageBar_.IsPageButton(id)) {
        if (!clicked) return true;
        if (const int next = pageBar_.Leave(id, (id == 659 && !(pageFlags & 0x10)) || (id == 664 && (pageFlags & 0x10)))) {
            // Stored before OnOK closes the dialog; ShowMidiOptions posts it to the main window
            // afterwards.
            pendingCommand = next;
            OnOK();
        }
        return true;
    }
    switch (id) {
        case kDisable:
            if (clicked) {
                midiDisable = pw::IsDlgButtonChecked(h, kDisable);
                ApplyDisableState();
            }
            return true;
        case kPlayDevice:
        case kRecordDevice:
            if (code == pw::CBN_SELCHANGE)
                (id == kPlayDevice ? playDevice : recordDevice) =
                    static_cast<int32_t>(pw::SendDlgItemMessage(h, id, pw::CB_GETCURSEL, 0, 0));
            return true;
        case kFaderKeep:
        case kFaderCc7:
        case kFaderVelocity:
            // The reverse of the mapping in OnInitDialog, written to the settings at once and
            // therefore not dependent on OK.
            if (clicked) s.MidiTrackDefaultVolumeMode = id == kFaderKeep ? -1 : id == kFaderCc7 ? 0 : 1;
            return true;
        case kWhileRecord:
            if (clicked) SetOptionFlag(2, 0x8000000u, pw::IsDlgButtonChecked(h, kWhileRecord) != 0);
            return true;
        case kWhilePlay:
            if (clicked) {
                const bool on = pw::IsDlgButtonChecked(h, kWhilePlay) != 0;
                SetOptionFlag(2, 0x10000000u, on);
                const bool midi = (s.Flags6 & 0x4u) != 0;
                // The metronome is started here only if the MIDI kind is chosen and a project is
                // playing; the parameters go first so that it starts with current values.
                // Switching off needs neither playback nor a project.
                if (on && midi && Playing() && project) {
                    if (hk.setMetronomeParams) hk.setMetronomeParams(project);
                    if (hk.startMetronome) hk.startMetronome(project);
                } else if (!on && midi && hk.stopMetronome) {
                    hk.stopMetronome();
                }
            }
            return true;
        case kMetroDevice:
            if (code == pw::CBN_SELCHANGE) {
                // Remembered before the stop, since the running flag may be gone afterwards. The
                // metronome is stopped on the old device, the new number is stored, and then it is
                // started again.
                const bool running = MetronomeRunning();
                if (running && hk.stopMetronome) hk.stopMetronome();
                s.MetronomDeviceID = e.MetronomDeviceID =
                    static_cast<int32_t>(pw::SendDlgItemMessage(h, kMetroDevice, pw::CB_GETCURSEL, 0, 0));
                if (running && project) {
                    if (hk.setMetronomeParams) hk.setMetronomeParams(project);
                    if (hk.startMetronome) hk.startMetronome(project);
                }
            }
            return true;
        case kChannel: case kNote1: case kNote2: case kVelocity1: case kVelocity2: case kPreCount:
            if (code == pw::EN_KILLFOCUS) OnFieldLeft(id);
            return true;
        case kAudioMetronome:
            if (clicked) {
                pw::EnableWindow(Item(kClicksOnly), true);
                pw::CheckDlgButton(h, kClicksOnly, (s.Flags6 & 0x800u) ? 1 : 0);
                // Has to read bit 0x4 before the next line clears it: a stop is needed only when
                // the MIDI metronome was the choice until now.
                if ((s.Flags6 & 0x4u) && hk.stopMetronome) hk.stopMetronome();
                SetOptionFlag(6, 0x4u, false);
            }
            return true;
        case kMidiMetronome:
            if (clicked) {
                pw::EnableWindow(Item(kClicksOnly), false);
                pw::CheckDlgButton(h, kClicksOnly, 0);
                // Set before the start below, so that the settings already name the MIDI metronome
                // when it begins.
                SetOptionFlag(6, 0x4u, true);
                if (Playing() && project && hk.startMetronome) {
                    if (hk.setMetronomeParams) hk.setMetronomeParams(project);
                    hk.startMetronome(project);
                }
            }
            return true;
        case kClicksOnly:
            if (clicked) SetOptionFlag(6, 0x800u, pw::IsDlgButtonChecked(h, kClicksOnly) != 0);
            return true;
        case kWaveButton1:
        case kWaveButton2:
            if (clicked) ChooseWave(id == kWaveButton1 ? 1 : 2);
            return true;
        case kControllerSetup:
            if (clicked) {
                if (hk.hardwareControllerSetup) hk.hardwareControllerSetup(h);
                else {
                    const char* t = plat::res::FindString(1162);
                    pw::MessageBox(h, t ? t : "QorControlpanel.dll nicht geladen!", "Error", pw::MB_OK);
                }
            }
            return true;
        default: return false;
    }
}

intptr_t CMidiOptionsDialog::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    intptr_t brush = 0;
    if (OptionsDialogColour(msg, w, l, kCaptions, &brush)) {
        *handled = true;
        return brush;
    }
    // A trackbar sends its own window handle with the scroll message, which tells the volume
    // slider from any other scroll source.
    if (msg == pw::WM_HSCROLL && reinterpret_cast<pw::HWND>(l) == Item(kVolume)) {
        const int32_t p = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kVolume, pw::TBM_GETPOS, 0, 0));
        ShowVolume(p);
        // Multiplying by 0.05 divides the decibels by 20: position 90 gives 0 dB and gain 1.0,
        // position 110 about 6 dB and gain 2.0. Each movement is stored at once in both settings
        // objects.
        const float gain = static_cast<float>(std::pow(10.0, MetronomeSliderDecibels(p) * 0.05));
        GetSettings().MetronomVolume = GetEngineSettings().MetronomVolume = gain;
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_NOTIFY) {
        auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
        if (hdr && hdr->idFrom == kOutputList && hdr->code == pw::NM_CLICK) {
            pw::POINT where{};
            const int row = HitTestListCtrlAtCursor(Handle(), kOutputList, &where);
            // Devices beyond the 32 with flags have no switch.
            if (row >= 0 && row < 32 && where.x < 16) {
                // Flips the off bit in the dialog's copy and leaves the other bits alone; the
                // copies are stored on OK. The picture and the names in the play device box are
                // then renewed to match.
                deviceFlags[row] ^= 1u;
                pw::SendDlgItemMessage(Handle(), kOutputList, pw::LVM_SETITEMIMAGE, static_cast<pw::WPARAM>(row),
                                       (deviceFlags[row] & 1u) ? 0 : 1);
                FillPlayDevices();
            }
        }
    }
    return 0;
}

// Runs the dialog on two kinds of state. Devices, synchronisation and the disable box are copied
// into members and written back on OK, so Cancel simply drops them; the metronome block changes
// live and has to be restored.
void ShowMidiOptions(ProjektInfo* project, bool metronomePage) {
    CMainFrame* frame = GetMainFrame();
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    const MidiOptionsHooks& hk = GetMidiOptionsHooks();
    auto dlg = std::make_unique<CMidiOptionsDialog>(project, metronomePage, frame ? frame->Handle() : nullptr);
    dlg->playDevice = s.GlobalMidiPlayDevice;
    dlg->recordDevice = s.GlobalMidiRecordDevice;
    dlg->midiDisable = s.MidiDisable;
    dlg->syncActive = s.WaveMidiSynchOn ? 1 : 0;
    dlg->syncVelocity = s.WaveMidiSynchVelocity;
    dlg->recordOffset = s.MidiRecordOffset;
    // The flag is stored the other way round: bit 0x2000000 clear means the sample-exact clock is
    // on.
    dlg->sampleExactClock = (s.Flags2 & 0x2000000u) ? 0 : 1;
    for (int i = 0; i < 32; ++i) dlg->deviceFlags[i] = GetMidiOutDeviceOffFlags(i);
    // Must be taken before DoModal, because the dialog changes these settings while it is open.
    const MetronomeBlock block = TakeBlock();
    const int disabledBefore = s.MidiDisable;
    if (dlg->DoModal() == pw::IDOK) {
        CMidiOptionsDialog& d = *dlg;
        for (int i = 0; i < 32; ++i) SetMidiOutDeviceOffFlags(i, d.deviceFlags[i]);
        // During playback the MIDI engine is neither started nor stopped, and MidiDisable keeps
        // its old value so that the setting still matches the engine.
        if (!Playing()) {
            if (d.midiDisable && hk.deactivateMidiEngine) hk.deactivateMidiEngine();
            else if (!d.midiDisable && hk.activateMidiEngine) hk.activateMidiEngine();
            s.MidiDisable = d.midiDisable;
            // Compared with the value from before the dialog, so the menus are reloaded only on a
            // real change.
            if (s.MidiDisable != disabledBefore && hk.reloadProjectMenus) hk.reloadProjectMenus();
        }
        s.GlobalMidiPlayDevice = e.GlobalMidiPlayDevice = d.playDevice;
        s.GlobalMidiRecordDevice = e.GlobalMidiRecordDevice = d.recordDevice;
        s.WaveMidiSynchVelocity = e.WaveMidiSynchVelocity = d.syncVelocity;
        // Synchronisation needs a velocity above 0: with the box ticked and 0 entered it is stored
        // as off, and the reset further down then runs too.
        s.WaveMidiSynchOn = e.WaveMidiSynchOn = d.syncActive && d.syncVelocity > 0 ? 1 : 0;
        s.MidiRecordOffset = e.MidiRecordOffset = d.recordOffset;
        SetOptionFlag(2, 0x2000000u, d.sampleExactClock == 0);
        if (hk.setReferenceClock) hk.setReferenceClock(d.sampleExactClock != 0);
        if (hk.redrawProjectWindows) hk.redrawProjectWindows();
        if (s.WaveMidiSynchOn == 0 && hk.resetMidiSynch) hk.resetMidiSynch();
    } else {
        PutBlock(block);
        // A running metronome still plays with the values tried out in the dialog, so the restored
        // ones are passed on to it.
        if (MetronomeRunning() && project && hk.setMetronomeParams) hk.setMetronomeParams(project);
    }
    if (hk.updateTransportTempo) hk.updateTransportTempo();
    // Posted so that the main window handles it after this dialog has been destroyed and the
    // function has returned.
    if (dlg->pendingCommand && frame)
        pw::PostMessage(frame->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(dlg->pendingCommand), 0);
    dlg.reset();
}
