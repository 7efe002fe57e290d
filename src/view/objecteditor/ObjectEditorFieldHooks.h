// What the object editor's field and command handlers need from the application
// and from later subsystems. Each may be left empty; the comment says what
// happens then.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct ObjectEditorFieldHooks {
    // Freezes (freeze) or unfreezes the tracks of the project's selected audio
    // objects ("Freeze"). Empty: nothing.
    void (*freezeTracks)(ProjektInfo* pi, bool freeze) = nullptr;
    // Scales the volume of the selected objects so that their loudest peak reaches
    // full scale, with the undo step "Normalize Objects" ("Norm."). Empty: nothing.
    void (*normalizeObjects)(ProjektInfo* pi) = nullptr;
    // Switches the object's effect slot of the kind (2 equalizer, 4 dynamics) on or
    // off. Empty: the object's own switch bit of that kind is set or cleared.
    void (*switchObjectEffectSlot)(PlayListEntry* o, int kind, bool on) = nullptr;
    // Reads the controller curves of the MIDI file into the object. Empty: nothing.
    void (*extractMidiControllerCurves)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    // Opens the MIDI editor on the object of the track. Empty: nothing.
    void (*openMidiEditor)(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex) = nullptr;
    // Reads the source's MIDI file (its folder and name) again into the source
    // project ("&Reload MIDI File"). Empty: nothing is read.
    void (*reloadMidiFile)(ProjektInfo* source) = nullptr;
};
ObjectEditorFieldHooks& GetObjectEditorFieldHooks();
