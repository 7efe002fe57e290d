// The MIDI editor's manager.
#include "midi/editor/MidiEditorManager.h"

#include "midi/editor/MidiEditorHost.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"

// Groups nested edits, filter changes and view changes so that each group has its effect once,
// when its outermost bracket closes. Edits end in one undo snapshot and a redraw of the
// arrangement; filter and view changes gather a mask that goes to their own listeners. The filter,
// key and drum map setters use these brackets themselves, so they can be called inside a larger
// group. InitFromSettings loads the quantize values from the preferences and the destructor stores
// them again. CollectNote builds notes from buffer events, and PlayNotes sounds such notes as a
// preview.
void InitMidiNote(MidiNote* n) {
    if (n) *n = MidiNote{};
}
// Returns null instead of throwing when memory runs out. The caller owns the note and hands it to
// DeleteMidiNote, which accepts null.
MidiNote* NewMidiNote() { return new (std::nothrow) MidiNote(); }
void DeleteMidiNote(MidiNote* n) { delete n; }

MidiEditorManager::MidiEditorManager() {
    quantize.Reset();
    quantize.lengthFollows = 1;
    quantize.widthFollows = 1;
}

MidiEditorManager::~MidiEditorManager() {
    // The settings keep the global grid and quantize values.
    MidiEditorPrefs& p = GetMidiEditorPrefs();
    p.StartQuant = quantize.grid[kGridRaster];
    // Zero records that the length follows; InitFromSettings turns it back into table index 0.
    p.LengthQuant = quantize.lengthFollows ? 0 : quantize.grid[kGridLength];
    p.QuantStrength = quantize.strength;
    p.QuantSwing = quantize.swing;
    p.QuantWindow = quantize.window;
    p.QuantOffset = quantize.offset;
    p.QuantNTole = quantize.tuplet;
}

// Without MarkEdited the group leaves no history entry. Two BeginEdit calls, one MarkEdited and
// two EndEdit calls give one snapshot, at the second EndEdit.
void MidiEditorManager::EndEdit() {
    if (editDepth_ > 0) --editDepth_;
    if (editDepth_ != 0 || !edited_) return;
    // Cleared before the virtual calls, so an edit group that opens and closes inside them does
    // not push a second snapshot by itself.
    edited_ = false;
    PushUndoSnapshot();
    RedrawArrangement();
}

void MidiEditorManager::BeginStateChange(uint32_t mask) {
    ++stateDepth_;
    stateMask_ |= mask;
}

void MidiEditorManager::EndStateChange() {
    if (stateDepth_ > 0) --stateDepth_;
    if (stateDepth_ != 0) return;
    NotifyFilterListeners();
    // Cleared only after the listeners have run, since NotifyFilterListeners reads the mask.
    stateMask_ = 0;
}

void MidiEditorManager::NotifyFilterListeners() {
    // Iterates over a copy, so a listener may add or remove listeners from its callback without
    // breaking the loop. One removed during the round is still called and must stay alive until it
    // ends.
    const std::set<f_C_l*> listeners = filterListeners_;
    for (f_C_l* l : listeners) l->OnChange(stateMask_);
}

void MidiEditorManager::NotifyViewListeners() {
    const std::set<D_M_O*> listeners = viewListeners_;
    for (D_M_O* l : listeners) l->OnDrumMapChanged(viewMask_);
}

void MidiEditorManager::BeginViewChange(uint32_t mask) {
    if (!context || !context->project) return;
    // Editing a row of a shared map: the object's track gets a private copy first.
    if ((mask & 5) && !(mask & 24) && context->object && drumMap && (drumMap->flags & kDrumMapShared)) {
        DrumMap* copy = CreateDrumMap(context->project);
        if (copy) {
            CopyDrumMap(copy, drumMap);
            // The shared flag is taken off because the condition above tests it; a copy still
            // carrying it would be copied again at the next row edit.
            copy->flags = (drumMap->flags & ~kDrumMapShared) | 3;
            copy->originId = static_cast<uint32_t>(drumMap->id);
            SampleInfo* t = HeadOf<SampleInfo>(&context->project->pi_TrackList);
            // The track number counts from 0: track 2 takes two steps from the head. A shorter
            // list ends the walk with null.
            for (uint32_t i = 0; t && i < context->track; ++i) t = NextOf(t);
            SetTrackDrumMapId(t, copy->id);
            // This opens and closes its own view change before the depth is raised below. At depth
            // 0 the listeners therefore hear about the new map first, and about the row edit
            // later.
            SetDrumMap(copy, true);
        }
    }
    ++viewDepth_;
    viewMask_ |= mask;
}

// Like BeginViewChange, it skips the counting without a project, so a project must not appear or
// vanish between the two calls.
void MidiEditorManager::EndViewChange(uint32_t mask) {
    if (!context || !context->project) return;
    viewMask_ |= mask;
    if (viewDepth_ > 0) --viewDepth_;
    if (viewDepth_ != 0) return;
    NotifyViewListeners();
    viewMask_ = 0;
}

// With notify, the map is assigned inside the bracket, so listeners already see the new one.
// Without it, map and mode change silently and SetEditorMode is not called.
void MidiEditorManager::SetDrumMap(DrumMap* map, bool notify) {
    if (notify) {
        BeginViewChange(8);
        drumMap = map;
        SetEditorMode(map ? 1 : 0, true);
        EndViewChange(0);
    } else {
        drumMap = map;
        mode = map ? 1 : 0;
    }
}

void MidiEditorManager::SetKeyHighlight(int32_t key, bool on) {
    BeginStateChange(kStateKeys);
    if (on) {
        highlightedKeys.insert(key);
        keysEmpty = false;
    } else {
        highlightedKeys.erase(key);
        if (highlightedKeys.empty()) keysEmpty = true;
    }
    EndStateChange();
}

// The inner SetKeyHighlight only raises the depth from 1 to 2 and back, so listeners are told once
// and never see the emptied set.
void MidiEditorManager::SetPitchFilterOnly(int32_t pitch) {
    BeginStateChange(kStateKeys);
    highlightedKeys.clear();
    keysEmpty = true;
    SetKeyHighlight(pitch, true);
    EndStateChange();
}

void MidiEditorManager::AddPitchFilter(int32_t pitch) {
    BeginStateChange(kStateKeys);
    SetKeyHighlight(pitch, true);
    EndStateChange();
}

void MidiEditorManager::ClearPitchFilter() {
    BeginStateChange(kStateKeys);
    highlightedKeys.clear();
    keysEmpty = true;
    EndStateChange();
}

void MidiEditorManager::SetChannelHidden(int32_t channel, bool hidden) {
    if (channel < 0 || channel > 15) return;
    const uint32_t bit = 1u << channel;
    // Channel 9 is bit 0x200: hiding it with mask 0x0001 gives 0x0201.
    SetHiddenChannels(hidden ? (hiddenChannels | bit) : (hiddenChannels & ~bit));
}

void MidiEditorManager::SetHiddenChannels(uint32_t mask) {
    BeginStateChange(kStateHiddenChannels);
    hiddenChannels = mask & 0xFFFF;
    EndStateChange();
}

void MidiEditorManager::SetMutedChannels(uint32_t mask) {
    BeginStateChange(kStateMutedChannels);
    mutedChannels = mask & 0xFFFF;
    EndStateChange();
}

void MidiEditorManager::SetTrackFilter(int32_t track) {
    BeginStateChange(kStateTrackFilter);
    trackFilter = track;
    // New notes go to the filtered track; the filter's initial value -1 gives source 0.
    newSource = std::clamp(track, 0, 254);
    EndStateChange();
}

void MidiEditorManager::SetPlayTrackFilter(int32_t track) {
    BeginStateChange(kStatePlayTrackFilter);
    playTrackFilter = track;
    EndStateChange();
}

void MidiEditorManager::SetNewNoteChannel(int32_t channel) {
    // Narrowed to a signed byte before clamping: 20 gives 15, but 200 wraps to -56 and gives 0.
    const auto byte = static_cast<int8_t>(channel);
    newChannel = static_cast<uint8_t>(byte < 0 ? 0 : byte > 15 ? 15 : byte);
}

void MidiEditorManager::SetNewNoteSource(int32_t track) { newSource = std::clamp(track, 0, 254); }

double MidiEditorManager::GetViewStart() const { return buffer.OriginBeats(); }

// The source length is in samples, so the origin is converted from beats to samples, the length
// added, and the sum turned back into beats. The result is never below the buffer's own end.
double MidiEditorManager::GetViewEnd() const {
    if (!context || !context->project) return 1.0;
    const double originSamples = EditorMsToSamples(context, EditorBeatsToMs(context, buffer.OriginBeats()));
    const double endBeats = EditorSamplesToBeats(context, originSamples + MidiEditorSourceLength(context));
    return std::max(buffer.EndBeats(), NextBarLine(endBeats, context));
}

void MidiEditorManager::InitFromSettings(DrumMap* map) {
    drumMap = map;
    mode = map ? 1 : 0;
    const MidiEditorPrefs& p = GetMidiEditorPrefs();
    // The two flags work in opposite directions: the drum flag gives 0 when set, the piano flag
    // gives 1 when set.
    trackMode = map ? ((p.MidiEditorFlags & MEF_DRUM_MATRIX) ? 0 : 1) : ((p.MidiEditorFlags & MEF_PIANO_CELL) ? 1 : 0);
    const auto unit = [](double v, double lo, double hi, double fallback) {
        // std::clamp lets a NaN through, so non-finite settings take the fallback: a swing of 1.7
        // becomes 1.0, a NaN becomes 0.5.
        return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
    };
    quantize.strength = unit(p.QuantStrength, 0.0, 1.0, 1.0);
    quantize.swing = unit(p.QuantSwing, 0.0, 1.0, 0.5);
    quantize.window = unit(p.QuantWindow, 0.0, 1.0, 1.0);
    quantize.offset = unit(p.QuantOffset, -1.0, 1.0, 0.0);
    quantize.tuplet = ClampTupletDivisor(p.QuantNTole);
    // The raster and length values through the table setters.
    const auto indexOf = [](const GridEntry* table, int count, int32_t value, int from) {
        for (int i = from; i < count; ++i)
            if (table[i].value == value && !table[i].triplet && !table[i].dotted) return i;
        return -1;
    };
    const int raster = indexOf(RasterTable(), kRasterTableCount, p.StartQuant, 0);
    // A stored value without a plain table entry falls back to index 5; the length below falls
    // back to index 0.
    SetGridIndex(quantize, raster < 0 ? 5 : raster, kGridRaster);
    const int length = p.LengthQuant == 0 ? 0 : indexOf(LengthTable(), kLengthTableCount, p.LengthQuant, 2);
    SetGridIndex(quantize, length < 0 ? 0 : length, kGridLength);
}

void MidiEditorManager::PlayNotes(std::vector<MidiNote>& notes) {
    if ((GetMidiEditorPrefs().MidiEditorFlags & MEF_NO_CLICK_PLAY) || !context) return;
    for (const MidiNote& n : previewed)
        MidiEditorPreviewNoteOff(context, n.pitch, n.channel, n.source, drumMap, n.releaseVelocity);
    // Keeps the new notes for the next note-off round. An empty list just ends the current
    // preview.
    previewed.swap(notes);
    for (const MidiNote& n : previewed) MidiEditorPreviewNoteOn(context, n.pitch, n.channel, n.source, drumMap, n.velocity);
}

void MidiEditorManager::CollectNote(std::vector<MidiNote>& notes, int32_t i) const {
    // In MIDI a note-on with velocity 0 acts as a note-off, so it is skipped too.
    if ((buffer.GetStatus(i) & 0xF0) != 0x90 || buffer.GetData2(i) == 0) return;
    MidiNote n;
    n.pitch = buffer.GetData1(i);
    n.basePitch = n.pitch;
    n.channel = buffer.GetChannel(i);
    n.source = buffer.GetSourceTrack(i);
    n.velocity = buffer.GetData2(i);
    const int32_t partner = buffer.FindPartner(i);
    // Without a note-off the release velocity is 64, the MIDI default.
    n.releaseVelocity = partner >= 0 ? buffer.GetData2(partner) : 64;
    notes.push_back(n);
}
