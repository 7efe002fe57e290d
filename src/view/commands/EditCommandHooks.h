// What later subsystems provide to the editing commands of the project windows
// (mixer strips, dialogs, the object editor, MIDI relinking). Each may be left
// empty; the comment says what happens then.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct EditCommandHooks {
    // Mixer strips closed before and rebuilt after a change of the track list. Empty: nothing.
    void (*closeMixerStrips)(ProjektInfo* pi) = nullptr;
    void (*buildMixerStrips)(ProjektInfo* pi) = nullptr;
    // Releases the mixing state of a track that is being deleted. Empty: nothing.
    void (*releaseChannelEffects)(SampleInfo* track) = nullptr;
    // "Add several Tracks": the number asked for (1..99 accepted). Empty: 0, nothing added.
    int32_t (*askTrackCount)() = nullptr;
    // Removes the CD index at the current marker of a wave project; 1 when one went.
    // Empty: 0.
    int (*removeCdIndexAtMarker)(ProjektInfo* pi) = nullptr;
    // The object editor shows `object` (none: refresh). Empty: nothing.
    void (*setObjectEditorObject)(PlayListEntry* object, int code) = nullptr;
    // The wave project's remove-unused, name and option dialogs of the Edit menu
    // (insert silence, strip silence, duplicate multiple, colours, object name).
    // Empty: nothing happens.
    void (*runEditDialog)(ProjektInfo* pi, int32_t command) = nullptr;
    // The value of an option-table slot (the editing switches 45 and 62). Empty: the
    // switches' defaults (45 on, 62 off).
    int32_t (*optionValue)(int32_t slot) = nullptr;
    // The Transport Console's tempo display shows the project's tempo and snap state
    // again. Empty: nothing.
    void (*updateTransportTempo)(ProjektInfo* pi) = nullptr;
};
EditCommandHooks& GetEditCommandHooks();
