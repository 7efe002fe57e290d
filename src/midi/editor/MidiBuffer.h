// The MIDI editor's working copy of the edited project's events: kept sorted by
// position, note-ons paired with their note-offs by pair number, hanging notes closed,
// deleted events dropped, written back into the project at the end of every change,
// the current event kept across write-backs, and listeners told what changed.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "midi/MidiProject.h"

// Keeps an array of MIDI events that lanes read and edit by index, and reports edits and selection
// changes to registered listeners. Changes are bracketed by BeginChange and EndChange, and
// selection changes by their own pair. Each kind has a depth counter, so brackets can nest. First
// and last indices describe the span touched so far. Indices are plain positions in the array, so
// an index held by a caller can mean another event once the order changes.
class CMidiBufListener {
public:
    virtual void OnEventsChanged(int32_t first, int32_t last, uint32_t flags) = 0;
    virtual void OnSelectionChanged(int32_t first, int32_t last) = 0;
    virtual ~CMidiBufListener() = default;
};

struct MidiTimeFormat {
    uint32_t microsecondsPerTick = 1000;
    uint16_t resolution = 384;
    uint16_t beatsPerBar = 4;
};

// Event flag bits the working copy uses.
constexpr uint8_t kMidiEventDeleted = 0x80;
// MidiEditorClearSelection clears this bit in the project's own events by the literal 0x40, so
// both places must change together.
constexpr uint8_t kMidiEventSelected = 0x40;
// A bit on the event travels with it when the array is reordered, which an index cannot do.
constexpr uint8_t kMidiEventCurrent = 0x20;
constexpr uint8_t kMidiEventMark = 0x10;

// Change flags.
constexpr uint32_t kMidiChangeOrder = 1;
// Separate bits, so several kinds of change fit in one mask: order and key together are 1 | 4 = 5.
constexpr uint32_t kMidiChangeData1 = 2;
constexpr uint32_t kMidiChangeKey = 4;

class CMidiBuffer {
public:
    CMidiBuffer() = default;
    // The class holds its array by a raw pointer; a memberwise copy would leave two buffers
    // sharing one events_ block.
    CMidiBuffer(const CMidiBuffer&) = delete;
    CMidiBuffer& operator=(const CMidiBuffer&) = delete;
    virtual ~CMidiBuffer();

    int Load(uint8_t** projectEvents, int32_t* projectBytes, const MidiTimeFormat* timeFormat, double microsecondsPerTick,
             double originBeats, double endBeats, double timeScale);
    void WriteBack(bool sort);
    void ReleaseCopy();
    bool Reserve(int32_t n);
    const MidiTimeFormat* GetTimeFormat() const;

    int32_t Count() const { return count_; }
    int GetEvent(int32_t index, MidiEvent* out) const;
    double GetPosition(int32_t index) const;
    uint8_t GetSourceTrack(int32_t index) const;
    uint8_t GetStatus(int32_t index) const;
    // Drops the channel: 0x93 gives 0x90. System messages, which have no channel, all give 0xF0.
    uint8_t GetKind(int32_t index) const { return GetStatus(index) & 0xF0; }
    uint8_t GetChannel(int32_t index) const;
    uint8_t GetData1(int32_t index) const;
    uint8_t GetData2(int32_t index) const;
    uint32_t GetPairNumber(int32_t index) const;
    int IsSelected(int32_t index) const;
    double GetEndPosition() const;
    double OriginBeats() const { return originBeats_; }
    double EndBeats() const { return endBeats_; }
    int32_t FindEventAt(double position) const;
    // A negative result means no partner; CollectNote tests for it before reading the release
    // velocity.
    int32_t FindPartner(int32_t index) const;
    bool GetSelectedIndices(std::vector<int32_t>* out) const;
    int32_t Current() const { return current_; }

    int32_t AddEvent(double position, uint8_t sourceTrack);
    void DeleteEvent(int32_t index);
    void SetPosition(int32_t index, double position);
    void SetStatus(int32_t index, uint8_t status);
    void SetData1(int32_t index, uint8_t value);
    void SetData2(int32_t index, uint8_t value);
    void SetChannelOfSelected(int32_t channel);
    void SetChannelOfSelectedNonNotes(int32_t channel);
    void SetData1OfSelectedNonNotes(int32_t value);
    // kindIndex indexes the event-kind table (1 "Note Off" ... 19); 0 changes nothing.
    void SetKindOfSelectedNonNotes(int32_t kindIndex);
    void DeleteSelected();

    void Select(int32_t index, bool on);
    void SelectAll();
    void SelectNone();
    void SetCurrentEvent(int32_t index);

    void BeginChange() { ++changeDepth_; }
    void EndChange();
    int32_t BeginSelectionChange();
    void EndSelectionChange(CMidiBufListener* excluded);
    // Stores the bare pointer without a duplicate test, so adding a listener twice holds it twice.
    // Call RemoveListener before the listener dies.
    void AddListener(CMidiBufListener* l) { listeners_.push_back(l); }
    void RemoveListener(CMidiBufListener* l);

private:
    // Rejects -1, the "none" value of current_, and every index while the buffer is empty.
    bool Valid(int32_t i) const { return i >= 0 && i < count_; }
    bool IsNoteOn(int32_t i) const;
    bool IsNoteOff(int32_t i) const;
    void MarkChanged(int32_t i);
    void MarkNotified(int32_t i);
    void ResetChangeState();
    void FindCurrentByFlag();
    void Sort();
    void PairNotes();
    void RenumberPairs();
    int32_t RenumberPairFrom(int32_t index);
    void AnnounceSelection();

    MidiEvent* events_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    double originBeats_ = 0.0;
    double endBeats_ = 0.0;
    // Points to a pointer variable, not to the event block itself, so the block can be replaced
    // without this address going stale.
    uint8_t** projectEvents_ = nullptr;
    int32_t* projectBytes_ = nullptr;
    MidiTimeFormat* timeFormat_ = nullptr;
    double microsecondsPerTick_ = 1000.0;
    double timeScale_ = 1.0;
    bool anyDeleted_ = false;
    bool orderChanged_ = false;
    // INT_MAX and -1 form an empty range, first above last. Widening it by minimum and maximum
    // needs no special first case: index 5 gives 5..5, then index 2 gives 2..5.
    int32_t firstChanged_ = INT_MAX, lastChanged_ = -1;
    int32_t changeDepth_ = 0;
    uint32_t changeFlags_ = 0;
    int32_t firstNotified_ = INT_MAX, lastNotified_ = -1;
    int32_t selectionDepth_ = 0;
    uint32_t lastPairNumber_ = 0;
    std::vector<CMidiBufListener*> listeners_;
    CMidiBufListener* excludedListener_ = nullptr;
    int32_t current_ = -1;
};
