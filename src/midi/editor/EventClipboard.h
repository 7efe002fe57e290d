// The MIDI editor's event clipboard: copies of the selected events with their
// positions, and per channel a summary of the controller, pitch-bend and pressure
// curves copied, so that pasting replaces those curves within the pasted span.
#pragma once

#include <cstdint>
#include <vector>

class CMidiBuffer;
class MidiEditorManager;

struct ClipboardEvent {
    uint8_t status, data1, data2;
    double position;
    uint8_t sourceTrack;
};

struct ClipboardSummary {
    double first = 0, last = 0;
    int32_t count = 0;
};

struct EventClipboard {
    std::vector<ClipboardEvent> events;
    ClipboardSummary controllers[2048];  // controller + 128 × channel
    ClipboardSummary bend[16];
    ClipboardSummary pressure[16];
};

// The program's clipboard.
EventClipboard& GetEventClipboard();
void CopyEvents(EventClipboard& clipboard, const CMidiBuffer& buffer);
// Inserts the clipboard with its first event at `playBeats`; the pasted events become
// the selection. False when the clipboard is empty.
bool PasteEvents(const EventClipboard& clipboard, CMidiBuffer& buffer, double playBeats);

// The editor's Copy, Cut and Paste: only while an object is edited; Paste inserts at
// the project's play position inside one edit group (one history entry).
void EditorCopyEvents(MidiEditorManager& editor);
void EditorCutEvents(MidiEditorManager& editor);
void EditorPasteEvents(MidiEditorManager& editor);
