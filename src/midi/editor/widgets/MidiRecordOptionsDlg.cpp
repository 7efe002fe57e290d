// The MIDI editor's options dialog.
#include "midi/editor/widgets/MidiRecordOptionsDlg.h"

#include <algorithm>
#include <cstdio>

#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/MidiInputTable.h"
#include "platform/midi/Midi.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
// Edits two sets of settings in one dialog: the record options that live as long as the program,
// and the editor preferences with their bit word. OnInitDialog copies both into members and
// UpdateData(false) shows them. DoDataExchange moves values between members and controls in both
// directions. OnOK is where the members are written back, so a dialog left another way changes
// neither set. The chosen input device takes a separate route: ShowRecordOptions posts it to the
// owner once the dialog has ended.
constexpr int kOptCheckPlay = 4138, kOptCheckDoubleClick = 4139, kOptCheckZones = 4137, kOptEditOn = 4135,
              kOptEditOff = 4136, kOptCheckGrid = 4140, kOptCheckShowGrid = 4141, kOptButtonQuantize = 114;
constexpr int kOptInputList = 1376, kOptUseTarget = 1377, kOptTargetList = 1378, kOptMetronome = 1384,
              kOptOverdub = 1379, kOptStep = 1380, kOptCycle = 1381, kOptQuantize = 1382, kOptRestricted = 1383,
              kOptMetronomeList = 2758, kOptPlayWhile = 2762, kOptLatency = 513, kOptLatencyText = 2778;
// One number serves two hops: the button handler posts it to the dialog itself, and OnCommand
// posts it on to the owner.
constexpr int kOptQuantizeCommand = 39685;
}  // namespace

// The function-local static is created at the first call and shared by all callers, so a write
// through the returned reference is seen by the next reader.
MidiRecordOptions& GetMidiRecordOptions() {
    static MidiRecordOptions options;
    return options;
}

CMidiRecordOptionsDlg::CMidiRecordOptionsDlg(pw::HWND parent) : DialogWindow(kMidiEditorOptionsTemplate, parent) {
    const MidiRecordOptions& o = GetMidiRecordOptions();
    inputDevice = o.inputDevice;
}

// Lists and slider range are set up first and values shown last, because a selection or position
// can be set only once its list or range exists.
bool CMidiRecordOptionsDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    pw::HWND inputs = Item(kOptInputList);
    // Names are added in device order because DoDataExchange exchanges list positions: position i
    // has to mean device i. The output list below follows the same rule.
    for (int32_t i = 0; i < GetMidiInputCount(); ++i)
        pw::SendMessage(inputs, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(GetMidiInputName(i).c_str()));
    pw::HWND outs = Item(kOptMetronomeList);
    for (uint32_t i = 0; i < plat::midi::OutDeviceCount(); ++i)
        pw::SendMessage(outs, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(plat::midi::OutDeviceName(i).c_str()));
    pw::HWND channels = Item(kOptTargetList);
    // The list shows 1 to 16 but the member holds the position, so targetChannel 0 stands for the
    // entry "1" and 15 for "16".
    for (int c = 1; c <= 16; ++c) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", c);
        pw::SendMessage(channels, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
    }
    const MidiRecordOptions& o = GetMidiRecordOptions();
    const MidiEditorPrefs& p = GetMidiEditorPrefs();
    metronomeDevice = o.metronomeDevice;
    useTargetChannel = o.useTargetChannel;
    targetChannel = o.targetChannel;
    pw::EnableWindow(channels, useTargetChannel != 0);
    stepRecording = o.stepRecording, quantizeNotes = o.quantizeNotes, restrictedRange = o.restrictedRange;
    overdub = p.Overdub, metronome = o.metronome, cycleRecording = p.CycleRecord, playWhileRecording = p.PlayWhileRecording;
    latency = o.latency;
    latencyText = std::to_string(latency);
    const uint32_t f = p.MidiEditorFlags;
    // Three of the five bits mean "off" and are inverted for their check boxes. An option word of
    // 0 therefore gives playClicked, zones and showGrid 1, and doubleClickOpens and gridActive 0.
    playClicked = (f & MEF_NO_CLICK_PLAY) ? 0 : 1;
    doubleClickOpens = (f & MEF_DOUBLE_CLICK_OPENS) ? 1 : 0;
    zones = (f & MEF_NO_ZONES) ? 0 : 1;
    gridActive = (f & MEF_GRID_ACTIVE) ? 1 : 0;
    showGrid = (f & MEF_NO_GRID) ? 0 : 1;
    noteOnVelocity = p.DefOnVelocity;
    noteOffVelocity = p.DefOffRelease;
    // This has to precede UpdateData(false): a trackbar limits TBM_SETPOS to its current range,
    // and the default range ends at 100, so a latency of 150 would be cut.
    pw::SendMessage(Item(kOptLatency), pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 200));
    if (Item(kOptEditOn)) {
        onEdit_.AttachDlgItem(Handle(), kOptEditOn);
        onEdit_.SetRange(1, 127, 1, 0xC0);
        onEdit_.SetFormat("%.0f");
    }
    if (Item(kOptEditOff)) {
        offEdit_.AttachDlgItem(Handle(), kOptEditOff);
        offEdit_.SetRange(1, 127, 0, 0xC0);
        offEdit_.SetFormat("%.0f");
    }
    UpdateData(false);
    return true;
}

void CMidiRecordOptionsDlg::DoDataExchange(pw::DataExchange& dx) {
    dx.ComboIndex(kOptInputList, inputDevice);
    dx.ComboIndex(kOptTargetList, targetChannel);
    dx.ComboIndex(kOptMetronomeList, metronomeDevice);
    // The eight flags pass through a local array so that one loop can exchange them. The order of
    // v, of ids and of the copy back below must stay the same, or a box would change another
    // option.
    int v[8] = {useTargetChannel, metronome, overdub, stepRecording, cycleRecording, quantizeNotes, restrictedRange,
                playWhileRecording};
    const int ids[8] = {kOptUseTarget, kOptMetronome, kOptOverdub, kOptStep, kOptCycle, kOptQuantize, kOptRestricted, kOptPlayWhile};
    for (int i = 0; i < 8; ++i) dx.Check(ids[i], v[i]);
    useTargetChannel = v[0], metronome = v[1], overdub = v[2], stepRecording = v[3], cycleRecording = v[4];
    quantizeNotes = v[5], restrictedRange = v[6], playWhileRecording = v[7];
    if (dx.Saving())
        latency = static_cast<int32_t>(pw::SendMessage(Item(kOptLatency), pw::TBM_GETPOS, 0, 0));
    else
        pw::SendMessage(Item(kOptLatency), pw::TBM_SETPOS, 1, latency);
    dx.Text(kOptLatencyText, latencyText);
    if (Item(kOptCheckPlay)) dx.Check(kOptCheckPlay, playClicked);
    if (Item(kOptCheckDoubleClick)) dx.Check(kOptCheckDoubleClick, doubleClickOpens);
    if (Item(kOptCheckZones)) dx.Check(kOptCheckZones, zones);
    if (Item(kOptCheckGrid)) dx.Check(kOptCheckGrid, gridActive);
    if (Item(kOptCheckShowGrid)) dx.Check(kOptCheckShowGrid, showGrid);
    if (Item(kOptEditOn)) dx.Text(kOptEditOn, noteOnVelocity);
    if (Item(kOptEditOff)) dx.Text(kOptEditOff, noteOffVelocity);
}

// When the exchange fails the method returns before any store is touched, and the base class's
// OnOK is not reached.
void CMidiRecordOptionsDlg::OnOK() {
    if (!UpdateData(true)) return;
    MidiRecordOptions& o = GetMidiRecordOptions();
    MidiEditorPrefs& p = GetMidiEditorPrefs();
    o.useTargetChannel = useTargetChannel, o.targetChannel = targetChannel, o.stepRecording = stepRecording;
    o.quantizeNotes = quantizeNotes, o.restrictedRange = restrictedRange, o.metronome = metronome;
    o.metronomeDevice = metronomeDevice, o.latency = latency;
    p.Overdub = overdub, p.CycleRecord = cycleRecording, p.PlayWhileRecording = playWhileRecording;
    uint32_t f = p.MidiEditorFlags;
    // Works on a copy of the whole option word, so bits this dialog does not show keep their
    // values.
    const auto bit = [&f](uint32_t b, bool on) { f = on ? (f | b) : (f & ~b); };
    bit(MEF_NO_CLICK_PLAY, !playClicked);
    bit(MEF_DOUBLE_CLICK_OPENS, doubleClickOpens != 0);
    bit(MEF_NO_ZONES, !zones);
    bit(MEF_GRID_ACTIVE, gridActive != 0);
    bit(MEF_NO_GRID, !showGrid);
    p.MidiEditorFlags = f;
    // Note-on velocity is held to 1..127, since MIDI reads a note-on with velocity 0 as a
    // note-off. Release velocity may be 0: an entry of 0 gives 1 here but stays 0 on the next
    // line.
    p.DefOnVelocity = noteOnVelocity <= 0 ? 1 : noteOnVelocity >= 128 ? 127 : noteOnVelocity;
    p.DefOffRelease = noteOffVelocity < 0 ? 0 : noteOffVelocity >= 128 ? 127 : noteOffVelocity;
    DialogWindow::OnOK();
}

bool CMidiRecordOptionsDlg::OnCommand(int id, int code, pw::HWND control) {
    if (id == kOptUseTarget) {
        OnUseTargetChannel();
        return true;
    }
    if (id == kOptButtonQuantize) {
        OnQuantizeOptions();
        return true;
    }
    // The dialog has no quantize options of its own: the owner (the editor window)
    // opens its global ones while this dialog stays open.
    if (id == kOptQuantizeCommand) {
        if (Parent()) pw::PostMessage(Parent(), pw::WM_COMMAND, kOptQuantizeCommand, 0);
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

intptr_t CMidiRecordOptionsDlg::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    // The slider repaints itself after every move it reports; the text is set then.
    if (msg == pw::WM_HSCROLL && reinterpret_cast<pw::HWND>(l) == Item(kOptLatency) && Item(kOptLatency)) {
        *handled = true;
        // The second handle test above matters when the slider is absent: a window's own scroll
        // bar sends WM_HSCROLL with a null handle, which would equal the missing control.
        return OnLatencyCustomDraw();
    }
    return DialogWindow::OnMessage(msg, w, l, handled);
}

void CMidiRecordOptionsDlg::OnUseTargetChannel() {
    // Reads the new check state into the member first, since the button click itself does not
    // change useTargetChannel.
    UpdateData(true);
    pw::EnableWindow(Item(kOptTargetList), useTargetChannel != 0);
}

void CMidiRecordOptionsDlg::OnQuantizeOptions() { pw::PostMessage(Handle(), pw::WM_COMMAND, kOptQuantizeCommand, 0); }

intptr_t CMidiRecordOptionsDlg::OnLatencyCustomDraw() {
    // Reading all controls first keeps unsaved edits: the UpdateData(false) below rewrites every
    // exchanged control from the members, which would otherwise still hold older values.
    UpdateData(true);
    char text[16];
    std::snprintf(text, sizeof text, "%d", latency);
    latencyText = text;
    UpdateData(false);
    return 0;
}

intptr_t ShowRecordOptions(pw::HWND owner) {
    // The dialog is owned by the editor window, the window that is active when its menu
    // runs the dialog: a dialog without an owner would leave the editor usable under it,
    // and the quantize command it hands on (39685) would reach no window.
    // The dialog opens and closes with the arrow, whatever tool cursor the editor showed.
    pw::SetCursor(pw::LoadCursor(pw::IDC_ARROW));
    CMidiRecordOptionsDlg dlg(owner);
    const intptr_t result = dlg.DoModal();
    // A result of 0 leaves the owner uninformed. The dialog object outlives its window, so
    // inputDevice can still be read here.
    if (result != 0) {
        pw::SetCursor(pw::LoadCursor(pw::IDC_ARROW));
        if (owner) pw::PostMessage(owner, WM_MIDI_RECORD_OPTIONS, static_cast<pw::WPARAM>(dlg.inputDevice), 0);
    }
    return result;
}
