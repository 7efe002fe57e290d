// The MIDI editor's event list: the working copy's events as rows of text from a
// first event on, filtered by kind, data bytes and channel, coloured for the current,
// selected and muted events; selection by mouse and arrow keys with note previews.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/EditorView.h"
#include "midi/editor/widgets/MidiEventText.h"

class MidiEditorManager;

// The Alt key in the modifier flags the list's key handler takes (with kMkShift, kMkControl).
constexpr uint32_t kEventListAltKey = 0x20;

class CMidiEventList : public CDrumControl, public CMidiBufListener, public f_C_l {
public:
    explicit CMidiEventList(CMidiBuffer* buffer) : buffer_(buffer) {}
    ~CMidiEventList() override;
    // The base Create and the rows that fit the box; false when not one row fits.
    int CreateList(CDrumBitmap* passive, CDrumBitmap* active, MidiEditorManager* manager, const pg::RECT* box);
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    // flags: the modifier keys held (kMkShift, kMkControl, kEventListAltKey).
    int OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;
    void SelectAll() override;

    // which: 0 kind (a status with channel 0), 1 first data byte, 2 second, 3 channel.
    void SetFilter(int which, int value, bool enabled);
    void SetShowNoteOffs(bool on);
    bool FilterOn(int which) const { return which >= 0 && which < 4 && filterOn_[which]; }
    int FilterValue(int which) const { return which >= 0 && which < 4 ? filterValue_[which] : 0; }
    bool ShowsNoteOffs() const { return showNoteOffs_; }
    void SetFirstEvent(int32_t index);
    void Refresh();
    void SetColours(const MidiEditorColours* colours) { colours_ = colours; }
    void IsFiltered(int32_t index, bool* muted, bool* hidden) const;

    // CMidiBufListener
    void OnEventsChanged(int32_t first, int32_t last, uint32_t flags) override;
    // Option and mute changes: hidden kinds follow the options, the rows are rebuilt.
    void OnChange(uint32_t flags) override;
    void OnSelectionChanged(int32_t first, int32_t last) override;

    struct Row {
        MidiEventText text{};
        int32_t event = -1;
        bool muted = false;
    };
    const std::vector<Row>& Rows() const { return rows_; }
    int32_t RowCount() const { return rowCount_; }
    int32_t Capacity() const { return capacity_; }
    int32_t RowHeight() const { return rowHeight_; }
    int32_t FirstEvent() const { return firstEvent_; }
    int32_t CursorRow() const { return cursorRow_; }
    const int32_t* Columns() const { return columns_; }

    bool hideControllers = false, hideSysEx = false, hideMuted = false;

private:
    void BeginUpdate();
    void EndUpdate();
    void Rebuild();
    void SetCursorRow(int32_t row, bool clear);
    void SelectEvent(int32_t index, bool on, bool makeCurrent);
    void SelectRange(int32_t a, int32_t b);
    void Preview(int32_t index);
    void EditSysExOf(int32_t event);
    void StopPreview();
    void Step(bool next);
    bool Usable(int32_t index) const;

    CMidiBuffer* buffer_;
    MidiEditorManager* manager_ = nullptr;
    const MidiEditorColours* colours_ = nullptr;
    std::vector<Row> rows_;
    bool noteFilter_ = false, showNoteOffs_ = false;
    bool filterOn_[4]{};
    int filterValue_[4]{};
    int32_t firstEvent_ = 0, cursorRow_ = -1, capacity_ = 0, rowCount_ = 0, rowHeight_ = 19;
    int32_t columns_[5]{};
    bool pressed_ = false, moved_ = false, shift_ = false, ctrl_ = false, wasSelected_ = false;
    int32_t pressedEvent_ = -1;
    int updateDepth_ = 0;
    bool dirty_ = false;
};
