// What the MIDI editor's edit control asks of the window that shows it.
#pragma once

#include <cstdint>

class CMidiEditControlFrame {
public:
    // The working copy changed or another event became current (the value fields follow).
    virtual void CurrentEventChanged() = 0;
    // The list mode's Insert button: an event from the value fields.
    virtual void InsertEvent() = 0;
    // The drum-map form's event list switch.
    virtual void ToggleEventList() = 0;
    // The drum-map menu's "Open Drum Map Editor...".
    virtual void OpenDrumMapEditor() = 0;
    // The value fields of the list mode: 0 the event-type menu's selection, 1 data 1,
    // 2 data 2, 3 the channel as shown (1..16).
    virtual int32_t EventFieldValue(int which) = 0;
    // Ends the editor: its edits kept (OK) or taken back (Cancel).
    virtual void CloseEditor(bool keep) = 0;
    // The output name: the edited track's output menu at a point of the control (left
    // button), the editor of the track's instrument (right button).
    virtual void ShowOutputMenuAt(int32_t x, int32_t y) = 0;
    virtual void OpenTrackInstrumentEditor() = 0;
    // A finished edit: the arrangement redraws its tracks (the edited object shows it).
    virtual void RedrawTrackArea() = 0;
    // A right press on the bar ruler (control coordinates): its marker or grid menu.
    virtual void ShowRulerMenu(int32_t x, int32_t y) = 0;
    // The control's window was put at the top of its siblings after a mouse release: the
    // frame's own windows that stand over the control (the value fields) go back above it.
    virtual void ControlWindowRaised() = 0;

protected:
    ~CMidiEditControlFrame() = default;
};
