// The MIDI editor's event list lane.
#include "midi/editor/widgets/EventList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Records.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/window/MidiDialog.h"
#include "midi/MidiProject.h"
#include "platform/win/windows/Messages.h"

namespace {
// Shows a window of the event buffer as text rows and turns clicks and arrow keys into selection
// changes. Rebuild walks the buffer from firstEvent_, skips what IsFiltered rejects and stores the
// formatted text, so Draw only paints what was prepared. Filter, scroll and preference changes set
// dirty_ inside a BeginUpdate/EndUpdate pair, which lets several of them share one rebuild.
// Selection lives in the buffer, not here: the mouse and key handlers change it there, and
// OnSelectionChanged brings the cursor row or the scroll position into line. Row numbers and event
// indices differ as soon as an event is filtered out, so convert through Row::event.
constexpr int32_t kEventListFontHeight = 14;
// MIDI lets a note-on with velocity 0 stand for a note-off, so 0x90 with data2 == 0 counts here
// just like 0x80.
bool EventListNoteOffKind(uint8_t status, uint8_t data2) {
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
}
}  // namespace

CMidiEventList::~CMidiEventList() {
    // The buffer holds a plain pointer to this list as a listener; leaving it registered would let
    // a later change call into a destroyed object. A buffer that was set must therefore still
    // exist here.
    if (buffer_) buffer_->RemoveListener(this);
}

// Returns 0 when the base creation fails or when not even one row fits. A box 200 pixels high with
// rows of 14 + 5 = 19 gives 10 rows; the 10 pixels left over stay blank.
int CMidiEventList::CreateList(CDrumBitmap* passive, CDrumBitmap* active, MidiEditorManager* manager,
                               const pg::RECT* box) {
    if (!Create(passive, active, kCursorNormal, kCursorHover, kCursorPressed, box, nullptr)) return 0;
    manager_ = manager;
    rowHeight_ = kEventListFontHeight + 5;
    const int32_t w = box_.right - box_.left, l = box_.left;
    capacity_ = std::max(0, (box_.bottom - box_.top) / rowHeight_);
    rows_.assign(static_cast<size_t>(capacity_), Row{});
    // Left edges of position, kind, channel, value 1 and value 2. In a box 520 wide they lie at
    // offsets 0, 160, 270, 305 and 476, and the last column takes what remains.
    columns_[0] = l;
    columns_[1] = l + w * 16 / 52;
    columns_[2] = columns_[1] + w * 11 / 52;
    columns_[3] = columns_[2] + w * 3 / 52 + 5;
    columns_[4] = columns_[3] + w * 18 / 52 - 9;
    return capacity_ >= 1 ? 1 : 0;
}

// Gives two separate verdicts: muted events may still be listed in another colour, hidden ones get
// no row. Either output pointer may be null, but buffer_ must be set and the index valid.
void CMidiEventList::IsFiltered(int32_t index, bool* muted, bool* hidden) const {
    const uint8_t s = buffer_->GetStatus(index), kind = s & 0xF0, channel = s & 0x0F;
    const uint8_t d1 = buffer_->GetData1(index), d2 = buffer_->GetData2(index);
    bool m = false;
    if (manager_) {
        // Only channel messages (0x80 to 0xEF) have a channel in the low nibble; for 0xF0 and
        // above those bits belong to the message type and must not be tested against the channel
        // mask.
        if (s >= 0x80 && s < 0xF0 && (manager_->mutedChannels & (1u << channel))) m = true;
        if (manager_->trackFilter != -1 && manager_->trackFilter != buffer_->GetSourceTrack(index)) m = true;
    }
    if ((hideControllers && kind == 0xB0) || (hideSysEx && kind == 0xF0)) m = true;
    bool h = false;
    if (!showNoteOffs_ && EventListNoteOffKind(s, d2)) h = true;
    bool skipKind = false;
    if (noteFilter_) {
        if (kind != 0x90 && kind != 0x80) h = true;
        // A note filter lets 0x80 events past the type comparison, so that note-offs can appear
        // beside their note-ons. They still need showNoteOffs_ and must pass the data and channel
        // filters.
        if (kind == 0x80) skipKind = true;
    }
    if (filterOn_[0] && !skipKind && kind != filterValue_[0]) h = true;
    if (filterOn_[1] && d1 != filterValue_[1]) h = true;
    if (filterOn_[2] && d2 != filterValue_[2]) h = true;
    if (filterOn_[3] && channel != filterValue_[3]) h = true;
    if (muted) *muted = m;
    if (hidden) *hidden = h;
}

bool CMidiEventList::Usable(int32_t index) const {
    bool muted = false, hidden = false;
    IsFiltered(index, &muted, &hidden);
    return !muted && !hidden;
}

// The index picks what is compared: 0 the status with its channel bits removed, 1 and 2 the data
// bytes, 3 the channel counted from 0. A type value with low bits set, such as 0x93, would match
// no event.
void CMidiEventList::SetFilter(int which, int value, bool enabled) {
    if (which < 0 || which > 3) return;
    filterOn_[which] = enabled;
    filterValue_[which] = value;
    if (which == 0) noteFilter_ = enabled && ((value & 0xF0) == 0x90 || (value & 0xF0) == 0x80);
    Refresh();
}

void CMidiEventList::SetShowNoteOffs(bool on) {
    showNoteOffs_ = on;
    Refresh();
}

void CMidiEventList::BeginUpdate() {
    // Only the outermost call clears dirty_; a nested one must keep a change already noted by its
    // caller.
    if (updateDepth_++ == 0) dirty_ = false;
}

void CMidiEventList::EndUpdate() {
    // The depth test ignores an unmatched call, and the rebuild waits until the outermost bracket
    // closes.
    if (updateDepth_ > 0 && --updateDepth_ == 0 && dirty_) Rebuild();
}

void CMidiEventList::SetFirstEvent(int32_t index) {
    if (index == firstEvent_) return;
    BeginUpdate();
    firstEvent_ = index;
    dirty_ = true;
    EndUpdate();
}

// Bits 0x01, 0x10 and 0x20 reread one setting each before the rebuild; 0x02 and 0x40 only request
// the rebuild. The settings are read inside the bracket so that Rebuild sees all the new values.
void CMidiEventList::OnChange(uint32_t flags) {
    const MidiEditorSession* ctx = manager_ ? manager_->context : nullptr;
    if (!ctx) return;
    BeginUpdate();
    if (flags & 0x01) hideMuted = (GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED) != 0;
    if (flags & 0x10) hideSysEx = MidiEditorMuteSysex(ctx) != 0;
    if (flags & 0x20) hideControllers = MidiEditorMuteControllers(ctx) != 0;
    if (flags & (0x01 | 0x02 | 0x10 | 0x20 | 0x40)) dirty_ = true;
    EndUpdate();
}

void CMidiEventList::Refresh() {
    BeginUpdate();
    dirty_ = true;
    EndUpdate();
}

// Fills rows_ from the top and leaves unused rows in their default state, which OnEventsChanged
// relies on to tell that the list is not full. Without a session or project the list ends up
// empty, yet listeners are still notified.
void CMidiEventList::Rebuild() {
    for (Row& r : rows_) r = Row{};
    cursorRow_ = -1;
    rowCount_ = 0;
    const MidiEditorSession* ctx = manager_ ? manager_->context : nullptr;
    if (ctx && MidiEditorEditedProject(ctx)) {
        // Length of a tick in microseconds: 480 ticks per quarter at tempo 120 give 60000000 /
        // 57600 = 1041.67, rounded to 1042. The lower bound of 1 keeps a zero tempo from dividing
        // by zero.
        const double mpt = std::round(60000000.0 / (ctx->ppq * std::max(1.0, ctx->tempo)));
        for (int32_t i = std::max(0, firstEvent_); i < buffer_->Count() && rowCount_ < capacity_; ++i) {
            bool muted = false, hidden = false;
            IsFiltered(i, &muted, &hidden);
            if (hidden || (muted && hideMuted)) continue;
            // Stays -1 when the current event is filtered out or lies outside the listed part.
            if (cursorRow_ == -1 && i == buffer_->Current()) cursorRow_ = rowCount_;
            Row& r = rows_[static_cast<size_t>(rowCount_)];
            // Each row shows its own event's position: a note-off row is not moved to its note-on.
            MidiEvent ev{};
            buffer_->GetEvent(i, &ev);
            FormatMidiEvent(&r.text, &ev, buffer_->GetTimeFormat(), ctx, mpt, nullptr);
            r.event = i;
            r.muted = muted;
            ++rowCount_;
        }
    }
    NotifyValue(id);
}

void CMidiEventList::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (!visible || !target || !target->dc()) return;
    const pg::RECT c = clip ? *clip : box_;
    // The clip only decides whether to draw at all; once it touches the box, the whole list is
    // painted.
    if (c.right <= box_.left || c.left >= box_.right || c.bottom <= box_.top || c.top >= box_.bottom) return;
    const uint32_t* col = colours_ ? colours_->c : nullptr;
    target->FillRect(box_, col ? col[kColListBack] : pg::RGB(252, 252, 252));
    target->FrameRect(box_, col ? col[kColListFrame] : pg::RGB(10, 10, 10));
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, col ? col[kColListFrame] : pg::RGB(10, 10, 10));
    for (int k = 1; k <= 4; ++k) {
        const pg::RECT line{columns_[k], box_.top + 1, columns_[k], box_.bottom - 1};
        target->DrawLine(line, pen);
    }
    pg::DeleteObject(pen);
    pg::HDC dc = target->dc();
    pg::HFONT f = pg::CreateFont(kEventListFontHeight, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    pg::HFONT old = dc->SelectObject(f);
    dc->SetBkMode(pg::TRANSPARENT);
    const uint32_t align = dc->SetTextAlign(pg::TA_BASELINE | pg::TA_LEFT);
    for (int32_t r = 0; r < std::min(capacity_, rowCount_); ++r) {
        const Row& row = rows_[static_cast<size_t>(r)];
        const int32_t top = box_.top + r * rowHeight_, base = box_.top + rowHeight_ * 3 / 4 + r * rowHeight_;
        const uint8_t s = buffer_->GetStatus(row.event);
        int state = kStateUnsel;
        bool offColour = false;
        // The current event outranks a selected one, and that outranks a muted one. The state is
        // then added to a base index: a selected note-off takes entry 18 + 1 = 19, a muted row 12
        // + 4 = 16.
        if (row.event == buffer_->Current()) {
            state = kStateCur;
        } else if (buffer_->IsSelected(row.event)) {
            state = kStateSel;
            offColour = EventListNoteOffKind(s, buffer_->GetData2(row.event));
        } else if (row.muted) {
            state = kStateMutedUnsel;
        }
        dc->SetTextColor(col ? col[(offColour ? kColListNoteOff : kColListText) + state] : pg::RGB(0, 0, 0));
        const char* texts[5] = {row.text.position, row.text.kind, row.text.channel, row.text.value1, row.text.value2};
        for (int k = 0; k < 5; ++k) {
            // Each cell ends 2 pixels before the next column, so that long text is clipped and
            // does not run over the separator line.
            const int32_t right = k < 4 ? columns_[k + 1] - 2 : box_.right - 2;
            const pg::RECT cell{columns_[k] + 1, top, right, top + rowHeight_};
            dc->ExtTextOut(columns_[k] + 2, base, pg::ETO_CLIPPED, &cell, texts[k],
                           static_cast<int>(std::strlen(texts[k])));
        }
    }
    dc->SetTextAlign(align);
    // The font must be out of the device context before it is deleted.
    dc->SelectObject(old);
    pg::DeleteObject(f);
}

// Applies the same state to the partner event, so that the two ends of a note are selected and
// deselected together even when the note-off has no row.
void CMidiEventList::SelectEvent(int32_t index, bool on, bool makeCurrent) {
    buffer_->BeginSelectionChange();
    buffer_->Select(index, on);
    if (on && makeCurrent) buffer_->SetCurrentEvent(index);
    const int32_t p = buffer_->FindPartner(index);
    if (p >= 0) buffer_->Select(p, on);
    buffer_->EndSelectionChange(this);
}

// Makes a row's event current and selected. A row outside the filled ones leaves no current event.
// With clear set, the call goes through even for the row that already has the cursor, since other
// events may need deselecting.
void CMidiEventList::SetCursorRow(int32_t row, bool clear) {
    if (row == cursorRow_ && !clear) return;
    buffer_->BeginSelectionChange();
    if (clear) buffer_->SelectNone();
    buffer_->SetCurrentEvent(-1);
    cursorRow_ = row;
    if (row >= 0 && row < rowCount_) SelectEvent(rows_[static_cast<size_t>(row)].event, true, true);
    buffer_->EndSelectionChange(this);
}

// Takes the ends in either order and limits them to the buffer: 9 and 4 select 4 to 9. Filtered
// events are passed over, but the partner of a usable one is selected even if it is hidden or
// outside the range.
void CMidiEventList::SelectRange(int32_t a, int32_t b) {
    buffer_->BeginSelectionChange();
    for (int32_t i = std::max(0, std::min(a, b)); i <= std::max(a, b) && i < buffer_->Count(); ++i)
        if (Usable(i)) {
            buffer_->Select(i, true);
            const int32_t p = buffer_->FindPartner(i);
            if (p >= 0) buffer_->Select(p, true);
        }
    buffer_->EndSelectionChange(this);
}

void CMidiEventList::SelectAll() {
    buffer_->BeginSelectionChange();
    buffer_->SelectNone();
    // With an empty buffer this passes 0 and -1, and the count test in SelectRange ends the loop
    // before the first event.
    SelectRange(0, buffer_->Count() - 1);
    buffer_->EndSelectionChange(this);
}

void CMidiEventList::Preview(int32_t index) {
    if (!manager_) return;
    std::vector<MidiNote> notes;
    manager_->CollectNote(notes, index);
    manager_->PlayNotes(notes);
}

void CMidiEventList::StopPreview() {
    if (!manager_) return;
    std::vector<MidiNote> none;
    manager_->PlayNotes(none);
}

int CMidiEventList::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    const int32_t row = (y - box_.top) / rowHeight_;
    if (row >= rowCount_) return 1;
    SetCursorRow(row, !(flags & (kMkShift | kMkControl)));
    return 1;
}

// A system event's block opens in the SysEx editor (the event's data bytes name it).
void CMidiEventList::EditSysExOf(int32_t event) {
    // Does nothing for the -1 that a press on no usable row leaves, for other event types, without
    // an edited object, or when no editor service is installed.
    MidiEditorSession* session = manager_ ? manager_->context : nullptr;
    MidiEvent e{};
    if (event >= 0 && buffer_->GetKind(event) == 0xF0 && session && session->object && buffer_->GetEvent(event, &e) &&
        GetMidiEditorWindowServices().showSysExEditor)
        GetMidiEditorWindowServices().showSysExEditor(MidiEditorEditedProject(session), SysExIdOf(e));
}

// Handles the selection at press time except for one case: Ctrl on a selected event is left to
// OnLButtonUp, which deselects it if the mouse has not moved. A press on a muted or empty row is
// still captured, with pressedEvent_ at -1.
int CMidiEventList::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    if (pressed_) return 1;
    if (!visible || !Inside(x, y)) return 0;
    shift_ = flags & kMkShift;
    ctrl_ = flags & kMkControl;
    moved_ = wasSelected_ = false;
    pressed_ = true;
    pressedEvent_ = -1;
    const int32_t row = (y - box_.top) / rowHeight_;
    if (row < rowCount_ && !rows_[static_cast<size_t>(row)].muted) {
        const int32_t e = rows_[static_cast<size_t>(row)].event;
        pressedEvent_ = e;
        buffer_->BeginSelectionChange();
        // The old current event and the old selection state must be read before SetCursorRow,
        // which overwrites both.
        const int32_t previous = buffer_->Current();
        wasSelected_ = buffer_->IsSelected(e);
        // Pressing an event that is already selected keeps the rest of the selection; an
        // unselected one replaces it unless Ctrl is held.
        SetCursorRow(row, !wasSelected_ && !ctrl_);
        if (!(wasSelected_ && ctrl_)) Preview(e);
        if (shift_ && previous >= 0) {
            // Shift extends from the former current event: with 12 current, a press on event 20
            // selects the usable events from 12 to 20.
            SelectRange(previous, buffer_->Current());
            SetCursorRow(row, false);
        }
        buffer_->EndSelectionChange(this);
    }
    SetCursorOf(kCursorPressed);
    NotifyValue(id);
    return 1;
}

int CMidiEventList::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!Inside(x, y)) return 0;
    // Any movement inside the list makes the release count as a drag, which rules out both the
    // Ctrl deselection and the opening of the SysEx editor.
    moved_ = true;
    return 0;
}

// The position is ignored, so a release outside the box also ends the press and its preview. The
// SysEx editor comes last, once the press state is cleared and the notes are stopped.
int CMidiEventList::OnLButtonUp(uint32_t, int32_t, int32_t) {
    if (!pressed_) return 0;
    pressed_ = false;
    SetCursorOf(kCursorHover);
    if (!moved_ && pressedEvent_ >= 0 && wasSelected_ && ctrl_) SelectEvent(pressedEvent_, false, false);
    StopPreview();
    NotifyValue(id);
    // A plain click on a system event edits its block.
    if (!moved_ && !shift_ && !ctrl_) EditSysExOf(pressedEvent_);
    return 1;
}

// Walks the buffer, not the rows, so it can move past the listed part; OnSelectionChanged then
// scrolls. Without a current event it starts at the first or last filled row. At either end of the
// buffer the selection stays and only the preview stops.
void CMidiEventList::Step(bool next) {
    const int32_t cur = buffer_->Current();
    int32_t target = -1;
    if (cur < 0) {
        if (rowCount_ > 0) target = rows_[static_cast<size_t>(next ? 0 : rowCount_ - 1)].event;
    } else if (next) {
        for (int32_t i = cur + 1; i < buffer_->Count() && target < 0; ++i)
            if (Usable(i)) target = i;
    } else {
        for (int32_t i = cur - 1; i >= 0 && target < 0; --i)
            if (Usable(i)) target = i;
    }
    if (target < 0) {
        StopPreview();
        return;
    }
    buffer_->BeginSelectionChange();
    if (cur >= 0) SelectEvent(cur, false, false);
    buffer_->SelectNone();
    SelectEvent(target, true, true);
    buffer_->EndSelectionChange(nullptr);
    Preview(target);
}

int CMidiEventList::OnKeyDown(uint32_t key, uint32_t, uint32_t flags) {
    if (flags & (kMkShift | kMkControl | kEventListAltKey)) return 0;
    if (key == plat::win::VK_DOWN) return Step(true), 1;
    if (key == plat::win::VK_UP) return Step(false), 1;
    return 0;
}

// Rebuilds only if the changed range can touch the listed events. With events 40 to 58 filling the
// list, 10 to 20 and 60 to 70 are ignored while 50 to 90 refreshes. An unfilled last row always
// refreshes, since a later event could now appear there.
void CMidiEventList::OnEventsChanged(int32_t first, int32_t last, uint32_t) {
    if (rowCount_ > 0 && last < rows_[0].event) return;
    // Without this test, a list with no rows would index rows_ at -1 below.
    if (capacity_ == 0) return;
    const Row& lastRow = rows_[static_cast<size_t>(capacity_ - 1)];
    if (lastRow.event < 0 || lastRow.event >= first) Refresh();
}

void CMidiEventList::OnSelectionChanged(int32_t, int32_t) {
    const int32_t cur = buffer_->Current();
    if (cur < 0) {
        NotifyChanged();
        return;
    }
    for (int32_t r = 0; r < rowCount_; ++r)
        if (rows_[static_cast<size_t>(r)].event == cur) {
            cursorRow_ = r;
            NotifyChanged();
            return;
        }
    // Places the current event near the middle: event 100 in a list of 10 rows scrolls to 95. At
    // most half the rows can come before it, so it gets a row unless it is filtered out itself,
    // and Rebuild then sets cursorRow_.
    SetFirstEvent(std::max(cur - capacity_ / 2, 0));
}
