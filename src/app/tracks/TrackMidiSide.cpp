// The MIDI device lists of the track properties dialog.
#include "app/tracks/TrackMidiSide.h"

#include "app/settings/Settings.h"
#include "app/tracks/TrackInfo.h"
#include "platform/midi/Midi.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"

namespace pw = plat::win;

namespace {
constexpr int kTiMidiRecordRadio = 1026;

bool MidiDisabled() { return GetSettings().MidiDisable != 0; }

void Fill(pw::HWND box, uint32_t count, bool out) {
    pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = out ? plat::midi::OutDeviceName(i) : plat::midi::InDeviceName(i);
        pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
    }
}
}  // namespace

void ShowTrackMidiSide(CTrackInfo* dlg, ProjektInfo*, SampleInfo* track) {
    const pw::HWND h = dlg->Handle();
    const pw::HWND play = pw::GetDlgItem(h, kMidiPlayDevice), record = pw::GetDlgItem(h, kMidiRecordDevice);
    const uint32_t outs = plat::midi::OutDeviceCount(), ins = plat::midi::InDeviceCount();
    if (play) {
        Fill(play, outs, true);
        if (outs == 0) track->si_MidiSettings[kMidiOutSetting] = -2;
        pw::SendMessage(play, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(track->si_MidiSettings[kMidiOutSetting]), 0);
        pw::EnableWindow(play, outs > 0 && !MidiDisabled());
    }
    if (record) {
        Fill(record, ins, false);
        if (ins == 0) track->si_MidiSettings[kMidiInSetting] = -2;
        pw::SendMessage(record, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(track->si_MidiSettings[kMidiInSetting]), 0);
        pw::EnableWindow(record, ins > 0 && !MidiDisabled());
    }
    // Without an input device or with MIDI off the track records audio.
    if (ins == 0 || MidiDisabled()) {
        if (pw::GetDlgItem(h, kTiMidiRecordRadio)) pw::EnableWindow(pw::GetDlgItem(h, kTiMidiRecordRadio), false);
        track->si_MidiSettings[kMidiTrackSetting] = 0;
    }
}

bool TrackMidiSideCommand(CTrackInfo* dlg, ProjektInfo* pi, SampleInfo* track, int id, int code) {
    if (id != kMidiPlayDevice && id != kMidiRecordDevice) return false;
    if (code != pw::CBN_SELCHANGE) return true;
    const int sel = static_cast<int>(pw::SendDlgItemMessage(dlg->Handle(), id, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return true;
    const int slot = id == kMidiPlayDevice ? kMidiOutSetting : kMidiInSetting;
    track->si_MidiSettings[slot] = sel;
    if (SampleInfo* partner = GetLinkedTrack(pi, track)) partner->si_MidiSettings[slot] = sel;
    const TrackMenuHooks& hk = GetTrackMenuHooks();
    if (hk.updateTrackMidiRouting) hk.updateTrackMidiRouting(pi, 1);
    if (id == kMidiPlayDevice && hk.sendTrackProgramChange) hk.sendTrackProgramChange(pi, track);
    return true;
}
