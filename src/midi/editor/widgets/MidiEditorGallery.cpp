// The MIDI editor gallery: one object with a melody, chords and drums shown by the
// edit control in both editor modes.
#include "midi/editor/widgets/MidiEditorGallery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/MidiEditControl.h"
#include "platform/gfx/Image.h"
#include "platform/os/files/Path.h"

namespace {

// Builds a throwaway project holding one MIDI object, shows it in the edit control and writes the
// painted surface as PNG twice, first in the control's starting mode and then in editor mode 1
// with a drum map. GalleryNotes supplies the note spans, which RunMidiEditorGallery turns into
// time-sorted event records stored in the MIDI project. The editor session is filled from that
// project and attached to the control, and the view fields are set by hand before each picture.
// The session has to outlive the control, and the project has to outlive the session's use of it.
struct GalleryNote {
    double start, end;
    uint8_t key, velocity;
};

std::vector<GalleryNote> GalleryNotes() {
    std::vector<GalleryNote> v;
    const uint8_t melody[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 55};
    // Each note ends 0.05 before the next begins, so neighbours never touch; velocity climbs from
    // 40 to 115 to show the whole range of note shading.
    for (int i = 0; i < 16; ++i) v.push_back({i * 0.5, i * 0.5 + 0.45, melody[i], static_cast<uint8_t>(40 + 5 * i)});
    const uint8_t chords[4][3] = {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}};
    for (int b = 0; b < 4; ++b)
        for (uint8_t k : chords[b]) v.push_back({b * 2.0, b * 2.0 + 1.9, k, 90});
    // Key 42 sounds on every half step, key 36 at 0, 2, 4 and 6, and key 38 at 1, 3, 5 and 7.
    for (int i = 0; i < 16; ++i) {
        v.push_back({i * 0.5, i * 0.5 + 0.2, 42, static_cast<uint8_t>(50 + 4 * i)});
        if (i % 4 == 0) v.push_back({i * 0.5, i * 0.5 + 0.2, 36, 120});
        if (i % 4 == 2) v.push_back({i * 0.5, i * 0.5 + 0.2, 38, 110});
    }
    return v;
}

bool WriteGalleryPicture(CDrumBitmap* s, const std::string& path) {
    const pg::Surface* surface = s ? s->SurfaceOf() : nullptr;
    if (!surface) return false;
    std::string error;
    if (!pg::WritePng(path, *surface, &error)) {
        std::fprintf(stderr, "midi-editor gallery: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunMidiEditorGallery(const std::string& dir) {
    // Every failure returns 1, but a picture that can't be written only sets the result, so the
    // teardown at the end still runs.
    if (!GI && CreateGlobalInfo() != 1) return 1;
    ProjektRequest r = VirtualProjektRequest("gallery.VIP", 2, 48000 * 20, 48000);
    ProjektInfo* vip = CreateProjekt(&r);
    if (!vip) return 1;
    vip->pi_Tempo = 120.0;
    ProjektInfo* m = CreateMidiProject(vip, 48000 * 10, "gallery");
    std::vector<MidiEvent> events;
    for (const GalleryNote& n : GalleryNotes()) {
        MidiEvent on{}, off{};
        on.me_Quarters = n.start, on.me_Status = 0x90, on.me_Data1 = n.key, on.me_Data2 = n.velocity;
        off.me_Quarters = n.end, off.me_Status = 0x80, off.me_Data1 = n.key, off.me_Data2 = 64;
        events.push_back(on);
        events.push_back(off);
    }
    for (int i = 0; i < 16; ++i) {
        MidiEvent cc{};
        cc.me_Quarters = i * 0.5, cc.me_Status = 0xB0, cc.me_Data1 = 7, cc.me_Data2 = static_cast<uint8_t>(40 + 5 * i);
        events.push_back(cc);
    }
    // The events were appended group by group, so they are out of time order here. The stable sort
    // keeps the append order at equal times: at 0 the note-ons stay ahead of the controller event.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.me_Quarters < b.me_Quarters; });
    const auto bytes = static_cast<int32_t>(events.size() * sizeof(MidiEvent));
    // The vector dies with this function, so the project gets its own block; its size is stored in
    // bytes, not as an event count.
    m->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(bytes, 17));
    std::memcpy(m->pi_MidiEvents, events.data(), static_cast<size_t>(bytes));
    m->pi_MidiEventBytes = bytes;
    PlayListEntry* object = CreatePlayListEntry("gallery", 1, PLE_OBJECT);
    object->ple_Source = m;
    // At 48000 units a second this is 4 s, which at tempo 120 makes 8 quarters, the span of the
    // notes.
    object->ple_EndZeit = object->ple_SourceEnd = 48000 * 4;
    object->ple_Stretch = 1.0f;
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    AddTail(&track->si_ObjectList, &object->node, &track->si_Objects);
    MidiEditorAttach(true);
    MidiEditorSession* context = MidiEditorGetSession();
    MidiEditorFillSession(context, vip, object, 0, false);
    int result = 0;
    {
        // The inner block destroys the control before the session it is attached to is emptied.
        CMidiEditControl control;
        GetMidiEditorPrefs().MidiCurveSlotId[1] = 3 + 7;
        GetMidiEditorPrefs().MidiCurveSlotState[1] = 1;
        control.CreateEditWindow(900, 560, false, true);
        control.AttachContext(context, true, true);
        control.view.start = 0, control.view.end = 9;
        // Set after AttachContext, which is told to reset view and pitch. 46..76 takes in the
        // melody (55..72) and the chords (48..62) but leaves out the drum keys.
        control.view.bottomPitch = 46, control.view.topPitch = 76;
        control.view.changed = 1;
        control.UpdateView(false);
        // A selection and a current note, as after a click.
        for (MidiNote* n : control.grid.Notes.Row(control.grid.Notes.RowOfPitch(67))) control.grid.Notes.SelectNote(n);
        if (!control.grid.Notes.Row(64).empty()) control.grid.Notes.SetCurrentNote(control.grid.Notes.Row(64)[0]);
        if (!dir.empty() && !WriteGalleryPicture(control.Paint(), dir + "/gallery-midi-editor.png")) result = 1;
        // The drum editor with the built-in map.
        control.drumMap = FindDrumMap(vip, 1);
        control.SetEditorMode(1, false);
        control.view.bottomPitch = 34, control.view.topPitch = 47;
        control.view.changed = 1;
        control.UpdateView(false);
        if (!dir.empty() && !WriteGalleryPicture(control.Paint(), dir + "/gallery-midi-editor-drums.png")) result = 1;
    }
    // Undo in reverse: the session lets go of project and object before the project is deleted.
    MidiEditorFillSession(context, nullptr, nullptr, 0, false);
    MidiEditorAttach(false);
    DeleteProjekt(vip);
    return result;
}
