// MIDI object glue and trim. The objects are rendered by the MIDI bounce, through the
// playback job generator with their channel maps taken raw (loop passes unrolled,
// hanging notes closed, no drum map, no chase): the new object, which takes the
// first object's channel map and velocity scale, plays the same messages.
#include "view/editing/MidiGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "midi/MidiBounce.h"
#include "midi/MidiProject.h"

namespace {

bool MgIsMidiObject(const PlayListEntry* o) {
    return o && o->ple_Kind == PLE_OBJECT && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

SampleInfo* MgTrackAt(ProjektInfo* pi, int32_t index) {
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

// The rendered project as a new object on the track at `start`, named and mapped
// like `model` (which has been deleted by then: its name and map are passed).
PlayListEntry* MgInsert(ProjektInfo* arrangement, ProjektInfo* midi, int32_t start, int32_t trackIndex,
                        const std::string& name, const ObjectChannelMap* map, int32_t velocityScale) {
    midi->pi_RangeInfo.ri_Left = 0;
    midi->pi_RangeInfo.ri_Right = midi->pi_Length;
    ProjektInfo* keep = GI->gi_CurrentProject;
    GI->gi_CurrentProject = midi;
    int32_t placed = 0;
    PlayListEntry* o = InsertWaveObject(arrangement, start, trackIndex, 0xC0C0C0, 0x804000, 0, name.c_str(), 0,
                                        &placed, 1, 0);
    GI->gi_CurrentProject = keep;
    if (!o) return nullptr;
    if (map) {
        if (ObjectChannelMap* m = GetObjectChannelMap(o, 1)) *m = *map;
    }
    // The bounce leaves the velocity scale out of the notes: the new object plays
    // them with the scale of the object it stands for.
    ple_Volume(o) = velocityScale;
    TrimBouncedMidiObject(o);
    return o;
}

// The new object stands in for the ones it replaces over their span: its fade-in is
// that of the first of them, its fade-out that of the last (a trimmed object keeps
// both of its own): the lengths, the lengths after automatic crossfades, their offset
// ratios (the borders follow from these) and the fade curves.
void MgCopyFadeCurve(PlayListEntry* made, PlayListEntry* from, int32_t id) {
    const RubberBand* curve = FindObjectCurve(from, id, 0);
    if (!curve) {
        // A fade curve the old object did not have stays empty and off.
        if (FindObjectCurve(made, id, 0)) CreateRubberBand(made, id);
        return;
    }
    if (RubberBand* copy = CreateRubberBand(made, id)) {
        CopyRubberBand(copy, curve);
        copy->rb_Lowest = curve->rb_Lowest;
        copy->rb_Highest = curve->rb_Highest;
    }
}

void MgKeepFades(PlayListEntry* made, PlayListEntry* in, PlayListEntry* out) {
    made->ple_FadeIn = in->ple_FadeIn;
    made->ple_FadeIn2 = in->ple_FadeIn2;
    made->ple_FadeInShape = in->ple_FadeInShape;
    made->ple_FadeOut = out->ple_FadeOut;
    made->ple_FadeOut2 = out->ple_FadeOut2;
    made->ple_FadeOutShape = out->ple_FadeOutShape;
    const int32_t length = made->ple_EndZeit - made->ple_StartZeit;
    if (static_cast<int64_t>(made->ple_FadeIn) + made->ple_FadeOut > length) {
        made->ple_FadeIn = made->ple_FadeIn2 = std::min(made->ple_FadeIn, length);
        made->ple_FadeOut = made->ple_FadeOut2 = std::max(0, length - made->ple_FadeIn);
    }
    if (in == out && in->ple_PendingFades && !made->ple_CurveList.head) {
        made->ple_PendingFades = in->ple_PendingFades;
        return;
    }
    MakePendingFadeCurves(in);
    MakePendingFadeCurves(out);
    MgCopyFadeCurve(made, in, kCurveFadeInShape);
    MgCopyFadeCurve(made, in, kCurveFadeIn);
    MgCopyFadeCurve(made, out, kCurveFadeOutShape);
    MgCopyFadeCurve(made, out, kCurveFadeOut);
}

// Replaces the MIDI objects of the track that lie in [start, end) by one rendered
// object. `first` names it and gives its channel map and fade-in, `last` its fade-out.
PlayListEntry* MgReplaceSpan(ProjektInfo* arrangement, int32_t trackIndex, int32_t start, int32_t end,
                             PlayListEntry* first, PlayListEntry* last, PlayListEntry* only) {
    SampleInfo* track = MgTrackAt(arrangement, trackIndex);
    if (!track || end <= start) return nullptr;
    std::vector<PlayListEntry*> gone;
    std::set<PlayListEntry*> others;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (!MgIsMidiObject(o)) continue;
        if (o->ple_StartZeit < start || o->ple_EndZeit > end || (only && o != only)) others.insert(o);
        else gone.push_back(o);
    }
    if (gone.empty()) return nullptr;
    // The objects that stay (one only reaching into the span, or the others beside a
    // trimmed one) keep their events: they stay out of the rendering, or the new
    // object would play them a second time.
    ProjektInfo* midi = BounceMidiRange(arrangement, trackIndex, start, end, true, &others);
    if (!midi) return nullptr;
    // The name of the first object, at most 255 characters.
    const std::string name = std::string(first->ple_Name ? first->ple_Name : "").substr(0, 255);
    ObjectChannelMap map{};
    const bool hasMap = first->ple_ChannelMap != nullptr;
    if (hasMap) map = *first->ple_ChannelMap;
    NotifyHooks& nh = GetNotifyHooks();
    PlayListEntry* edited = nh.midiEditorGetObject ? nh.midiEditorGetObject() : nullptr;
    bool editorHadOne = false;
    // The objects leave the track while the new one goes in; they are deleted only
    // when it is in place, else they come back.
    for (PlayListEntry* o : gone) RemoveNode(&o->node, &track->si_Objects);
    PlayListEntry* made = MgInsert(arrangement, midi, start, trackIndex, name, hasMap ? &map : nullptr, ple_Volume(first));
    for (PlayListEntry* o : gone) InsertObjectSorted(o, track);
    if (!made) return nullptr;
    MgKeepFades(made, only ? only : first, only ? only : last);
    for (PlayListEntry* o : gone) {
        if (o == edited) editorHadOne = true;
        DeleteObject(arrangement, track, o);
    }
    if (made && editorHadOne && nh.midiEditorSwitchObject) nh.midiEditorSwitchObject(arrangement, made, trackIndex);
    return made;
}

}  // namespace

PlayListEntry* BounceSelectedMidiObjects(ProjektInfo* arrangement) {
    if (!arrangement || arrangement->pi_Kind != 2 || (arrangement->pi_Flags & PF_ONEWAVEVIEW)) return nullptr;
    PlayListEntry* last = nullptr;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&arrangement->pi_TrackList); t; t = NextOf(t), ++index) {
        PlayListEntry *first = nullptr, *lastSelected = nullptr;
        int32_t start = 0, end = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!MgIsMidiObject(o) || !(o->ple_Flags & PLE_SELECTED)) continue;
            if (!first || o->ple_StartZeit < start) start = o->ple_StartZeit;
            if (!first) first = o;
            if (!lastSelected || o->ple_EndZeit >= end) lastSelected = o;
            end = std::max(end, o->ple_EndZeit);
        }
        if (!first) continue;
        // Every MIDI object of the track between the first and the last selected one joins.
        if (PlayListEntry* made = MgReplaceSpan(arrangement, index, start, end, first, lastSelected, nullptr))
            last = made;
    }
    arrangement->pi_ChangeCount++;
    return last;
}

PlayListEntry* BounceMidiObject(ProjektInfo* arrangement, SampleInfo* track, PlayListEntry* object) {
    if (!arrangement || arrangement->pi_Kind != 2 || (arrangement->pi_Flags & PF_ONEWAVEVIEW)) return nullptr;
    if (!track || !MgIsMidiObject(object)) return nullptr;
    int32_t index = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&arrangement->pi_TrackList);
    while (t && t != track) t = NextOf(t), ++index;
    if (!t) return nullptr;
    PlayListEntry* made =
        MgReplaceSpan(arrangement, index, object->ple_StartZeit, object->ple_EndZeit, object, object, object);
    if (made) arrangement->pi_ChangeCount++;
    return made;
}
