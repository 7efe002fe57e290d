// MIDI projects laid out as MIDI objects of a virtual project, and MIDI file import.
#include "view/editing/MidiObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectOps.h"
#include "engine/signal/ChannelMapFields.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TempoMap.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiImportDlg.h"
#include "midi/MidiProject.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ObjectDraw.h"
#include "view/editing/ClipCommands.h"

namespace {
// The undo step's text: "Load File in VIP".
constexpr int32_t kUndoTextLoadFile = 504;

// An empty project still gets a range, 0 to 4410, so the range never has zero length. Clearing
// pi_CurrentRange keeps it from pointing at a range chosen earlier.
void WholeRange(ProjektInfo* midi) {
    midi->pi_RangeInfo.ri_Left = 0;
    midi->pi_RangeInfo.ri_Right = midi->pi_Length > 0 ? midi->pi_Length : 4410;
    midi->pi_CurrentRange = nullptr;
}

// The file name without its extension (cut when it has one of three letters).
std::string BaseName(const char* name) {
    std::string n = name;
    // Both separators count, so "C:\songs/a.mid" gives "a.mid" here. A name without a separator is
    // taken as it is.
    const size_t cut = n.find_last_of("\\/");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    // At least one character is left before the dot: "a.mid" (5 characters) becomes "a", while
    // ".mid" stays. The dot must be the fourth character from the end, so "song.midi" keeps its
    // ending.
    if (n.size() >= 5 && n[n.size() - 4] == '.') n.resize(n.size() - 4);
    return n;
}
}  // namespace

// The result says what was done here, not what was picked in the dialog: a split that cannot get
// its tracks comes back as MIDI_IMPORT_WHOLE, and the caller then inserts the project itself. For
// a split, each object gets its own filtered copy of the MIDI project, so midi is not used by the
// objects afterwards.
int32_t InsertMidiProjectObjects(ProjektInfo* midi, ProjektInfo* arrangement, int32_t position, int32_t track,
                                 int resetRange) {
    if (!midi || !arrangement || arrangement->pi_Kind != 2) return MIDI_IMPORT_WHOLE;
    const int32_t dialog = RunMidiImportDialog(midi, arrangement);
    if (dialog & MIDI_IMPORT_CANCEL) return MIDI_IMPORT_CANCEL;
    // The two layout bits are taken out and set again at each return, because the layout may still
    // change from split to whole below.
    const int32_t kept = dialog & ~(MIDI_IMPORT_WHOLE | MIDI_IMPORT_SPLIT);
    const bool split = (dialog & MIDI_IMPORT_SPLIT) != 0;
    // A file with at most one track has nothing to split by track, so its channels are used
    // instead; with more tracks the channels are not looked at.
    const bool byChannel = split && midi->pi_MidiFileTracks <= 1;
    // The tempo is taken over before the layout is decided, so it also applies when the project is
    // inserted whole.
    if (dialog & MIDI_IMPORT_TEMPO) {
        arrangement->pi_Tempo = midi->pi_Tempo;
        ResetTempoStart(arrangement);
    }
    if (!split) return kept | MIDI_IMPORT_WHOLE;
    if (position < 0) position = arrangement->pi_RangeInfo.ri_Left;
    if (track < 0) track = GetCurrentTrackIndex(arrangement);
    // The upper limit is kept at 0 or more, so an arrangement with pi_Mode 0 still gives track 0
    // and clamp never sees a reversed range.
    track = std::clamp(track, 0, std::max(0, arrangement->pi_Mode - 1));
    if (resetRange) WholeRange(midi);
    const uint16_t channels = GetMidiChannelMask(midi->pi_MidiEvents, midi->pi_MidiEventBytes);
    // The count is at least 1, so a project without channel events or used tracks still becomes
    // one object.
    const int32_t count =
        byChannel ? std::max(1, CountMidiChannels(channels)) : std::max(1, midi->pi_MidiTracksUsed);
    if (count > 1) {
        // New tracks below the target track for the objects after the first.
        if (!AddTracksAt({arrangement, track, count - 1})) return kept | MIDI_IMPORT_WHOLE;
    }
    // Several objects share one new group id; a single object stays with the group it got on
    // insertion.
    const uint16_t group = count > 1 ? static_cast<uint16_t>(FindFreeGroupId()) : 0;
    const std::string base = BaseName(midi->pi_Name);
    ProjektInfo* keep = GI->gi_CurrentProject;
    int32_t channel = -1;
    for (int32_t i = 0; i < count; ++i) {
        // -1 means that the copy is not limited to one source track; the channel bit does the
        // filtering then.
        const int32_t sourceTrack = byChannel ? -1 : i;
        uint16_t channelBit = 0xFFFF;
        if (byChannel) {
            // Moves on to the next used channel. With mask 0x0205, i = 0, 1 and 2 give channels 0,
            // 2 and 9, so bits 0x0001, 0x0004 and 0x0200. An empty mask runs to 16 and leaves
            // channelBit 0.
            do ++channel;
            while (channel < 16 && !((channels >> channel) & 1));
            channelBit = channel < 16 ? static_cast<uint16_t>(1u << channel) : 0;
        }
        // Bit 4 is set for the channel copies after the first, so those pass 5 and the first
        // passes 1.
        const uint32_t flags = 1u | (byChannel && i > 0 ? 4u : 0u);
        ProjektInfo* copy = CreateMidiSubProject(arrangement, midi, sourceTrack, channelBit, flags);
        if (!copy) continue;
        WholeRange(copy);
        // Replaces the range WholeRange just set, so the copies agree on the range of the MIDI
        // project; the cleared pi_CurrentRange stays.
        copy->pi_RangeInfo = midi->pi_RangeInfo;
        char name[300];
        std::snprintf(name, sizeof name, "%s(%d)", base.c_str(), i + 1);
        // InsertWaveObject has no parameter for its source, so the copy is made the current
        // project for the call. The former one is put back before the result is tested, so a
        // failed insertion does not leave the copy current.
        GI->gi_CurrentProject = copy;
        int32_t placed = 0;
        PlayListEntry* o = InsertWaveObject(arrangement, position, track + i, 0xC0C0C0, 0x804000, 0, name,
                                            i + 1 == count, &placed, 1, 0);
        GI->gi_CurrentProject = keep;
        if (!o) continue;
        // The channel map repeats the filter of the copy: 0xFFFF stands for no particular track,
        // and a split by track leaves the mask at 0xFFFF, all 16 channels.
        if (ObjectChannelMap* m = GetObjectChannelMap(o, 1)) {
            cm_SetTrack(m, static_cast<uint16_t>(sourceTrack < 0 ? 0xFFFF : sourceTrack));
            cm_SetChannelMask(m, channelBit);
        }
        if (group) {
            // The group the object had on insertion is kept in ple_Half2 before it is overwritten.
            o->ple_Half2 = o->ple_Group;
            o->ple_Group = group;
        }
    }
    CreateUndoProjekt(arrangement, kUndoTextLoadFile, 0, 0);
    arrangement->pi_ChangeCount++;
    // The whole window: tracks were added above the objects' rows.
    UpdateDisplays(arrangement);
    UpdateProjectWindow(arrangement, 1);
    UpdateProjectCaption(arrangement);
    return kept | MIDI_IMPORT_SPLIT;
}

ProjektInfo* ImportMidiFile(const std::string& path, ProjektInfo* target, int32_t position, int32_t track) {
    // Targets that cannot take objects are treated as no target, so the file is then read as a
    // project of its own and returned.
    if (target && (target->pi_Kind != 2 || (target->pi_Flags & PF_ONEWAVEVIEW))) target = nullptr;
    std::string problem;
    ProjektInfo* midi = ReadMidiFileProject(path, target, nullptr, &problem);
    if (!midi) {
        if (!problem.empty()) ShowMessage(problem, 0);
        return nullptr;
    }
    if (!target) return midi;
    const int32_t result = InsertMidiProjectObjects(midi, target, position, track, 1);
    // The imported project itself is not used by an object (each object has its own
    // filtered copy): it leaves the arrangement unless it is inserted whole.
    if (result & MIDI_IMPORT_WHOLE) {
        // InsertWaveObject takes the current project here as well, so midi takes that place for
        // the call. Its whole range is set again because a return before the split leaves it
        // untouched.
        ProjektInfo* before = GI->gi_CurrentProject;
        GI->gi_CurrentProject = midi;
        WholeRange(midi);
        int32_t placed = 0;
        InsertWaveObject(target, position >= 0 ? position : target->pi_RangeInfo.ri_Left,
                         track >= 0 ? track : GetCurrentTrackIndex(target), 0xC0C0C0, 0x804000, 0, "", 1, &placed, 1,
                         0);
        GI->gi_CurrentProject = before;
        CreateUndoProjekt(target, kUndoTextLoadFile, 0, 0);
        target->pi_ChangeCount++;
        UpdateProjectWindow(target, 1);
        UpdateProjectCaption(target);
        return nullptr;
    }
    // Reached after a split and also after a cancelled dialog, since neither result has
    // MIDI_IMPORT_WHOLE. In both cases no object uses midi, so the pointer must not be used after
    // this call.
    DeleteUnusedMidiSubProjects(target);
    return nullptr;
}

// One pass over the events: the first event of a channel and controller picks a curve slot, and
// later ones reuse it through the slots table. The event list itself is not changed; the channel
// map mutes the controllers instead.
void ConvertControllersToCurves(ProjektInfo* arrangement, PlayListEntry* object, uint32_t options) {
    constexpr int kFirstSlot = 2, kLastSlot = 17, kNrpnController = 166;
    ProjektInfo* midi = object ? object->ple_Source : nullptr;
    if (!arrangement || !midi || !(midi->pi_SampleFlags & SF_MIDI) || MidiEventCount(midi) == 0) return;
    SampleInfo* track = FindTrackOfObject(arrangement, object);
    if (!track) return;
    const double rate = arrangement->pi_SampleRate > 0 ? arrangement->pi_SampleRate : 44100;
    // The arrangement position of the source's sample 0. An object at 100000 with source start
    // 20000 gives 80000, so an event at 1.0 s and 44100 Hz lands at 124100. 64 bits, since it may
    // be negative.
    const int64_t zero = static_cast<int64_t>(object->ple_StartZeit) - object->ple_SourceStart;
    // Per channel and controller: the slot (-1 none yet, -2 none free).
    std::vector<int> slots(16 * 256, -1);
    int nrpn[16], awaiting[16];
    std::fill(nrpn, nrpn + 16, -1);
    std::fill(awaiting, awaiting + 16, 0);
    bool used[kLastSlot + 1] = {};
    const MidiEvent* ev = MidiEventsOf(midi);
    for (int32_t i = 0; i < MidiEventCount(midi); ++i) {
        const MidiEvent& e = ev[i];
        if ((e.me_Status & 0xF0) != 0xB0) continue;
        const int ch = e.me_Status & 15;
        int controller = e.me_Data1 & 127;
        if (options & 1) {
            // Prepares the channel for a 98 that follows; a 99 with another value withdraws it.
            if (controller == 99) awaiting[ch] = e.me_Data2 == 127;
            if (controller == 98 && awaiting[ch]) {
                nrpn[ch] = e.me_Data2;
                awaiting[ch] = 0;
                continue;
            }
            // Once a 98 has been accepted, later 38 events of the channel keep going to controller
            // 166, without a new 99 and 98 before each.
            if (controller == 38 && nrpn[ch] >= 0) controller = kNrpnController;
        }
        // A reference, so the slot chosen below is remembered in the table. The highest index is
        // 15 * 256 + 166 = 4006, inside the 4096 entries.
        int& slot = slots[static_cast<size_t>(ch * 256 + controller)];
        if (slot == -2) continue;
        if (slot == -1) {
            for (int s = kFirstSlot; s <= kLastSlot && slot == -1; ++s) {
                const TrackCurve& c = track->si_Curves[s];
                if (c.tc_Controller == controller && c.tc_ControllerSettings[0] == ch + 1) {
                    slot = s;
                    // Happens at the first event of this channel and controller only; on a later
                    // one it would remove the points set in this pass.
                    DeleteCurvePoints(arrangement, track, object->ple_StartZeit, object->ple_EndZeit, s, 0);
                }
            }
            // Free slots are tried after the whole range was searched for an assigned one, so a
            // controller does not get a second curve because an earlier slot is free.
            for (int s = kFirstSlot; s <= kLastSlot && slot == -1; ++s) {
                TrackCurve& c = track->si_Curves[s];
                if (SlotIsFree(c)) {
                    c.tc_Controller = controller;
                    c.tc_ControllerSettings[0] = ch + 1;
                    c.tc_Flags = 3;
                    slot = s;
                }
            }
            if (slot == -1) {
                // Remembered as -2, so later events of this controller are skipped without
                // searching again.
                slot = -2;
                continue;
            }
        }
        const auto position = static_cast<int32_t>(zero + static_cast<int64_t>(e.me_Time * rate));
        // Centres the curve on 64: value 0 gives -32768, 64 gives 0 and 127 gives 32256, all
        // within 16 bits.
        SetCurvePoint(track, position, (e.me_Data2 - 64) * 512, 0, slot, 1);
        used[slot] = true;
    }
    // The new curves go out whole at their next send (nothing counts as sent yet), and
    // the track shows them.
    bool any = false;
    for (int s = kFirstSlot; s <= kLastSlot; ++s)
        if (used[s]) {
            SlotState(track, s).lastSent = -1;
            any = true;
        }
    if (any && GetControllerCurveHooks().redrawTrack) GetControllerCurveHooks().redrawTrack(arrangement, track);
    // Without this the object's controller events would play besides the curves made from them.
    if (ObjectChannelMap* m = GetObjectChannelMap(object, 1)) cm_Flags(m) |= CM_MUTE_CONTROLLERS;
}
