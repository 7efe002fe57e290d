// Copy and paste of the MIDI editor's events.
#include "midi/editor/EventClipboard.h"

#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/MidiEditorSession.h"

// Holds one program-wide clipboard and moves events between it and a buffer. Copying stores the
// selected events in buffer order, plus the first position, last position and count of the
// controller, bend and pressure curves found per channel. Pasting shifts all of it so that the
// first stored event lands on the play position, deletes the target's own curve events under the
// copied curves, then adds the stored events as the new selection. The editor commands check that
// an object is being edited before they touch the buffer.
EventClipboard& GetEventClipboard() {
    static EventClipboard clipboard;
    return clipboard;
}

namespace {
void CountSummary(ClipboardSummary& s, double position) {
    if (s.count == 0) s.first = position;
    s.last = position;
    ++s.count;
}

// Deletes the events of one kind and channel (and controller, for 0xB0) whose
// positions lie within [from, to].
void DeleteCopiedCurve(CMidiBuffer& b, double from, double to, uint8_t kind, int32_t channel, int32_t controller) {
    int32_t i = b.FindEventAt(from);
    if (i < 0) return;
    // DeleteEvent only flags the event, so the indices and the count stay put while this loop
    // runs.
    for (; i < b.Count() && b.GetPosition(i) <= to; ++i) {
        const uint8_t s = b.GetStatus(i);
        if ((s & 0xF0) != kind || (s & 15) != channel) continue;
        if (controller >= 0 && b.GetData1(i) != controller) continue;
        b.DeleteEvent(i);
    }
}
}  // namespace

void CopyEvents(EventClipboard& c, const CMidiBuffer& b) {
    std::vector<int32_t> selected;
    // Returning before the clear keeps the earlier clipboard when nothing is selected or a
    // selection change is still open.
    if (!b.GetSelectedIndices(&selected) || selected.empty()) return;
    c.events.clear();
    for (auto& s : c.controllers) s = ClipboardSummary{};
    for (auto& s : c.bend) s = ClipboardSummary{};
    for (auto& s : c.pressure) s = ClipboardSummary{};
    for (int32_t i : selected) {
        const uint8_t status = b.GetStatus(i);
        const double at = b.GetPosition(i);
        c.events.push_back({status, b.GetData1(i), b.GetData2(i), at, b.GetSourceTrack(i)});
        // Only channel messages have a channel in the low four bits; others are copied but belong
        // to no curve.
        if (status < 0x80 || status > 0xEF) continue;
        const int ch = status & 15;
        switch (status & 0xF0) {
            // Controller 7 on channel 2 uses slot 7 + 256 = 263; the mask keeps the index inside
            // the 2048 slots.
            case 0xB0: CountSummary(c.controllers[(b.GetData1(i) & 127) + 128 * ch], at); break;
            case 0xE0: CountSummary(c.bend[ch], at); break;
            case 0xD0: CountSummary(c.pressure[ch], at); break;
            default: break;
        }
    }
}

bool PasteEvents(const EventClipboard& c, CMidiBuffer& b, double playBeats) {
    if (c.events.empty()) return false;
    // With the first event copied from beat 4 and the play position at 10 the offset is 6, so an
    // event from 5.5 goes to 11.5.
    const double offset = playBeats - c.events.front().position;
    b.BeginChange();
    for (int32_t ch = 0; ch < 16; ++ch) {
        for (int32_t cc = 0; cc < 128; ++cc) {
            const ClipboardSummary& s = c.controllers[cc + 128 * ch];
            // A single event spans no stretch of time, so it replaces nothing.
            if (s.count > 1) DeleteCopiedCurve(b, offset + s.first, offset + s.last, 0xB0, ch, cc);
        }
        if (c.bend[ch].count > 1) DeleteCopiedCurve(b, offset + c.bend[ch].first, offset + c.bend[ch].last, 0xE0, ch, -1);
        if (c.pressure[ch].count > 1)
            DeleteCopiedCurve(b, offset + c.pressure[ch].first, offset + c.pressure[ch].last, 0xD0, ch, -1);
    }
    b.EndChange();
    b.BeginChange();
    b.SelectNone();
    for (const ClipboardEvent& e : c.events) {
        // The new event sits at the end of the buffer, and its index holds until the batch closes
        // and sorts.
        const int32_t i = b.AddEvent(offset + e.position, e.sourceTrack);
        if (i < 0) continue;
        b.SetStatus(i, e.status);
        b.SetData1(i, e.data1);
        b.SetData2(i, e.data2);
        b.Select(i, true);
    }
    b.EndChange();
    return true;
}

void EditorCopyEvents(MidiEditorManager& editor) {
    if (editor.context && editor.context->object) CopyEvents(GetEventClipboard(), editor.buffer);
}

void EditorCutEvents(MidiEditorManager& editor) {
    if (!editor.context || !editor.context->object) return;
    std::vector<int32_t> selected;
    // The same test as in CopyEvents: without it, events could be deleted that were never copied.
    if (!editor.buffer.GetSelectedIndices(&selected) || selected.empty()) return;
    CopyEvents(GetEventClipboard(), editor.buffer);
    editor.buffer.DeleteSelected();
}

void EditorPasteEvents(MidiEditorManager& editor) {
    MidiEditorSession* c = editor.context;
    if (!c || !c->object || !c->project || GetEventClipboard().events.empty()) return;
    const double play = EditorSamplesToBeats(c, c->project->pi_RangeInfo.ri_Left);
    editor.BeginEdit();
    PasteEvents(GetEventClipboard(), editor.buffer, play);
    editor.EndEdit();
}
