// The track heads' drum-map menu reads and sets the project's drum maps; the MIDI
// input table is listed at start.
#include "app/wiring/MidiEditorWiring.h"

#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiInputTable.h"
#include "view/commands/TrackMenuHooks.h"

namespace {
DrumMap* DrumMapAt(ProjektInfo* pi, int32_t k) {
    if (!pi) return nullptr;
    auto& maps = DrumMapsOf(pi);
    return k >= 0 && k < static_cast<int32_t>(maps.size()) ? maps[static_cast<size_t>(k)] : nullptr;
}
}  // namespace

void InstallMidiEditorHooks() {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.countDrumMaps = [](ProjektInfo* pi) { return pi ? static_cast<int32_t>(DrumMapsOf(pi).size()) : 0; };
    h.drumMapNumber = [](ProjektInfo* pi, int32_t k) {
        DrumMap* m = DrumMapAt(pi, k);
        return m ? m->id : 0;
    };
    h.drumMapName = [](ProjektInfo* pi, int32_t k) {
        DrumMap* m = DrumMapAt(pi, k);
        return m ? std::string(m->name) : std::string();
    };
    h.trackDrumMap = [](SampleInfo* track) { return TrackDrumMapId(track); };
    h.setTrackDrumMap = [](ProjektInfo* pi, SampleInfo* track, int32_t id) {
        // The default map is made when a track first chooses it.
        if (id == 1) {
            DrumMap* gm = FindDrumMap(pi, 1);
            id = gm ? gm->id : 0;
        }
        SetTrackDrumMapId(track, id);
    };
    h.renderDrumMap = [](ProjektInfo* pi, SampleInfo* track) { RenderDrumMap(pi, track); };
    // The shared MIDI input table lists the system's input devices.
    ListMidiInputs();
}
