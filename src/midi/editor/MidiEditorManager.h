// The state hub the MIDI editor's lanes share: the working copy, the view filters,
// the drum map in use, the global quantize settings, highlighted keys and previewed
// notes, the listeners of filter and view changes, and the grouping of edits into one
// history entry each. The edit control derives from it and provides the view side.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "midi/editor/MidiBuffer.h"
#include "midi/editor/QuantizeGrid.h"

struct DrumMap;
struct MidiEditorSession;

// One note of the note model.
struct MidiNote {
    int32_t noteOn = -1, noteOff = -1;
    uint32_t flags = 0;  // bit 0 selected, bit 1 make current once written, bit 2 kept
    double start = -1.0, end = -1.0;
    uint8_t pitch = 0;
    int32_t basePitch = 0;
    uint8_t velocity = 255, releaseVelocity = 0, source = 0, channel = 0;
    double editBase = 0.0;
};
void InitMidiNote(MidiNote* note);
MidiNote* NewMidiNote();
void DeleteMidiNote(MidiNote* note);

class MatrixEditorDataChangeListener {
public:
    virtual void OnDataChanged() = 0;
    virtual ~MatrixEditorDataChangeListener() = default;
};

// A listener of the editor's filter and option changes, told the accumulated mask.
class f_C_l {
public:
    virtual void OnChange(uint32_t flags) = 0;
    virtual ~f_C_l() = default;
};
// A listener of view and drum map changes, told the accumulated mask.
class D_M_O {
public:
    virtual void OnDrumMapChanged(uint32_t flags) = 0;
    virtual ~D_M_O() = default;
};

// State-change mask bits.
constexpr uint32_t kStateHideFiltered = 1, kStateHiddenChannels = 2, kStateMutedChannels = 4, kStateKeys = 8,
                   kStateSysexMute = 16, kStateControllerMute = 32, kStateTrackFilter = 64, kStatePlayTrackFilter = 128;

class MidiEditorManager : public MatrixEditorDataChangeListener, public CMidiBufListener {
public:
    MidiEditorManager();
    ~MidiEditorManager() override;

    // --- what the edit control provides
    virtual void SelectNotesOfPitch(int32_t pitch, bool select, bool exclusive) = 0;
    virtual void SetKeyHighlight(int32_t key, bool on);
    virtual void SetPitchFilterOnly(int32_t pitch);
    virtual void AddPitchFilter(int32_t pitch);
    virtual void ClearPitchFilter();
    virtual void UpdateView(bool keepPitch) = 0;
    virtual void SetVisibleRange(double start, double end, bool onlyIfInside) = 0;
    virtual void ZoomHorizontal(bool out, bool symmetric) = 0;
    virtual void ZoomVertical(bool out) = 0;
    virtual int32_t GetVisiblePitchCount() = 0;
    virtual int32_t GetTopPitch() = 0;
    virtual int32_t GetBottomPitch() = 0;
    virtual void* GetKeyboardLane() = 0;
    virtual void SetDrumMap(DrumMap* map, bool notify);
    virtual void SetEditorMode(int32_t mode, bool fromOptions) = 0;
    virtual void ToggleQuantizeOptions(QuantizeSettings* settings, const char* title) = 0;
    virtual void PushUndoSnapshot() = 0;
    virtual void RedrawArrangement() = 0;
    // Puts the mouse pointer on a point of the editor's window (a lane's drag starting
    // from a value); a manager without a window leaves it.
    virtual void MovePointerTo(int32_t, int32_t) {}
    virtual void NotifyFilterListeners();
    virtual void NotifyViewListeners();

    void BeginEdit() { ++editDepth_; }
    void EndEdit();
    void MarkEdited() { edited_ = true; }
    void BeginStateChange(uint32_t mask);
    void EndStateChange();
    void BeginViewChange(uint32_t mask);
    void EndViewChange(uint32_t mask);
    void SetChannelHidden(int32_t channel, bool hidden);
    void SetHiddenChannels(uint32_t mask);
    void SetMutedChannels(uint32_t mask);
    void SetTrackFilter(int32_t track);
    void SetPlayTrackFilter(int32_t track);
    void SetNewNoteChannel(int32_t channel);
    void SetNewNoteSource(int32_t track);
    double GetViewStart() const;
    double GetViewEnd() const;
    void InitFromSettings(DrumMap* map);
    // Ends the previewed notes, starts the given ones; the caller gets the old ones back.
    void PlayNotes(std::vector<MidiNote>& notes);
    void CollectNote(std::vector<MidiNote>& notes, int32_t index) const;

    void AddFilterListener(f_C_l* l) { filterListeners_.insert(l); }
    void AddViewListener(D_M_O* l) { viewListeners_.insert(l); }

    QuantizeSettings quantize{};
    int32_t mode = 0;       // 0 piano roll, 1 drum editor
    int32_t trackMode = 0;
    MidiEditorSession* context = nullptr;
    CMidiBuffer buffer;
    double objectStart = 0.0, objectEnd = 1.0;
    DrumMap* drumMap = nullptr;
    uint8_t newChannel = 0;
    int32_t newSource = 0;
    uint32_t hiddenChannels = 0, mutedChannels = 0;
    int32_t trackFilter = -1, playTrackFilter = -1;
    int32_t noteDisplay = 0;  // 1: notes drawn with a fixed width
    std::set<int32_t> highlightedKeys;
    bool keysEmpty = true, keysHeld = false;
    std::vector<MidiNote> previewed;

protected:
    int32_t editDepth_ = 0;
    bool edited_ = false;
    int32_t stateDepth_ = 0;
    uint32_t stateMask_ = 0;
    int32_t viewDepth_ = 0;
    uint32_t viewMask_ = 0;
    std::set<f_C_l*> filterListeners_;
    std::set<D_M_O*> viewListeners_;
};
