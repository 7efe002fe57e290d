// The note model behind the piano roll and the drum grid: the working copy's
// note-on/note-off pairs as notes in 128 rows, the note selection and clipboard, the
// grid applied when notes are drawn, moved or resized, and edited notes written back
// to the working copy as events.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "midi/editor/MidiEditorManager.h"

// A row pattern the pattern pencil paints (positions relative to the pattern start).
struct PatternNote {
    double start, end;
    uint8_t velocity, releaseVelocity;
};
struct NotePattern {
    std::vector<std::vector<PatternNote>> rows;
    double length = 0.0;
    // The default pattern: seven rows over 8 quarter notes.
    NotePattern();
    void SetRowCount(int32_t n);
    void SetLength(double l) { length = l; }
    void Clear();
};
// One row of `count` notes `step` apart, each `length` long, with the default velocities.
void MakeStepPattern(NotePattern* pattern, double step, double length, int32_t count);

class CMatrixEditorData : public CMidiBufListener {
public:
    CMatrixEditorData() = default;
    CMatrixEditorData(const CMatrixEditorData&) = delete;
    CMatrixEditorData& operator=(const CMatrixEditorData&) = delete;
    ~CMatrixEditorData() override;

    void Attach(CMidiBuffer* buffer, const QuantizeSettings* params, MidiEditorManager* settings);
    void AddListener(MatrixEditorDataChangeListener* l) { listeners_.push_back(l); }
    void OnEventsChanged(int32_t first, int32_t last, uint32_t flags) override;
    void OnSelectionChanged(int32_t first, int32_t last) override;

    int32_t RowOfPitch(int32_t p) const;
    int32_t PitchOfRow(int32_t r) const;
    const std::vector<MidiNote*>& Row(int32_t r) const { return rows_[r & 127]; }
    const std::vector<MidiNote*>& Selection() const { return selection_; }
    bool Visible(const MidiNote* n) const;
    void SetSnapEnabled(bool on) { snap_ = on; }

    void BeginTouch(int32_t a, int32_t b);
    void EndTouch();
    void BeginNotify() { ++notifyCount_; }
    void EndNotify();

    MidiNote* AddNote(double start, double end, int32_t row, uint8_t channel, uint8_t velocity, uint8_t release,
                      uint8_t source, bool select);
    void SetNoteTimes(MidiNote* note, double start, double end, bool snapStart, int32_t lengthMode);
    void ApplyQuantize(MidiNote* note, bool snapStart, int32_t lengthMode);
    void TransposeNote(MidiNote* note, int32_t rows);
    void TransposeSelection(int32_t rows);
    void MoveSelection(double amount);
    void ResizeSelection(double amount);
    void SetSelectionProperty(int32_t property, double value, uint32_t flags);
    void QuantizeNotes();
    void DeleteNote(MidiNote* note);
    void DeleteSelection(double from);
    void EraseNotes(double a, double b, int32_t rowA, int32_t rowB);
    void CopySelection();
    void CopySelectionTo(std::vector<MidiNote>& out) const;
    void PasteSelection(double position, bool select);
    // Adds copies of the notes moved so that the earliest start lands on the position,
    // in one notify batch and one write-back.
    void PasteNotes(const std::vector<MidiNote>& notes, double earliest, int32_t lowRow, int32_t highRow,
                    double position, bool select);
    void RemoveAllNotes();
    void PaintPattern(double from, double to, int32_t firstRow, const NotePattern& pattern, double anchor,
                      std::vector<MidiNote>* preview, int32_t velocity);
    void PatternFromSelection(NotePattern* pattern) const;

    void AddToSelection(MidiNote* note);
    void SelectNote(MidiNote* note);
    void DeselectNote(MidiNote* note);
    bool ClearSelection(bool withEvents);
    void KeepSelection();
    void SelectInRow(double from, double to, int32_t row);
    void DeselectInRow(double from, double to, int32_t row);
    void DeselectOutside(int32_t lowRow, int32_t highRow, double from, double to);
    void SelectionFromEvents();
    void UpdateSelectionBounds();
    int32_t GetSelectionLowRow() const { return selection_.empty() ? 255 : lowRow_; }
    int32_t GetSelectionHighRow() const { return selection_.empty() ? 255 : highRow_; }
    void SetCurrentNote(MidiNote* note);
    MidiNote* GetCurrentNote() const;
    // The current event as a record and, for a note, its partner (zeroed without one),
    // described from the note: false without a current event.
    bool GetCurrentNoteEvents(MidiEvent* first, MidiEvent* second) const;

    MidiNote* FindNoteAt(double position, int32_t row, int32_t minVelocity, bool filtered) const;
    MidiNote* FindNoteFrom(double position, int32_t row, bool filtered) const;
    MidiNote* FindNoteBefore(double position, int32_t row, bool filtered) const;
    MidiNote* FindOverlappingNote(double from, double to, int32_t row, bool filtered) const;
    bool AnyNoteInRange(double from, double to, int32_t rowA, int32_t rowB, uint32_t hidden, int32_t source) const;
    MidiNote* PreviousNote(const MidiNote* note) const;
    MidiNote* NextNote(const MidiNote* note) const;
    double DisplayEnd(const MidiNote* note) const;
    double RasterStep(int32_t row, bool useGlobal) const;
    double LengthStep(int32_t row, bool useGlobal) const;
    double SnapPosition(double position, int32_t row, bool useGlobal) const;
    double SnapLength(double length, int32_t row, bool useGlobal) const;
    void GetQuantizeSettings(QuantizeSettings* out) const;

private:
    const QuantizeSettings& SettingsOfPitch(int32_t pitch, bool useGlobal) const;
    const QuantizeSettings& SettingsOfRow(int32_t row, bool useGlobal) const;
    void QuantizeTimes(const QuantizeSettings& s, double* start, double* end, bool snapStart, int32_t lengthMode) const;
    void Rebuild();
    void Refresh();
    void WriteBack();
    void InsertSorted(std::vector<MidiNote*>& list, MidiNote* note);
    void RemoveFromRow(MidiNote* note, int32_t row);
    double StartPosition() const;

    CMidiBuffer* buffer_ = nullptr;
    const QuantizeSettings* params_ = nullptr;
    MidiEditorManager* settings_ = nullptr;
    std::vector<std::pair<uint32_t, double>> savedBases_;
    uint8_t highRow_ = 0, lowRow_ = 0;
    double earliest_ = 0.0, latest_ = 0.0;
    int32_t touchCount_ = 0, touchLow_ = -1, touchHigh_ = -1;
    int32_t notifyCount_ = 0;
    bool snap_ = true;
    std::vector<MidiNote*> rows_[128];
    std::vector<MidiNote*> selection_;
    std::vector<MidiNote> clipboard_;
    double clipEarliest_ = 0.0;
    uint8_t clipLow_ = 0, clipHigh_ = 0;
    std::vector<MatrixEditorDataChangeListener*> listeners_;
};
