// The project-window fixture several application tests open: song.VIP with two
// tracks, three objects over two sox-made sine WAVs (a.wav 440 Hz, b.wav 660 Hz)
// and the markers "one" (1000) and "two" (50000).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/StorageBridge.h"

namespace qortest {

// A mono 16-bit 44.1 kHz sine of `frames` frames; `vol` is sox's volume factor
// (empty for full scale).
inline std::string SineWav(const ScratchDir& dir, const std::string& name, int frames, int channels,
                           const char* freq, const std::string& vol) {
    const std::string f = dir.File(name);
    Shell("sox -r 44100 -c " + std::to_string(channels) + " -b 16 -n '" + f + "' synth " + std::to_string(frames) +
          "s sine " + freq + (vol.empty() ? "" : " vol " + vol) + " 2>&1");
    return f;
}

inline PlayListEntry* AddFixtureObject(SampleInfo* track, ProjektInfo* src, int32_t start, int32_t end,
                                       int32_t srcStart) {
    PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
    o->ple_Source = src;
    o->ple_Sample = HeadOf<SampleInfo>(&src->pi_TrackList);
    o->ple_Sample->si_Users++;
    o->ple_StartZeit = start;
    o->ple_EndZeit = end;
    o->ple_SourceStart = srcStart;
    o->ple_SourceEnd = srcStart + (end - start);
    o->ple_Stretch = 1.0f;
    SetObjectName(o, "obj");
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    return o;
}

inline void AddFixtureMarker(ProjektInfo* pi, int32_t pos, const char* name) {
    MarkerListEntry* m = CreateMarkerListEntry("test", 1);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = pos;
    SetMarkerName(m, name);
    AddTail(&pi->pi_MarkerLists[0], &m->node, &pi->pi_MarkerCounts[0]);
}

// An object of an arrangement as the tests compare it: its track (counted from 0),
// its place and the start of its source.
struct PlacedObject {
    int32_t track, start, end, sourceStart;
    bool operator==(const PlacedObject&) const = default;
    friend void PrintTo(const PlacedObject& o, std::ostream* os) {
        *os << "{" << o.track << ", " << o.start << ", " << o.end << ", " << o.sourceStart << "}";
    }
};

// The objects of every track of the project, in track and list order.
inline std::vector<PlacedObject> PlacedObjects(ProjektInfo* v) {
    std::vector<PlacedObject> out;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
    return out;
}

// The positions of the project's markers, in list order.
inline std::vector<int32_t> MarkerPositions(ProjektInfo* v) {
    std::vector<int32_t> out;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m)) out.push_back(m->mle_Start);
    return out;
}

// Writes song.VIP into the scratch folder, closes it again and returns its path.
// With verseRange the project also holds the range "verse" (2000..30000).
inline std::string BuildSongVip(const ScratchDir& dir, const std::string& vol, bool verseRange = false) {
    const std::string a = plat::os::ToWindowsPath(SineWav(dir, "a.wav", 88200, 1, "440", vol));
    const std::string b = plat::os::ToWindowsPath(SineWav(dir, "b.wav", 66150, 1, "660", vol));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    ProjektInfo* wb = OpenWaveProjectFile(b, 32, b.c_str(), 0);
    EXPECT_TRUE(wa && wb);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa || !wb) return {};
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    AddFixtureObject(t0, wa, 0, 88200, 0);
    AddFixtureObject(t0, wb, 88200, 132300, 0);
    AddFixtureObject(t1, wa, 44100, 88200, 22050);
    AddFixtureMarker(v, 1000, "one");
    AddFixtureMarker(v, 50000, "two");
    if (verseRange) {
        MarkerListEntry* range = CreateMarkerListEntry("test", 1);
        range->ple_Kind = PLE_RANGE;
        range->mle_Start = 2000;
        range->mle_End = 30000;
        range->mle_Words[1] = -1;
        SetMarkerName(range, "verse");
        AddTail(&v->pi_RangeList, &range->node, &v->pi_RangeCount);
    }
    const std::string path = folder + "song.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);  // the two wave projects stay open, as after a session
    return path;
}

}  // namespace qortest
