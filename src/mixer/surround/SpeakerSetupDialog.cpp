// The project surround setup dialog: the speaker list edited in place, the output
// channel menu, moving speakers on the outputs, the .gss presets and the LFE filter.
#include "mixer/surround/SpeakerSetupDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SurroundChains.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/File.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Menu.h"
#include "ui/lists/VXListCtrl.h"

// Edits a surround setup in a modal dialog and hands the result to the caller's setup or to the
// project. RunSpeakerSetupDialog gives SpeakerSetupDialog a scratch copy; the list and preset
// handlers change that copy and refill the list through SpeakerCellText. After OK the copy is
// assigned to the caller's setup, or ApplySpeakerSetup installs it in the project and matches the
// tracks to the new channel count. The LFE controls work differently: they act at once on the
// project's surround bus and its own setup. List rows are order positions, not speaker indexes, so
// handlers translate them with SpeakerOfRow first.
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {
namespace pw = plat::win;

constexpr int32_t kSpeakerColumns = 7;
// The four-band and FFT flags exclude each other: OnLfeMode sets one and clears the other.
// FourBand tests just the first, so a setup with neither flag counts as FFT mode.
constexpr int32_t kFourBandFlag = 0x10, kFftFlag = 0x1, kMovableFlag = 0x4, kOutputsInPresetFlag = 0x8;
constexpr int32_t kLfeEqBand = 3;  // the channel equalizer's top band is the LFE's low-pass
constexpr int32_t kEqSlot = 2, kFftSlot = 32;
constexpr int32_t kLfeFftFilterId = 202;        // the FFT filter of the noise tools
constexpr int kFftOverwriteQuestion = 1721;

std::string ResText(int id, const char* fallback) { return LoadResString(id, fallback); }

// The equalizer band keeps its frequency as the raw bits of a float in an integer word. Copying
// the bytes keeps the bits, so 1.0 is 0x3F800000, where a cast would convert the value to 1.
float WordToFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
uint32_t FloatToWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The index is not checked here; SpeakerCellText tests its range before it calls this.
bool IsLfe(const SurroundSetup* s, int32_t speaker) { return TestSpeakerGroup(s->SpeakerPlace[speaker], kSpeakerLfe); }

std::string Format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The surround bus and its LFE channel (the channel after the speakers); none when
// the setup has no LFE or the bus lacks the channel.
SampleInfo* LfeBus(ProjektInfo* pi, const SurroundSetup* s, int32_t* channel) {
    SampleInfo* bus = FindSurroundAuxBus(pi);
    // An early return leaves *channel untouched, and the last line may set it and still return
    // null, so callers go by the returned bus. With 5 speakers and an LFE the channel is 6.
    if (!bus || !s || s->LfeCount <= 0) return nullptr;
    *channel = s->SpeakerCount + 1;
    return GetTrackChannel(pi, bus, *channel) ? bus : nullptr;
}
}  // namespace

namespace {
// The speaker setup files' own dialog: the effect setup title and the .gss filter.
const char* const kSpeakerSetupFilter = "(*.gss)|*.gss|(*.*)|*.*||";

std::string SpeakerPresetFolder() {
    const MixerHooks& h = GetMixerHooks();
    return h.presetFolder ? h.presetFolder() : std::string();
}
}  // namespace

// A cancelled file dialog ends the condition early, so the setup is not read into. The folder and
// name are joined without a separator, so the folder has to end with one.
bool LoadSpeakerSetup(SurroundSetup* setup, int32_t expectedChannels, bool readOutputs) {
    std::string folder = SpeakerPresetFolder(), name = "5_1 ITU.gss";
    return SelectFileRequester(203, &folder, &name, kSpeakerSetupFilter) &&
           ReadSpeakerSetupFile(setup, plat::os::ToLocalPath(folder + name), expectedChannels, readOutputs);
}

bool SaveSpeakerSetup(SurroundSetup* setup) {
    std::string folder = SpeakerPresetFolder(), name = "5_1 ITU.gss";
    if (!SelectFileRequester(203, &folder, &name, kSpeakerSetupFilter)) return false;
    // The extension is added when the name has no dot at all: "Studio" becomes "Studio.gss", while
    // "Studio.v2" stays as typed.
    if (name.find('.') == std::string::npos) name += ".gss";
    return WriteSpeakerSetupFile(setup, plat::os::ToLocalPath(folder + name));
}

// Installs the setup in the project. The old speaker count is read before InitSurroundSetup,
// because afterwards it could no longer be compared with the new one.
void ApplySpeakerSetup(ProjektInfo* pi, const SurroundSetup& setup) {
    if (!pi) return;
    SurroundSetup* own = GetSurroundSetup(pi);
    const int32_t before = GetSpeakerCount(own);
    // Keeps the source a separate object even when the caller passes the project's own setup.
    const SurroundSetup copy = setup;
    InitSurroundSetup(pi, 0, &copy);
    const int32_t after = GetSpeakerCount(GetSurroundSetup(pi));
    if (FindSurroundAuxBus(pi)) {
        // Playback stops before the tracks change their channel count. When the count stays the
        // same it goes on.
        if (before != after) StopPlay(0);
        // Tracks with a channel count of 0 are left alone; the others follow the setup. Going from
        // 6 to 8 channels, a track with 6 gets 8 and one with 0 stays at 0. Without a surround bus
        // no track is changed here.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t->si_ChannelCount != 0 && t->si_ChannelCount != after) SetTrackChannels(t, after);
    }
    ++pi->pi_ChangeCount;
    RefreshSurroundDisplays(pi);
    RefreshOpenPanners(0, -1, pi);
}

// Looks up the speaker whose SpeakerOrder equals the row. With the order {2, 0, 1}, row 0 is
// speaker 1. Callers have to check the result, treating a negative index as no speaker.
int32_t SpeakerOfRow(SurroundSetup* s, int32_t row) { return FindSpeakerIndex(s, row); }

// Builds the text of one list cell from the setup, so the list holds no state of its own. An
// unknown row or column gives an empty text, and an LFE has empty cells for its placement and
// position (columns 2 to 5).
std::string SpeakerCellText(SurroundSetup* s, int32_t row, int32_t column) {
    const int32_t k = SpeakerOfRow(s, row);
    if (!s || k < 0 || k >= kMaxSurroundSpeakers) return "";
    const bool lfe = IsLfe(s, k);
    const int32_t place = s->SpeakerPlace[k];
    switch (column) {
        case 0: return s->SpeakerName[k];
        case 1: {
            char shortName[4] = "";
            AbbreviateName(s->SpeakerName[k], shortName, sizeof shortName);
            return shortName;
        }
        case 2:
            if (lfe) return "";
            // The groups are tested in turn and the first match names the cell, so the order
            // matters for a place that is in more than one group.
            if (TestSpeakerGroup(place, kSpeakerLeft)) return "Left";
            if (TestSpeakerGroup(place, kSpeakerMiddle)) return "Center";
            if (TestSpeakerGroup(place, kSpeakerRight)) return "Right";
            return "";
        case 3:
            if (lfe) return "";
            if (TestSpeakerGroup(place, kSpeakerFront)) return "Front";
            if (TestSpeakerGroup(place, kSpeakerSide)) return "Middle";
            if (TestSpeakerGroup(place, kSpeakerRear)) return "Rear";
            return "";
        // Adding 0.0 turns a negative zero into a plain zero, so the centre reads "0.0" and not
        // "-0.0".
        case 4: return lfe ? "" : Format("%.1f", PannerValueToDisplay(0, s->SpeakerX[k], 0, 44100.0) + 0.0);
        case 5: return lfe ? "" : Format("%.1f", PannerValueToDisplay(1, s->SpeakerY[k], 0, 44100.0) + 0.0);
        case 6: {
            // As the output menu names it: device number, side, device name.
            const int32_t c = s->SpeakerDevice[k];
            // Output channels count two per device, even for left and odd for right. Channel 5 is
            // device index 2, right side, shown as " 3R." and the name.
            char name[256] = "", text[300];
            GetAudioOutDeviceName(c / 2, name, sizeof name, 0);
            std::snprintf(text, sizeof text, (c & 1) ? "%2dR.  %s" : "%2dL.  %s", static_cast<int>(c / 2 + 1), name);
            return text;
        }
        default: return "";
    }
}

// Assigns an output to the row's speaker; with shift, the speakers after it by index, not by row,
// get the channels that follow. With 6 speakers and 3 devices, channel 2 for speaker 1 gives
// speakers 1 to 4 the channels 2 to 5, and speaker 5 keeps its own because channel 6 does not
// exist.
void ChooseSpeakerOutput(SurroundSetup* s, int32_t row, int32_t channel, bool shift, int32_t outputDevices) {
    const int32_t count = GetSpeakerCount(s);
    const int32_t k = SpeakerOfRow(s, row);
    if (!s || k < 0 || k >= count) return;
    s->SpeakerDevice[k] = channel;
    if (!shift) return;
    for (int32_t i = k + 1, c = channel + 1; i < count && c < 2 * outputDevices; ++i, ++c) s->SpeakerDevice[i] = c;
}

// Exchanges the order numbers of two neighbouring speakers. Their indexes, positions and devices
// stay, so data kept by speaker index remains valid. The first row cannot go up nor the last one
// down.
bool MoveSpeakerRow(SurroundSetup* s, int32_t row, bool down) {
    const int32_t count = GetSpeakerCount(s);
    const int32_t other = down ? row + 1 : row - 1;
    if (!s || row < 0 || row >= count || other < 0 || other >= count) return false;
    const int32_t a = SpeakerOfRow(s, row), b = SpeakerOfRow(s, other);
    // Both speakers must really carry the two row numbers; otherwise the swap would spread a
    // damaged order, so nothing is changed.
    if (a < 0 || b < 0 || s->SpeakerOrder[a] != row || s->SpeakerOrder[b] != other) return false;
    std::swap(s->SpeakerOrder[a], s->SpeakerOrder[b]);
    return true;
}

int32_t LimitLfeCutOff(double typed, int32_t sampleRate) {
    // Keeps the cut-off below half the sample rate: at 44100 the top is 22049, so 30000 becomes
    // 22049 and 0 becomes 1. The inner max keeps the upper limit from falling under the lower one,
    // which std::clamp requires.
    const double top = std::max(1, sampleRate / 2 - 1);
    return static_cast<int32_t>(std::clamp(typed, 1.0, top));
}

namespace {

// Holds the dialog's state around two setups: s_ is the scratch copy being edited, while
// GetSurroundSetup(pi_) is the project's live one. The LFE code reads its mode from the live setup
// and writes changes to both, so that OK does not bring back old values.
class SpeakerSetupDialog : public pw::DialogWindow {
public:
    SpeakerSetupDialog(ProjektInfo* pi, SurroundSetup* setup, pw::HWND owner)
        : DialogWindow(kSpeakerSetupTemplate, owner), pi_(pi), s_(setup) {}

protected:
    // The list is subclassed first because the column setup and the messages below go to it, and
    // the columns have to exist before FillList writes their cells.
    bool OnInitDialog() override {
        list_.SubclassDlgItem(kSpeakerList, Handle());
        pw::SendMessage(list_.Handle(), pw::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_GRIDLINES);
        VXColumn columns[kSpeakerColumns];
        columns[0].flags = VXC_EDIT;  // the name, plain text
        for (int c : {4, 5}) {
            columns[c].flags = VXC_EDIT;
            columns[c].editStyle = 0x400;  // a number
            columns[c].minimum = -100.0f;
            columns[c].maximum = 100.0f;
        }
        list_.SetColumns(columns, kSpeakerColumns);
        list_.SetOptions(VXO_KILLFOCUS_COMMITS);
        static const struct {
            int id, width, format;
            const char* text;
        } kHeads[kSpeakerColumns] = {{63223, 100, pw::LVCFMT_LEFT, "Name"},        {63224, 50, pw::LVCFMT_LEFT, "Short"},
                                     {63225, 50, pw::LVCFMT_LEFT, "Median"},      {63226, 50, pw::LVCFMT_LEFT, "Aural"},
                                     {63227, 70, pw::LVCFMT_RIGHT, "Position x"}, {63228, 70, pw::LVCFMT_RIGHT, "Position y"},
                                     {63229, 350, pw::LVCFMT_LEFT, "Audio device"}};
        for (int c = 0; c < kSpeakerColumns; ++c) {
            pw::LVCOLUMN col;
            col.text = ResText(kHeads[c].id, kHeads[c].text);
            col.cx = kHeads[c].width;
            col.fmt = kHeads[c].format;
            pw::SendMessage(list_.Handle(), pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(c), reinterpret_cast<pw::LPARAM>(&col));
        }
        FillPresets();
        // The lock box shows the movable flag inverted: checked means the flag is clear.
        pw::CheckDlgButton(Handle(), kSpeakerLock, (s_->SetupFlags & kMovableFlag) ? 0 : 1);
        pw::CheckDlgButton(Handle(), kSpeakerInPreset, (s_->SetupFlags & kOutputsInPresetFlag) ? 1 : 0);
        FillList();
        UpdateLfeControls();
        return true;
    }

    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override {
        // The list sends the row of the edited cell in l; the column is read from the list itself
        // in OnCellCommitted.
        if (msg == WM_VXLIST_COMMITTED) {
            OnCellCommitted(static_cast<int32_t>(l));
            *handled = true;
            return 0;
        }
        if (msg == pw::WM_NOTIFY) {
            const auto* h = reinterpret_cast<const pw::NMHDR*>(l);
            if (h && static_cast<int>(h->idFrom) == kSpeakerList && h->code == pw::NM_RCLICK) {
                OnRightClick();
                *handled = true;
                return 0;
            }
        }
        (void)w;
        return 0;
    }

    bool OnCommand(int id, int code, pw::HWND) override {
        // The output menu's command ids are the base plus the channel. The 128 ids cover 64
        // devices with two sides each, the limit OnRightClick sets; both have to change together.
        if (id >= static_cast<int>(kSpeakerOutputCommand) && id < static_cast<int>(kSpeakerOutputCommand) + 128) {
            // A negative key state means shift is held down. The row comes from rightRow_, since
            // the command carries just the channel.
            ChooseSpeakerOutput(s_, rightRow_, id - static_cast<int>(kSpeakerOutputCommand),
                                pw::GetKeyState(pw::VK_SHIFT) < 0, GetNumAudioOutDevices());
            FillList();
            return true;
        }
        switch (id) {
            case kSpeakerHelp:
                // The speaker setup is the mixer's surround: the mixer's help page.
                if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kSpeakerSetupHelpContext);
                return true;
            case kSpeakerUp:
            case kSpeakerDown: {
                // Without a selection the row is -1, which MoveSpeakerRow refuses.
                const int32_t row = SelectedRow();
                if (MoveSpeakerRow(s_, row, id == kSpeakerDown)) {
                    FillList();
                    // Refilling deletes all items and the selection with them. Selecting the moved
                    // row again lets repeated clicks carry the same speaker on.
                    Select(id == kSpeakerDown ? row + 1 : row - 1);
                }
                return true;
            }
            case kSpeakerPresets:
                if (code == pw::CBN_SELCHANGE) OnPresetChosen();
                return true;
            case kSpeakerLoad:
                if (LoadSpeakerSetup(s_, 6, ReadOutputs())) {
                    FillList();
                    UpdateLfeControls();
                }
                return true;
            case kSpeakerSave:
                // The combo is filled again so that a newly written file shows up among the
                // presets.
                if (SaveSpeakerSetup(s_)) FillPresets();
                return true;
            case kSpeakerGetDefault:
                SyncSpeakerDevices(s_, false);
                FillList();
                return true;
            case kSpeakerSetDefault:
                SyncSpeakerDevices(s_, true);
                return true;
            case kSpeakerInPreset:
                if (pi_) {
                    if (pw::IsDlgButtonChecked(Handle(), kSpeakerInPreset)) s_->SetupFlags |= kOutputsInPresetFlag;
                    else s_->SetupFlags &= ~kOutputsInPresetFlag;
                }
                return true;
            case kSpeakerLock:
                if (pw::IsDlgButtonChecked(Handle(), kSpeakerLock)) s_->SetupFlags &= ~kMovableFlag;
                else s_->SetupFlags |= kMovableFlag;
                return true;
            case kLfeActive: {
                const bool on = pw::IsDlgButtonChecked(Handle(), kLfeActive) != 0;
                SwitchLfeFilter(on);
                // Sets the box again from the slot's real state, so it goes back to unchecked when
                // there is no LFE bus to switch.
                UpdateLfeControls();
                return true;
            }
            case kLfeFourBand:
            case kLfeFft:
                if (code == pw::BN_CLICKED) OnLfeMode(id == kLfeFourBand);
                return true;
            case kLfeEdit: {
                int32_t channel = 0;
                SampleInfo* bus = LfeBus(pi_, s_, &channel);
                if (!bus) return true;
                // An inactive filter is switched on first, which also gives it its low pass from
                // the setup, so the editor opens on a prepared filter.
                if (!LfeFilterOn()) SwitchLfeFilter(true);
                EditTrackEffectSlot(pi_, bus, FourBand() ? kEqSlot : kFftSlot, 3, channel);
                UpdateLfeControls();
                return true;
            }
            case kLfeCutOff:
                // The numbers are taken when the field loses the focus. The updating_ test ignores
                // focus changes caused by UpdateLfeControls itself while it disables and fills the
                // fields.
                if (code == pw::EN_KILLFOCUS && !updating_) OnCutOffEntered();
                return true;
            case kLfeDamping:
                if (code == pw::EN_KILLFOCUS && !updating_) OnDampingEntered();
                return true;
            default: return false;
        }
    }

private:
    std::string PresetFolder() const { return SpeakerPresetFolder(); }
    bool ReadOutputs() const { return (s_->SetupFlags & kOutputsInPresetFlag) != 0; }

    // Lists the preset files and selects the setup's name. extraEntry_ remembers the index of a
    // name added without a file behind it, because OnPresetChosen must not try to load that entry.
    void FillPresets() {
        pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_RESETCONTENT, 0, 0);
        if (GetMixerHooks().fillPresetCombo) GetMixerHooks().fillPresetCombo(Handle(), kSpeakerPresets, "gss");
        // The setup's own name stands at the end when no preset file bears it.
        const auto found = pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_FINDSTRINGEXACT,
                                                  static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>(s_->SetupName));
        extraEntry_ = -1;
        if (found < 0 && s_->SetupName[0])
            extraEntry_ = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_ADDSTRING, 0,
                                                                      reinterpret_cast<pw::LPARAM>(s_->SetupName)));
        pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_SELECTSTRING, static_cast<pw::WPARAM>(-1),
                               reinterpret_cast<pw::LPARAM>(s_->SetupName));
        // The added entry does not count as a preset: with it alone in the list, 1 > 1 fails and
        // the delete button is disabled.
        const bool any = pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_GETCOUNT, 0, 0) > (extraEntry_ >= 0 ? 1 : 0);
        pw::EnableWindow(Item(kSpeakerDelete), any);
    }

    void OnPresetChosen() {
        const auto sel = pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_GETCURSEL, 0, 0);
        if (sel < 0) return;
        // This entry stands for the current setup and has no file, so choosing it changes nothing.
        if (extraEntry_ >= 0 && sel == extraEntry_) return;
        // The name is read before the extra entry is deleted, because the deletion moves later
        // entries up: with the extra entry at 3, a choice at 7 would be at 6 afterwards.
        char name[256] = "";
        pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel),
                               reinterpret_cast<pw::LPARAM>(name));
        if (extraEntry_ >= 0) {
            // The setup's own entry goes once another preset is chosen.
            pw::SendDlgItemMessage(Handle(), kSpeakerPresets, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(extraEntry_), 0);
            extraEntry_ = -1;
        }
        const std::string path = plat::os::ToLocalPath(PresetFolder() + name + ".gss");
        // A preset whose file has gone leaves the setup as it is.
        if (!plat::os::FileExists(path)) return;
        ReadSpeakerSetupFile(s_, path, 0, ReadOutputs());
        FillList();
        UpdateLfeControls();
    }

    // Rebuilds the whole list from the setup. Each row is inserted with its name first, since the
    // other cells can be set only on an existing item. The selection is lost; a caller that needs
    // it selects the row again.
    void FillList() {
        pw::SendMessage(list_.Handle(), pw::LVM_DELETEALLITEMS, 0, 0);
        const int32_t count = GetSpeakerCount(s_);
        for (int32_t r = 0; r < count; ++r) {
            pw::LVITEM it;
            it.mask = pw::LVIF_TEXT;
            it.iItem = r;
            it.text = SpeakerCellText(s_, r, 0);
            pw::SendMessage(list_.Handle(), pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
            for (int c = 1; c < kSpeakerColumns; ++c) {
                pw::LVITEM cell;
                cell.iSubItem = c;
                cell.text = SpeakerCellText(s_, r, c);
                pw::SendMessage(list_.Handle(), pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(r),
                                reinterpret_cast<pw::LPARAM>(&cell));
            }
        }
    }

    std::string CellText(int32_t row, int32_t column) {
        pw::LVITEM cell;
        cell.iSubItem = column;
        pw::SendMessage(list_.Handle(), pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&cell));
        return cell.text;
    }

    // Takes an edited cell back into the scratch copy. Just the name and the two positions are
    // stored; the refill at the end then shows the value as stored and formatted, and a new name's
    // short form.
    void OnCellCommitted(int32_t row) {
        const int32_t k = SpeakerOfRow(s_, row);
        if (k < 0 || k >= GetSpeakerCount(s_)) return;
        const int32_t column = list_.editColumn;
        const std::string text = CellText(row, column);
        if (column == 0) {
            if (text != s_->SpeakerName[k]) {
                // Clearing the whole field removes the rest of a longer old name. It also supplies
                // the terminator when strncpy copies a full 100 characters, so kSurroundNameBytes
                // has to stay above 100.
                std::memset(s_->SpeakerName[k], 0, kSurroundNameBytes);
                std::strncpy(s_->SpeakerName[k], text.c_str(), 100);
            }
        } else if (column == 4 || column == 5) {
            // Text that is no number reads as 0, and values outside the range are limited: "150"
            // is taken as 100.
            const double v = std::clamp(std::strtod(text.c_str(), nullptr), -100.0, 100.0);
            if (column == 4) s_->SpeakerX[k] = static_cast<int32_t>(PannerValueFromDisplay(0, v, 0, 44100.0));
            else s_->SpeakerY[k] = static_cast<int32_t>(std::lround(PannerValueFromDisplay(1, v, 0, 44100.0)));
        }
        FillList();
    }

    int32_t SelectedRow() const {
        return static_cast<int32_t>(pw::SendMessage(list_.Handle(), pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1),
                                                    pw::LVNI_SELECTED));
    }
    void Select(int32_t row) {
        pw::LVITEM st;
        // The mask names the state bits to change; bits missing from it would be ignored.
        st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendMessage(list_.Handle(), pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&st));
    }

    // Selects the row under the cursor and, on the audio device column, offers the outputs as a
    // menu. The choice comes back through OnCommand as a menu command.
    void OnRightClick() {
        pw::POINT at{};
        pw::GetCursorPos(&at);
        int row = -1, column = -1;
        if (!list_.HitTestCell(at, &row, &column) || row < 0) return;
        Select(row);
        // Kept in a member because the menu's command is handled in OnCommand, after this method's
        // local row is out of reach.
        rightRow_ = row;
        if (column != 6) return;
        const int32_t k = SpeakerOfRow(s_, row);
        pw::HMENU menu = pw::CreatePopupMenu();
        // Limited to 64 devices so that the highest channel, 127, still falls into the id range
        // OnCommand accepts.
        const int32_t devices = std::min(GetNumAudioOutDevices(), 64);
        int32_t items = 0;
        for (int32_t d = 0; d < devices; ++d) {
            char name[256] = "";
            GetAudioOutDeviceName(d, name, sizeof name, 0);
            for (int side = 0; side < 2; ++side, ++items) {
                char text[300];
                std::snprintf(text, sizeof text, side ? "%2dR.  %s" : "%2dL.  %s", static_cast<int>(d + 1), name);
                const int32_t channel = 2 * d + side;
                UINT flags = pw::MF_STRING;
                // A new menu column starts after every 40 entries. Each device adds two, so the
                // first break comes at entry 40, the left side of device 21.
                if (items > 0 && items % 40 == 0) flags |= pw::MF_MENUBARBREAK;
                if (k >= 0 && s_->SpeakerDevice[k] == channel) flags |= pw::MF_CHECKED;
                pw::AppendMenu(menu, flags, kSpeakerOutputCommand + static_cast<uint32_t>(channel), text);
            }
        }
        pw::TrackPopupMenu(menu, 0, at.x, at.y, Handle());
        // The popup belongs to no window, so it has to be destroyed here.
        pw::DestroyMenu(menu);
    }

    // --- the LFE filter
    bool FourBand() const {
        // Reads the project's live setup and not the scratch copy, because the filter slots being
        // switched belong to the project's bus.
        const SurroundSetup* own = GetSurroundSetup(pi_);
        return own && (own->SetupFlags & kFourBandFlag);
    }
    bool LfeFilterOn() {
        int32_t channel = 0;
        SampleInfo* bus = LfeBus(pi_, s_, &channel);
        return bus && GetEffectSlotState(pi_, bus, FourBand() ? kEqSlot : kFftSlot, -2, channel) > 0;
    }
    // Switches the filter of the current mode on or off on the LFE channel. The slot depends on
    // FourBand, so a mode change has to switch the old filter off before it alters the flags.
    void SwitchLfeFilter(bool on) {
        int32_t channel = 0;
        SampleInfo* bus = LfeBus(pi_, s_, &channel);
        if (!bus) return;
        if (on && FourBand()) {
            MixChannel* mc = GetTrackChannel(pi_, bus, channel);
            // A band not yet of type 4 is made the low pass and gets the setup's cut-off. A band
            // that already is one keeps its frequency, so a cut-off entered earlier survives
            // switching off and on. UpdateLfeControls tests the same type before it shows the
            // filter as active.
            if (mc && mc->mc_Eq[kLfeEqBand].eb_Words[3] != 4) {
                mc->mc_Eq[kLfeEqBand].eb_Words[3] = 4;
                mc->mc_Eq[kLfeEqBand].eb_Words[1] = FloatToWord(static_cast<float>(s_->LfeCutOffFreq));
            }
        }
        // The FFT filter switched on for the first time gets its low pass from the
        // setup's cut-off and damping before it runs.
        if (on && !FourBand() && !GetTrackGrouper(pi_, bus, kLfeFftFilterId, false))
            SetGroupedFilterCurve(pi_, bus, nullptr, 0, 0.0f, kFilterCurveSelectOnly);
        GetEffectSlotState(pi_, bus, FourBand() ? kEqSlot : kFftSlot, on ? 1 : 0, channel);
    }
    // Whether the LFE's FFT curve differs from the low pass of the setup's numbers
    // (edited by hand in the filter's own editor).
    bool FftCurveChangedByHand() {
        int32_t channel = 0;
        SampleInfo* bus = LfeBus(pi_, s_, &channel);
        // Without the FFT filter on the bus there is no curve to compare, so the answer is no and
        // no question is asked.
        return bus && GetTrackGrouper(pi_, bus, kLfeFftFilterId, false) &&
               SetGroupedFilterCurve(pi_, bus, nullptr, 0, 0.0f, kFilterCurveTest);
    }
    // A new cut-off or damping for the FFT low pass: a curve edited by hand is
    // overwritten only when the user agrees. True when the value was taken.
    bool TakeFftValue(int32_t SurroundSetup::*field, int32_t v) {
        // The field pointer lets the cut-off and the damping share these steps. An unchanged value
        // returns before the question, so just leaving the field does not ask the user anything.
        SurroundSetup* own = GetSurroundSetup(pi_);
        if (!own || v == own->*field) return false;
        if (FftCurveChangedByHand() && !TwoChoiceRequester(LoadResString(kFftOverwriteQuestion), 333, 21368, nullptr, 0))
            return false;
        // Both setups take the value: the live one for the curve built below, the scratch copy so
        // that OK does not write the old number back.
        own->*field = v;
        s_->*field = v;
        int32_t channel = 0;
        if (SampleInfo* bus = LfeBus(pi_, s_, &channel)) {
            SetGroupedFilterCurve(pi_, bus, nullptr, 0, 0.0f, kFilterCurveSelect);
            ++pi_->pi_ChangeCount;
        }
        return true;
    }
    // Changes between the equalizer and the FFT filter and keeps the on state. The order matters:
    // off with the old flags, then the flags, then on with the new ones; otherwise the old slot
    // would go on running beside the new one.
    void OnLfeMode(bool fourBand) {
        if (FourBand() == fourBand) return;
        const bool on = LfeFilterOn();
        if (on) SwitchLfeFilter(false);
        // The live setup can be missing, so each pointer is tested; the scratch copy is changed
        // along with it to keep both in one mode.
        for (SurroundSetup* s : {GetSurroundSetup(pi_), s_}) {
            if (!s) continue;
            if (fourBand) s->SetupFlags = (s->SetupFlags | kFourBandFlag) & ~kFftFlag;
            else s->SetupFlags = (s->SetupFlags | kFftFlag) & ~kFourBandFlag;
        }
        if (on) SwitchLfeFilter(true);
        UpdateLfeControls();
    }
    void OnCutOffEntered() {
        int32_t channel = 0;
        SampleInfo* bus = LfeBus(pi_, s_, &channel);
        if (!bus) return;
        // Reading stops at the first character that is not part of a number, so a shown "80*"
        // gives 80. An empty field gives 0.
        const double typed = std::strtod(pw::GetWindowString(Item(kLfeCutOff)).c_str(), nullptr);
        if (FourBand()) {
            MixChannel* mc = GetTrackChannel(pi_, bus, channel);
            if (!mc) return;
            // In four-band mode the cut-off lives in the equalizer band and not in the setup's
            // number. It is limited first, so an empty field is stored as 1.
            mc->mc_Eq[kLfeEqBand].eb_Words[1] = FloatToWord(static_cast<float>(LimitLfeCutOff(typed, pi_->pi_SampleRate)));
            GetEffectSlotState(pi_, bus, kEqSlot, -2, channel);
            UpdateStripEffects(pi_, bus);
            ++pi_->pi_ChangeCount;
        } else {
            TakeFftValue(&SurroundSetup::LfeCutOffFreq, static_cast<int32_t>(std::lround(typed)));
        }
        // Shows the value that now holds, which is the old one if the user refused to overwrite
        // the curve.
        UpdateLfeControls();
    }
    void OnDampingEntered() {
        int32_t channel = 0;
        // The damping belongs to the FFT low pass; the four-band mode has no number of its own for
        // it.
        if (FourBand() || !LfeBus(pi_, s_, &channel)) return;
        const int32_t v = static_cast<int32_t>(std::lround(std::strtod(pw::GetWindowString(Item(kLfeDamping)).c_str(), nullptr)));
        TakeFftValue(&SurroundSetup::LfeDamping, v);
        UpdateLfeControls();
    }
    // Sets all LFE controls from the bus, the mode and the setup. Without an LFE bus they are
    // disabled and show the scratch copy's numbers.
    void UpdateLfeControls() {
        // Set for the whole update, so that fields losing the focus here are not taken as typed
        // input.
        updating_ = true;
        int32_t channel = 0;
        SampleInfo* bus = LfeBus(pi_, s_, &channel);
        const bool fourBand = FourBand();
        // First all controls follow the bus; the lines below then disable single fields, so they
        // have to come after this.
        for (int id : {kLfeActive, kLfeFourBand, kLfeFft, kLfeEdit, kLfeCutOff, kLfeDamping}) pw::EnableWindow(Item(id), bus != nullptr);
        pw::CheckDlgButton(Handle(), kLfeFourBand, fourBand ? 1 : 0);
        pw::CheckDlgButton(Handle(), kLfeFft, fourBand ? 0 : 1);
        double cutOff = s_->LfeCutOffFreq, damping = s_->LfeDamping;
        bool active = false;
        bool byHand = false;
        if (bus) {
            MixChannel* mc = GetTrackChannel(pi_, bus, channel);
            if (fourBand) {
                // If the band is not the low pass, the setup's cut-off stays on display and the
                // filter shows as off, even when the equalizer slot itself is running.
                if (mc && mc->mc_Eq[kLfeEqBand].eb_Words[3] == 4) {
                    cutOff = WordToFloat(mc->mc_Eq[kLfeEqBand].eb_Words[1]);
                    active = GetEffectSlotState(pi_, bus, kEqSlot, -2, channel) > 0;
                }
                // A fixed number for display; the field is disabled and the setup's damping is not
                // changed.
                damping = -12;
                pw::EnableWindow(Item(kLfeDamping), false);
            } else {
                active = GetEffectSlotState(pi_, bus, kFftSlot, -2, channel) > 0;
                byHand = FftCurveChangedByHand();
                // The damping can be edited just while it is below zero.
                pw::EnableWindow(Item(kLfeDamping), damping < 0);
            }
            pw::EnableWindow(Item(kLfeCutOff), cutOff > 0);
        }
        pw::CheckDlgButton(Handle(), kLfeActive, active ? 1 : 0);
        // A curve edited by hand marks both numbers with a star.
        const char* mark = byHand ? "*" : "";
        // A cut-off of 0 or less leaves the field empty, in line with the field being disabled
        // above.
        pw::SetDlgItemText(Handle(), kLfeCutOff, cutOff > 0 ? (Format("%.0f", cutOff) + mark).c_str() : "");
        pw::SetDlgItemText(Handle(), kLfeDamping, (Format("%.0f", damping) + mark).c_str());
        updating_ = false;
    }

    ProjektInfo* pi_;
    // Points to the scratch copy owned by RunSpeakerSetupDialog, which has to outlive the dialog.
    SurroundSetup* s_;
    CVXListCtrl list_;
    // Index of the combo entry that has no preset file, or -1 when there is none.
    int32_t extraEntry_ = -1;
    // The row last right-clicked, -1 before the first; the output commands apply to it.
    int32_t rightRow_ = -1;
    bool updating_ = false;
};

}  // namespace

// Returns 1 for OK, and 0 for cancel or when there is no project or setup to edit.
int32_t RunSpeakerSetupDialog(ProjektInfo* pi, SurroundSetup* setup) {
    if (!pi) return 0;
    StopPlay(0);
    // The dialog edits a scratch copy: only its OK hands the edits on, to the
    // caller's setup or to the project, so a cancelled dialog changes nothing.
    const SurroundSetup* source = setup ? setup : GetSurroundSetup(pi);
    if (!source) return 0;
    SurroundSetup copy = *source;
    const MixerHooks& h = GetMixerHooks();
    pw::HWND owner = GetMixerWindow(nullptr);
    // The frame window becomes the owner when there is no mixer window.
    if (!owner && h.frameWindow) owner = h.frameWindow();
    SpeakerSetupDialog dialog(pi, &copy, owner);
    const bool ok = dialog.DoModal() == pw::IDOK;
    // A setup given by the caller just receives the edits; applying it to the project is then up
    // to the caller. Without one, the edits go to the project, tracks and displays included.
    if (ok && setup) *setup = copy;
    else if (ok) ApplySpeakerSetup(pi, copy);
    // Runs after a cancel as well, since the LFE controls act on the bus while the dialog is open.
    UpdateMixer(pi);
    return ok ? 1 : 0;
}
