// The echo and reverb dialog (offline setting), its presets, its pattern graph
// and the offline echo type's processing.
#include "fxdialogs/echo/EchoDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderEngine.h"
#include "audio/sync/SyncState.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerWindow.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/echo/EchoEngine.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Controls of template 111.
constexpr int kModeFirst = 429;  // 429..433: Delay, Feedback, Multi Tap, Track Delay, Hall
constexpr int kDelayFader = 851, kTimeEdit = 4025, kBpmEdit = 188;
constexpr int kSizeFader = 853, kSizeEdit = 566, kDampFader = 854, kDampEdit = 568;
constexpr int kWetFader = 852, kWetEdit = 569, kEchoDryFader = 855, kEchoDryEdit = 570;
constexpr int kLink = 303, kPingPong = 304, kEchoPresetList = 843;
constexpr int kEchoLoad = 190, kEchoSave = 191, kEchoDelete = 194, kEchoPlay = 3, kEchoBypass = 301, kEchoCopy = 302, kEchoCrossfade = 4054;
constexpr int kExtOptions = 4144, kSurround = 4, kHallGroup = 562, kDecayGroup = 563, kGraph = 848;
constexpr int kBright = 860, kDark = 861;
// String resource numbers looked up through EchoRes, unlike the control numbers above.
constexpr int kEchoUnsavedText = 220, kEchoMixerText = 221, kEchoTitleText = 203;
// The same bit is used in two separate option words: UndoFunctionFlags for the copy option and
// DestructiveCrossfadeFlags for the crossfade.
constexpr uint32_t kEchoOptionBit = 1u << 22;
constexpr const char* kEchoFilter = "(*.ech)|*.ech|(*.*)|*.*||";

// A missing string becomes an empty one, because callers assign the result to a std::string, which
// must not be given null.
const char* EchoRes(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

// The buffer starts zeroed, so an index that yields no text returns an empty string.
std::string EchoComboText(pw::HWND combo, int index) {
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

// Maps the stored 0..32767 to a rounded percentage: 16384 gives 50. The added 0.5 rounds correctly
// for values that are not negative.
int32_t Percent(int32_t value) { return static_cast<int32_t>(value * 100.0 / 32767.0 + 0.5); }
// The inverse of Percent: 30 gives 9830, and Percent turns that back into 30, so whole percentages
// survive opening and applying the dialog repeatedly.
int32_t Scaled(int32_t percent) { return static_cast<int32_t>(percent * 32767 * 0.01 + 0.5); }

std::string ReadKey(const std::string& file, const char* key, const char* def) {
    std::string out;
    plat::os::GetPrivateProfileString("ECHO", key, def, out, 64, file);
    // A value that is no number counts as missing.
    char* end = nullptr;
    // strtod leaves end at the start when it could read no number. Trailing text is accepted:
    // "12ms" is returned as it stands and the callers' conversions read 12.
    std::strtod(out.c_str(), &end);
    return end == out.c_str() ? std::string(def) : out;
}

}  // namespace

// ---- values ----

void LoadEchoDialogValues(EchoDialogValues* v, const EchoSettings* echo, const HallState* hall) {
    if (!v) return;
    // Either source may be null; the values that would come from it then stay as they were.
    if (echo) {
        v->delay = echo->delay;
        v->level = Percent(echo->level);
        v->mode = echo->mode;
        v->wet = Percent(echo->wet);
        v->dry = Percent(echo->dry);
        v->flags = echo->flags;
    }
    if (hall) {
        v->roomSize = hall->roomSize;
        // The hall stores damping as a fraction, the dialog as 1 to 100 for its fader.
        v->damping = hall->damping * 100.0f;
    }
}

void ApplyEchoDialogValues(const EchoDialogValues& v, EchoSettings* echo, HallState* hall, int32_t sizeMode,
                           SampleInfo* track) {
    if (!echo) return;
    echo->delay = v.delay;
    echo->level = Scaled(v.level);
    echo->mode = v.mode;
    echo->wet = Scaled(v.wet);
    // With the link flag 0x8 the dry share follows from the wet one, whatever v.dry holds: wet 30
    // stores dry 70.
    echo->dry = Scaled((v.flags & 0x8) ? 100 - v.wet : v.dry);
    // Bit 0x1 marks the echo being edited and is moved by OnSurroundSelection. It is kept from the
    // target, since the copy in the dialog values may be out of date.
    echo->flags = (echo->flags & 0x1) | (v.flags & ~0x1);
    // In mode 4 the delay field carries the reverb time, and the hall also gets the complement of
    // the wet share: wet 30 gives 0.7.
    if (hall && v.mode == 4) {
        hall->reverbTime = v.delay;
        hall->roomSize = v.roomSize;
        hall->damping = std::clamp(v.damping * 0.01f, 0.01f, 1.0f);
        hall->wetComplement = 1.0f - v.wet * 0.01f;
    }
    // The buffers are prepared last, because their preparation works on the settings stored above.
    PrepareEchoBuffer(echo, v.level * 0.01f, sizeMode, track);
    if (hall && v.mode == 4) PrepareHall(hall, sizeMode, track);
}

// One beat per delay: 500 ms gives 120. Delays under 1 ms count as 1 ms, which avoids a division
// by zero and limits the result to 60000.
double EchoDelayBpm(double delayMs) { return delayMs < 1.0 ? 60000.0 : 60000.0 / delayMs; }

// Missing or non-numeric keys fall back to defaults, and numbers are limited to the dialog's
// ranges. Without the file the function returns 0 and leaves the values alone.
int ReadEchoPreset(const std::string& path, EchoDialogValues* v) {
    if (!v || !plat::os::FileExists(path)) return 0;
    v->delay = static_cast<float>(std::atof(ReadKey(path, "Delay", "250").c_str()));
    // The key named "Feedback" holds the mode, and "Decay" the level. WriteEchoPreset uses the
    // same names, so they have to stay paired.
    v->mode = std::clamp(std::atoi(ReadKey(path, "Feedback", "1").c_str()), 0, 4);
    v->level = std::clamp(std::atoi(ReadKey(path, "Decay", "0").c_str()), 0, 100);
    v->dry = std::clamp(std::atoi(ReadKey(path, "DryMix", "0").c_str()), 0, 100);
    // The default of -1 cannot come from a saved percentage, so a negative result tells that the
    // key is absent.
    const int32_t wet = std::atoi(ReadKey(path, "WetMix", "-1").c_str());
    if (wet < 0) {
        // An older preset: its mix follows from the mode.
        if (v->mode == 4) {
            // The hall's level becomes its wet share, with wet and dry linked: level 30 gives wet
            // 30 and dry 70.
            v->flags = 8, v->wet = v->level, v->dry = 100 - v->level;
        } else if (v->mode == 3) {
            // Mode 3 is turned into mode 1 without a dry part.
            v->mode = 1, v->flags = 0, v->wet = 100, v->dry = 0;
        } else {
            v->flags = 0, v->wet = 100, v->dry = 100;
        }
    } else {
        v->wet = std::clamp(wet, 0, 100);
        // Keeps the link bit 0x8 and the ping-pong bit 0x2. The edited mark 0x1, which
        // WriteEchoPreset may have stored with the rest, is dropped.
        v->flags = std::atoi(ReadKey(path, "Flags", "0").c_str()) & 0xA;
    }
    // The delay limits depend on the mode, since the hall uses the field as a reverb time of up to
    // 10 seconds. The mode must therefore be final by now.
    if (v->mode == 4) {
        v->roomSize = std::clamp(static_cast<float>(std::atof(ReadKey(path, "ReverbDelay", "20").c_str())), 10.0f, 50.0f);
        v->damping =
            std::clamp(static_cast<float>(std::atof(ReadKey(path, "ReverbCutOff", "0.75").c_str())), 0.01f, 1.0f) * 100.0f;
        v->delay = std::clamp(v->delay, 1.0f, 10000.0f);
    } else {
        v->delay = std::clamp(v->delay, 0.0f, 2000.0f);
    }
    // Catches NaN, which "nan" in the file produces and std::clamp lets through. An infinite value
    // has already been limited above.
    if (!std::isfinite(v->delay)) v->delay = 250.0f;
    return 1;
}

int WriteEchoPreset(const std::string& path, const EchoDialogValues& v) {
    char t[64];
    // Whole values are cast to int because passing a double to "%d" is undefined. The result of
    // the write is returned so that the chain below stops at the first failure.
    auto put = [&](const char* key, const char* format, double value, bool whole) {
        if (whole) std::snprintf(t, sizeof t, format, static_cast<int>(value));
        else std::snprintf(t, sizeof t, format, value);
        return plat::os::WritePrivateProfileString("ECHO", key, t, path);
    };
    bool ok = put("Delay", "%.2f", v.delay, false) && put("Feedback", "%d", v.mode, true) &&
              put("Decay", "%d", v.level, true) && put("DryMix", "%d", v.dry, true) && put("WetMix", "%d", v.wet, true) &&
              put("Flags", "%d", v.flags, true);
    // The hall's two keys are written in its own mode only. Damping is saved as a fraction, and
    // ReadEchoPreset multiplies it by 100 again.
    if (ok && v.mode == 4)
        ok = put("ReverbDelay", "%.0f", v.roomSize, false) && put("ReverbCutOff", "%.2f", v.damping * 0.01, false);
    return ok ? 1 : 0;
}

// ---- the graph ----

void DrawEchoPattern(pg::HDC dc, const RECT& r, const EchoDialogValues& v) {
    // The margins leave room for the second labels above and the "0 dB" label at the left.
    const int left = r.left + 32, right = r.right - 32, top = r.top + 22, bottom = r.bottom - 8;
    // The width E stands for ten seconds, so S is one second. M is the height of full level, half
    // the plot, which puts the 0 dB line in the middle. A plot 300 wide has 30 pixels a second.
    const int E = right - left, M = (bottom - top) / 2, S = E / 10;
    pg::HBRUSH back = pg::CreateSolidBrush(pg::RGB(21, 29, 50));
    const RECT plot{left, top, right, bottom};
    RECT all = r;
    pg::HBRUSH outer = pg::CreateSolidBrush(pg::RGB(12, 16, 28));
    dc->FillRect(&all, outer);
    dc->FillRect(&plot, back);
    pg::DeleteObject(outer);
    pg::DeleteObject(back);
    pg::HPEN grid = pg::CreatePen(0, 1, pg::RGB(66, 93, 140));
    // The DC's own pen is kept to be selected again at the end, because a pen must not be deleted
    // while it is selected.
    pg::HGDIOBJ old = dc->SelectObject(grid);
    dc->SetBkMode(1);
    dc->SetTextColor(pg::RGB(166, 184, 222));
    dc->MoveToEx(left, top + M, nullptr);
    dc->LineTo(right, top + M);
    char label[8];
    for (int k = 0; k <= 10; ++k) {
        const int x = left + k * S;
        dc->MoveToEx(x, top, nullptr);
        dc->LineTo(x, bottom);
        if (k > 0) {
            std::snprintf(label, sizeof label, "%2d", k);
            dc->TextOut(x - 5, top - 15, label);
        }
    }
    // The axis name stands right of the last second label, where the labels leave room.
    dc->TextOut(right + 12, top - 15, "[s]");
    dc->TextOut(left - 25, top + M - 5, "0 dB");

    pg::HPEN red = pg::CreatePen(0, 1, pg::RGB(255, 23, 23));
    dc->SelectObject(red);
    const double w = v.wet * 0.01;
    const double d = (v.flags & 0x8) ? 1.0 - w : v.dry * 0.01;
    // Bars stand on the lower edge. Positions outside the plot and heights of zero or less are
    // skipped, so the callers need no checks of their own.
    auto bar = [&](int x, double height) {
        if (x < left || x > right || height <= 0) return;
        dc->MoveToEx(x, bottom, nullptr);
        dc->LineTo(x, bottom - static_cast<int>(height));
    };
    // The direct sound at time zero, two pixels wide to stand out. Mode 3 has none, as there the
    // whole track is delayed.
    if (v.mode != 3 && d > 0) {
        bar(left, M * d);
        bar(left + 1, M * d);
    }
    // At least one pixel, or a tiny delay would keep the loop below from advancing. With 30 pixels
    // a second, 250 ms gives 7.
    const int step = std::max(1, static_cast<int>(S * v.delay * 0.001));
    if (v.mode == 1 || v.mode == 2) {
        // A fifth of the delay, the spacing of the five taps drawn leftward from each repeat in
        // mode 2.
        const int tapStep = static_cast<int>(S * v.delay * 0.0002);
        static constexpr double kTaps[5] = {0.9, 0.6, 0.4, 0.8, 0.2};
        // The height of the first repeat. Each later one is scaled by the level again in whole
        // pixels: M 50 and level 50 give 25, 12, 6, 3, 1 and then 0, which ends the loop. At level
        // 100 the plot's right edge ends it.
        int R = M * v.level / 100;
        for (int x = left + step; x <= right && R > 0; x += step) {
            R = std::min(R, 2 * M);
            bar(x, R * w);
            if (v.mode == 2)
                for (int t = 0; t < 5; ++t) bar(x - t * tapStep, kTaps[t] * R * w);
            R = R * v.level / 100;
        }
    } else if (v.mode == 0 || v.mode == 3) {
        // These two modes have a single repeat, with no decay to follow.
        bar(left + step, M * v.level / 100 * w);
    } else if (v.mode == 4 && v.wet > 0 && v.delay > 0) {
        for (int k = 0; left + k <= right; ++k) {
            // The fraction inside is elapsed time over reverb time, so the curve falls from M at
            // the start to 0 when the reverb time is reached. With E 300 and 1500 ms that happens
            // at k = 45.
            const int h = static_cast<int>((2.0 / (k * 10000.0 / (v.delay * E) + 1.0) - 1.0) * M);
            if (h <= 0) break;
            // The wet share is raised by 0.3, up to full height, so a hall with little wet signal
            // still shows.
            bar(left + k, h * std::min(1.0, w + 0.3));
        }
    }
    // Must come before the deletions, since the red pen is still selected in the DC.
    dc->SelectObject(old);
    pg::DeleteObject(grid);
    pg::DeleteObject(red);
}

// ---- the dialog ----

CEcho::CEcho(ProjektInfo* pi, HWND parent) : CBK_BeautyDialog(kEchoTemplate, parent), project(pi) {}
CEcho::~CEcho() = default;

// Falls back to 44100 without a project or a usable rate, so delay sizes are not computed from
// zero.
int32_t CEcho::Rate() const { return project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100; }

// Two set-ups share this dialog. A mixer channel edits the echo and hall its opener supplied and
// continues in InitChannelDialog; otherwise the dialog edits the one offline record, which
// outlives it.
bool CEcho::OnInitDialog() {
    // The caption names the context: " - destructive" offline, the mixer track's number.
    SetEffectDialogCaption(Handle(), channelTrack ? 3 : 1, channelTrack ? trackNumber : -1);
    CBK_BeautyDialog::OnInitDialog();
    KeepRunning = 1;
    if (channelTrack) return InitChannelDialog();
    OfflineEchoRecord& r = EchoDialogChannel();
    // The record gets its defaults at the first offline opening. Later openings show the settings
    // last applied.
    static bool first = true;
    if (first) {
        InitEchoSettings(&r.echo);
        r.echo.wet = r.echo.dry = 32767;
        InitHallState(&r.hall);
        first = false;
    }
    // The offline record's delay line starts empty at every opening.
    FreeEcho(&r.echo, nullptr);
    // Length and position are cleared together with the freed memory, so that nothing indexes a
    // buffer that is gone. ShowValues at the end leads to Apply, which prepares the buffer again.
    r.echo.delayLength = 0;
    r.echo.writePosition = 0;
    echo = &r.echo;
    hall = &r.hall;
    ActiveEchoChannel = &r;
    AllocEchoBlockBuffer();
    // Has to follow the set-up of the record, since ShowValues later writes these values back into
    // it.
    LoadEchoDialogValues(&v, echo, hall);

    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-ReverbEcho", this, kEffectSkinMode, kDialogSkinIni, folder, "v8_style_echo.bmp",
                                  "v8_style_echo_down.bmp", "", "") != 0;
    if (OnSkinError(loaded, 0, "Dialog graphics missing in: ", folder)) skin.ApplyToDialog(this, kEffectSkinFlags);

    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    pw::ShowWindow(Item(kEchoBypass), pw::SW_HIDE);
    pw::ShowWindow(Item(kSurround), pw::SW_HIDE);
    // For a virtual project the two options exclude each other: the copy is offered outside the
    // one-track view and the crossfade inside it. Other projects show both.
    pw::ShowWindow(Item(kEchoCopy), virt && oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::ShowWindow(Item(kEchoCrossfade), virt && !oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    // Both options were set by RunOfflineEchoDialog before the dialog opened.
    pw::CheckDlgButton(Handle(), kEchoCopy, copy);
    pw::CheckDlgButton(Handle(), kEchoCrossfade, crossfade);
    FillPresetList();
    ShowValues();
    return true;
}

// Passes a state on for the echo slot and returns the slot's state. As used here, 0 switches off,
// 1 switches on and -2 asks without changing. Without a channel or project it reports 1, as if
// switched on.
int32_t CEcho::SwitchEchoSlot(int32_t state) {
    if (!channelTrack || !project) return 1;
    // The track is looked up by number first; the pointer given at opening serves when that finds
    // nothing.
    SampleInfo* track = GetTrackByIndex(project, trackNumber);
    if (!track) track = channelTrack;
    return GetEffectSlotState(project, track, kFxEchoReverb, state, 0);
}

bool CEcho::InitChannelDialog() {
    // The channel's echo runs at its project's rate, one value a frame on a mono track.
    previewRate = Rate();
    previewChannels = channelNumber > 0 || IsMonoTrack(channelTrack) ? 1 : 2;
    LoadEchoDialogValues(&v, echo, hall);
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-ReverbEcho", this, kEffectSkinMode, kDialogSkinIni, folder, "v8_style_echo.bmp",
                                  "v8_style_echo_down.bmp", "", "") != 0;
    if (OnSkinError(loaded, 0, "Dialog graphics missing in: ", folder)) skin.ApplyToDialog(this, kEffectSkinFlags);
    // "Create Copy" and the options belong to the offline processing; "Crossfade"
    // shows, as offline, for every project but a virtual one outside its one-track
    // view. "Bypass" shows the echo slot switched off.
    for (int id : {kSurround, kEchoCopy, kExtOptions}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    pw::ShowWindow(Item(kEchoCrossfade), virt && !oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kEchoCrossfade), true);
    pw::ShowWindow(Item(kEchoBypass), pw::SW_SHOW);
    pw::CheckDlgButton(Handle(), kEchoBypass, SwitchEchoSlot(-2) == 0 ? 1 : 0);
    if (SampleInfo* track = SurroundTrack()) {
        // The strip selects the further channel edited; its bypass row shows the
        // channels whose echo is switched off.
        ChannelGroupLayout* table = GetTrackSurroundChannels(track, 1);
        if (table) {
            if (GetEffectHostHooks().GetTrackChannelFlags)
                GetEffectHostHooks().GetTrackChannelFlags(project, track, table, kLinkedEchoSwitch);
            // Channel numbers start at 1 and table entries at 0. Every other entry loses its
            // selection, so the strip opens with exactly the edited channel marked.
            if (channelNumber > 0)
                for (int32_t i = 0; i < table->count; ++i) {
                    if (i == channelNumber - 1) table->entries[i].flags |= kGroupSelected;
                    else table->entries[i].flags &= ~kGroupSelected;
                }
            CreateSurroundFXSubForm(Handle(), &forms_, table, GetSurroundSetup(project), "", nullptr);
        }
    }
    FillPresetList();
    ShowValues();
    return true;
}

// Returns null unless a mixer track with further channels is edited, which lets the callers skip
// all surround work with one test.
SampleInfo* CEcho::SurroundTrack() const {
    return channelTrack && project && channelTrack->si_ChannelCount > 0 ? channelTrack : nullptr;
}

// Handles a change in the channel strip in two steps: it moves the dialog to another channel's
// echo where needed, then carries the bypass marks of all entries over to the channels.
void CEcho::OnSurroundSelection() {
    SampleInfo* track = SurroundTrack();
    ChannelGroupLayout* table = track ? GetTrackSurroundChannels(track, 1) : nullptr;
    if (!table) return;
    // While the edited channel is still among the selected ones the dialog stays on it, even if
    // others were added. Otherwise it goes to the first selected entry.
    if (channelNumber < 1 || !IsChannelSelected(table, channelNumber - 1)) {
        const int32_t entry = GetFirstSelectedChannel(table);
        LinkedChannelEcho all[kMaxLinkedChannels];
        const int32_t n = FurtherChannelEchoes(track, all, kMaxLinkedChannels);
        for (int32_t i = 0; i < n; ++i) {
            if (all[i].number != entry + 1) continue;
            // The edited mark moves to the new channel's echo.
            if (echo) echo->flags &= ~0x1;
            echo = all[i].echo;
            hall = all[i].hall;
            echo->flags |= 0x1;
            channelNumber = all[i].number;
            // Selecting a channel for editing switches its echo on. The bypass mark must be
            // cleared before the loop below, which would otherwise switch it off again.
            table->entries[entry].flags &= ~kGroupBypass;
            all[i].channel->mc_Flags |= kLinkedEchoSwitch;
            previewChannels = 1;
            // The new channel's values are loaded before ShowValues, because that call ends in
            // Apply and would write the previous channel's values into this echo.
            LoadEchoDialogValues(&v, echo, hall);
            break;
        }
    }
    // The bypass row switches the channels' echoes; the strips show them again.
    for (int32_t i = 0; i < table->count; ++i)
        if (MixChannel* mc = GetTrackChannel(project, track, i + 1)) {
            if (table->entries[i].flags & kGroupBypass) mc->mc_Flags &= ~kLinkedEchoSwitch;
            else mc->mc_Flags |= kLinkedEchoSwitch;
        }
    if (GetEffectHostHooks().SetTrackChannelFlags) GetEffectHostHooks().SetTrackChannelFlags(project, track, table, 4);
    UpdateMixer(project);
    ShowValues();
    pw::InvalidateRect(Handle(), nullptr, false);
}

// The range goes first, since a trackbar limits a new position to the range it has at that moment.
// This matters when the mode changes the delay fader from 2000 to 10000.
void CEcho::SetFader(int id, int lo, int hi, int pos) {
    HWND f = Item(id);
    if (!f) return;
    pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(lo, hi));
    pw::SendMessage(f, pw::TBM_SETPOS, 1, std::clamp(pos, lo, hi));
}

void CEcho::SetText(int id, const char* format, double value) {
    char t[64];
    // An integer format needs an int argument, while callers pass each value as a double.
    if (std::string(format) == "%d") std::snprintf(t, sizeof t, format, static_cast<int>(value));
    else std::snprintf(t, sizeof t, format, value);
    // Changing the text can send notifications back to OnCommand, which ignores them while this
    // flag is set. Without it, filling a field could be taken for input by the user.
    filling_ = true;
    pw::SetDlgItemText(Handle(), id, t);
    filling_ = false;
}

// Writes all values to the controls. Because it finishes in UpdateModeControls, it also applies
// them to the echo, so the values must be valid before the call.
void CEcho::ShowValues() {
    const bool hallMode = v.mode == 4;
    for (int m = 0; m < 5; ++m) pw::CheckDlgButton(Handle(), kModeFirst + m, m == v.mode ? 1 : 0);
    SetText(kBpmEdit, "%.2f", EchoDelayBpm(v.delay));
    SetFader(kDelayFader, 0, hallMode ? 10000 : 2000, static_cast<int>(v.delay));
    SetText(kTimeEdit, "%.2f", v.delay);
    SetFader(kWetFader, 0, 100, v.wet);
    SetFader(kEchoDryFader, 0, 100, v.dry);
    SetText(kWetEdit, "%d", v.wet);
    SetText(kEchoDryEdit, "%d", v.dry);
    // One fader and edit field serve two values. The hall shows its room size, 10 to 50, on a
    // fader from 0 to 40, so size 20 stands at 10; the other modes show the level.
    if (hallMode) {
        SetText(kSizeEdit, "%.0f", v.roomSize);
        SetFader(kSizeFader, 0, 40, static_cast<int>(v.roomSize - 10));
    } else {
        SetText(kSizeEdit, "%d", v.level);
        SetFader(kSizeFader, 0, 100, v.level);
    }
    SetText(kDampEdit, "%.2f", v.damping * 0.01);
    SetFader(kDampFader, 1, 100, static_cast<int>(v.damping));
    pw::CheckDlgButton(Handle(), kPingPong, (v.flags & 0x2) ? 1 : 0);
    pw::CheckDlgButton(Handle(), kLink, (v.flags & 0x8) ? 1 : 0);
    UpdateModeControls();
}

// The common end of each value change: it shows the controls that suit the mode, applies the
// values and repaints the graph.
void CEcho::UpdateModeControls() {
    const bool hallMode = v.mode == 4;
    for (int id : {kDampEdit, kDampFader, kBright, kDark, kHallGroup})
        pw::ShowWindow(Item(id), hallMode ? pw::SW_SHOW : pw::SW_HIDE);
    for (int id : {kPingPong, kDecayGroup}) pw::ShowWindow(Item(id), hallMode ? pw::SW_HIDE : pw::SW_SHOW);
    Apply();
    pw::InvalidateRect(Item(kGraph), nullptr, false);
}

// Starts the preview, or stops a running one. Stopping comes first and returns, so a second press
// does not start again.
void CEcho::PlayPreview() {
    if (!echo || !project) return;
    // The buffer size counts bytes, hence the cast.
    if (echo->buffer) std::fill_n(static_cast<uint8_t*>(echo->buffer), echo->bufferSize, uint8_t{0});
    echo->writePosition = 0;
    if (!EndEffectPreview(project, kEchoPreviewKind)) return;
    // The preview plays the wave itself, or the source of a virtual project's first
    // selected object: the delay counts its frames at its rate.
    ProjektInfo* wave = project;
    if (IsVirtualProject(project)) {
        PlayListEntry* o = GetFirstSelectedObject(project);
        wave = o ? o->ple_Source : nullptr;
    }
    if (!wave) return;
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // One channel is assumed only if the first track is mono and the project's mode is 1;
    // everything else counts as two. SizeEchoDelay needs the number because the delay line holds
    // one value per channel and frame.
    const int32_t channels = si && si->si_Channels == 1 && wave->pi_Mode == 1 ? 1 : 2;
    const int32_t rate = wave->pi_SampleRate > 0 ? wave->pi_SampleRate : 44100;
    previewRate = rate;
    previewChannels = channels;
    FitToPreview();
    // Cleared again because FitToPreview may have given the delay another size since the first
    // clearing.
    if (echo->buffer) std::fill_n(static_cast<uint8_t*>(echo->buffer), echo->bufferSize, uint8_t{0});
    ActiveEchoChannel = &EchoDialogChannel();
    StartEffectPreview(project, Handle(), kEchoPreviewKind, -1);
}

// Before the first preview of an offline dialog the rate is 0, and the size chosen by
// ApplyEchoDialogValues stays. Afterwards each Apply has to come through here, or it would leave
// the delay sized for another rate.
void CEcho::FitToPreview() {
    if (!previewRate || !echo) return;
    if (echo->mode == 4)
        PrepareHallAtRate(hall, channelTrack ? 0 : 1, previewRate);
    else
        SizeEchoDelay(echo, previewRate, previewChannels);
}

// Brings the dialog values into the edited echo and hall. The order matters: ApplyEchoDialogValues
// sizes the buffers first, and FitToPreview then adjusts them to the rate that is heard.
void CEcho::Apply() {
    if (!echo) return;
    // Keeps the dialog's own dry value in line with what is stored, so the graph and a saved
    // preset agree with the echo.
    if (v.flags & 0x8) v.dry = 100 - v.wet;
    // A channel's echo is sized as the render engine runs it, the offline one for the processing.
    SampleInfo* surround = SurroundTrack();
    ApplyEchoDialogValues(v, echo, hall, channelTrack ? 0 : 1, surround);
    if (ChannelGroupLayout* table = surround ? GetTrackSurroundChannels(surround, 1) : nullptr) {
        // Linked channels may have had their echo switched: the bypass row shows it.
        if (GetEffectHostHooks().GetTrackChannelFlags)
            GetEffectHostHooks().GetTrackChannelFlags(project, surround, table, kLinkedEchoSwitch);
        if (pw::DialogWindow* form = forms_.GetAt(0); form && form->Handle())
            pw::SendMessage(form->Handle(), kSfMessage, static_cast<pw::WPARAM>(-1), 2);
    }
    FitToPreview();  // a playing preview (or the channel's track) keeps counting its frames
    if (!channelTrack) ActiveEchoChannel = &EchoDialogChannel();
}

// A change of mode also resets values whose meaning or range differs between the modes.
void CEcho::SetMode(int32_t mode) {
    if (mode == 4) {
        // The hall starts at level 30 and takes its last reverb time as the delay, or 1500 ms if
        // there is no hall.
        v.mode = 4;
        v.level = 30;
        v.delay = hall ? hall->reverbTime : 1500.0f;
    } else {
        v.mode = mode;
        // The single repeat of mode 3 is the delayed track itself, so it starts at full level.
        if (mode == 3) v.level = 100;
        // A reverb time can reach 10000, beyond the 2000 the other modes allow.
        if (v.delay > 2000.0f) v.delay = 2000.0f;
    }
    ShowValues();
}

// Takes a fader position into the values and refreshes the matching edit fields. The fader itself
// is not set again, only the linked partner's.
void CEcho::OnFader(int id, int pos) {
    switch (id) {
        case kDelayFader:
            // The fader's range begins at 0, but dragging stops at 1 ms. A delay of 0 can still be
            // typed outside the hall mode.
            v.delay = static_cast<float>(std::max(pos, 1));
            SetText(kTimeEdit, "%.2f", v.delay);
            SetText(kBpmEdit, "%.2f", std::max(EchoDelayBpm(v.delay), 1.0));
            break;
        case kWetFader:
            v.wet = pos;
            SetText(kWetEdit, "%d", v.wet);
            // With the link set, the partner moves so that both shares add up to 100, here and for
            // the dry fader below.
            if (v.flags & 0x8) {
                v.dry = 100 - v.wet;
                SetText(kEchoDryEdit, "%d", v.dry);
                SetFader(kEchoDryFader, 0, 100, v.dry);
            }
            break;
        case kEchoDryFader:
            v.dry = pos;
            SetText(kEchoDryEdit, "%d", v.dry);
            if (v.flags & 0x8) {
                v.wet = 100 - v.dry;
                SetText(kWetEdit, "%d", v.wet);
                SetFader(kWetFader, 0, 100, v.wet);
            }
            break;
        case kSizeFader:
            if (v.mode == 4) {
                // Undoes the offset of ShowValues: positions 0 to 40 stand for sizes 10 to 50.
                v.roomSize = static_cast<float>(pos + 10);
                SetText(kSizeEdit, "%.0f", v.roomSize);
            } else {
                v.level = pos;
                SetText(kSizeEdit, "%d", v.level);
            }
            break;
        case kDampFader:
            v.damping = static_cast<float>(pos);
            SetText(kDampEdit, "%.2f", v.damping * 0.01);
            break;
        // An unknown slider returns here, so it does not cause an Apply.
        default: return;
    }
    UpdateModeControls();
}

// Takes over a typed value once its field loses the focus. The number is limited to the range of
// the mode, and the matching fader follows.
void CEcho::OnEditDone(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    // At most 12 characters are read. Text without a number gives 0, which the limits below turn
    // into the lowest allowed value.
    const double x = std::atof(text.substr(0, 12).c_str());
    switch (id) {
        case kTimeEdit:
            v.delay = static_cast<float>(std::clamp(x, v.mode == 4 ? 1.0 : 0.0, v.mode == 4 ? 10000.0 : 2000.0));
            SetText(kTimeEdit, "%.2f", v.delay);
            SetText(kBpmEdit, "%.2f", EchoDelayBpm(v.delay));
            SetFader(kDelayFader, 0, v.mode == 4 ? 10000 : 2000, static_cast<int>(v.delay));
            break;
        case kBpmEdit: {
            // Leaving the tempo unchanged keeps the delay (the shown tempo is rounded).
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.2f", EchoDelayBpm(v.delay));
            if (text == shown) return;
            // At least 1, which rules out a division by zero. A tempo of 120 gives 500 ms, while
            // 20 would give 3000 ms and is held at 2000 outside the hall mode.
            const double bpm = std::max(x, 1.0);
            v.delay = static_cast<float>(std::min(60000.0 / bpm, v.mode == 4 ? 10000.0 : 2000.0));
            SetText(kTimeEdit, "%.2f", v.delay);
            SetFader(kDelayFader, 0, v.mode == 4 ? 10000 : 2000, static_cast<int>(v.delay));
            break;
        }
        case kSizeEdit:
            if (v.mode == 4) {
                v.roomSize = static_cast<float>(std::clamp(x, 10.0, 50.0));
                SetFader(kSizeFader, 0, 40, static_cast<int>(v.roomSize - 10));
            } else {
                v.level = std::clamp(static_cast<int32_t>(x), 0, 100);
                SetFader(kSizeFader, 0, 100, v.level);
            }
            break;
        case kDampEdit:
            // Outside the hall mode the damping controls are hidden and have no effect, so the
            // text is left alone.
            if (v.mode != 4) return;
            v.damping = static_cast<float>(std::clamp(x, 0.01, 1.0) * 100.0);
            SetText(kDampEdit, "%.2f", v.damping * 0.01);
            SetFader(kDampFader, 1, 100, static_cast<int>(v.damping));
            break;
        case kWetEdit:
        case kEchoDryEdit: {
            const int32_t p = std::clamp(static_cast<int32_t>(x), 0, 100);
            (id == kWetEdit ? v.wet : v.dry) = p;
            if (v.flags & 0x8) (id == kWetEdit ? v.dry : v.wet) = 100 - p;
            SetText(kWetEdit, "%d", v.wet);
            SetText(kEchoDryEdit, "%d", v.dry);
            SetFader(kWetFader, 0, 100, v.wet);
            SetFader(kEchoDryFader, 0, 100, v.dry);
            break;
        }
        // Needed because OnCommand and OnOK pass on any control that had the focus, not just the
        // fields handled here.
        default: return;
    }
    UpdateModeControls();
}

// Entry 0 stands for the settings being edited rather than a file, which is why it is selected
// after filling and cannot be deleted.
void CEcho::FillPresetList() {
    HWND list = Item(kEchoPresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0,
                    reinterpret_cast<pw::LPARAM>(EchoRes(channelTrack ? kEchoMixerText : kEchoUnsavedText)));
    FillPresetComboBox(Handle(), kEchoPresetList, "ech", nullptr);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    pw::EnableWindow(Item(kEchoDelete), false);
}

void CEcho::LoadPresetEntry() {
    HWND list = Item(kEchoPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // A combo box without a selection reports -1.
    if (sel < 0) return;
    const std::string text = EchoComboText(list, sel);
    if (text == " ") return;
    // Returns to the values last applied, which the echo and hall still hold. Choosing a preset
    // applies it too, so this does not bring back what was set before the preset.
    if (sel == 0) {
        LoadEchoDialogValues(&v, echo, hall);
        pw::EnableWindow(Item(kEchoDelete), false);
    } else {
        std::string path;
        BuildFxPresetPath(&path, nullptr, ".ech");
        // If the file has gone, the values stay as they are and are shown again.
        ReadEchoPreset(plat::os::ToLocalPath(path + text + ".ech"), &v);
        pw::EnableWindow(Item(kEchoDelete), true);
    }
    ShowValues();
}

// Saves the current values to a chosen file or loads them from one. Cancelling the file dialog
// changes nothing, though the preset folder has been created by then.
void CEcho::PresetFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = EchoRes(kEchoTitleText);
    BuildFxPresetPath(&r.folder, nullptr, ".ech");
    plat::os::CreateDirectories(plat::os::ToLocalPath(r.folder));
    r.fileName = "Setup.ech";
    r.filter = kEchoFilter;
    if (!pw::RunFileDialog(r)) return;
    std::string path = r.path;
    const size_t slash = path.find_last_of("\\/");
    // The dot is searched for from the last slash on, so one in a folder name does not count:
    // "a.b\hall" becomes "a.b\hall.ech", while "hall.txt" keeps its own ending.
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".ech";
    const std::string local = plat::os::ToLocalPath(path);
    if (save) {
        WriteEchoPreset(local, v);
        // The new preset appears in the list only after this refill, which also puts the selection
        // back on entry 0.
        FillPresetList();
    } else {
        ReadEchoPreset(local, &v);
        ShowValues();
    }
}

void CEcho::DeletePreset() {
    HWND list = Item(kEchoPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // Covers both no selection and entry 0, which has no file.
    if (sel <= 0) return;
    const std::string text = EchoComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".ech");
    path += text + ".ech";
    // The file is checked before the question is asked, so the user is not asked about a preset
    // that no longer exists.
    if (!plat::os::FileExists(plat::os::ToLocalPath(path))) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry before the deleted one exists in any case, because sel is at least 1 here. If it
    // is entry 0, the delete button goes off.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel - 1), 0);
    pw::EnableWindow(Item(kEchoDelete), sel - 1 > 0);
}

// Sorts notifications by kind: fields losing the focus, then the preset list, then clicks.
// Anything left over goes to the base class.
bool CEcho::OnCommand(int id, int code, HWND control) {
    // Swallows what SetText itself causes.
    if (filling_) return true;
    if (code == pw::EN_KILLFOCUS) {
        OnEditDone(id);
        return true;
    }
    if (id == kEchoPresetList && code == pw::CBN_SELCHANGE) {
        LoadPresetEntry();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    // The five mode buttons have consecutive numbers in the order of the modes, so the difference
    // is the mode.
    if (id >= kModeFirst && id < kModeFirst + 5) {
        SetMode(id - kModeFirst);
        return true;
    }
    switch (id) {
        case kLink:
            v.flags = pw::IsDlgButtonChecked(Handle(), kLink) == 1 ? (v.flags | 0x8) : (v.flags & ~0x8);
            ShowValues();
            return true;
        case kPingPong:
            v.flags = pw::IsDlgButtonChecked(Handle(), kPingPong) == 1 ? (v.flags | 0x2) : (v.flags & ~0x2);
            // Ping-pong changes no other control and is not part of the graph, so applying it is
            // enough.
            Apply();
            return true;
        case kExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kEchoLoad: PresetFile(false); return true;
        case kEchoSave: PresetFile(true); return true;
        case kEchoDelete: DeletePreset(); return true;
        case kEchoPlay:
            // A channel's echo is heard in the project's own playback: play or stop it.
            if (channelTrack) {
                // The current values reach the echo before playback is switched.
                Apply();
                if (project) MySpace(project, 0);
                return true;
            }
            // The marked range played through the offline record's echo (source kind
            // 101) from a silent delay line; a second press stops it.
            Apply();
            PlayPreview();
            return true;
        case kEchoBypass:
            // The button means bypass, so checked switches the slot to 0. This acts on the mixer
            // at once and does not wait for OK.
            if (channelTrack) SwitchEchoSlot(pw::IsDlgButtonChecked(Handle(), kEchoBypass) == 1 ? 0 : 1);
            return true;
        case kEchoCopy: copy = pw::IsDlgButtonChecked(Handle(), kEchoCopy) == 1 ? 1 : 0; return true;
        case kEchoCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kEchoCrossfade) == 1 ? 1 : 0; return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CEcho::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // A trackbar sends its own window in l. The position is asked from the control, since the
    // message carries a valid one for some scroll codes only.
    if (msg == pw::WM_HSCROLL && l) {
        const int id = pw::GetDlgCtrlID(reinterpret_cast<HWND>(l));
        OnFader(id, static_cast<int>(pw::SendMessage(reinterpret_cast<HWND>(l), pw::TBM_GETPOS, 0, 0)));
        *handled = true;
        return 0;
    }
    if (msg == kSfMessage) {
        // Other values of l are marked as handled but have no effect.
        if (static_cast<int32_t>(l) >= 0 && static_cast<int32_t>(l) <= 2) OnSurroundSelection();
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM && w == kGraph) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        DrawEchoPattern(di->hDC, di->rcItem, v);
        *handled = true;
        return 1;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CEcho::OnOK() {
    // A value still being typed counts.
    HWND focus = pw::GetFocus();
    // Enter can close the dialog without the field losing the focus first. For any control that is
    // not a known field the call does nothing.
    if (focus) OnEditDone(pw::GetDlgCtrlID(focus));
    Apply();
    if (channelTrack) {
        // The channel keeps its own echo; the work block and the offline record's
        // delay memories an offline run left behind are given back.
        FreeOfflineEcho();
        EndDialog(pw::IDOK);
        return;
    }
    // The delay line starts silent for the processing.
    if (echo && echo->buffer) std::fill_n(static_cast<uint8_t*>(echo->buffer), echo->bufferSize, uint8_t{0});
    // The preview has to end before the processing uses the same offline record.
    AbortPlay(0);
    // Read back from the buttons because RunOfflineEchoDialog stores these two options after the
    // dialog closes.
    copy = pw::IsDlgButtonChecked(Handle(), kEchoCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kEchoCrossfade) == 1 ? 1 : 0;
    EndDialog(pw::IDOK);
}

void CEcho::OnCancel() {
    // A channel's echo is put back by the mixer, which opened the dialog.
    if (channelTrack) {
        EndDialog(pw::IDCANCEL);
        FreeOfflineEcho();
        return;
    }
    // Playback stops before the echo memory it may be using is freed.
    AbortPlay(0);
    EndDialog(pw::IDCANCEL);
    FreeOfflineEcho();
    // The active channel still points to the offline record whose memory was just given back, so
    // it is cleared.
    ActiveEchoChannel = nullptr;
}

// Carries the two option bits into the dialog and, after OK, back into their words with all other
// bits unchanged. The echo settings themselves stay in the offline record, where
// ProcessEchoOffline finds them.
int RunOfflineEchoDialog(ProjektInfo* project) {
    EngineSettings& s = GetEngineSettings();
    CEcho dlg(project, pw::GetActiveWindow());
    dlg.copy = (static_cast<uint32_t>(s.UndoFunctionFlags) & kEchoOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kEchoOptionBit) ? 1 : 0;
    // Cancel leaves both option words as they were.
    if (dlg.DoModal() != pw::IDOK) return 0;
    const uint32_t word = static_cast<uint32_t>(s.UndoFunctionFlags);
    s.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kEchoOptionBit : word & ~kEchoOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kEchoOptionBit) : (DestructiveCrossfadeFlags & ~kEchoOptionBit);
    return 1;
}

int ProcessEchoOffline(ProjektInfo* target, ProjektInfo* source, void*, int32_t, int32_t start, int32_t length, double,
                       int32_t run) {
    if (!target || length <= 0) return 0;
    OfflineEchoRecord& r = EchoDialogChannel();
    // Without the dialog in this run the record's delay line is made here.
    if (!r.echo.buffer && r.echo.level > 0) PrepareEcho(&r.echo, &r.hall, r.echo.level / 32767.0f, 1);
    const int32_t targetRate = target->pi_SampleRate > 0 ? target->pi_SampleRate : 44100;
    // The hall's delays count frames of the processed project at its own rate.
    if (r.echo.mode == 4) PrepareHallAtRate(&r.hall, 1, targetRate);
    ActiveEchoChannel = &r;
    if (!source) source = target;
    // In place, the range begins at start within the target. In the other runs the target is
    // processed from its first frame.
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    SampleInfo* t1 = HeadOf<SampleInfo>(&target->pi_TrackList);
    if (!t1) return 0;
    // A first track with two channels already holds both sides. Otherwise the next track, if there
    // is one, serves as the second side.
    SampleInfo* t2 = t1->si_Channels == 2 ? nullptr : NextOf(t1);
    const int32_t channels = t1->si_Channels == 2 || t2 ? 2 : 1;
    const int32_t per = std::max(1, t1->si_Channels);
    // The delay counts frames of the processed project at its own rate.
    if (r.echo.mode != 4) SizeEchoDelay(&r.echo, targetRate, channels);
    // Every run starts from a silent delay line and hall.
    auto silence = [&] {
        // Besides the delay line, the write position and the hall's 16 damping states must be
        // reset, or the end of an earlier run would sound into this one.
        if (r.echo.buffer) std::fill_n(static_cast<uint8_t*>(r.echo.buffer), r.echo.bufferSize, uint8_t{0});
        r.echo.writePosition = 0;
        if (r.hall.buffer) std::fill_n(r.hall.buffer, r.hall.totalLength, 0.0f);
        std::fill_n(r.hall.dampingStates, 16, 0.0f);
    };
    silence();
    // Frames become values: with two interleaved channels, frame 1000 starts at value 2000.
    const int32_t a = static_cast<int32_t>(first * per), e = static_cast<int32_t>((first + length) * per);
    // The same tracks are passed as both pairs, with the same start for both, so the result
    // replaces the sound it was made from.
    const int ok = ProcessEchoBlocks(t1, t2, t1, t2, a, e, a, static_cast<int32_t>(t1->si_Size), channels, nullptr);
    // Cleared once more so that this run's echo tail does not stay in the shared record.
    silence();
    return ok;
}
