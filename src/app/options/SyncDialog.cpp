// The Synchronization and MIDI Machine Control dialogs and the [Sync] settings
// transfer.
#include "app/options/SyncDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/GreyedTip.h"
#include "app/settings/Settings.h"
#include "audio/sync/MachineControl.h"
#include "audio/sync/MidiSync.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/midi/Midi.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {

constexpr int kMcInDev = 251, kMcInBpm = 256, kMcIn = 252, kMcOutDev = 253, kMcOutBpm = 258, kMcOut = 254,
              kMtcInDev = 245, kMtcIn = 250, kMtcOutDev = 261, kMtcOut = 266, kAppIn = 269, kAppPreroll = 4236,
              kRadio24 = 246, kRadio25 = 247, kRadio2997 = 268, kRadioDrop = 248, kRadio30 = 249, kPreRollFrames = 260,
              kOffsetMs = 255, kOffsetSmpte = 257, kCorrection = 575, kCorrectionSpin = 574, kFx = 259, kChase = 262,
              kVelocity = 263, kHwPitch = 265, kSampleAccurate = 603, kMediaIn = 267, kMediaInDev = 264, kMmcSetup = 3,
              kHelp = 57670;
// Tip text for the greyed APP controls, set in CSync::OnInitDialog.
constexpr const char* kNoAsioPositioning =
    "The ASIO Positioning Protocol comes from an ASIO driver, which Linux does not have: "
    "follow MTC or MIDI Clock instead.";
// The check boxes of which at most one stays ticked; OnCommand clears the others on a click.
constexpr int kExclusive[] = {kMcIn, kMcOut, kMtcIn, kMtcOut, kAppIn};
// Frame-rate radio index -> type and frames per second; APP preroll list -> steps.
constexpr int32_t kTypeOfIndex[5] = {SMPTE_TYPE_24, SMPTE_TYPE_25, SMPTE_TYPE_2997_NON_DROP, SMPTE_TYPE_2997_DROP,
                                     SMPTE_TYPE_30};
// Whole frames per second as the engine settings store them; both 29.97 types count 30 frame
// numbers.
constexpr int32_t kFpsOfIndex[5] = {24, 25, 30, 30, 30};
// In steps of 100 ms, in the same order as the texts OnInitDialog adds: item 7 is 8 steps, "800
// ms". Change both lists together.
constexpr int32_t kPrerollSteps[10] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 15};

// Inverse of kTypeOfIndex. An unknown type gives -1, so callers must supply a fallback before
// using the result as an index.
int IndexOfType(int32_t type) {
    switch (type) {
    case SMPTE_TYPE_24: return 0;
    case SMPTE_TYPE_25: return 1;
    case SMPTE_TYPE_2997_NON_DROP: return 2;
    case SMPTE_TYPE_2997_DROP: return 3;
    case SMPTE_TYPE_30: return 4;
    default: return -1;
    }
}

std::string Num(long v) { return std::to_string(v); }

int32_t Atol(const std::string& t) { return static_cast<int32_t>(std::atol(t.substr(0, 20).c_str())); }

// Rebuilds a device combo in device order, so the item index equals the device number. With the
// MTC item in front everything shifts by one: item 0 is the MTC device and item 3 is device 2.
void FillDevices(pw::HWND combo, bool inputs, bool withMtcItem) {
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    if (withMtcItem) pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("(Use MTC Device)"));
    const uint32_t n = inputs ? plat::midi::InDeviceCount() : plat::midi::OutDeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        std::string name = inputs ? plat::midi::InDeviceName(i) : plat::midi::OutDeviceName(i);
        pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
    }
    FitComboDropWidth(combo);
}

int32_t Selection(pw::HWND dlg, int id) {
    return static_cast<int32_t>(pw::SendDlgItemMessage(dlg, id, pw::CB_GETCURSEL, 0, 0));
}

// Reads an MMC ID, where 127 stands for all devices. "All" in any case and numbers from 128 up
// give 127, negative numbers give 0, and text without a number also gives 0.
int32_t ParseId(const std::string& text) {
    if (strcasecmp(text.c_str(), "all") == 0) return 127;
    const long v = std::atol(text.c_str());
    return v >= 128 ? 127 : v < 0 ? 0 : static_cast<int32_t>(v);
}

// The time-code type the offset's edit shows (follows the radios at once).
int32_t g_editType = SMPTE_TYPE_25;
// Copy of the shared sync state from before the dialog opened, used by ShowSyncDialog to undo
// everything on Cancel.
SyncState g_saved;

}  // namespace

std::string SmpteOffsetText(int32_t ms, int32_t type) {
    SmpteTime t;
    ConvertToSmpteTime(&t, ms, type, 0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
    return buf;
}

// Accepts text only when all four numbers are present and in range; otherwise it returns false and
// leaves *ms alone. The frame limit depends on the type, so frame 24 is valid at 25 fps but not at
// 24. The result is rounded to the nearest millisecond: one frame at 24 fps is 41.67 ms and
// becomes 42.
bool ParseSmpteOffset(const std::string& text, int32_t type, int32_t* ms) {
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= FrameRateOfSmpteType(type)) return false;
    // The range checks above make these narrowing casts lossless.
    SmpteTime t{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s), static_cast<uint16_t>(f)};
    *ms = static_cast<int32_t>(SmpteTimeToMs(t, type) + 0.5);
    return true;
}

// ---- CMMCSetup ----

CMMCSetup::CMMCSetup(ProjektInfo* /*pi*/, pw::HWND parent) : DialogWindow(496, parent) {}

// Shows the MMC choices straight from the engine settings and the sync options. OnOK writes them
// back to the same places, so the control IDs in both methods must match.
bool CMMCSetup::OnInitDialog() {
    pw::HWND h = Handle();
    const EngineSettings& es = GetEngineSettings();
    const SyncOptions& o = GetSyncOptions();
    pw::CheckDlgButton(h, 645, (es.Flags3 & OPT_FLAGS3_MMC_SLAVE) ? 1 : 0);
    pw::CheckDlgButton(h, 640, (es.Flags3 & OPT_FLAGS3_MMC_MASTER) ? 1 : 0);
    pw::CheckDlgButton(h, 644, (es.Flags3 & OPT_FLAGS3_MMC_REMOTE) ? 1 : 0);
    pw::CheckDlgButton(h, 4067, (es.Flags5 & OPT_FLAGS5_SPACE_REMOTE) ? 1 : 0);
    for (int id : {646, 642}) {
        pw::SendDlgItemMessage(h, id, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("All"));
        const int32_t v = id == 646 ? o.MMC_InputID : o.MMC_UnitID;
        pw::SetDlgItemText(h, id, v == 127 ? "All" : Num(v).c_str());
    }
    FillDevices(Item(643), true, true);
    FillDevices(Item(641), false, true);
    // Device -1 means the MTC device and is item 0 of the list, hence the + 1 here and the - 1 in
    // OnOK.
    pw::SendDlgItemMessage(h, 643, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(o.MMC_MIDI_InputDevice + 1), 0);
    pw::SendDlgItemMessage(h, 641, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(o.MMC_MIDI_OutputDevice + 1), 0);
    pw::SetDlgItemText(h, 4494, (std::string("(") + GetProductName() + " MMC ID)").c_str());
    return DialogWindow::OnInitDialog();
}

void CMMCSetup::OnOK() {
    pw::HWND h = Handle();
    EngineSettings& es = GetEngineSettings();
    SyncOptions& o = GetSyncOptions();
    // Sets or clears one bit according to its check box and keeps the other bits of the word.
    auto bit = [&](uint32_t& word, uint32_t b, int id) {
        word = pw::IsDlgButtonChecked(h, id) ? (word | b) : (word & ~b);
    };
    bit(es.Flags3, OPT_FLAGS3_MMC_SLAVE, 645);
    bit(es.Flags3, OPT_FLAGS3_MMC_MASTER, 640);
    bit(es.Flags3, OPT_FLAGS3_MMC_REMOTE, 644);
    bit(es.Flags5, OPT_FLAGS5_SPACE_REMOTE, 4067);
    o.MMC_InputID = ParseId(pw::GetDlgItemString(h, 646));
    o.MMC_UnitID = ParseId(pw::GetDlgItemString(h, 642));
    o.MMC_MIDI_InputDevice = Selection(h, 643) - 1;
    o.MMC_MIDI_OutputDevice = Selection(h, 641) - 1;
    // An empty selection is -1 and becomes -2 after the subtraction; it is brought back to -1, the
    // MTC device.
    if (o.MMC_MIDI_InputDevice < -1) o.MMC_MIDI_InputDevice = -1;
    if (o.MMC_MIDI_OutputDevice < -1) o.MMC_MIDI_OutputDevice = -1;
    DialogWindow::OnOK();
}

// ---- CSync ----

CSync::CSync(pw::HWND parent) : DialogWindow(1540, parent) { TakeFlags(Sync().flags); }

// Splits the flag word into the int members that DoDataExchange ties to the check boxes. The card
// and TC_OUT members have no control here; they are carried along so that OnOK can write them
// back.
void CSync::TakeFlags(uint32_t f) {
    mcIn = (f & SYF_MC_IN) != 0;
    mcOut = (f & SYF_MC_OUT) != 0;
    mtcIn = (f & SYF_MTC_IN) != 0;
    mtcOut = (f & SYF_MTC_OUT) != 0;
    chase = (f & SYF_CHASE) != 0;
    mediaIn = (f & SYF_MEDIA_IN) != 0;
    hwPitch = (f & SYF_HW_PITCH) != 0;
    tcOutA = (f & SYF_TC_OUT_A) != 0;
    tcOutB = (f & SYF_TC_OUT_B) != 0;
    cardA = (f & SYF_CARD_A) != 0;
    cardB = (f & SYF_CARD_B) != 0;
    appIn = (f & SYF_APP_IN) != 0;
    // With a card mode or APP the MTC input is implied, not shown.
    if (cardA || cardB || appIn) mtcIn = 0;
    frameRateIndex = Sync().frameRateIndex;
}

// Prepares the controls in two ways: the check boxes, radios, velocity and correction go through
// DoDataExchange, while device lists, offsets, tempos and factor are filled directly from the
// shared state. Device combos hold the devices in order, so the stored device number is the item
// to select.
bool CSync::OnInitDialog() {
    pw::HWND h = Handle();
    SyncState& s = Sync();
    // The ports are closed while the devices are being chosen; ShowSyncDialog opens them again
    // after the dialog has ended.
    CloseSyncPorts();
    FillDevices(Item(kMcInDev), true, false);
    FillDevices(Item(kMtcInDev), true, false);
    FillDevices(Item(kMediaInDev), true, false);
    FillDevices(Item(kMcOutDev), false, false);
    FillDevices(Item(kMtcOutDev), false, false);
    pw::SendDlgItemMessage(h, kMcInDev, pw::CB_SETCURSEL, s.midiClockInDevice, 0);
    pw::SendDlgItemMessage(h, kMtcInDev, pw::CB_SETCURSEL, s.mtcInDevice, 0);
    pw::SendDlgItemMessage(h, kMediaInDev, pw::CB_SETCURSEL, s.mediaInDevice, 0);
    pw::SendDlgItemMessage(h, kMcOutDev, pw::CB_SETCURSEL, s.midiClockOutDevice, 0);
    pw::SendDlgItemMessage(h, kMtcOutDev, pw::CB_SETCURSEL, s.mtcOutDevice, 0);
    if (project_ && project_->pi_Name[0]) {
        std::string caption = "Synchronization - " + std::string(project_->pi_Name);
        pw::SetWindowText(h, caption.c_str());
    }
    pw::HWND spin = Item(kCorrectionSpin);
    // The range is symmetric because the position is the negated correction.
    pw::SetScrollRange(spin, pw::SB_CTL, -999, 999, false);
    pw::SetScrollPos(spin, pw::SB_CTL, -offsetCorrectionMs, true);  // the top of the spin is the maximum
    pw::ShowWindow(Item(kMmcSetup), pw::SW_SHOW);
    pw::EnableWindow(Item(kMmcSetup), true);
    // APP is the time code of an ASIO driver, which this system has not: the choice
    // and its preroll stay off, with a tip that says why.
    const bool asioMode = GetEngineSettings().Flags4 & OPT_FLAGS4_ASIO_MODE;
    if (asioMode) pw::ShowWindow(Item(kHwPitch), pw::SW_HIDE);
    // Drops an APP choice that came from the flags, so OnOK removes SYF_APP_IN as well.
    appIn = 0;
    for (int id : {kAppIn, kAppPreroll}) GreyWithTip(h, id, kNoAsioPositioning);
    for (const char* t : {"0 ms", "100 ms", "200 ms", "300 ms", "400 ms", "500 ms", "600 ms", "800 ms", "1000 ms", "1500 ms"})
        pw::SendDlgItemMessage(h, kAppPreroll, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    const int32_t steps = GetEngineSettings().APP_PrerollTime;
    // Item 5 (500 ms) is the fallback when the stored time is none of the ten steps.
    int item = 5;
    for (int i = 0; i < 10; ++i)
        if (kPrerollSteps[i] == steps) item = i;
    pw::SendDlgItemMessage(h, kAppPreroll, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
    // The offset text must use the type of the selected radio; without a valid index the stored
    // type is used.
    g_editType = frameRateIndex >= 0 && frameRateIndex < 5 ? kTypeOfIndex[frameRateIndex] : s.frameRateType;
    const bool r = DialogWindow::OnInitDialog();
    ShowValues();
    ShowSmpteOffset();
    return r;
}

// Writes the fields that are read from the shared state. Factors of zero or less are first
// corrected to 1.0 in the state itself, whereas a velocity of 0 is only shown as 100.
void CSync::ShowValues() {
    pw::HWND h = Handle();
    SyncState& s = Sync();
    if (s.fx <= 0) s.fx = 1.0;
    if (s.fx2 <= 0) s.fx2 = 1.0;
    pw::SetDlgItemText(h, kOffsetMs, Num(s.offsetMs).c_str());
    pw::SetDlgItemText(h, kMcInBpm, Num(EffectiveBpm(s.inputBpm)).c_str());
    pw::SetDlgItemText(h, kMcOutBpm, Num(EffectiveBpm(s.outputBpm)).c_str());
    char fx[64];
    std::snprintf(fx, sizeof fx, "%f", s.fx);
    pw::SetDlgItemText(h, kFx, fx);
    pw::SetDlgItemText(h, kPreRollFrames, Num(s.preRollFrames).c_str());
    pw::SetDlgItemText(h, kVelocity, Num(s.syncVelocity ? s.syncVelocity : 100).c_str());
}

// Shows the millisecond offset as time code in the type of the current radio. It has to be called
// after either the offset or g_editType changes.
void CSync::ShowSmpteOffset() { pw::SetDlgItemText(Handle(), kOffsetSmpte, SmpteOffsetText(Sync().offsetMs, g_editType).c_str()); }

// One description for both directions: members to controls when showing, controls to members when
// OnOK calls UpdateData(true).
void CSync::DoDataExchange(pw::DataExchange& dx) {
    dx.Check(kMcIn, mcIn);
    dx.Check(kMcOut, mcOut);
    dx.Check(kMtcIn, mtcIn);
    dx.Check(kMtcOut, mtcOut);
    dx.Radio(kRadio24, frameRateIndex);
    dx.Text(kVelocity, syncVelocity);
    // Follows the Text call for the same field, since it tests the value that call has just read.
    dx.MinMax(kVelocity, syncVelocity, 1, 20000);
    dx.Check(kChase, chase);
    dx.Check(kMediaIn, mediaIn);
    dx.Check(kHwPitch, hwPitch);
    dx.Check(kSampleAccurate, sampleAccurate);
    dx.Text(kCorrection, offsetCorrectionMs);
    dx.Check(kAppIn, appIn);
}

// Edits here write directly into the shared sync state before OK is pressed; ShowSyncDialog takes
// those changes back on Cancel by restoring its copy. The check boxes only change on screen until
// OnOK reads them.
bool CSync::OnCommand(int id, int code, pw::HWND control) {
    (void)control;
    pw::HWND h = Handle();
    SyncState& s = Sync();
    switch (id) {
    case kMcInBpm:
    case kMcOutBpm:
    case kPreRollFrames:
        if (code == pw::EN_CHANGE) {
            const int32_t v = Atol(pw::GetDlgItemString(h, id));
            (id == kMcInBpm ? s.inputBpm : id == kMcOutBpm ? s.outputBpm : s.preRollFrames) = static_cast<int16_t>(v);
        }
        return true;
    case kOffsetMs:
        if (code == pw::EN_KILLFOCUS) {
            // The two offset fields show the same value, so leaving one refreshes the other.
            s.offsetMs = Atol(pw::GetDlgItemString(h, kOffsetMs));
            ShowSmpteOffset();
        }
        return true;
    case kOffsetSmpte:
        if (code == pw::EN_KILLFOCUS) {
            int32_t ms = 0;
            // Text that does not parse leaves the offset alone, and the lines below then put the
            // valid value back into both fields.
            if (ParseSmpteOffset(pw::GetDlgItemString(h, kOffsetSmpte), g_editType, &ms)) s.offsetMs = ms;
            pw::SetDlgItemText(h, kOffsetMs, Num(s.offsetMs).c_str());
            ShowSmpteOffset();
        }
        return true;
    case kFx:
        if (code == pw::EN_KILLFOCUS) {
            s.fx = std::atof(pw::GetDlgItemString(h, kFx).c_str());
            // Text without a number reads as 0 and ends up here too, so the factor stays positive.
            if (s.fx <= 0) {
                s.fx = 1.0;
                pw::SetDlgItemText(h, kFx, "1.0");
            }
        }
        return true;
    case kMcIn:
    case kMcOut:
    case kMtcIn:
    case kMtcOut:
    case kAppIn:
        // One source or output at a time.
        if (code == pw::BN_CLICKED)
            for (int other : kExclusive)
                if (other != id) pw::CheckDlgButton(h, other, 0);
        return true;
    case kRadio24:
    case kRadio25:
    case kRadio2997:
    case kRadioDrop:
    case kRadio30: {
        // Mapped one by one because the control IDs are not in index order: 268 belongs to index
        // 2, between 247 and 248.
        const int index = id == kRadio24 ? 0 : id == kRadio25 ? 1 : id == kRadio2997 ? 2 : id == kRadioDrop ? 3 : 4;
        GetEngineSettings().SmpteFramesPerSecond = kFpsOfIndex[index];
        // Changes how the offset is displayed, not its milliseconds; OnOK stores the type itself.
        g_editType = kTypeOfIndex[index];
        ShowSmpteOffset();
        return true;
    }
    case kMmcSetup:
        if (code == pw::BN_CLICKED) {
            // The setup dialog stores its own values on its OK, independent of how this dialog
            // ends.
            CMMCSetup setup(project_, h);
            setup.DoModal();
        }
        return true;
    case kHelp:
        if (code == pw::BN_CLICKED) PostMainFrameMessage(pw::WM_COMMAND, kHelp, 0);
        return true;
    default: return false;
    }
}

// Handles the spin beside the offset correction. Since the top of the bar is its maximum, position
// and value have opposite signs: a correction of 250 sits at position -250. Other messages are
// left unhandled.
intptr_t CSync::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_VSCROLL || reinterpret_cast<pw::HWND>(l) != Item(kCorrectionSpin)) return 0;
    *handled = true;
    const int code = pw::LOWORD(w);
    // The value was already applied by the preceding scroll codes.
    if (code == pw::SB_ENDSCROLL) return 0;
    int32_t v = offsetCorrectionMs;
    if (code == pw::SB_LINEUP) ++v;
    else if (code == pw::SB_LINEDOWN) --v;
    else if (code == pw::SB_THUMBTRACK || code == pw::SB_THUMBPOSITION) v = -static_cast<int16_t>(pw::HIWORD(w));
    // Keeps the value within the scroll range, for instance when the arrow is pressed at 999.
    v = v < -999 ? -999 : v > 999 ? 999 : v;
    offsetCorrectionMs = v;
    // Stored at once in the shared state as well as in the member, which OnOK writes again after
    // reading the edit.
    Sync().offsetCorrectionMs = v;
    pw::SetScrollPos(Item(kCorrectionSpin), pw::SB_CTL, -v, true);
    pw::SetDlgItemText(Handle(), kCorrection, Num(v).c_str());
    return 0;
}

// Moves the dialog's values into the shared state and the engine settings. The offset is still
// without its correction at this point; ShowSyncDialog adds that after DoModal returns.
void CSync::OnOK() {
    // A rejected value, such as a velocity outside 1 to 20000, keeps the dialog open with nothing
    // stored by this method.
    if (!UpdateData(true)) return;
    pw::HWND h = Handle();
    SyncState& s = Sync();
    // An empty list has the selection -1, which would turn into 65535 as uint16_t; device 0 is
    // stored instead.
    s.midiClockInDevice = static_cast<uint16_t>(std::max(0, Selection(h, kMcInDev)));
    s.midiClockOutDevice = static_cast<uint16_t>(std::max(0, Selection(h, kMcOutDev)));
    s.mtcInDevice = static_cast<uint16_t>(std::max(0, Selection(h, kMtcInDev)));
    s.mtcOutDevice = static_cast<uint16_t>(std::max(0, Selection(h, kMtcOutDev)));
    s.mediaInDevice = static_cast<uint16_t>(std::max(0, Selection(h, kMediaInDev)));
    auto set = [&](uint32_t bit, int on) { s.flags = on ? (s.flags | bit) : (s.flags & ~bit); };
    set(SYF_MC_IN, mcIn);
    set(SYF_MC_OUT, mcOut);
    set(SYF_MTC_IN, mtcIn);
    set(SYF_MTC_OUT, mtcOut);
    // APP also needs the MTC input bit. This has to come after the MTC_IN line above, which would
    // otherwise clear it again.
    if (appIn)
        s.flags |= SYF_APP_IN | SYF_MTC_IN;
    else
        s.flags &= ~SYF_APP_IN;
    set(SYF_CHASE, chase);
    set(SYF_MEDIA_IN, mediaIn);
    set(SYF_HW_PITCH, hwPitch);
    set(SYF_TC_OUT_A, tcOutA);
    set(SYF_TC_OUT_B, tcOutB);
    // Index 1, 25 fps, is used when no valid radio is set, which keeps the table reads below in
    // bounds.
    const int index = frameRateIndex >= 0 && frameRateIndex < 5 ? frameRateIndex : 1;
    s.frameRateIndex = static_cast<uint16_t>(index);
    s.syncVelocity = static_cast<int16_t>(syncVelocity);
    s.offsetCorrectionMs = offsetCorrectionMs;
    s.frameRateType = kTypeOfIndex[index];
    // The card bits are rebuilt from the members. A card mode needs SYF_MTC_IN too, which was
    // cleared above because TakeFlags sets mtcIn to 0 for cards.
    s.flags &= ~(SYF_CARD_A | SYF_CARD_B);
    if (cardA || cardB) {
        s.flags |= SYF_MTC_IN | (cardA ? SYF_CARD_A : 0) | (cardB ? SYF_CARD_B : 0);
        // Finds the card's MIDI input by the first 13 characters of its name, ignoring case. If
        // several match, the last one is used; with no match the device selected in the list
        // stays.
        for (uint32_t i = 0; i < plat::midi::InDeviceCount(); ++i)
            if (strncasecmp(plat::midi::InDeviceName(i).c_str(), "Antex SC-2000", 13) == 0) s.mtcInDevice = static_cast<uint16_t>(i);
    }
    // Has to be settled before the preload clocks are derived from it.
    s.inputBpm = EffectiveBpm(s.inputBpm);
    // Number of MIDI clocks in the 4000 ms preload at 24 clocks per beat: 120 BPM gives 120 * 4000
    // / 2500 = 192, that is 8 beats.
    s.preloadClocks = s.inputBpm * 4000 / 2500;
    s.clockResolution = 96;
    s.preloadMs = 4000;
    if (!project_ || project_->pi_TimeFormat != 9) GetEngineSettings().SmpteFramesPerSecond = kFpsOfIndex[index];
    const int item = Selection(h, kAppPreroll);
    // Without a selection the stored preroll time is kept.
    if (item >= 0 && item < 10) GetEngineSettings().APP_PrerollTime = kPrerollSteps[item];
    DialogWindow::OnOK();
}

// Created on first use and never deleted, so the reference stays valid for the rest of the program
// and no destructor runs at exit. ShowSyncDialog therefore has to refresh its members before each
// run.
CSync& GetSyncDialog() {
    static CSync* dialog = new CSync();
    return *dialog;
}

// Runs the dialog on the shared sync state: load the members, save a copy, edit, then either
// commit or restore. A null project is allowed and means the general settings are edited.
void ShowSyncDialog(ProjektInfo* pi, pw::HWND parent) {
    (void)parent;
    CSync& d = GetSyncDialog();
    SyncState& s = Sync();
    s.syncProject = pi;
    d.SetProject(pi);
    d.TakeFlags(s.flags);
    d.frameRateIndex = [&] {
        // The stored type decides the radio; the stored index is used only when the type is
        // unknown. This replaces the index that TakeFlags has just set.
        const int i = IndexOfType(s.frameRateType);
        return i >= 0 ? i : static_cast<int>(s.frameRateIndex);
    }();
    // Copied as raw bytes, so SyncState must remain trivially copyable. The copy is made before
    // the offset is split, so Cancel brings back the full offset.
    std::memcpy(&g_saved, &s, sizeof s);
    // The dialog edits offset and correction separately, while the state keeps their sum. A total
    // of 1200 with a correction of 200 shows 1000; raising the correction to 300 gives 1300 after
    // OK.
    s.offsetMs -= s.offsetCorrectionMs;
    EngineSettings& es = GetEngineSettings();
    // The flag is stored negated, so a set bit means an unticked box.
    d.sampleAccurate = (es.Flags2 & OPT_FLAGS2_NOT_SAMPLE_ACCURATE) ? 0 : 1;
    d.offsetCorrectionMs = s.offsetCorrectionMs;
    d.syncVelocity = s.syncVelocity ? s.syncVelocity : 100;
    SetSyncSuspended(false);
    if (d.DoModal() == pw::IDOK) {
        // Must precede the calls below, which work on the full offset again.
        s.offsetMs += s.offsetCorrectionMs;
        if (pi) StoreProjectSync(pi);
        else RefreshSyncOffsetSamples(nullptr);
        es.Flags2 = d.sampleAccurate ? (es.Flags2 & ~OPT_FLAGS2_NOT_SAMPLE_ACCURATE) : (es.Flags2 | OPT_FLAGS2_NOT_SAMPLE_ACCURATE);
        SetSyncPositionSource(d.sampleAccurate);
    } else {
        std::memcpy(&s, &g_saved, sizeof s);
    }
    // Needed after Cancel as well as OK, because OnInitDialog closed the ports.
    OpenSyncPorts(pi);
}

// ---- Settings ----

void SyncSettingsLoaded() {
    const SyncStateRecord& st = GetSyncState();
    const SettingsRecord& r = GetSettings();
    SyncState& s = Sync();
    // Only these two options survive a restart; the inputs, outputs and card modes start switched
    // off whatever was stored.
    s.flags = static_cast<uint32_t>(st.SyncFlags) & (SYF_CHASE | SYF_HW_PITCH);
    s.offsetMs = st.SyncSMPTEOffset;
    s.offsetCorrectionMs = st.SyncSMPTEOffsetCorrection;
    // Comes after both offset values have been set, since it refreshes what depends on them.
    RefreshSyncOffsetSamples(nullptr);
    s.outputBpm = st.SyncOutBPM;
    s.preRollFrames = st.SyncPreRollFrames;
    s.inputBpm = EffectiveBpm(st.SyncBPM);
    // A stored 0 means no type was saved and becomes 25 fps.
    s.frameRateType = st.SyncSMPTEType ? st.SyncSMPTEType : SMPTE_TYPE_25;
    // An unknown type has the index -1 and is stored as 0 rather than wrapping to 65535.
    s.frameRateIndex = static_cast<uint16_t>(std::max(0, IndexOfType(s.frameRateType)));
    // The record holds signed numbers; a negative device becomes 0 before the unsigned cast.
    s.midiClockInDevice = static_cast<uint16_t>(std::max<int16_t>(0, st.SyncMidiIn));
    s.midiClockOutDevice = static_cast<uint16_t>(std::max<int16_t>(0, st.SyncMidiOut));
    s.mtcInDevice = static_cast<uint16_t>(std::max<int16_t>(0, st.SyncSMPTEIn));
    s.mtcOutDevice = static_cast<uint16_t>(std::max<int16_t>(0, st.SyncSMPTEOut));
    s.mediaInDevice = static_cast<uint16_t>(std::max<int16_t>(0, st.SyncMediaIn));
    s.fx = EffectiveFx(st.SyncFX);
    s.fx2 = EffectiveFx(st.SyncFX2);
    SyncOptions& o = GetSyncOptions();
    o.MMC_MIDI_InputDevice = r.MMC_MIDI_InputDevice;
    o.MMC_MIDI_OutputDevice = r.MMC_MIDI_OutputDevice;
    o.MMC_UnitID = r.MMC_UnitID;
    o.MMC_InputID = r.MMC_InputID;
    // Comes last, when the state is complete.
    PublishSyncFlags();
}

// Counterpart of SyncSettingsLoaded. The values go first into the sync state record and are then
// copied from there into the settings record, so both hold the same; a new sync value has to be
// added to both blocks.
void SyncSettingsToRecord() {
    SyncStateRecord& st = GetSyncState();
    SettingsRecord& r = GetSettings();
    const SyncState& s = Sync();
    // The whole flag word is written; the reduction to two options takes place on loading.
    st.SyncFlags = static_cast<int32_t>(s.flags);
    st.SyncSMPTEOffset = s.offsetMs;
    st.SyncSMPTEOffsetCorrection = s.offsetCorrectionMs;
    st.SyncOutBPM = s.outputBpm;
    st.SyncPreRollFrames = s.preRollFrames;
    st.SyncBPM = s.inputBpm;
    st.SyncSMPTEType = s.frameRateType;
    st.SyncMidiIn = static_cast<int16_t>(s.midiClockInDevice);
    st.SyncMidiOut = static_cast<int16_t>(s.midiClockOutDevice);
    st.SyncSMPTEIn = static_cast<int16_t>(s.mtcInDevice);
    st.SyncSMPTEOut = static_cast<int16_t>(s.mtcOutDevice);
    st.SyncMediaIn = static_cast<int16_t>(s.mediaInDevice);
    st.SyncFX = s.fx;
    st.SyncFX2 = s.fx2;
    r.SyncFlags = st.SyncFlags;
    r.SyncSMPTEOffset = st.SyncSMPTEOffset;
    r.SyncSMPTEOffsetCorrection = st.SyncSMPTEOffsetCorrection;
    r.SyncOutBPM = st.SyncOutBPM;
    r.SyncPreRollFrames = st.SyncPreRollFrames;
    r.SyncBPM = st.SyncBPM;
    r.SyncSMPTEType = st.SyncSMPTEType;
    r.SyncMidiIn = st.SyncMidiIn;
    r.SyncMidiOut = st.SyncMidiOut;
    r.SyncSMPTEIn = st.SyncSMPTEIn;
    r.SyncSMPTEOut = st.SyncSMPTEOut;
    // This field alone is narrowed to float in the settings record, so the sync state record has
    // the more precise value, which is also the one loaded.
    r.SyncFX = static_cast<float>(st.SyncFX);
    r.SyncFX2 = st.SyncFX2;
    const SyncOptions& o = GetSyncOptions();
    // The MMC values have no place in the sync state record and go to the settings record
    // directly.
    r.MMC_MIDI_InputDevice = o.MMC_MIDI_InputDevice;
    r.MMC_MIDI_OutputDevice = o.MMC_MIDI_OutputDevice;
    r.MMC_UnitID = o.MMC_UnitID;
    r.MMC_InputID = o.MMC_InputID;
}
