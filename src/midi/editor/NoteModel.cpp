// The note model of the MIDI editor.
#include "midi/editor/NoteModel.h"

#include <algorithm>
#include <cmath>

#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/MidiProject.h"

namespace {
// Keeps rows of notes in step with the paired note events of a CMidiBuffer. Timing, pitch and
// paste edits change the notes inside BeginTouch and EndTouch, which gather the touched pitches;
// the outermost EndTouch lets WriteBack put them into the buffer, whose change report leads to
// Rebuild or Refresh. Deletions go straight to the buffer. The rows own the notes and selection_
// points into them, so note pointers do not outlast a rebuild. BeginNotify and EndNotify gather
// listener calls in a similar way. The pattern functions at the end paint through AddNote.
constexpr double kNoteTick = 1.0 / 384.0;
// Snapped lengths stop this far short of the grid, so a note of one 0.25 step is 0.2498 long and
// ends before the next one starts.
constexpr double kNoteLengthGap = 0.0002;

int32_t ClampNoteRow(int32_t r) { return r < 0 ? 0 : r > 127 ? 127 : r; }
}  // namespace

CMatrixEditorData::~CMatrixEditorData() {
    // Leaving the buffer comes first, so no change report reaches a model whose notes are being
    // deleted. The buffer therefore has to outlive the model.
    if (buffer_) buffer_->RemoveListener(this);
    ClearSelection(false);
    for (auto& row : rows_) {
        for (MidiNote* n : row) DeleteMidiNote(n);
        row.clear();
    }
}

// Keeps the three pointers without owning them and registers for the buffer's reports. It builds
// no notes itself; they appear with a later Rebuild.
void CMatrixEditorData::Attach(CMidiBuffer* buffer, const QuantizeSettings* params, MidiEditorManager* settings) {
    buffer_ = buffer;
    params_ = params;
    settings_ = settings;
    if (buffer_) buffer_->AddListener(this);
}

double CMatrixEditorData::StartPosition() const { return buffer_ ? buffer_->OriginBeats() : 0.0; }

// Without settings_ a note is visible as long as it is not null. Otherwise bit n of hiddenChannels
// hides channel n, so 0x200 hides channel 9, and trackFilter has to be -1 or equal to the note's
// source.
bool CMatrixEditorData::Visible(const MidiNote* n) const {
    if (!n || !settings_) return n != nullptr;
    if (settings_->hiddenChannels & (1u << (n->channel & 15))) return false;
    return settings_->trackFilter == -1 || settings_->trackFilter == n->source;
}

int32_t CMatrixEditorData::RowOfPitch(int32_t p) const {
    const DrumMap* map = settings_ ? settings_->drumMap : nullptr;
    return map && p >= 0 && p <= 127 ? map->rowOrder[p] : p;
}

// Keep the two numberings apart: rows_ is indexed by row while BeginTouch takes pitches, and a
// mix-up shows only once a drum map is in use.
int32_t CMatrixEditorData::PitchOfRow(int32_t r) const {
    const DrumMap* map = settings_ ? settings_->drumMap : nullptr;
    return map && r >= 0 && r <= 127 ? DrumMapSlotOfRow(map, r) : r;
}

// Returns a reference to the live settings. DisplayEnd compares its address with
// settings_->quantize to tell global settings from those of a pitch, so returning a copy would
// break that test.
const QuantizeSettings& CMatrixEditorData::SettingsOfPitch(int32_t pitch, bool useGlobal) const {
    static QuantizeSettings fallback = [] {
        QuantizeSettings q;
        q.Reset();
        return q;
    }();
    const QuantizeSettings& global = settings_ ? settings_->quantize : fallback;
    // A pitch has settings of its own only in mode 1 with a drum map, and then only if its entry
    // exists and does not ask for the global ones.
    if (useGlobal || !settings_ || settings_->mode != 1 || !settings_->drumMap) return global;
    const DrumMapEntry* e = settings_->drumMap->entries[pitch & 127];
    return e && !e->usesGlobal ? e->quantize : global;
}

const QuantizeSettings& CMatrixEditorData::SettingsOfRow(int32_t row, bool useGlobal) const {
    return SettingsOfPitch(PitchOfRow(ClampNoteRow(row)), useGlobal);
}

// ---------------------------------------------------------------------------
// Following the working copy

void CMatrixEditorData::OnEventsChanged(int32_t, int32_t, uint32_t flags) {
    // A new order shifts the event indices stored in the notes and a new key moves notes to
    // another row, so both need a full rebuild. Other changes go through Refresh, which keeps the
    // MidiNote pointers usable.
    if (flags & (kMidiChangeOrder | kMidiChangeKey))
        Rebuild();
    else
        Refresh();
    UpdateSelectionBounds();
}

void CMatrixEditorData::OnSelectionChanged(int32_t, int32_t) {
    // Passing false leaves the buffer's own selection alone, which SelectionFromEvents reads next.
    ClearSelection(false);
    SelectionFromEvents();
}

void CMatrixEditorData::RemoveAllNotes() {
    // selection_ points at notes the rows own, so it is emptied before they are deleted.
    ClearSelection(false);
    for (auto& row : rows_) {
        for (MidiNote* n : row) DeleteMidiNote(n);
        row.clear();
    }
}

void CMatrixEditorData::Rebuild() {
    RemoveAllNotes();
    if (!buffer_) return;
    for (int32_t i = 0; i < buffer_->Count(); ++i) {
        // A note is made from a note-on that has a pair number and a velocity above 0; by the MIDI
        // standard a note-on with velocity 0 is a note-off.
        if (buffer_->GetPairNumber(i) == 0 || (buffer_->GetStatus(i) & 0xF0) != 0x90 || buffer_->GetData2(i) == 0 ||
            buffer_->GetData1(i) >= 128)
            continue;
        MidiNote* n = NewMidiNote();
        if (!n) continue;
        const int32_t partner = buffer_->FindPartner(i);
        n->noteOn = i;
        n->noteOff = partner;
        n->start = buffer_->GetPosition(i);
        n->end = partner >= 0 ? buffer_->GetPosition(partner) : StartPosition();
        n->pitch = buffer_->GetData1(i) & 127;
        n->basePitch = n->pitch;
        n->velocity = buffer_->GetData2(i);
        n->releaseVelocity = buffer_->GetData2(partner);
        n->channel = buffer_->GetChannel(i);
        n->source = buffer_->GetSourceTrack(i);
        // Appending in event order leaves the row sorted by start as long as the buffer is in
        // position order. The Find methods and SelectInRow count on that.
        rows_[RowOfPitch(n->pitch)].push_back(n);
        // One selected event of the pair is enough. Unselected notes leave the loop here, so the
        // editBase lookup below serves selected notes alone.
        if (!buffer_->IsSelected(i) && !(partner >= 0 && buffer_->IsSelected(partner))) continue;
        AddToSelection(n);
        // WriteBack stored the bases under pair numbers because the note objects themselves are
        // replaced. This lets a relative edit go on from its old base after a write-back.
        for (const auto& [pair, base] : savedBases_)
            if (pair == buffer_->GetPairNumber(i)) {
                n->editBase = base;
                break;
            }
    }
    // The bases serve one rebuild; left in place, they could match pair numbers in a later,
    // unrelated change.
    savedBases_.clear();
}

void CMatrixEditorData::Refresh() {
    if (!buffer_) return;
    // Rereads the values through the stored event indices and leaves each note in its row, so it
    // is right only while indices and keys are unchanged.
    for (auto& row : rows_)
        for (MidiNote* n : row) {
            n->start = buffer_->GetPosition(n->noteOn);
            n->end = n->noteOff >= 0 ? buffer_->GetPosition(n->noteOff) : StartPosition();
            n->pitch = buffer_->GetData1(n->noteOn) & 127;
            n->basePitch = n->pitch;
            n->velocity = buffer_->GetData2(n->noteOn);
            n->releaseVelocity = buffer_->GetData2(n->noteOff);
            n->channel = buffer_->GetChannel(n->noteOn);
            n->source = buffer_->GetSourceTrack(n->noteOn);
        }
}

// ---------------------------------------------------------------------------
// Batches

void CMatrixEditorData::BeginTouch(int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    a = ClampNoteRow(a);
    b = ClampNoteRow(b);
    // The first call of a batch sets the pitch range and nested calls widen it: 60..62 followed by
    // 70, 65 gives 60..70.
    if (touchCount_++ == 0 || touchLow_ < 0) {
        touchLow_ = a;
        touchHigh_ = b;
    } else {
        touchLow_ = std::min(touchLow_, a);
        touchHigh_ = std::max(touchHigh_, b);
    }
}

void CMatrixEditorData::EndTouch() {
    // WriteBack runs while the count is still 1, so a BeginTouch and EndTouch pair made by a
    // callback goes to 2 and back without writing again.
    if (touchCount_ == 1) {
        WriteBack();
        touchLow_ = touchHigh_ = -1;
    }
    if (touchCount_ > 0) --touchCount_;
}

void CMatrixEditorData::EndNotify() {
    if (notifyCount_ == 1) {
        // A copy is walked so that listeners_ may change during the callbacks without breaking the
        // loop. The count is still 1 here, so a nested batch does not notify a second time.
        const auto listeners = listeners_;
        for (MatrixEditorDataChangeListener* l : listeners) l->OnDataChanged();
    }
    if (notifyCount_ > 0) --notifyCount_;
}

void CMatrixEditorData::WriteBack() {
    if (!buffer_ || touchLow_ < 0) return;
    // The indices in noteOn and noteOff have to stay put until EndChange, as the loops go on using
    // them after AddEvent.
    buffer_->BeginChange();
    savedBases_.clear();
    for (int32_t p = touchLow_; p <= touchHigh_; ++p) {
        for (MidiNote* n : rows_[RowOfPitch(p)]) {
            // A negative noteOn marks a note that the model made and the buffer does not hold yet.
            // It gets its two events here and then takes the common path below.
            if (n->noteOn < 0) {
                n->noteOff = buffer_->AddEvent(n->end, n->source);
                buffer_->SetStatus(n->noteOff, static_cast<uint8_t>(0x80 | (n->channel & 15)));
                buffer_->SetData1(n->noteOff, n->pitch);
                buffer_->SetData2(n->noteOff, n->releaseVelocity);
                n->noteOn = buffer_->AddEvent(n->start, n->source);
                buffer_->SetStatus(n->noteOn, static_cast<uint8_t>(0x90 | (n->channel & 15)));
                buffer_->SetData1(n->noteOn, n->pitch);
                buffer_->SetData2(n->noteOn, n->velocity);
                // SetCurrentNote left flag 2 on a note without events. Now that there is an index,
                // the buffer can be told which event is current.
                if (n->flags & 2) {
                    n->flags &= ~2u;
                    buffer_->Select(n->noteOn, true);
                    buffer_->Select(n->noteOff, true);
                    buffer_->SetCurrentEvent(n->noteOn);
                }
            }
            buffer_->SetPosition(n->noteOn, n->start);
            buffer_->SetPosition(n->noteOff, n->end);
            buffer_->SetStatus(n->noteOn, static_cast<uint8_t>(0x90 | (n->channel & 15)));
            buffer_->SetStatus(n->noteOff, static_cast<uint8_t>(0x80 | (n->channel & 15)));
            buffer_->SetData1(n->noteOn, n->pitch);
            buffer_->SetData1(n->noteOff, n->pitch);
            buffer_->SetData2(n->noteOn, n->velocity);
            buffer_->SetData2(n->noteOff, n->releaseVelocity);
            if (n->editBase != 0.0) savedBases_.emplace_back(buffer_->GetPairNumber(n->noteOn), n->editBase);
        }
    }
    // Notes selected before they had events reach the buffer's selection here, in time for the
    // rebuild that reads it back.
    for (MidiNote* n : selection_) {
        buffer_->Select(n->noteOn, true);
        buffer_->Select(n->noteOff, true);
    }
    // The end writes the copy back and rebuilds the model: the notes are new afterwards.
    buffer_->EndChange();
}

// ---------------------------------------------------------------------------
// Editing

void CMatrixEditorData::InsertSorted(std::vector<MidiNote*>& list, MidiNote* note) {
    // Goes before the first later note, so notes with equal starts stay in the order they were
    // inserted.
    auto it = std::find_if(list.begin(), list.end(), [note](const MidiNote* o) { return o->start > note->start; });
    list.insert(it, note);
}

void CMatrixEditorData::RemoveFromRow(MidiNote* note, int32_t row) {
    auto& list = rows_[ClampNoteRow(row)];
    auto it = std::find(list.begin(), list.end(), note);
    if (it != list.end()) list.erase(it);
}

// The row decides the pitch and is clamped, so row 200 lands on row 127. With a buffer attached
// the returned note lasts until the outermost EndTouch, so a caller that uses it needs a touch
// batch of its own, as PaintPattern has.
MidiNote* CMatrixEditorData::AddNote(double start, double end, int32_t row, uint8_t channel, uint8_t velocity,
                                     uint8_t release, uint8_t source, bool select) {
    MidiNote* n = NewMidiNote();
    if (!n) return nullptr;
    n->start = start;
    n->end = end;
    n->pitch = static_cast<uint8_t>(PitchOfRow(ClampNoteRow(row)) & 127);
    n->basePitch = n->pitch;
    n->channel = channel & 15;
    n->velocity = velocity;
    n->releaseVelocity = release;
    n->source = source;
    BeginTouch(n->pitch, n->pitch);
    InsertSorted(rows_[ClampNoteRow(row)], n);
    if (select) SelectNote(n);
    EndTouch();
    return n;
}

// lengthMode 1 snaps the length, 2 snaps the end position, and other values keep the length. With
// snap_ off just the limits at the end apply.
void CMatrixEditorData::QuantizeTimes(const QuantizeSettings& s, double* start, double* end, bool snapStart,
                                      int32_t lengthMode) const {
    const int lengthGrid = EffectiveGrid(s, kGridLength);
    const bool hasLength = s.grid[lengthGrid] != 0;
    // The shortest length a snapped note may get, 0.2498 for a step of 0.25. Should a short length
    // snap to 0, q would be -0.0002 and this value is used instead.
    const double m = snap_ && hasLength ? GridStep(s, lengthGrid) - kNoteLengthGap : kNoteTick;
    double len = *end - *start;
    if (snap_) {
        if (snapStart) *start = SnapToGrid(s, *start, kGridRaster, 1.0);
        if (hasLength) {
            if (lengthMode == 1) {
                const double q = SnapToGrid(s, len, kGridLength, 1.0) - kNoteLengthGap;
                len = q >= m ? q : m;
            } else if (lengthMode == 2) {
                const double e = SnapToGrid(s, *end, kGridLength, 1.0) - kNoteLengthGap;
                *end = e;
                len = e - *start >= m ? e - *start : m;
            }
        }
    }
    *end = *start + len;
    // A note before the origin is shifted, not cut: with the origin at 0, -0.5..0.5 becomes 0..1.
    const double s0 = StartPosition();
    if (*start < s0) {
        *end = s0 + len;
        *start = s0;
    }
    // An empty or reversed note gets one length step, or one tick when the length grid is off.
    if (*end <= *start) {
        *end = *start + (hasLength ? GridStep(s, lengthGrid) : kNoteTick);
        if (*end <= *start) *end = *start + m;
    }
}

// Takes the settings by the note's pitch, so with a drum map the notes of one pass may snap to
// different grids.
void CMatrixEditorData::ApplyQuantize(MidiNote* n, bool snapStart, int32_t lengthMode) {
    if (!n) return;
    QuantizeTimes(SettingsOfPitch(n->pitch, false), &n->start, &n->end, snapStart, lengthMode);
}

void CMatrixEditorData::SetNoteTimes(MidiNote* n, double start, double end, bool snapStart, int32_t lengthMode) {
    if (!n) return;
    BeginTouch(n->pitch, n->pitch);
    BeginNotify();
    n->start = start;
    n->end = end;
    ApplyQuantize(n, snapStart, lengthMode);
    auto& row = rows_[RowOfPitch(n->pitch)];
    auto it = std::find(row.begin(), row.end(), n);
    if (it != row.end()) {
        const auto i = static_cast<size_t>(it - row.begin());
        // Each call shifts the note by at most one place, so the order follows a move past a
        // single neighbour. The rebuild after the write-back takes the order afresh from the
        // buffer.
        if (i > 0 && n->start < row[i - 1]->start)
            std::swap(row[i], row[i - 1]);
        else if (i + 1 < row.size() && n->start > row[i + 1]->start)
            std::swap(row[i], row[i + 1]);
    }
    // Listeners are told before this call's EndTouch can write the buffer, so they have to read
    // the notes, not the events.
    EndNotify();
    EndTouch();
}

void CMatrixEditorData::TransposeNote(MidiNote* n, int32_t rows) {
    if (!n || rows == 0) return;
    const int32_t p = n->pitch;
    BeginTouch(p, ClampNoteRow(p + rows));
    RemoveFromRow(n, RowOfPitch(p));
    // basePitch keeps the place without the limit, so a move past the edge can be undone. Without
    // a drum map, 126 moved by 4 gives base 130 and pitch 127; moved back by 4 it returns to 126.
    const int32_t u = RowOfPitch(n->basePitch) + rows;
    const int32_t r = ClampNoteRow(u);
    n->pitch = static_cast<uint8_t>(PitchOfRow(r) & 127);
    n->basePitch = PitchOfRow(u);
    // With a drum map the pitch of the target row may lie outside the range touched above. It
    // joins the batch here, or WriteBack would miss the row.
    BeginTouch(n->pitch, n->pitch);
    InsertSorted(rows_[r], n);
    EndTouch();
    EndTouch();
}

void CMatrixEditorData::TransposeSelection(int32_t rows) {
    BeginNotify();
    // Call this inside an open touch batch. The copy keeps the loop steady, but an outermost
    // EndTouch in TransposeNote would replace the notes it points to.
    const std::vector<MidiNote*> selected = selection_;
    for (MidiNote* n : selected) TransposeNote(n, rows);
    EndNotify();
}

void CMatrixEditorData::MoveSelection(double d) {
    BeginNotify();
    MidiNote* current = GetCurrentNote();
    if (!current || !buffer_) {
        EndNotify();
        return;
    }
    // Positions come from the buffer, which the note edits leave alone while a touch batch is
    // open. So d is the whole shift since the batch began, and repeated calls do not add up.
    const double a = buffer_->GetPosition(current->noteOn), b = buffer_->GetPosition(current->noteOff);
    SetNoteTimes(current, a + d, b + d, true, 0);
    // The current note alone is snapped, and the others follow by the shift it really made. If it
    // is sent from 1.0 to 1.3 and snaps to 1.25, k is 0.25 for them all and their spacing holds,
    // except where the origin stops a note.
    const double k = current->start - a;
    const double s = StartPosition();
    for (MidiNote* n : std::vector<MidiNote*>(selection_)) {
        if (n == current) continue;
        // A note without events has no original position to start from, so the loop ends at the
        // first one.
        if (n->noteOn < 0 || n->noteOff < 0) break;
        const double x = std::max(buffer_->GetPosition(n->noteOn) + k, s);
        const double y = std::max(buffer_->GetPosition(n->noteOff) + k, s + kNoteTick);
        SetNoteTimes(n, x, y, false, 0);
    }
    EndNotify();
}

void CMatrixEditorData::ResizeSelection(double amount) {
    if (!buffer_) return;
    for (MidiNote* n : std::vector<MidiNote*>(selection_)) {
        if (n->noteOn < 0 || n->noteOff < 0) break;
        // The end is measured from the buffer as in MoveSelection, so amount is the total change.
        // The start is not snapped, and the length is.
        SetNoteTimes(n, n->start, buffer_->GetPosition(n->noteOff) + amount, false, 1);
    }
}

void CMatrixEditorData::SetSelectionProperty(int32_t property, double value, uint32_t flags) {
    // No touch batch is opened here, so the new values reach the buffer only through a batch of
    // the caller that covers these notes.
    BeginNotify();
    const double s = StartPosition();
    for (MidiNote* n : selection_) {
        // Flag 1 stores the present value as the base and flag 2 adds value to that base. Velocity
        // 100 with 40 gives 140, limited to 127; a later call with 10 and flag 2 alone gives 110,
        // because the base is still 100.
        if (flags & 1) {
            switch (property) {
                case 0: n->editBase = n->start; break;
                case 1: n->editBase = n->end - n->start; break;
                case 3: n->editBase = n->channel; break;
                case 4: n->editBase = n->pitch; break;
                case 5: n->editBase = n->velocity; break;
                case 6: n->editBase = n->releaseVelocity; break;
                default: break;
            }
        }
        const double v = (flags & 2) ? value + n->editBase : value;
        // std::clamp lets NaN through, and casting that to an integer is undefined, so such
        // results leave the note as it is.
        if (!std::isfinite(v)) continue;
        switch (property) {
            case 0: {
                // Taken before the start moves, so the note keeps its length even when the origin
                // stops it.
                const double length = n->end - n->start;
                n->start = std::max(v, s);
                n->end = std::max(n->start + length, s + kNoteTick);
                break;
            }
            case 1: n->end = std::max(n->start + std::max(v, kNoteTick), s); break;
            case 3: n->channel = static_cast<uint8_t>(static_cast<int32_t>(std::clamp(value, 0.0, 15.0))); break;
            case 4:
                n->pitch = static_cast<uint8_t>(std::clamp(v, 0.0, 127.0));
                n->basePitch = n->pitch;
                break;
            // The lower limit is 1 because Rebuild would drop a note-on with velocity 0.
            case 5: n->velocity = static_cast<uint8_t>(std::clamp(v, 1.0, 127.0)); break;
            case 6: n->releaseVelocity = static_cast<uint8_t>(std::clamp(v, 0.0, 127.0)); break;
            default: break;
        }
    }
    EndNotify();
}

void CMatrixEditorData::QuantizeNotes() {
    if (!settings_) return;
    const bool was = snap_;
    // QuantizeTimes ignores the grids while snap_ is off, so it is forced on for this pass and put
    // back after the batch has ended.
    snap_ = true;
    const QuantizeSettings& g = settings_->quantize;
    // The global grids decide whether starts and lengths are snapped at all; the step then comes
    // from the settings of each note's pitch.
    const bool raster = g.grid[kGridRaster] != 0;
    const bool length = g.grid[EffectiveGrid(g, kGridLength)] != 0;
    if (raster || length) {
        BeginTouch(0, 127);
        BeginNotify();
        // With a selection just its notes are treated, otherwise the visible ones. ApplyQuantize
        // does not reorder rows, so they can be walked directly; SetNoteTimes would swap notes
        // under the loop.
        for (auto& row : rows_)
            for (MidiNote* n : row)
                if (selection_.empty() ? Visible(n) : (n->flags & 1) != 0) ApplyQuantize(n, raster, length ? 1 : 0);
        EndNotify();
        EndTouch();
    }
    snap_ = was;
}

void CMatrixEditorData::DeleteNote(MidiNote* n) {
    // Hidden notes stay in place. Null is accepted because EraseNotes passes on whatever
    // FindNoteAt returns.
    if (!n || !buffer_ || !Visible(n)) return;
    BeginTouch(n->pitch, n->pitch);
    buffer_->BeginChange();
    buffer_->DeleteEvent(n->noteOn);
    buffer_->DeleteEvent(n->noteOff);
    // A rebuild may have deleted the note once this returns, so n must not be used below.
    buffer_->EndChange();
    EndTouch();
}

void CMatrixEditorData::DeleteSelection(double from) {
    if (!buffer_) return;
    buffer_->BeginChange();
    for (MidiNote* n : selection_) {
        if (n->noteOn < 0 || n->noteOff < 0) continue;
        // A negative from takes the whole selection. With 4.0 a note starting at 3.5 stays, even
        // if it sounds past 4.0, and one starting at 4.0 goes.
        if (from >= 0 && n->start < from) continue;
        buffer_->DeleteEvent(n->noteOn);
        buffer_->DeleteEvent(n->noteOff);
    }
    buffer_->EndChange();
}

void CMatrixEditorData::EraseNotes(double a, double b, int32_t rowA, int32_t rowB) {
    if (!buffer_) return;
    BeginTouch(0, 127);
    // The deletions share this outer change. The copied pointers below hold only as long as no
    // rebuild comes before its end.
    buffer_->BeginChange();
    // Within one row the span between a and b is cleared, in either order. Across rows at most one
    // note per row goes, the one at b, and a plays no part.
    if (rowA == rowB) {
        if (a > b) std::swap(a, b);
        for (MidiNote* n : std::vector<MidiNote*>(rows_[ClampNoteRow(rowA)]))
            if (DisplayEnd(n) >= a && n->start <= b) DeleteNote(n);
    } else {
        for (int32_t r = std::min(rowA, rowB); r <= std::max(rowA, rowB); ++r) DeleteNote(FindNoteAt(b, r, 0, true));
    }
    buffer_->EndChange();
    EndTouch();
}

void CMatrixEditorData::CopySelectionTo(std::vector<MidiNote>& out) const {
    out.clear();
    for (const MidiNote* n : selection_) {
        // Copies up to the first note that has no events yet.
        if (n->noteOn < 0 || n->noteOff < 0) break;
        out.push_back(*n);
    }
}

void CMatrixEditorData::CopySelection() {
    if (selection_.empty()) return;
    CopySelectionTo(clipboard_);
    // These bounds date from the last UpdateSelectionBounds, which SelectNote and DeselectNote do
    // not run themselves.
    clipEarliest_ = earliest_;
    clipLow_ = lowRow_;
    clipHigh_ = highRow_;
}

void CMatrixEditorData::PasteSelection(double position, bool select) {
    if (clipboard_.empty()) return;
    PasteNotes(clipboard_, clipEarliest_, clipLow_, clipHigh_, position, select);
}

void CMatrixEditorData::PasteNotes(const std::vector<MidiNote>& notes, double earliest, int32_t lowRow,
                                   int32_t highRow, double position, bool select) {
    if (notes.empty()) return;
    // Everything moves by the same distance: with earliest at 4 and position 12, a note at 5..6
    // lands on 13..14.
    const double d = position - earliest;
    BeginTouch(PitchOfRow(lowRow), PitchOfRow(highRow));
    // The open batch keeps AddNote's own batches nested, so the buffer is not written between two
    // pasted notes. Both BeginTouch calls need their EndTouch.
    BeginTouch(0, 127);
    BeginNotify();
    for (const MidiNote& c : notes)
        AddNote(c.start + d, c.end + d, RowOfPitch(c.pitch), c.channel, c.velocity, c.releaseVelocity, c.source, select);
    EndNotify();
    EndTouch();
    EndTouch();
}

// ---------------------------------------------------------------------------
// Selection

void CMatrixEditorData::AddToSelection(MidiNote* n) {
    if (!n || std::find(selection_.begin(), selection_.end(), n) != selection_.end()) return;
    // Notes enter in order of start, and flag 1 mirrors membership in selection_; code that
    // changes one has to change the other.
    auto it = std::find_if(selection_.begin(), selection_.end(), [n](const MidiNote* o) { return o->start >= n->start; });
    selection_.insert(it, n);
    n->flags |= 1;
}

void CMatrixEditorData::SelectNote(MidiNote* n) {
    if (!n) return;
    AddToSelection(n);
    if (!buffer_) return;
    buffer_->BeginSelectionChange();
    buffer_->Select(n->noteOn, true);
    buffer_->Select(n->noteOff, true);
    buffer_->EndSelectionChange(this);
}

void CMatrixEditorData::DeselectNote(MidiNote* n) {
    if (!n) return;
    auto it = std::find(selection_.begin(), selection_.end(), n);
    if (it != selection_.end()) selection_.erase(it);
    n->flags &= ~1u;
    if (!buffer_) return;
    buffer_->BeginSelectionChange();
    buffer_->Select(n->noteOn, false);
    buffer_->Select(n->noteOff, false);
    buffer_->EndSelectionChange(this);
}

bool CMatrixEditorData::ClearSelection(bool withEvents) {
    const bool any = !selection_.empty();
    // Flag 4 from KeepSelection goes only when the events are cleared too, so taking the selection
    // over from the buffer does not lose it.
    for (MidiNote* n : selection_) n->flags &= withEvents ? ~5u : ~1u;
    selection_.clear();
    if (withEvents && buffer_) {
        buffer_->BeginSelectionChange();
        buffer_->SelectNone();
        buffer_->EndSelectionChange(this);
    }
    return any;
}

void CMatrixEditorData::KeepSelection() {
    // Flag 4 shields these notes from DeselectOutside, so a range can grow and shrink without
    // dropping what was selected before.
    for (MidiNote* n : selection_) n->flags |= 4;
}

void CMatrixEditorData::SelectInRow(double from, double to, int32_t row) {
    for (MidiNote* n : std::vector<MidiNote*>(rows_[ClampNoteRow(row)])) {
        // The row is sorted by start, so no later note can begin in the range. Overlapping it is
        // enough here, while DeselectInRow wants the note wholly inside.
        if (n->start > to) break;
        if (Visible(n) && !(n->flags & 1) && DisplayEnd(n) >= from) SelectNote(n);
    }
}

void CMatrixEditorData::DeselectInRow(double from, double to, int32_t row) {
    for (MidiNote* n : std::vector<MidiNote*>(rows_[ClampNoteRow(row)]))
        if ((n->flags & 1) && n->start >= from && DisplayEnd(n) <= to) DeselectNote(n);
}

void CMatrixEditorData::DeselectOutside(int32_t lowRow, int32_t highRow, double from, double to) {
    // DeselectNote erases from selection_, so the loop needs a copy.
    for (MidiNote* n : std::vector<MidiNote*>(selection_)) {
        if (n->flags & 4) continue;
        const int32_t r = RowOfPitch(n->pitch);
        if (r < lowRow || r > highRow || DisplayEnd(n) < from || n->start > to || !Visible(n)) DeselectNote(n);
    }
}

void CMatrixEditorData::SelectionFromEvents() {
    if (!buffer_) return;
    for (auto& row : rows_)
        for (MidiNote* n : row)
            if (buffer_->IsSelected(n->noteOn) || buffer_->IsSelected(n->noteOff)) AddToSelection(n);
    UpdateSelectionBounds();
}

void CMatrixEditorData::UpdateSelectionBounds() {
    if (selection_.empty()) {
        // Zeros would also fit a real selection in row 0, so readers test selection_ for empty
        // first, as CopySelection and PatternFromSelection do.
        highRow_ = lowRow_ = 0;
        earliest_ = latest_ = 0.0;
        return;
    }
    int32_t lo = 127, hi = 0;
    double first = selection_.front()->start, last = DisplayEnd(selection_.front());
    for (const MidiNote* n : selection_) {
        const int32_t r = RowOfPitch(n->pitch);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        first = std::min(first, n->start);
        last = std::max(last, DisplayEnd(n));
    }
    lowRow_ = static_cast<uint8_t>(lo);
    highRow_ = static_cast<uint8_t>(hi);
    earliest_ = first;
    latest_ = last;
}

void CMatrixEditorData::SetCurrentNote(MidiNote* n) {
    if (!buffer_) return;
    if (!n) {
        buffer_->SetCurrentEvent(-1);
        return;
    }
    // Selecting first puts n into the list that GetCurrentNote searches and the next line clears
    // of flag 2.
    SelectNote(n);
    for (MidiNote* s : selection_) s->flags &= ~2u;
    // A note without events cannot be named by an index yet. Flag 2 asks WriteBack to make it
    // current once it has them.
    if (n->noteOn < 0) {
        buffer_->SetCurrentEvent(-1);
        n->flags |= 2;
    } else {
        buffer_->SetCurrentEvent(n->noteOn);
    }
}

bool CMatrixEditorData::GetCurrentNoteEvents(MidiEvent* first, MidiEvent* second) const {
    if (!buffer_ || !first) return false;
    const int32_t cur = buffer_->Current();
    if (cur < 0) return false;
    const MidiNote* n = GetCurrentNote();
    // The current event belongs to no note, so it is returned as it stands and second is emptied.
    if (!n) {
        if (second) *second = MidiEvent{};
        return buffer_->GetEvent(cur, first) != 0;
    }
    // first gets the current event and second its partner, so with the note-off current they come
    // as off, on.
    const bool onSide = cur == n->noteOn;
    MidiEvent on{}, off{};
    buffer_->GetEvent(n->noteOn, &on);
    buffer_->GetEvent(n->noteOff, &off);
    const MidiEditorSession* context = MidiEditorGetSession();
    // During a touch batch the buffer lags behind the note, so the note's own values replace those
    // just read.
    on.me_SourceTrack = n->source;
    on.me_Status = static_cast<uint8_t>(0x90 | (n->channel & 15));
    on.me_Data1 = n->pitch, on.me_Data2 = n->velocity, on.me_Data3 = 0;
    SetEventPosition(context, &on, n->start, 4);
    off.me_SourceTrack = n->source;
    off.me_Status = static_cast<uint8_t>(0x80 | (n->channel & 15));
    off.me_Data1 = n->pitch, off.me_Data2 = n->releaseVelocity;
    SetEventPosition(context, &off, n->end, 4);
    *first = onSide ? on : off;
    if (second) *second = onSide ? off : on;
    return true;
}

MidiNote* CMatrixEditorData::GetCurrentNote() const {
    if (!buffer_) return nullptr;
    const int32_t c = buffer_->Current();
    if (c < 0) return nullptr;
    // The selection comes first because, during a batch, a transposed note sits in another row
    // than the one its key in the buffer leads to.
    for (MidiNote* n : selection_)
        if (n->noteOn == c || n->noteOff == c) return n;
    const uint8_t kind = buffer_->GetStatus(c) & 0xF0;
    if (kind != 0x80 && kind != 0x90) return nullptr;
    for (MidiNote* n : rows_[RowOfPitch(buffer_->GetData1(c) & 127)])
        if (n->noteOn == c || n->noteOff == c) return n;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Queries

MidiNote* CMatrixEditorData::FindNoteAt(double position, int32_t row, int32_t minVelocity, bool filtered) const {
    if (row < 0 || row > 127) return nullptr;
    // Both ends count, and where notes overlap the first in the row wins.
    for (MidiNote* n : rows_[row])
        if (n->start <= position && position <= DisplayEnd(n) && n->velocity >= minVelocity && (!filtered || Visible(n)))
            return n;
    return nullptr;
}

MidiNote* CMatrixEditorData::FindNoteFrom(double position, int32_t row, bool filtered) const {
    if (row < 0 || row > 127) return nullptr;
    for (MidiNote* n : rows_[row])
        if (n->start >= position && (!filtered || Visible(n))) return n;
    return nullptr;
}

MidiNote* CMatrixEditorData::FindNoteBefore(double position, int32_t row, bool filtered) const {
    if (row < 0 || row > 127) return nullptr;
    MidiNote* found = nullptr;
    // The row is sorted by start, so the last match is the nearest one.
    for (MidiNote* n : rows_[row])
        if (n->start < position && (!filtered || Visible(n))) found = n;
    return found;
}

MidiNote* CMatrixEditorData::FindOverlappingNote(double from, double to, int32_t row, bool filtered) const {
    if (row < 0 || row > 127) return nullptr;
    // Touching is no overlap: for 2..3 a note ending at 2 or starting at 3 is passed over. The
    // real end is used, not DisplayEnd.
    for (MidiNote* n : rows_[row])
        if (n->start < to && n->end > from && (!filtered || Visible(n))) return n;
    return nullptr;
}

bool CMatrixEditorData::AnyNoteInRange(double from, double to, int32_t a, int32_t b, uint32_t hidden,
                                       int32_t source) const {
    a = ClampNoteRow(a);
    // Raising b to at least a means one row is checked even when the range is reversed.
    b = std::clamp(b, a, 127);
    // A note ending exactly at from counts here, one starting at to does not, and source 255
    // accepts any source.
    for (int32_t r = a; r <= b; ++r)
        for (const MidiNote* n : rows_[r])
            if (!((hidden & 0xFFFF) & (1u << n->channel)) && (source == 255 || source == n->source) && n->start < to &&
                n->end >= from)
                return true;
    return false;
}

// The note of a note-on event, searched in the row of its key.
namespace {
MidiNote* NoteOfEvent(const std::vector<MidiNote*>& row, int32_t index) {
    for (MidiNote* n : row)
        if (n->noteOn == index) return n;
    return nullptr;
}
}  // namespace

MidiNote* CMatrixEditorData::PreviousNote(const MidiNote* note) const {
    if (!note || !buffer_ || note->noteOn < 0) return nullptr;
    for (int32_t i = note->noteOn - 1; i >= 0; --i) {
        if ((buffer_->GetStatus(i) & 0xF0) != 0x90 || buffer_->GetData2(i) == 0) continue;
        // Events that lie after this note's start are passed over even if their index is lower;
        // the small fraction is a tolerance for nearly equal starts.
        if (buffer_->GetPosition(i) > note->start + 1.0 / 147456.0) continue;
        MidiNote* n = NoteOfEvent(rows_[RowOfPitch(buffer_->GetData1(i) & 127)], i);
        if (n && Visible(n)) return n;
    }
    return nullptr;
}

MidiNote* CMatrixEditorData::NextNote(const MidiNote* note) const {
    if (!note || !buffer_ || note->noteOn < 0) return nullptr;
    for (int32_t i = note->noteOn + 1; i < buffer_->Count(); ++i) {
        if ((buffer_->GetStatus(i) & 0xF0) != 0x90 || buffer_->GetData2(i) == 0) continue;
        if (buffer_->GetPosition(i) < note->start) continue;
        MidiNote* n = NoteOfEvent(rows_[RowOfPitch(buffer_->GetData1(i) & 127)], i);
        if (n && Visible(n)) return n;
    }
    return nullptr;
}

double CMatrixEditorData::DisplayEnd(const MidiNote* n) const {
    if (!n) return 0.0;
    if (!settings_ || settings_->noteDisplay != 1) return n->end;
    const QuantizeSettings& s = SettingsOfPitch(n->pitch, false);
    // The global settings use their length grid, those of a pitch their width grid. With that grid
    // off the width is 0.25, so a note at 2.0 ends at 2.25 whatever its real length.
    const int grid = &s == &settings_->quantize ? EffectiveGrid(s, kGridLength) : EffectiveGrid(s, kGridWidth);
    return n->start + (s.grid[grid] ? GridStep(s, grid) : 0.25);
}

double CMatrixEditorData::RasterStep(int32_t row, bool useGlobal) const {
    return GridStep(SettingsOfRow(row, useGlobal), kGridRaster);
}

double CMatrixEditorData::LengthStep(int32_t row, bool useGlobal) const {
    const QuantizeSettings& s = SettingsOfRow(row, useGlobal);
    return GridStep(s, EffectiveGrid(s, kGridLength));
}

double CMatrixEditorData::SnapPosition(double position, int32_t row, bool useGlobal) const {
    return snap_ ? SnapToGrid(SettingsOfRow(row, useGlobal), position, kGridRaster, 1.0) : position;
}

double CMatrixEditorData::SnapLength(double length, int32_t row, bool useGlobal) const {
    // kNoteLengthGap is not taken off here, so PatternFromSelection gets the plain grid length.
    return snap_ ? SnapToGrid(SettingsOfRow(row, useGlobal), length, kGridLength, 1.0) : length;
}

void CMatrixEditorData::GetQuantizeSettings(QuantizeSettings* out) const {
    if (!out) return;
    if (settings_)
        *out = settings_->quantize;
    else
        out->Reset();
    // Swing, offset and tuplet come from params_ even when settings_ has values of its own.
    if (params_) {
        out->swing = params_->swing;
        out->offset = params_->offset;
        out->tuplet = params_->tuplet;
    } else {
        out->swing = 0.5;
        out->offset = 0.0;
        out->tuplet = 3;
    }
    out->strength = 1.0;
    out->window = 1.0;
    // The caller gets a raster grid other than 0 even when the global one is off, with the same
    // swing, offset and tuplet as without params_.
    if (out->grid[kGridRaster] == 0) {
        out->grid[kGridRaster] = 384;
        out->swing = 0.5;
        out->offset = 0.0;
        out->tuplet = 3;
    }
}

// ---------------------------------------------------------------------------
// Patterns

NotePattern::NotePattern() {
    // Limited before the cast to uint8_t, because the options are plain int32_t. The velocity
    // starts at 1, as 0 would make the note-on a note-off.
    const auto on = static_cast<uint8_t>(std::clamp(GetMidiEditorPrefs().DefOnVelocity, 1, 127));
    const auto off = static_cast<uint8_t>(std::clamp(GetMidiEditorPrefs().DefOffRelease, 0, 127));
    // PaintPattern skips the rows left empty, but they keep the filled ones at their distance from
    // the first row.
    rows.resize(7);
    rows[0] = {{0, 0.9, 100, 64}, {1, 1.9, 70, 64}, {2, 2.9, 77, 64}, {3, 3.9, 70, 64},
               {4, 4.9, 100, 64}, {6.5, 6.9, 77, 64}, {7, 7.9, 70, 64}};
    rows[2] = {{2, 2.4, on, off}, {6, 6.4, on, off}};
    // 32 notes, 0.25 apart, fill the length of 8.0: the last starts at 7.75, and velocities
    // alternate between 100 and 50.
    for (int i = 0; i < 32; ++i)
        rows[6].push_back({i * 0.25, i * 0.25 + 0.125, static_cast<uint8_t>(i % 2 ? 50 : 100), 64});
    length = 8.0;
}

void NotePattern::SetRowCount(int32_t n) { rows.resize(static_cast<size_t>(std::max(0, n))); }

void NotePattern::Clear() {
    rows.clear();
}

void MakeStepPattern(NotePattern* p, double step, double length, int32_t count) {
    if (!p) return;
    step = std::clamp(step, 1.0 / 32, 16.0);
    // The step is limited first, so the upper bound here cannot fall below the lower one, which
    // std::clamp requires. Step 0.5 with length 1 gives 0.4998.
    length = std::clamp(length, 1.0 / 32 - kNoteLengthGap, step - kNoteLengthGap);
    const auto on = static_cast<uint8_t>(std::clamp(GetMidiEditorPrefs().DefOnVelocity, 1, 127));
    const auto off = static_cast<uint8_t>(std::clamp(GetMidiEditorPrefs().DefOffRelease, 0, 127));
    p->Clear();
    p->rows.resize(1);
    for (int32_t k = 0; k < count; ++k) p->rows[0].push_back({k * step, k * step + length, on, off});
    // A count of 0 gives length 0, which PaintPattern refuses.
    p->length = count * step;
}

void CMatrixEditorData::PaintPattern(double from, double to, int32_t firstRow, const NotePattern& pattern,
                                     double anchor, std::vector<MidiNote>* preview, int32_t velocity) {
    if (preview) preview->clear();
    const double period = pattern.length;
    // The negated comparisons also refuse NaN. The cap on repeats bounds the loop below and keeps
    // the cast to int64_t in range.
    if (!(from <= to) || anchor > from || !(period > 0.0) || !std::isfinite(to - anchor) ||
        (to - anchor) / period > 1e6)
        return;
    const auto n = static_cast<int64_t>(std::ceil((to - anchor) / period));
    BeginTouch(0, 127);
    MidiNote* last = nullptr;
    const uint8_t channel = settings_ ? settings_->newChannel : 0;
    const auto source = static_cast<uint8_t>(settings_ ? settings_->newSource : 0);
    for (size_t i = 0; i < pattern.rows.size(); ++i) {
        const auto& row = pattern.rows[i];
        const int32_t target = firstRow + static_cast<int32_t>(i);
        if (row.empty()) continue;
        MidiNote* lastInRow = nullptr;
        // Starts at the repeat that holds from. With anchor 0, period 8 and the range 10..20, k
        // runs from 1 to 3 and the test on x drops the notes outside.
        int64_t k = std::max<int64_t>(0, static_cast<int64_t>(std::floor((from - anchor) / period)));
        size_t j = 0;
        while (k <= n) {
            const PatternNote& pn = row[j];
            const double x = anchor + static_cast<double>(k) * period + pn.start;
            // Rows above 127 are left out, since AddNote would pile their notes onto row 127.
            if (from <= x && x <= to && target <= 127) {
                const auto v = static_cast<uint8_t>(velocity == -1 ? pn.velocity : std::clamp(velocity, 1, 127));
                lastInRow = AddNote(x, x + pn.end - pn.start, target, channel, v, pn.releaseVelocity, source, true);
                if (lastInRow) last = lastInRow;
            }
            if (++j == row.size()) {
                j = 0;
                ++k;
            }
        }
        // The preview gets a copy of the last note painted in each row, as the note itself is
        // replaced by the write-back.
        if (preview && lastInRow) preview->push_back(*lastInRow);
    }
    // Has to come before EndTouch: the note has no events yet, so it gets flag 2 and WriteBack
    // makes it current. Afterwards the pointer could be stale.
    if (last) SetCurrentNote(last);
    EndTouch();
}

void CMatrixEditorData::PatternFromSelection(NotePattern* p) const {
    if (!p) return;
    p->Clear();
    if (selection_.empty()) return;
    p->SetRowCount(highRow_ - lowRow_ + 1);
    const double span = latest_ - earliest_;
    double length = SnapLength(span, 0, true);
    // Snapping may give less than the span, and one more length step makes up for it: with step
    // 0.25, a span of 3.9 snapped to 3.75 gives 4.0.
    if (length < span) length += LengthStep(0, true);
    p->length = length;
    for (const MidiNote* n : selection_) {
        const int32_t r = RowOfPitch(n->pitch) - lowRow_;
        // The bounds are cached and may be older than the selection, so a note outside them is
        // dropped instead of being written past the rows.
        if (r < 0 || r >= static_cast<int32_t>(p->rows.size())) continue;
        p->rows[static_cast<size_t>(r)].push_back({n->start - earliest_, n->end - earliest_, n->velocity, n->releaseVelocity});
    }
    // PaintPattern makes the last note it paints current, so the order within a row matters; equal
    // starts keep their selection order.
    for (auto& row : p->rows)
        std::stable_sort(row.begin(), row.end(), [](const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
}
