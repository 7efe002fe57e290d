// Mixer setups: the ".mis" text files of the preset folder, the project's current
// setup, applying one (tracks and buses added, never removed; the master modes;
// the devices of a range of tracks), and the "Project Mixer Setup" dialog.
#include "mixer/routing/MixerSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/render/RenderLatency.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPanner.h"
#include "engine/signal/Surround.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"

namespace {

// Reads, writes and applies mixer setups: counts of tracks and buses, the master mode and device
// assignments. ParseMixerSetupText fills a preset from "key=number" lines, CurrentMixerSetup
// builds one from a project, and ApplyMixerSetup changes a project towards one. That last step has
// a fixed order, stereo tracks and buses, stereo master, devices, surround master, surround buses,
// because later steps depend on the tracks the earlier ones made. The dialog edits a preset of its
// own, which Read fills from the controls and Show writes back to them; RunMixerSetupDialog
// applies it after OK.
constexpr int32_t kSetupRoutedToBus = 0x1, kSetupSubmixBus = 0x2, kSetupAuxBus = 0x4;
// The ends of the signed 16-bit range, used to put two neighbouring tracks hard left and hard
// right on one stereo device.
constexpr int32_t kPanLeft = -32768, kPanRight = 32767;
constexpr uint32_t kOneWaveView = 0x4000000;

// The combo box's entries in order and the device mode each one stores.
constexpr int32_t kRoutingModes[] = {0, 1, 6, 2, 4, 5, 3};

// An empty table gets 1000 entries, while one that has entries keeps its size; that size is the
// range of "Track" numbers the parser accepts. All entries are reset, so nothing of an earlier
// setup shows through.
void ResetTrackSetups(MixerSetupPreset* p) {
    if (p->trackSetups.empty()) p->trackSetups.resize(1000);
    std::fill(p->trackSetups.begin(), p->trackSetups.end(), MixerTrackSetup{});
}

// "Tracks=12" gives the key "Tracks" and 12, and "Tracks=8x" gives 8, as the number ends at the
// first other character. "=5" and "Tracks=" are refused. Blanks are not trimmed from the key, so
// "Tracks =8" matches no known key.
bool SetupLine(const std::string& line, std::string* key, long* value) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string rest = line.substr(eq + 1);
    char* end = nullptr;
    const long v = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str()) return false;  // nothing after "=" does not count
    *key = line.substr(0, eq);
    *value = v;
    return true;
}

// Matters where long is wider than 32 bits: a huge number in a file then stops at the limit
// instead of wrapping.
int32_t Clamp32(long v) { return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)); }

// File names are appended directly to the result, so the hook's folder has to end with a
// separator. Without the hook the string is empty.
std::string PresetFolder() {
    const MixerHooks& h = GetMixerHooks();
    return h.presetFolder ? h.presetFolder() : std::string();
}

// A preset's name as the mixer shows it: the file's name without folder or ".mis".
std::string PresetTitle(const std::string& name) {
    // "Sets\Band.mis" becomes "Band". The extension is matched in either case, and a name that is
    // only ".mis" stays whole.
    const size_t slash = name.find_last_of("\\/");
    std::string title = slash == std::string::npos ? name : name.substr(slash + 1);
    if (title.size() > 4 && plat::os::EqualsNoCase(title.substr(title.size() - 4), ".mis")) title.resize(title.size() - 4);
    return title;
}

int32_t TrackCountOf(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// Null when n is negative or past the last track.
SampleInfo* NthTrack(ProjektInfo* pi, int32_t n) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == n) return t;
    return nullptr;
}

int32_t IndexOfTrack(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

// Each track is counted in just one of these; surround means a bus with extra channels.
struct SetupCounts {
    int32_t tracks = 0, submix = 0, aux = 0, surroundSubmix = 0, surroundAux = 0;
};
SetupCounts CountByKind(ProjektInfo* pi) {
    SetupCounts c;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const bool surround = t->si_ChannelCount != 0;
        // Submix is tested first, so a bus with both flags counts as submix. Extra channels matter
        // only for buses: a track that is no bus counts under tracks either way.
        if (t->si_BusFlags & ROUTE_BUS) ++(surround ? c.surroundSubmix : c.submix);
        else if (t->si_BusFlags & ROUTE_AUX) ++(surround ? c.surroundAux : c.aux);
        else ++c.tracks;
    }
    return c;
}

// A submix bus flagged as surround master wins wherever it stands in the list; only without one
// does the first submix bus with extra channels serve.
SampleInfo* SurroundMasterBus(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if ((t->si_BusFlags & ROUTE_BUS) && (t->si_BusFlags & ROUTE_SURROUND_MASTER)) return t;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if ((t->si_BusFlags & ROUTE_BUS) && t->si_ChannelCount != 0) return t;
    return nullptr;
}

void AddTracks(ProjektInfo* pi, uint32_t kind, int32_t count) {
    const MixerHooks& h = GetMixerHooks();
    // Callers pass wanted minus present. With 8 wanted and 10 present the count is -2 and the loop
    // does not run, which is how nothing gets removed. The first failed insertion ends the series.
    for (int32_t i = 0; i < count && h.insertTracks; ++i)
        if (!h.insertTracks(pi, kind)) break;
}

}  // namespace

int32_t DeviceModeOfRoutingEntry(int32_t entry) {
    // Entry 2 gives mode 6. The range test also catches the -1 a combo box returns when nothing is
    // selected.
    return entry >= 0 && entry < 7 ? kRoutingModes[entry] : 0;
}

int32_t RoutingEntryOfDeviceMode(int32_t mode) {
    for (int32_t i = 0; i < 7; ++i)
        if (kRoutingModes[i] == mode) return i;
    // An unknown mode, from a preset file for example, shows as the first entry.
    return 0;
}

void ParseMixerSetupText(const std::string& text, MixerSetupPreset* p) {
    if (!p) return;
    ResetTrackSetups(p);
    // Only these fields and the track table are reset. A key the text lacks leaves its field as
    // the caller had it, which LoadPreset relies on by passing a copy of the dialog's values.
    p->playRecord = 0, p->startTrack = 1, p->trackCount = 0;
    std::istringstream in(text);
    std::string line;
    // Nothing counts until the line "MixerSetup=1" has been seen, so other text gives no settings.
    bool started = false;
    MixerTrackSetup* entry = nullptr;
    while (std::getline(in, line)) {
        // The file is read in binary mode and written with CR LF, so each line still ends in the
        // CR here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string key;
        long value = 0;
        if (!SetupLine(line, &key, &value)) continue;
        if (!started) {
            started = key == "MixerSetup" && value == 1;
            continue;
        }
        const int32_t v = Clamp32(value);
        struct Field {
            const char* key;
            int32_t* at;
        } const fields[] = {{"DeviceMode", &p->deviceMode},     {"DevicePlayRecord", &p->playRecord},
                            {"KeepTracks", &p->keepTracks},     {"KeepBusses", &p->keepBusses},
                            {"KeepAuxes", &p->keepAuxes},       {"Tracks", &p->tracks},
                            {"SubmixBusses", &p->submixBusses}, {"AuxBusses", &p->auxBusses},
                            {"KeepMasters", &p->keepMasters},   {"MasterMode", &p->masterMode},
                            {"DeviceStartTrack", &p->startTrack}, {"DeviceTracks", &p->trackCount}};
        bool known = false;
        for (const Field& f : fields)
            if (key == f.key) *f.at = v, known = true;
        if (known) continue;
        if (key == "Track") {
            // A number outside the table clears entry, so the lines of that block are dropped
            // instead of landing in the track before it.
            entry = value >= 0 && value < static_cast<long>(p->trackSetups.size()) ? &p->trackSetups[static_cast<size_t>(value)]
                                                                                  : nullptr;
            continue;
        }
        if (!entry) continue;
        // Flags are only ever set here; "Bus=0" works because ResetTrackSetups cleared them.
        if (key == "Bus" && v) entry->flags |= kSetupSubmixBus;
        else if (key == "Aux" && v) entry->flags |= kSetupAuxBus;
        else if (key == "2Bus" && v) entry->flags |= kSetupRoutedToBus;
        else if (key == "2Surround") entry->surroundOutput = v;
        else if (key == "Output") entry->output = v;
        else if (key == "Input") entry->input = v;
    }
}

int32_t ReadMixerSetupFile(const std::string& name, MixerSetupPreset* preset, int32_t flags) {
    if (!preset) return 0;
    // Bit 1 puts the preset folder in front and bit 2 adds the extension. With flags 3 a bare
    // "Band" becomes Band.mis in the preset folder; with 0 the name is a full path.
    std::string path = (flags & 1) ? PresetFolder() + name : name;
    if (flags & 2) path += ".mis";
    std::ifstream in(plat::os::ToLocalPath(path), std::ios::binary);
    // The preset is still untouched at this point, so a file that cannot be opened changes
    // nothing.
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    ParseMixerSetupText(text.str(), preset);
    return 1;
}

int32_t WriteMixerSetupFile(const std::string& path, const MixerSetupPreset& p) {
    std::string text;
    char line[96];
    auto put = [&](const char* key, int32_t v) {
        std::snprintf(line, sizeof line, "%s=%d\r\n", key, v);
        text += line;
    };
    // Has to come first, because the parser skips every line before it.
    put("MixerSetup", 1);
    put("DeviceMode", p.deviceMode);
    put("DevicePlayRecord", p.playRecord);
    put("DeviceStartTrack", p.startTrack);
    put("DeviceTracks", p.trackCount);
    put("KeepTracks", p.keepTracks);
    put("KeepBusses", p.keepBusses);
    put("KeepAuxes", p.keepAuxes);
    put("Tracks", p.tracks);
    put("SubmixBusses", p.submixBusses);
    put("AuxBusses", p.auxBusses);
    put("KeepMasters", p.keepMasters);
    put("MasterMode", p.masterMode);
    text += "\r\n";
    // "Track" opens each block, since it chooses the entry for the lines that follow. The surround
    // bus counts and the speaker setup have no key in this format.
    for (size_t t = 0; t < p.trackSetups.size(); ++t) {
        const MixerTrackSetup& e = p.trackSetups[t];
        put("Track", static_cast<int32_t>(t));
        put("Bus", (e.flags & kSetupSubmixBus) ? 1 : 0);
        put("Aux", (e.flags & kSetupAuxBus) ? 1 : 0);
        put("2Bus", (e.flags & kSetupRoutedToBus) ? 1 : 0);
        put("2Surround", e.surroundOutput);
        put("Output", e.output);
        put("Input", e.input);
        text += "\r\n";
    }
    return plat::os::WriteFileReplacingWin(path, text, false) ? 1 : 0;
}

MixerSetupPreset CurrentMixerSetup(ProjektInfo* pi) {
    MixerSetupPreset p;
    if (!pi) return p;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        MixerTrackSetup e;
        const bool routed = (t->si_BusFlags & ROUTE_TO_BUS) != 0;
        // The meaning of output depends on the flag stored with it: a track position when routed
        // to a bus, a device number otherwise.
        e.output = routed ? t->si_OutputTarget : t->si_OutputDevice;
        e.input = t->si_InputDevice;
        e.surroundOutput = t->si_SurroundOutput;
        e.flags = (routed ? kSetupRoutedToBus : 0) | ((t->si_BusFlags & ROUTE_BUS) ? kSetupSubmixBus : 0) |
                  ((t->si_BusFlags & ROUTE_AUX) ? kSetupAuxBus : 0);
        p.trackSetups.push_back(e);
    }
    const SetupCounts c = CountByKind(pi);
    p.tracks = c.tracks, p.submixBusses = c.submix, p.auxBusses = c.aux;
    // Bit 1 stands for the stereo master and bit 2 for the surround master.
    p.masterMode = 1;
    if (c.surroundSubmix > 0) {
        // The surround master bus is one of the surround submix buses.
        p.masterMode = 2;
        // Three surround submix buses are therefore stored as the master and two others.
        p.surroundSubmixBusses = c.surroundSubmix - 1;
    }
    p.surroundAuxBusses = c.surroundAux;
    return p;
}

int32_t ApplyMixerSetup(ProjektInfo* pi, const MixerSetupPreset& p) {
    if (!pi || pi->pi_Kind != 2 || (pi->pi_Flags & kOneWaveView) || !ProjektMasterBus(pi)) return 0;
    // Counted before anything is added. The surround counts are used again near the end, when the
    // surround buses are made.
    SetupCounts c = CountByKind(pi);
    // Takes out the surround master, so that the count compares with the preset's, which leaves it
    // out too.
    if (c.surroundSubmix > 0) --c.surroundSubmix;
    // Tracks and buses are added at the end, never removed.
    if (!p.keepTracks) AddTracks(pi, 0x2, p.tracks - c.tracks);
    if (!p.keepBusses) AddTracks(pi, 0x10002, p.submixBusses - c.submix);
    if (!p.keepAuxes) AddTracks(pi, 0x20002, p.auxBusses - c.aux);
    BusRecord* master = ProjektMasterBus(pi);
    const EngineSettings& es = GetEngineSettings();
    const bool stereoMaster = (p.masterMode & 1) != 0, surroundMaster = (p.masterMode & 2) != 0;
    if (!p.keepMasters) {
        // Without the stereo master its section goes from the mixer and the bus plays nowhere.
        // When a surround master replaces it, surround mixing takes the section's place below
        // (so the section comes back when surround mixing ends).
        if (stereoMaster || !surroundMaster) SetMasterSectionHidden(pi, stereoMaster ? 0 : 1);
        master->bus_Output = stereoMaster ? es.PlayDevice : -2;
    }

    // The devices of the tracks in the range.
    const int32_t count = TrackCountOf(pi);
    // Tracks count from 1 in the setup. A start of 0 or less means the current track, or the first
    // one when there is none.
    int32_t first = p.startTrack - 1;
    if (first < 0) {
        const MixerHooks& h = GetMixerHooks();
        first = std::max(0, h.currentTrack ? IndexOfTrack(pi, h.currentTrack(pi)) : 0);
    }
    // A count of 0 or less reaches to the last track. Start 3 with count 4 gives positions 2 to 5,
    // cut at the end of the list.
    const int32_t last = p.trackCount <= 0 ? count - 1 : std::min(count - 1, first + p.trackCount - 1);
    // 0 sets outputs, 1 inputs and 2 both, in the order of the dialog's "Playback", "Record",
    // "Play+Record" list.
    const bool outputs = p.playRecord == 0 || p.playRecord == 2, inputs = p.playRecord == 1 || p.playRecord == 2;
    const int32_t outDevices = GetNumOutputDevices(), inDevices = GetNumRecordDevices();
    const bool surroundOn = SurroundOf(pi).SurroundOn != 0;
    for (int32_t i = std::max(0, first); i <= last; ++i) {
        SampleInfo* t = NthTrack(pi, i);
        // A track routed to a bus is passed over as a whole, so its input device stays as well.
        if (!t || (t->si_BusFlags & ROUTE_TO_BUS)) continue;
        // Devices are dealt out from the start of the range, not of the project: the first track
        // of the range gets the first device.
        const int32_t k = i - first;
        // These starting values mean "leave as it is": -1 for devices and modes, and 1 for the
        // pan, where 0 would be a real position.
        int32_t out = -1, in = -1, pan = 1, inputMode = -1, surroundOut = -1;
        switch (p.deviceMode) {
        case 1:
            out = es.PlayDevice, in = es.RecordDevice;
            break;
        case 6:
            // All tracks play on the one device, panned left and right in turn. The inputs are
            // shared by pairs: k = 3 records from device 1 with input mode 2, and tracks beyond
            // the last pair use the default device with their mode unchanged.
            out = es.PlayDevice, pan = (k & 1) ? kPanRight : kPanLeft;
            in = k < 2 * inDevices ? k / 2 : es.RecordDevice, inputMode = k < 2 * inDevices ? ((k & 1) ? 2 : 1) : -1;
            break;
        case 2:
            // One stereo device per track, and the default device once they run out.
            out = k < outDevices ? k : es.PlayDevice, in = k < inDevices ? k : es.RecordDevice;
            break;
        case 4:
            // Two tracks share a device. With two output devices k = 0 to 3 gives devices 0, 0, 1,
            // 1, panned left, right, left, right; k = 4 gets the default device and keeps its pan.
            if (k < 2 * outDevices) out = k / 2, pan = (k & 1) ? kPanRight : kPanLeft;
            else out = es.PlayDevice;
            in = k < 2 * inDevices ? k / 2 : es.RecordDevice, inputMode = k < 2 * inDevices ? ((k & 1) ? 2 : 1) : -1;
            break;
        case 3:
            // Saved entries go by the track's position in the project, not by its place in the
            // range. A track beyond the table keeps its devices.
            if (static_cast<size_t>(i) < p.trackSetups.size()) {
                const MixerTrackSetup& e = p.trackSetups[static_cast<size_t>(i)];
                surroundOut = e.surroundOutput;
                // The output of an entry routed to a bus is a track position, so it must not be
                // taken for a device. A device number this system does not have falls back to the
                // default.
                if (e.output >= 0 && !(e.flags & kSetupRoutedToBus)) out = e.output < outDevices ? e.output : es.PlayDevice;
                if (e.input >= 0) in = e.input < inDevices ? e.input : es.RecordDevice;
            }
            break;
        default:
            break;
        }
        // With the surround speakers on, the outputs stay with the surround routing:
        // the default modes send the track to the first surround output, the
        // preset's own entries give theirs, the per-device modes change nothing.
        if (outputs && surroundOn) {
            if (p.deviceMode == 1 || p.deviceMode == 6) t->si_SurroundOutput = 0;
            else if (p.deviceMode == 3 && surroundOut >= 0) t->si_SurroundOutput = surroundOut;
        } else if (outputs && out >= 0) {
            t->si_OutputDevice = out;
            // 1 is the mark for no change; the modes that pan use only the two ends.
            if (pan != 1) t->si_MixChannel.mc_Pan = pan;
        }
        if (inputs && in >= 0) {
            t->si_InputDevice = in;
            if (inputMode > 0) t->si_InputMode = inputMode;
        }
    }

    // The surround master: made when asked for, and the tracks routed to it or back.
    if (!p.keepMasters) {
        SampleInfo* bus = SurroundMasterBus(pi);
        if ((p.masterMode & 2) && !bus) {
            // Playback is stopped before the surround bus goes into the track list.
            if (PlaybackActive) StopPlay(0);
            if (GetMixerHooks().insertSurroundBus) bus = GetMixerHooks().insertSurroundBus(pi);
        }
        // The surround master takes the setup's speakers (its channels follow them).
        if ((p.masterMode & 2) && bus && p.hasSpeakerSetup) {
            ApplySpeakerSetup(pi, p.speakerSetup);
            // The bus is looked up again, because the speaker setup has just been applied to the
            // project.
            bus = SurroundMasterBus(pi);
        }
        // Worked out only after the insertions above, since tracks store their target bus as a
        // list position.
        const int32_t busIndex = bus ? IndexOfTrack(pi, bus) : -1;
        // Surround master alone: each track not yet routed to a bus goes to it, and tracks already
        // feeding a bus stay there. With both masters chosen neither branch runs and the routing
        // is kept.
        if ((p.masterMode & 3) == 2 && bus) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                if (t == bus || (t->si_BusFlags & ROUTE_TO_BUS)) continue;
                t->si_BusFlags |= ROUTE_TO_BUS;
                t->si_OutputTarget = busIndex;
            }
        } else if ((p.masterMode & 3) == 1 && bus) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
                // Stereo master alone: only tracks that feed the surround master go back to a
                // device; those routed to other buses are left alone.
                if (!(t->si_BusFlags & ROUTE_TO_BUS) || t->si_OutputTarget != busIndex) continue;
                t->si_BusFlags &= ~ROUTE_TO_BUS;
                t->si_OutputDevice = es.PlayDevice;
            }
        }
    }
    // Surround buses are added only once a surround master exists, found or just made. With 3
    // wanted and 1 counted at the start, two are added.
    if (SurroundMasterBus(pi)) {
        if (!p.keepBusses) AddTracks(pi, 0x90002, p.surroundSubmixBusses - c.surroundSubmix);
        if (!p.keepAuxes) AddTracks(pi, 0xa0002, p.surroundAuxBusses - c.surroundAux);
    }
    if (!p.keepMasters) {
        // No surround mixing came of it: the stereo master's section goes as the user's hiding.
        if (!stereoMaster && surroundMaster && SurroundOf(pi).SurroundOn == 0) SetMasterSectionHidden(pi, 1);
        // The master and surround sections and their buttons follow the surround state.
        UpdateMasterSurroundButtons(pi);
    }
    if (GetMixerHooks().refreshProjectWindow) GetMixerHooks().refreshProjectWindow(pi);
    UpdateMixer(pi);
    RefreshSurroundDisplays(pi);
    return 1;
}

int32_t ApplyMixerSetupFile(ProjektInfo* pi, const std::string& name, const std::string& speakerName, bool askOnly) {
    if (name.empty()) return 0;
    MixerSetupPreset p;
    if (!ReadMixerSetupFile(name, &p, 3)) return 0;
    // Only tells whether the preset wants a surround master. It comes before the test for a
    // project, so it works without one.
    if (askOnly) return (p.masterMode & 2) ? 1 : 0;
    if (!pi) return 0;
    // The speakers come into a copy of the project's setup, which the surround master
    // then takes.
    if (!speakerName.empty()) {
        p.speakerSetup = SurroundOf(pi);
        // When the speaker file cannot be read this stays false and the project keeps its own
        // speakers.
        p.hasSpeakerSetup =
            ReadSpeakerSetupFile(&p.speakerSetup, plat::os::ToLocalPath(PresetFolder() + speakerName + ".gss"), 0, true);
    }
    // The preset's name is the project's mixer setup name, shown on the preset button.
    SetMixerPresetName(pi, PresetTitle(name));
    ApplyMixerSetup(pi, p);
    return 1;
}

int32_t ApplyMixerSetupPreset(ProjektInfo* pi, int32_t preset, int32_t speakerSetup) {
    const MixerHooks& h = GetMixerHooks();
    std::string name, speakers;
    if (!h.presetFileName || !h.presetFileName("mis", preset, &name)) return 0;
    // -1 asks only and changes nothing.
    if (speakerSetup == -1) return ApplyMixerSetupFile(pi, name, std::string(), true);
    // Speaker presets count from 1 here, as 0 means none: 3 takes the third .gss file, index 2 for
    // the hook. If it has no name, the mixer setup is applied without speakers.
    if (speakerSetup > 0 && !h.presetFileName("gss", speakerSetup - 1, &speakers)) speakers.clear();
    return ApplyMixerSetupFile(pi, name, speakers);
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

constexpr int kSetupPresets = 483, kSetupSave = 191, kSetupLoad = 190, kSetupDelete = 194, kSetupRouting = 484,
              kSetupPlayRecord = 485, kSetupStart = 770, kSetupCount = 771, kSetupStereo = 4482,
              kSetupSurround = 4483, kSetupKeepMasters = 1099, kSetupLimiter = 767, kSetupLatency = 769,
              kSetupSpeakers = 486, kSetupSpeakerDialog = 116, kSetupTrackOrder = 117, kSetupMasterOrder = 115,
              kSetupThisPage = 3819;
// In the second flags word: the master's "Dyn./Limiter" slot uses the advanced
// dynamics, and latency compensation is off (the render engine's bit). The first
// flags word's bit 30 marks a virtual project and is not the mixer's to change.
constexpr uint32_t kAdvancedLimiterFlag = 0x40000000u, kNoLatencyCompensation = PI_FLAGS2_NO_LATENCY_COMPENSATION;

// A number field: its edit, "-", "+", the keep box it clears, and its lowest value.
struct SetupNumber {
    int edit, minus, plus, keep, lowest;
};
// A project keeps at least one track, while bus counts may be 0. The two surround rows have no
// keep box, shown by 0.
constexpr SetupNumber kSetupNumbers[] = {{768, 123, 124, 1094, 1}, {763, 125, 126, 1095, 0}, {764, 127, 128, 1096, 0},
                                         {766, 129, 130, 0, 0},    {772, 131, 132, 0, 0}};
// The page buttons other than this one and the commands they post.
constexpr struct {
    int id;
    uint32_t command;
} kSetupPages[] = {{3817, 33927}, {3836, 33928}, {3820, 32972}, {3821, 33019}};
// Holds for submix and AUX buses separately, stereo and surround ones of a kind counted together.
constexpr int32_t kSetupBusLimit = 999;

// The number, master and device settings live in preset_ until the dialog ends, and the caller
// applies them after OK. The two effect order buttons work on the project directly.
class MixerSetupDialog : public plat::win::DialogWindow {
public:
    MixerSetupDialog(ProjektInfo* pi, plat::win::HWND owner)
        : DialogWindow(2143, owner), pi_(pi) {
        preset_ = CurrentMixerSetup(pi);
        // Kept for its track table, which "Save" writes even after another preset has been loaded.
        opened_ = preset_;
        // All keep boxes start ticked, so OK adds no tracks or buses and leaves the masters alone
        // until the user changes one of them.
        preset_.keepTracks = preset_.keepBusses = preset_.keepAuxes = preset_.keepMasters = 1;
        if (const SurroundSetup* own = GetSurroundSetup(pi)) speakers_ = *own;
        presetName_ = GetMixerPresetName(pi);
    }
    MixerSetupPreset preset_;
    // The command of another page's button, run by the caller after the setup is applied; 0 when
    // the dialog was closed with plain OK.
    uint32_t pageCommand = 0;

protected:
    bool OnInitDialog() override {
        namespace pw = plat::win;
        pw::HWND h = Handle();
        pw::CheckDlgButton(h, kSetupLimiter, (pi_->pi_Flags2 & kAdvancedLimiterFlag) ? 1 : 0);
        // The box is the reverse of the flag: ticked means compensation is on.
        pw::CheckDlgButton(h, kSetupLatency, (pi_->pi_Flags2 & kNoLatencyCompensation) ? 0 : 1);
        pw::CheckDlgButton(h, kSetupThisPage, 1);
        // The order has to match kRoutingModes, which turns the chosen index into a device mode.
        static const char* const kRoutings[] = {"Keep current setup",
                                                "Assign all tracks to stereo master",
                                                "Assign all tracks to stereo master (L/R Panning)",
                                                "Assign tracks to different stereo devices (Multi I/O)",
                                                "Assign tracks to different mono device",
                                                "Assign 6 tracks to 5.1 surround playback devices",
                                                "Use saved setup of preset"};
        for (const char* r : kRoutings) pw::SendDlgItemMessage(h, kSetupRouting, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
        for (const char* r : {"Playback", "Record", "Play+Record"})
            pw::SendDlgItemMessage(h, kSetupPlayRecord, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
        FillPresets();
        FillSpeakerPresets();
        // Comes after the lists are filled, as it selects entries in them.
        Show();
        // The project pages share one place on the screen.
        if (GetMixerHooks().restoreWindowPlacement) GetMixerHooks().restoreWindowPlacement(h, "Project");
        return true;
    }

    bool OnCommand(int id, int code, plat::win::HWND) override {
        namespace pw = plat::win;
        // Show writes the edits, which sends EN_CHANGE just as typing does. Without this test each
        // Show would clear the keep boxes.
        if (showing_) return false;
        for (const SetupNumber& n : kSetupNumbers) {
            if (id == n.minus || id == n.plus) {
                // Show rewrites all controls from preset_ below, so whatever was typed has to be
                // taken over first.
                Read();
                int32_t* v = Field(n.edit);
                const int32_t want = *v + (id == n.plus ? 1 : -1);
                // Only "+" on a bus field is tested: with 990 stereo and 9 surround submix buses
                // the next one of either is refused.
                if (id == n.plus && IsBusField(n.edit) && BusesOfKind(n.edit) + 1 > kSetupBusLimit) {
                    RefuseBusLimit(n.edit);
                    return true;
                }
                *v = std::max(n.lowest, want);
                // Changing a number means it should count, so its keep box goes off. For the
                // surround rows this writes to a dummy.
                Keep(n.keep) = 0;
                Show();
                return true;
            }
            if (id == n.edit && code == pw::EN_CHANGE) {
                // Only the box is cleared. A Read and Show here would rewrite the text while the
                // user is typing it.
                if (n.keep) pw::CheckDlgButton(Handle(), n.keep, 0);
                return true;
            }
        }
        for (const auto& page : kSetupPages) {
            if (id != page.id) continue;
            if (GetMixerHooks().saveWindowPlacement) GetMixerHooks().saveWindowPlacement(Handle(), "Project");
            // Another page's button closes this dialog as OK does, so the settings are applied
            // before that page opens.
            pageCommand = page.command;
            OnOK();
            return true;
        }
        switch (id) {
        case kSetupThisPage:
            // This page's button stays pressed.
            pw::CheckDlgButton(Handle(), kSetupThisPage, 1);
            return true;
        case kSetupStereo:
        case kSetupSurround:
            Read();
            // Choosing a master only has an effect when the masters are not kept.
            preset_.keepMasters = 0;
            Show();
            return true;
        case kSetupTrackOrder: {
            // The effect order of the project's current track.
            const MixerHooks& h = GetMixerHooks();
            SampleInfo* t = h.currentTrack ? h.currentTrack(pi_) : nullptr;
            // Without a current track the first one of the project is edited.
            EditTrackEffectOrder(pi_, t ? t : HeadOf<SampleInfo>(&pi_->pi_TrackList));
            return true;
        }
        case kSetupMasterOrder:
            // The effect order of the stereo master.
            EditMasterEffectOrder(pi_, 0, false);
            return true;
        case kSetupPresets:
            // The list holds bare names, so flags 3 add the folder and the extension.
            if (code == pw::CBN_SELCHANGE) LoadPreset(ComboText(kSetupPresets), 3);
            return true;
        case kSetupDelete:
            DeleteSelectedPreset();
            return true;
        case kSetupSpeakers:
            if (code == pw::CBN_SELCHANGE) {
                const std::string name = ComboText(kSetupSpeakers);
                const std::string path = plat::os::ToLocalPath(PresetFolder() + name + ".gss");
                // An empty or blank entry names no preset, and a name without a file behind it is
                // ignored.
                if (name.empty() || name == " " || !plat::os::FileExists(path)) return true;
                Read();
                // The speakers go into the dialog's copy; the project gets them when the setup is
                // applied.
                if (ReadSpeakerSetupFile(&speakers_, path, 0, true)) {
                    preset_.hasSpeakerSetup = true;
                    preset_.keepMasters = 0;
                }
                Show();
            }
            return true;
        case kSetupSpeakerDialog:
            Read();
            if (RunSpeakerSetupDialog(pi_, &speakers_) == 1) preset_.hasSpeakerSetup = true;
            preset_.keepMasters = 0;
            FillSpeakerPresets();
            Show();
            return true;
        case kSetupLoad: {
            std::string folder = PresetFolder(), name = "*.mis";
            // The requester gives a folder and a full file name, so nothing is added to the path.
            if (SelectFileRequester(20014, &folder, &name, 20015)) LoadPreset(folder + name, 0);
            return true;
        }
        case kSetupSave: {
            std::string folder = PresetFolder(), name = "*.mis";
            if (!SelectFileRequester(20016, &folder, &name, 20015)) return true;
            std::string path = folder + name;
            if (path.size() < 4 || plat::os::EqualsNoCase(path.substr(path.size() - 4), ".mis") == false) path += ".mis";
            Read();
            MixerSetupPreset out = preset_;
            // The track entries are those of the project as the dialog opened, not those of a
            // preset loaded since.
            out.trackSetups = opened_.trackSetups;
            WriteMixerSetupFile(path, out);
            FillPresets();
            return true;
        }
        default:
            return false;
        }
    }

    void OnOK() override {
        // The controls can be read only while the window exists, so this comes before the base
        // class ends the dialog.
        Read();
        if (preset_.hasSpeakerSetup) preset_.speakerSetup = speakers_;
        DialogWindow::OnOK();
    }

private:
    int32_t* Field(int edit) {
        switch (edit) {
        case 768: return &preset_.tracks;
        case 763: return &preset_.submixBusses;
        case 764: return &preset_.auxBusses;
        case 766: return &preset_.surroundSubmixBusses;
        default: return &preset_.surroundAuxBusses;
        }
    }
    int32_t& Keep(int box) {
        // Stands in for the rows without a keep box, so that callers can write through the
        // reference without a test.
        static int32_t none = 0;
        return box == 1094 ? preset_.keepTracks : box == 1095 ? preset_.keepBusses : box == 1096 ? preset_.keepAuxes : none;
    }
    static bool IsBusField(int edit) { return edit != 768; }
    int32_t BusesOfKind(int edit) const {
        const bool submix = edit == 763 || edit == 766;
        // Adds the stereo and surround fields of the kind, because the limit holds for their sum.
        return submix ? preset_.submixBusses + preset_.surroundSubmixBusses : preset_.auxBusses + preset_.surroundAuxBusses;
    }
    void RefuseBusLimit(int edit) {
        const bool submix = edit == 763 || edit == 766;
        char text[256];
        std::snprintf(text, sizeof text, "%s",
                      ReplaceProductPlaceholder(LoadResString(submix ? 906 : 907, "")).c_str());
        char shown[320];
        std::snprintf(shown, sizeof shown, text, kSetupBusLimit);
        ShowMessage(shown, 0);
    }
    std::string ComboText(int id) {
        namespace pw = plat::win;
        const auto i = pw::SendDlgItemMessage(Handle(), id, pw::CB_GETCURSEL, 0, 0);
        // The message returns a negative value when nothing is selected; callers take the empty
        // string as no choice.
        if (i < 0) return {};
        char text[260] = "";
        pw::SendDlgItemMessage(Handle(), id, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
        return text;
    }
    void FillPresets() {
        namespace pw = plat::win;
        pw::SendDlgItemMessage(Handle(), kSetupPresets, pw::CB_RESETCONTENT, 0, 0);
        if (GetMixerHooks().fillPresetCombo) GetMixerHooks().fillPresetCombo(Handle(), kSetupPresets, "mis");
        // Emptying the list lost the selection, so it is found again by the name last chosen.
        SelectEntry(kSetupPresets, PresetTitle(presetName_));
    }
    // The .gss presets, the copy's own setup selected.
    void FillSpeakerPresets() {
        namespace pw = plat::win;
        pw::SendDlgItemMessage(Handle(), kSetupSpeakers, pw::CB_RESETCONTENT, 0, 0);
        if (GetMixerHooks().fillPresetCombo) GetMixerHooks().fillPresetCombo(Handle(), kSetupSpeakers, "gss");
        SelectEntry(kSetupSpeakers, speakers_.SetupName);
    }
    // The entry of exactly that text selected, when there is one.
    void SelectEntry(int combo, const std::string& text) {
        namespace pw = plat::win;
        if (text.empty()) return;
        const auto i = pw::SendDlgItemMessage(Handle(), combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                              reinterpret_cast<pw::LPARAM>(text.c_str()));
        if (i >= 0) pw::SendDlgItemMessage(Handle(), combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
    }
    // "Delete": the chosen .mis preset goes after the question; the entry above it is
    // chosen next.
    void DeleteSelectedPreset() {
        namespace pw = plat::win;
        // Read before the list is filled again, since that changes the selection.
        const auto sel = pw::SendDlgItemMessage(Handle(), kSetupPresets, pw::CB_GETCURSEL, 0, 0);
        const std::string name = ComboText(kSetupPresets);
        if (sel < 0 || name.empty() || name == " ") return;
        // Any answer but 1 leaves the file alone.
        if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
        plat::os::DeleteFile(plat::os::ToLocalPath(PresetFolder() + name + ".mis"));
        // Otherwise OK would store the deleted preset's name in the project.
        if (PresetTitle(presetName_) == name) presetName_.clear();
        FillPresets();
        const auto count = pw::SendDlgItemMessage(Handle(), kSetupPresets, pw::CB_GETCOUNT, 0, 0);
        // Deleting entry 3 selects entry 2, and deleting entry 0 selects the new first one.
        // Setting the selection by message sends no CBN_SELCHANGE, so that preset is shown but not
        // loaded.
        if (count > 0)
            pw::SendDlgItemMessage(Handle(), kSetupPresets, pw::CB_SETCURSEL,
                                   static_cast<pw::WPARAM>(std::clamp<intptr_t>(sel - 1, 0, count - 1)), 0);
        FillSpeakerPresets();
    }
    void LoadPreset(const std::string& name, int32_t flags) {
        if (name.empty() || name == " ") return;
        // Reads into a copy, so a file that cannot be opened leaves the settings, and keys the
        // file lacks keep their present values.
        MixerSetupPreset read = preset_;
        if (!ReadMixerSetupFile(name, &read, flags)) return;
        preset_ = read;
        presetName_ = name;
        Show();
    }
    int32_t EditValue(int id) {
        char text[32] = "";
        plat::win::GetWindowText(Item(id), text, sizeof text);
        // An empty or non-numeric edit gives 0, which Read raises to the field's lowest value for
        // the track and bus counts.
        return static_cast<int32_t>(std::strtol(text, nullptr, 10));
    }
    void Read() {
        namespace pw = plat::win;
        pw::HWND h = Handle();
        for (const SetupNumber& n : kSetupNumbers) *Field(n.edit) = std::max(n.lowest, EditValue(n.edit));
        preset_.keepTracks = pw::IsDlgButtonChecked(h, 1094) ? 1 : 0;
        preset_.keepBusses = pw::IsDlgButtonChecked(h, 1095) ? 1 : 0;
        preset_.keepAuxes = pw::IsDlgButtonChecked(h, 1096) ? 1 : 0;
        preset_.keepMasters = pw::IsDlgButtonChecked(h, kSetupKeepMasters) ? 1 : 0;
        // Both boxes ticked give 3, stereo and surround master together.
        preset_.masterMode = (pw::IsDlgButtonChecked(h, kSetupStereo) ? 1 : 0) | (pw::IsDlgButtonChecked(h, kSetupSurround) ? 2 : 0);
        preset_.deviceMode = DeviceModeOfRoutingEntry(static_cast<int32_t>(pw::SendDlgItemMessage(h, kSetupRouting, pw::CB_GETCURSEL, 0, 0)));
        // With nothing selected the message returns -1, which becomes 0, playback.
        preset_.playRecord = std::max<int32_t>(0, static_cast<int32_t>(pw::SendDlgItemMessage(h, kSetupPlayRecord, pw::CB_GETCURSEL, 0, 0)));
        preset_.startTrack = EditValue(kSetupStart);
        preset_.trackCount = EditValue(kSetupCount);
        limiter_ = pw::IsDlgButtonChecked(h, kSetupLimiter) != 0;
        latency_ = pw::IsDlgButtonChecked(h, kSetupLatency) != 0;
    }
    void Show() {
        namespace pw = plat::win;
        // Makes OnCommand ignore the change messages the lines below cause; it has to be cleared
        // again at the end or the dialog would stop reacting.
        showing_ = true;
        pw::HWND h = Handle();
        char text[32];
        for (const SetupNumber& n : kSetupNumbers) {
            std::snprintf(text, sizeof text, "%d", *Field(n.edit));
            pw::SetDlgItemText(h, n.edit, text);
        }
        pw::CheckDlgButton(h, 1094, preset_.keepTracks ? 1 : 0);
        pw::CheckDlgButton(h, 1095, preset_.keepBusses ? 1 : 0);
        pw::CheckDlgButton(h, 1096, preset_.keepAuxes ? 1 : 0);
        pw::CheckDlgButton(h, kSetupKeepMasters, preset_.keepMasters ? 1 : 0);
        pw::CheckDlgButton(h, kSetupStereo, (preset_.masterMode & 1) ? 1 : 0);
        pw::CheckDlgButton(h, kSetupSurround, (preset_.masterMode & 2) ? 1 : 0);
        // The surround bus counts and the speaker choice can be edited only while the surround
        // master is ticked.
        for (int id : {766, 129, 130, 772, 131, 132, kSetupSpeakers, kSetupSpeakerDialog})
            pw::EnableWindow(Item(id), (preset_.masterMode & 2) != 0);
        pw::SendDlgItemMessage(h, kSetupRouting, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(RoutingEntryOfDeviceMode(preset_.deviceMode)), 0);
        // A preset file may hold any number here, so it is limited to the three entries.
        pw::SendDlgItemMessage(h, kSetupPlayRecord, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::clamp(preset_.playRecord, 0, 2)), 0);
        std::snprintf(text, sizeof text, "%d", preset_.startTrack);
        pw::SetDlgItemText(h, kSetupStart, text);
        std::snprintf(text, sizeof text, "%d", preset_.trackCount);
        pw::SetDlgItemText(h, kSetupCount, text);
        showing_ = false;
    }

public:
    // Both are filled by Read, so they hold the boxes' state once OK has run.
    bool limiter_ = false, latency_ = true;
    // The mixer setup preset last chosen or loaded (or the project's own name).
    std::string presetName_;

private:
    ProjektInfo* pi_;
    MixerSetupPreset opened_;
    // The dialog's copy of the project's speakers, for the surround master.
    SurroundSetup speakers_{};
    bool showing_ = false;
};

}  // namespace

int32_t RunMixerSetupDialog(ProjektInfo* pi) {
    // ApplyMixerSetup refuses the same projects, so the dialog is not shown for them.
    if (!pi || pi->pi_Kind != 2 || (pi->pi_Flags & kOneWaveView)) return 0;
    const MixerHooks& h = GetMixerHooks();
    plat::win::HWND owner = GetMixerWindow(nullptr);
    if (!owner && h.frameWindow) owner = h.frameWindow();
    MixerSetupDialog dialog(pi, owner);
    if (dialog.DoModal() != plat::win::IDOK) return 0;
    // Remembered before the flag is overwritten, to see below whether the limiter flavour changed.
    const bool wasAdvanced = (pi->pi_Flags2 & kAdvancedLimiterFlag) != 0;
    if (dialog.limiter_) pi->pi_Flags2 |= kAdvancedLimiterFlag;
    else pi->pi_Flags2 &= ~kAdvancedLimiterFlag;
    if (dialog.latency_) pi->pi_Flags2 &= ~kNoLatencyCompensation;
    else pi->pi_Flags2 |= kNoLatencyCompensation;
    // The master limiter of the flavour used before goes off.
    if (wasAdvanced != dialog.limiter_) GetMasterEffectSlotState(pi, wasAdvanced ? 76 : 4, 0);
    SetMixerPresetName(pi, PresetTitle(dialog.presetName_));
    ApplyMixerSetup(pi, dialog.preset_);
    // Runs last, so the next page finds the project with the new setup already in place.
    if (dialog.pageCommand && h.frameCommand) h.frameCommand(dialog.pageCommand);
    return 1;
}
