// Start-up of the object editor's field handlers: "Freeze" freezes or unfreezes
// every track that holds a selected audio object.
#include "app/wiring/edit/ObjectEditorFieldsWiring.h"

#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "edit/bounce/Freeze.h"
#include "engine/Lists.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

namespace {
void FreezeSelectedTracks(ProjektInfo* pi, bool freeze) {
    if (!pi) return;
    std::vector<int32_t> tracks;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && IsAudioObject(o)) {
                tracks.push_back(index);
                break;
            }
    // Freezing replaces a track's objects; the indices stay.
    for (int32_t i : tracks) {
        if (freeze && !IsTrackFrozen(pi, i)) FreezeTrack(pi, i);
        if (!freeze && IsTrackFrozen(pi, i)) UnfreezeTrack(pi, i);
    }
}
}  // namespace

void InstallObjectEditorFieldHooks() { GetObjectEditorFieldHooks().freezeTracks = FreezeSelectedTracks; }
