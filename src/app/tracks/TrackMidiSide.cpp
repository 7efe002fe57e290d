// The MIDI side of the track properties dialog.
#include "app/tracks/TrackMidiSide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/commands/DocCommandHooks.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/NumberInput.h"
#include "app/options/MidiOptions.h"
#include "app/options/SystemOptions.h"
#include "app/projects/BarDefinitions.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/tracks/TrackInfo.h"
#include "audio/render/RenderGlobals.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiRecord.h"
#include "platform/midi/Midi.h"
#include "platform/res/Strings.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/TrackStateBits.h"

namespace pw = plat::win;

namespace {
constexpr int kTmsRecAudio = 1025, kTmsRecMidi = 1026, kTmsRec = 1027;
constexpr int kTmsSplitTitle = 1686;
// Item data of a playback list entry that is a scanned instrument: this plus its index.
constexpr pw::LPARAM kTmsScannedTag = 0x10000;

bool TmsMidiDisabled() { return GetSettings().MidiDisable != 0; }

// The hook's count, when set, takes the place of the platform's. FillMidiOutputCombo and
// TmsPlaybackChosen both use this count as the border between plain devices and instruments in the
// playback list, so the two must get it from here.
int32_t TmsOutDevices() {
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    return hk.midiOutputCount ? hk.midiOutputCount() : static_cast<int32_t>(plat::midi::OutDeviceCount());
}

// Gives an empty string when the dialog has no such control; text beyond 63 characters is cut to
// fit the buffer.
std::string TmsText(pw::HWND dlg, int id) {
    char b[64] = {};
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::GetWindowText(c, b, sizeof b);
    return b;
}

void TmsEnable(pw::HWND dlg, int id, bool on) {
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::EnableWindow(c, on);
}

// The item data goes to the index the box returns for the new entry. A negative result means the
// entry was not added, so there is nothing to attach the data to.
void TmsAdd(pw::HWND box, const std::string& text, pw::LPARAM data) {
    const pw::LRESULT at = pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
    if (at >= 0) pw::SendMessage(box, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), data);
}

// A whole number in the text (blanks around it allowed); false for anything else.
bool TmsNumber(const char* text, long* value) {
    if (!text) return false;
    while (*text == ' ') ++text;
    // Text of blanks only fails here, so it is not taken for 0.
    if (!*text) return false;
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    while (end && *end == ' ') ++end;
    // The number must reach the end of the text: "12 " passes, "12a" and "3.5" fail. The value is
    // written even on failure, and a number too large for a long arrives as the largest or
    // smallest long, so callers check the result first and then the range.
    return end && *end == 0 && end != text;
}

// Tracks can share one instrument slot, so the whole track list is searched before a slot counts
// as free.
bool TmsInstrumentUsed(ProjektInfo* pi, int32_t slot) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_MidiSettings[kTrackInstrumentSlot] == slot) return true;
    return false;
}

// Only positive slots are released: 0 means no instrument, and negative numbers belong to
// instruments in a track's effect list. Clear or replace the track's own slot number before
// calling, or the search finds that track and nothing is released.
void TmsReleaseIfUnused(ProjektInfo* pi, int32_t slot) {
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    if (slot > 0 && !TmsInstrumentUsed(pi, slot) && hk.releaseInstrumentSlot) hk.releaseInstrumentSlot(pi, slot);
}

void TmsRouting(ProjektInfo* pi) {
    if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 1);
}
void TmsProgramChange(ProjektInfo* pi, SampleInfo* t) {
    if (GetTrackMenuHooks().sendTrackProgramChange) GetTrackMenuHooks().sendTrackProgramChange(pi, t);
}
void TmsOutputMessage(ProjektInfo* pi, SampleInfo* t) {
    if (GetTrackMenuHooks().sendTrackMidiOutputMessage) GetTrackMenuHooks().sendTrackMidiOutputMessage(pi, t);
}

// The thru and controller checks from the flags; thru only for a MIDI-recording track.
void TmsShowChecks(pw::HWND h, SampleInfo* track) {
    const int32_t flags = track->si_MidiSettings[kTrackMidiFlags];
    pw::CheckDlgButton(h, kMidiThru, (flags & TMF_THRU) ? 1 : 0);
    pw::CheckDlgButton(h, kMidiControllers, (flags & TMF_CONTROLLERS) ? 1 : 0);
    TmsEnable(h, kMidiThru, !TmsMidiDisabled() && IsMidiTrack(track));
}

// Audio and MIDI show the kind of recording and exclude each other; the third button shows whether
// the track is armed, in either kind.
void TmsShowRecordType(pw::HWND h, SampleInfo* track) {
    pw::CheckDlgButton(h, kTmsRecAudio, !IsMidiTrack(track));
    pw::CheckDlgButton(h, kTmsRecMidi, IsMidiTrack(track));
    pw::CheckDlgButton(h, kTmsRec, (track->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD)) ? 1 : 0);
}

// A full or empty mask shows as "all" (entry 0). Otherwise the lowest set bit decides: 0x0200 has
// bit 9 set and selects entry 10, channel 10. A mask with several channels shows just the first,
// and "Split" is never selected from here.
void TmsShowInChannel(pw::HWND h, SampleInfo* track) {
    const uint32_t mask = static_cast<uint32_t>(track->si_MidiSettings[kTrackInputChannelMask]) & 0xFFFFu;
    int sel = 0;
    if (mask != 0xFFFFu && mask != 0)
        for (int c = 0; c < 16; ++c)
            if (mask & (1u << c)) {
                sel = c + 1;
                break;
            }
    pw::SendDlgItemMessage(h, kMidiInChannel, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel), 0);
}

// Stored channels 0 to 15 sit at entries 1 to 16; any other value, such as 255, shows as "all".
void TmsShowOutChannel(pw::HWND h, SampleInfo* track) {
    const int32_t c = track->si_MidiSettings[kTrackMidiOutChannel];
    pw::SendDlgItemMessage(h, kMidiOutChannel, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(c >= 0 && c < 16 ? c + 1 : 0), 0);
}

// Programs 0 to 127 sit at entries 1 to 128. A stored byte of 128 or more, normally 255, selects
// "no change".
void TmsShowProgram(pw::HWND h, SampleInfo* track) {
    const int32_t p = TrackMidiProgram(track);
    pw::SendDlgItemMessage(h, kMidiProgram, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(p < 128 ? p + 1 : 0), 0);
}

// A bank byte of 128 or more means no bank is set and leaves the field empty, which ParseMidiBank
// reads back as 255.
void TmsShowBank(pw::HWND h, SampleInfo* track, bool high) {
    const int32_t b = TrackMidiBank(track, high);
    pw::SetDlgItemText(h, high ? kMidiBankHigh : kMidiBankLow, b < 128 ? std::to_string(b).c_str() : "");
}

// The record list: every MIDI-in device, a synchronisation input as "---".
void TmsFillRecordList(CTrackInfo* dlg, SampleInfo* track) {
    const pw::HWND h = dlg->Handle();
    const pw::HWND box = pw::GetDlgItem(h, kMidiRecordDevice);
    const uint32_t ins = plat::midi::InDeviceCount();
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    if (box) {
        pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
        // Synchronisation inputs keep their place in the list instead of being left out, because
        // the entry index is stored directly as the track's input device number.
        for (uint32_t i = 0; i < ins; ++i) {
            const bool sync = hk.isSyncMidiInput && hk.isSyncMidiInput(static_cast<int32_t>(i));
            TmsAdd(box, sync ? std::string("---") : plat::midi::InDeviceName(i), static_cast<pw::LPARAM>(i));
        }
    }
    // -2 stands for no input device. It also matches no entry, so the selection below stays empty.
    if (ins == 0) track->si_MidiSettings[kTrackMidiIn] = -2;
    if (box) pw::SendMessage(box, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(track->si_MidiSettings[kTrackMidiIn]), 0);
    const bool usable = ins > 0 && !TmsMidiDisabled();
    for (int id : {kMidiRecordDevice, kMidiRecordAll, kTmsRecMidi}) TmsEnable(h, id, usable);
    // Without an input device or with MIDI off the track records audio.
    if (!usable) track->si_MidiSettings[kTrackMidiRecordMode] = 0;
}

// A playback entry chosen (index e of the list).
void TmsPlaybackChosen(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int e) {
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    const pw::HWND h = dlg->Handle();
    SampleInfo* partner = GetLinkedTrack(pi, track);
    // Notes still sounding must be ended while the tracks hold their old output; once the new one
    // is stored, the old device could no longer be found from them.
    if (IsEnginePlaying() && hk.silenceTrackMidiOutput) {
        hk.silenceTrackMidiOutput(pi, track);
        if (partner) hk.silenceTrackMidiOutput(pi, partner);
    }
    const pw::LPARAM data = pw::SendDlgItemMessage(h, kMidiPlayDevice, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(e), 0);
    // The list index is stored even when the entry is an instrument, where it lies above the
    // device numbers. The linked partner takes over this index but not the instrument slot.
    track->si_MidiSettings[kTrackMidiOut] = e;
    if (partner) partner->si_MidiSettings[kTrackMidiOut] = e;
    int32_t previous = 0;
    {
        // The render engine calls the track's instrument while playing.
        PlayLock lock(kLockNoGiveUp);
        previous = track->si_MidiSettings[kTrackInstrumentSlot];
        // Clearing the slot takes the instrument out of the engine's reach, and also keeps this
        // track from counting as a user when the old slot is checked for release.
        track->si_MidiSettings[kTrackInstrumentSlot] = 0;
    }
    const int32_t devices = TmsOutDevices();
    const int32_t instruments = hk.countProjectInstruments ? hk.countProjectInstruments(pi) : 0;
    int32_t slot = 0;
    // The list runs devices, project instruments, scanned instruments. With 3 devices and 2
    // project instruments, entries 0 to 2 are devices, 3 and 4 are project instruments 0 and 1,
    // and entries from 5 on are scanned ones, known by their tagged item data.
    if (e >= devices && e - devices < instruments) {
        slot = hk.projectInstrumentSlot ? hk.projectInstrumentSlot(pi, e - devices) : 0;
    } else if (e >= devices + instruments && data >= kTmsScannedTag) {
        // The old instrument goes before the new one is created. Setting the previous slot to 0
        // afterwards keeps the check further down from releasing it a second time; if another
        // track still uses it, it stays as it is.
        TmsReleaseIfUnused(pi, previous);
        if (previous > 0 && !TmsInstrumentUsed(pi, previous)) previous = 0;
        slot = hk.createInstrument ? hk.createInstrument(pi, track, static_cast<int32_t>(data - kTmsScannedTag)) : 0;
    }
    {
        // The lock is taken a second time just for the store, so that releasing and creating
        // instruments does not happen while it is held.
        PlayLock lock(kLockNoGiveUp);
        track->si_MidiSettings[kTrackInstrumentSlot] = slot;
    }
    // Covers a change to a device or to another project instrument. Choosing the same project
    // instrument again gives the same slot, and it is kept.
    if (previous != track->si_MidiSettings[kTrackInstrumentSlot]) TmsReleaseIfUnused(pi, previous);
    // A newly created instrument moves from the scanned entries to the project's, which shifts the
    // indexes, so the list is rebuilt and the selection found again.
    FillMidiOutputCombo(dlg, pi, track);
    // An instrument needs MIDI input to be played, so an audio-recording track is switched over to
    // MIDI recording.
    if (track->si_MidiSettings[kTrackInstrumentSlot] != 0 && !IsMidiTrack(track)) {
        SetTrackRecordMidi(pi, track, 1);
        TmsShowRecordType(h, track);
    } else {
        TmsRouting(pi);
    }
    TmsProgramChange(pi, track);
    TmsShowChecks(h, track);
}

// Entry 0 opens all 16 channels (0xFFFF), and entries 1 to 16 set one bit: entry 10 gives 1 << 9 =
// 0x0200. Either choice clears the key split. Entry 17 asks for the split note and leaves the
// channel mask as it was.
void TmsInChannelChosen(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int s) {
    if (s < 17) {
        track->si_MidiSettings[kTrackKeySplit] = 0;
        track->si_MidiSettings[kTrackInputChannelMask] = s == 0 ? 0xFFFF : (1 << (s - 1));
    } else {
        double note = track->si_MidiSettings[kTrackKeySplit];
        if (AskForDouble(&note, kTmsSplitTitle,
                         "Input note value for MIDI key split \n(e.g. 60 for all notes >= C3 \nand -60 for all notes < "
                         "C3,\n0 ... no key split)."))
            track->si_MidiSettings[kTrackKeySplit] = static_cast<int32_t>(note);
        // "Split" is an action rather than a state, so the list goes back to the channel in the
        // mask, whether or not a note was entered.
        TmsShowInChannel(dlg->Handle(), track);
    }
    TmsOutputMessage(pi, track);
    TmsProgramChange(pi, track);
}

// "VST Instrument Editor": the track's instrument editor, or the way to the plug-in paths.
void TmsInstrumentEditor(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track) {
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    if (track->si_MidiSettings[kTrackInstrumentSlot] != 0) {
        if (GetDocCommandHooks().openInstrumentEditor) GetDocCommandHooks().openInstrumentEditor(pi, track);
        return;
    }
    // Instruments are available but the track has none, so there is no editor to open and no
    // reason to ask for plug-in paths.
    if (hk.countScannedInstruments && hk.countScannedInstruments() > 0) return;
    ShowMessageRes(1167, 0);
    ShowSystemOptions(32808, 0);
    // The options dialog may have changed which instruments are known. The list is rebuilt, and
    // dropped down if there is now something to choose.
    FillMidiOutputCombo(dlg, pi, track);
    if (hk.countScannedInstruments && hk.countScannedInstruments() > 0)
        pw::SendDlgItemMessage(dlg->Handle(), kMidiPlayDevice, pw::CB_SHOWDROPDOWN, 1, 0);
}

// MIDI recording is stopped while the flag and the routing change, and started again afterwards.
// The playing state is read once at the start so that the restart matches the stop.
void TmsControllersTicked(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track) {
    const bool playing = IsEnginePlaying();
    if (playing) EndMidiRecording(pi);
    int32_t& flags = track->si_MidiSettings[kTrackMidiFlags];
    flags = pw::IsDlgButtonChecked(dlg->Handle(), kMidiControllers) ? (flags | TMF_CONTROLLERS) : (flags & ~TMF_CONTROLLERS);
    TmsRouting(pi);
    TmsShowChecks(dlg->Handle(), track);
    if (playing) BeginMidiRecording(pi, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

int32_t ParseMidiOutChannel(const char* text) {
    long v = 0;
    // Channels are typed from 1 and stored from 0: "10" gives 9. Anything else, including "all",
    // "0" and "17", gives 255 for all channels.
    return TmsNumber(text, &v) && v >= 1 && v <= 16 ? static_cast<int32_t>(v - 1) : 255;
}

// When the text is not a clean number, its leading digits still count: "12 st" gives 12, while
// "abc" and null give 0. The result is then limited, so "200" becomes 127.
int32_t ParseMidiTranspose(const char* text) {
    long v = 0;
    if (!TmsNumber(text, &v)) v = text ? std::strtol(text, nullptr, 10) : 0;
    return static_cast<int32_t>(std::clamp<long>(v, -127, 127));
}

// 5 becomes "+5", 0 stays "0" and -3 stays "-3". ParseMidiTranspose accepts the plus sign, so the
// shown text reads back to the same value.
std::string MidiTransposeText(int32_t transpose) {
    char b[16];
    std::snprintf(b, sizeof b, "%s%d", transpose >= 1 ? "+" : "", static_cast<int>(transpose));
    return b;
}

int32_t ParseMidiBank(const char* text) {
    long v = 0;
    return TmsNumber(text, &v) && v >= 0 && v <= 127 ? static_cast<int32_t>(v) : 255;
}

int32_t ParseMidiProgram(const char* text) {
    long v = 0;
    if (!text) return 255;
    // A program name from the list starts with its number.
    char* end = nullptr;
    v = std::strtol(text, &end, 10);
    if (end == text) return 255;
    // After the number only the end or a blank may follow: "12 Name" is taken, "12abc" is not. "no
    // change" has no leading number and has already returned 255.
    if (*end != 0 && *end != ' ') return 255;
    // Programs count from 1 in the text and from 0 in the track: "1" gives 0 and "128" gives 127,
    // while "0" and "129" give 255.
    return v >= 1 && v <= 128 ? static_cast<int32_t>(v - 1) : 255;
}

// Program and banks share one word: bits 0 to 7 hold the program, 8 to 15 the high bank, 16 to 23
// the low bank. 0x00050A03 is program 3, high bank 10, low bank 5.
int32_t TrackMidiProgram(const SampleInfo* track) {
    return static_cast<int32_t>(static_cast<uint32_t>(track->si_MidiSettings[kTrackProgramBank]) & 0xFFu);
}

int32_t TrackMidiBank(const SampleInfo* track, bool high) {
    return static_cast<int32_t>((static_cast<uint32_t>(track->si_MidiSettings[kTrackProgramBank]) >> (high ? 8 : 16)) & 0xFFu);
}

namespace {
// Replaces one byte of the packed word and leaves the other three alone. The work is done unsigned
// so that no shift or mask touches a sign bit.
void TmsSetByte(SampleInfo* track, int shift, int32_t value) {
    uint32_t w = static_cast<uint32_t>(track->si_MidiSettings[kTrackProgramBank]);
    w = (w & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFFu) << shift);
    track->si_MidiSettings[kTrackProgramBank] = static_cast<int32_t>(w);
}
}  // namespace

void SetTrackMidiProgram(SampleInfo* track, int32_t program) { TmsSetByte(track, 0, program); }
void SetTrackMidiBank(SampleInfo* track, bool high, int32_t bank) { TmsSetByte(track, high ? 8 : 16, bank); }

// ---------------------------------------------------------------------------
// The dialog

void FillMidiOutputCombo(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track) {
    const pw::HWND h = dlg->Handle();
    const pw::HWND box = pw::GetDlgItem(h, kMidiPlayDevice);
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    const int32_t devices = TmsOutDevices();
    const int32_t scanned = hk.countScannedInstruments ? hk.countScannedInstruments() : 0;
    if (box) pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
    // With nothing to play on, the list stays empty and its buttons are off. The stored output is
    // overwritten only when there are no devices; with MIDI merely switched off, the track's
    // choice survives.
    if ((devices == 0 && scanned == 0) || TmsMidiDisabled()) {
        for (int id : {kMidiPlayDevice, kMidiPlayAll, kMidiInstrumentEditor}) TmsEnable(h, id, false);
        if (devices == 0) track->si_MidiSettings[kTrackMidiOut] = -2;
        return;
    }
    for (int id : {kMidiPlayDevice, kMidiPlayAll, kMidiInstrumentEditor}) TmsEnable(h, id, true);
    if (!box) return;
    for (int32_t i = 0; i < devices; ++i) {
        const std::string name = plat::midi::OutDeviceName(static_cast<uint32_t>(i));
        // An unavailable device is marked but stays listed, so that the entry index remains the
        // device number.
        const bool off = hk.isMidiOutUnavailable && hk.isMidiOutUnavailable(i);
        TmsAdd(box, off ? "disabled:" + name : name, i);
    }
    const int32_t instruments = hk.countProjectInstruments ? hk.countProjectInstruments(pi) : 0;
    const int32_t own = track->si_MidiSettings[kTrackInstrumentSlot];
    // The stored output is the selection unless the track has an instrument that is found below.
    int selection = track->si_MidiSettings[kTrackMidiOut];
    bool found = false;
    std::vector<std::string> projectNames;
    for (int32_t k = 0; k < instruments; ++k) {
        bool onTrack = false;
        const std::string name = hk.projectInstrumentName ? hk.projectInstrumentName(pi, k, &onTrack) : std::string();
        const int32_t slot = hk.projectInstrumentSlot ? hk.projectInstrumentSlot(pi, k) : 0;
        // Slot 3 is shown as "VSTi  3: name" and slot -2 as "VSTx  2: name". Longer texts are cut
        // to fit the buffer.
        char text[160];
        // An instrument in a track's effect list has a negative number, shown positive.
        if (onTrack || slot < 0) std::snprintf(text, sizeof text, "VSTx %2d: %s", static_cast<int>(-slot), name.c_str());
        else std::snprintf(text, sizeof text, "VSTi %2d: %s", static_cast<int>(slot), name.c_str());
        TmsAdd(box, text, devices + k);
        projectNames.push_back(name);
        if (own != 0 && slot == own) selection = devices + k, found = true;
    }
    // An instrument that is not among the project's is found by its plug-in name among
    // the scanned ones (the first of that name).
    const std::string ownName = own != 0 && !found && hk.instrumentName ? hk.instrumentName(pi, track) : std::string();
    for (int32_t k = 0; k < scanned; ++k) {
        const std::string name = hk.scannedInstrumentName ? hk.scannedInstrumentName(k) : std::string();
        // A plug-in already loaded in the project is not offered again as a scanned one. These
        // gaps are why the entry carries its scanned index in the item data instead of relying on
        // its position.
        if (std::find(projectNames.begin(), projectNames.end(), name) != projectNames.end()) continue;
        if (!found && !ownName.empty() && name == ownName) {
            // The count before the entry is added is the index it is about to get.
            selection = static_cast<int>(pw::SendMessage(box, pw::CB_GETCOUNT, 0, 0));
            found = true;
        }
        TmsAdd(box, "VSTi --: " + name, kTmsScannedTag + k);
    }
    pw::SendMessage(box, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(selection), 0);
    // Copying the output to all tracks makes sense only for a plain device, so an instrument turns
    // this button off.
    TmsEnable(h, kMidiPlayAll, own == 0);
    // Without an instrument the editor button stays usable only while no instruments are scanned,
    // because it then leads to the plug-in paths.
    TmsEnable(h, kMidiInstrumentEditor, own != 0 || scanned == 0);
    FitComboDropWidth(box);
}

void ShowTrackMidiSide(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track) {
    const pw::HWND h = dlg->Handle();
    TmsFillRecordList(dlg, track);
    // A dialog without the playback list gets only the record list, which had to be filled first
    // because it also corrects the track's input and record mode.
    if (!pw::GetDlgItem(h, kMidiPlayDevice)) return;
    // The fixed lists.
    if (pw::HWND in = pw::GetDlgItem(h, kMidiInChannel)) {
        pw::SendMessage(in, pw::CB_RESETCONTENT, 0, 0);
        TmsAdd(in, "all", 0);
        // The entry index equals the channel number, with "all" at 0 and "Split" at 17; the code
        // that shows and reads the selection works with the bare index.
        for (int c = 1; c <= 16; ++c) TmsAdd(in, std::to_string(c), c);
        TmsAdd(in, "Split", 17);
    }
    if (pw::HWND out = pw::GetDlgItem(h, kMidiOutChannel)) {
        pw::SendMessage(out, pw::CB_RESETCONTENT, 0, 0);
        TmsAdd(out, "all", 0);
        for (int c = 1; c <= 16; ++c) TmsAdd(out, std::to_string(c), c);
    }
    if (pw::HWND prog = pw::GetDlgItem(h, kMidiProgram)) {
        pw::SendMessage(prog, pw::CB_RESETCONTENT, 0, 0);
        TmsAdd(prog, "no change", 0);
        for (int p = 0; p < 128; ++p) TmsAdd(prog, GeneralMidiProgramName(p), p + 1);
    }
    FillMidiOutputCombo(dlg, pi, track);
    TmsShowRecordType(h, track);
    TmsShowChecks(h, track);
    TmsShowOutChannel(h, track);
    TmsShowInChannel(h, track);
    pw::SetDlgItemText(h, kMidiTranspose, MidiTransposeText(track->si_MidiSettings[kTrackTranspose]).c_str());
    TmsShowProgram(h, track);
    TmsShowBank(h, track, true);
    TmsShowBank(h, track, false);
    // Relies on the ids from kMidiPlayDevice to kMidiBarsBeats being consecutive, as
    // TrackMidiSideCommand does; a control added outside this range would be neither disabled nor
    // handled.
    if (TmsMidiDisabled())
        for (int id = kMidiPlayDevice; id <= kMidiBarsBeats; ++id) TmsEnable(h, id, false);
}

void RefreshTrackMidiChecks(CTrackInfo* dlg, SampleInfo* track) {
    if (pw::GetDlgItem(dlg->Handle(), kMidiThru)) TmsShowChecks(dlg->Handle(), track);
}

// True means the id belongs to this side, even when the notification is one it ignores; false
// leaves the command to the caller. Edits go straight into the track, without waiting for OK.
bool TrackMidiSideCommand(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int id, int code) {
    if (id < kMidiPlayDevice || id > kMidiBarsBeats) return false;
    const pw::HWND h = dlg->Handle();
    const bool clicked = code == pw::BN_CLICKED;
    // Asks the control anew at each call and gives -1 when nothing is selected, hence the tests
    // for >= 0.
    const auto selection = [&] { return static_cast<int>(pw::SendDlgItemMessage(h, id, pw::CB_GETCURSEL, 0, 0)); };
    switch (id) {
        case kMidiPlayDevice:
            if (code == pw::CBN_SELCHANGE && selection() >= 0) TmsPlaybackChosen(dlg, pi, track, selection());
            return true;
        case kMidiRecordDevice:
            if (code == pw::CBN_SELCHANGE && selection() >= 0) {
                track->si_MidiSettings[kTrackMidiIn] = selection();
                // Both sides of a stereo link record from the same input.
                if (SampleInfo* partner = GetLinkedTrack(pi, track)) partner->si_MidiSettings[kTrackMidiIn] = selection();
                TmsRouting(pi);
                TmsShowChecks(h, track);
            }
            return true;
        case kMidiInChannel:
            if (code == pw::CBN_SELCHANGE && selection() >= 0) TmsInChannelChosen(dlg, pi, track, selection());
            return true;
        case kMidiOutChannel:
            if (code == pw::CBN_SELCHANGE && selection() >= 0) {
                const int s = selection();
                track->si_MidiSettings[kTrackMidiOutChannel] = s == 0 ? 255 : s - 1;
                TmsOutputMessage(pi, track);
                TmsProgramChange(pi, track);
            } else if (code == pw::CBN_KILLFOCUS) {
                // The channel can also be typed. On leaving the field the text is parsed and
                // rewritten in its stored form, so "99" turns into "all".
                track->si_MidiSettings[kTrackMidiOutChannel] = ParseMidiOutChannel(TmsText(h, id).c_str());
                const int32_t c = track->si_MidiSettings[kTrackMidiOutChannel];
                pw::SetDlgItemText(h, id, c == 255 ? "all" : std::to_string(c + 1).c_str());
                TmsOutputMessage(pi, track);
            }
            return true;
        case kMidiTranspose:
            if (code == pw::EN_KILLFOCUS) {
                track->si_MidiSettings[kTrackTranspose] = ParseMidiTranspose(TmsText(h, id).c_str());
                // Writing the value back shows what was actually stored: "5" becomes "+5" and
                // "300" becomes "+127".
                pw::SetDlgItemText(h, id, MidiTransposeText(track->si_MidiSettings[kTrackTranspose]).c_str());
                TmsOutputMessage(pi, track);
            }
            return true;
        case kMidiProgram:
            if (code == pw::CBN_SELCHANGE && selection() >= 0) {
                const int s = selection();
                SetTrackMidiProgram(track, s == 0 ? 255 : s - 1);
                TmsProgramChange(pi, track);
            } else if (code == pw::CBN_KILLFOCUS) {
                // This also runs after a choice from the list, so the program names must stay
                // readable for ParseMidiProgram, or leaving the field would reset the program to
                // 255.
                const int32_t p = ParseMidiProgram(TmsText(h, id).c_str());
                SetTrackMidiProgram(track, p);
                pw::SetDlgItemText(h, id, p == 255 ? "no change" : GeneralMidiProgramName(p));
                TmsProgramChange(pi, track);
            }
            return true;
        case kMidiBankHigh:
        case kMidiBankLow:
            if (code == pw::EN_KILLFOCUS) {
                const bool high = id == kMidiBankHigh;
                SetTrackMidiBank(track, high, ParseMidiBank(TmsText(h, id).c_str()));
                // An entry out of range is stored as 255, and the field is then cleared to show
                // it.
                TmsShowBank(h, track, high);
                TmsProgramChange(pi, track);
            }
            return true;
        case kMidiThru:
            if (clicked) {
                int32_t& flags = track->si_MidiSettings[kTrackMidiFlags];
                flags = pw::IsDlgButtonChecked(h, id) ? (flags | TMF_THRU) : (flags & ~TMF_THRU);
                TmsRouting(pi);
                TmsShowChecks(h, track);
            }
            return true;
        case kMidiControllers:
            if (clicked) TmsControllersTicked(dlg, pi, track);
            return true;
        case kMidiPlayAll:
            if (clicked && track->si_MidiSettings[kTrackInstrumentSlot] == 0) {  // no instrument of any kind
                // Every track gets the output number, but instrument slots on the other tracks are
                // left as they are.
                for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                    t->si_MidiSettings[kTrackMidiOut] = track->si_MidiSettings[kTrackMidiOut];
                TmsRouting(pi);
                TmsProgramChange(pi, track);
            }
            return true;
        case kMidiRecordAll:
        case kMidiParamsAll:
            if (clicked) {
                // This track's MIDI input, or its parameter flags, on every track.
                const int slot = id == kMidiRecordAll ? kTrackMidiIn : kTrackMidiFlags;
                for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                    t->si_MidiSettings[slot] = track->si_MidiSettings[slot];
                TmsRouting(pi);
            }
            return true;
        case kMidiInstrumentEditor:
            if (clicked) TmsInstrumentEditor(dlg, pi, track);
            return true;
        case kMidiAutomation:
            if (clicked && GetTrackMenuHooks().openControllerAutomationDialog) {
                GetTrackMenuHooks().openControllerAutomationDialog(pi, track);
                // The automation dialog works on the same track, so the checks are read from its
                // flags again.
                TmsShowChecks(h, track);
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case kMidiGlobalOptions:
            if (clicked) {
                // The position is saved before closing because exit reason 3 opens the dialog
                // again on this track, with its lists rebuilt under the new MIDI options.
                SaveWindowPlacement(h, "TrackInfo");
                ShowMidiOptions(pi, false);
                dlg->CloseWith(3);
            }
            return true;
        case kMidiBarsBeats:
            if (clicked) RunBarDefinitions(pi);
            return true;
        default: return true;
    }
}
