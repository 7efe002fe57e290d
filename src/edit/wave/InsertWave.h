// Placing the current wave project (or its marked part) as objects on tracks of a
// virtual project: one object per source track on consecutive target tracks, with
// the default colours, fades and options, rate conversion, sorted object lists.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The colour arguments that stand for the colour scheme's two object colours.
constexpr COLORREF kSchemeObjectColour = 0x804000, kSchemeObjectFillColour = 0xC0C0C0;

// The program's preferences these operations read (colour scheme, crossfade
// preferences, options); the application keeps them current.
struct InsertWaveSettings {
    COLORREF is_SchemeColour = 0x804000;      // the scheme's first object colour
    COLORREF is_SchemeFillColour = 0xC0C0C0;  // and its second
    int32_t is_FadeInMs = 10, is_FadeOutMs = 10;       // default crossfade lengths
    double is_FadeInFactor = 0.5, is_FadeOutFactor = 0.5;  // default fade factors
    int32_t is_CrossfadeSwitch = 0;  // copied into ple_Flags bit 31
    uint32_t is_HighQualityRateFlags = 0;  // bit 2: new objects use high-quality rate conversion
    int32_t is_TakeOverSampleRate = 0;     // a virtual project takes the rate of inserted audio
};
InsertWaveSettings& GetInsertWaveSettings();

// What object editing, the document and the plug-in host provide; each may be left
// empty, the comment says what happens then.
struct InsertWaveHooks {
    // Free group number of a project. Empty: one above the largest in use.
    int32_t (*findFreeGroupId)(ProjektInfo* vip) = nullptr;
    // The default fade-in and fade-out shapes (preset 0). Empty: nothing.
    void (*applyFadePresets)(PlayListEntry* obj) = nullptr;
    // Tempo and pitch processing of a rate-converted object. Empty: nothing.
    void (*setupObjectStretch)(PlayListEntry* obj) = nullptr;
    // The object's drawn geometry. Empty: nothing.
    void (*updateObjectGeometry)(ProjektInfo* vip, PlayListEntry* obj) = nullptr;
    // The instrument of an object on a synthesizer sample. Empty: nothing.
    void (*createObjectInstrument)(ProjektInfo* vip, PlayListEntry* obj) = nullptr;
    int (*isPlaying)() = nullptr;  // empty: not playing
    // Sets a project's length. Empty: pi_Length is set.
    void (*resizeProject)(ProjektInfo* vip, int32_t length) = nullptr;
    // Moves the positions after the old end for a length change. Empty: nothing.
    void (*shiftPositions)(ProjektInfo* vip, int32_t oldLength, int32_t newLength) = nullptr;
    // Inserts `count` new tracks at track index `at`; 1 on success. Empty: plain
    // virtual-project tracks are made and linked in.
    int (*insertNewTracks)(ProjektInfo* vip, int32_t at, int32_t count) = nullptr;
    // The bound after the last visible track of the current display section. Empty: the track count.
    int32_t (*visibleTrackBound)(ProjektInfo* vip) = nullptr;
    void (*redrawTrack)(ProjektInfo* vip, int32_t track) = nullptr;
    void (*redrawProject)(ProjektInfo* vip) = nullptr;
};
InsertWaveHooks& GetInsertWaveHooks();

// Objects for every track of gi_CurrentProject from track `track` on (only as far
// as the project has tracks). mode 1 ordinary; 2 both fades take the fade-in
// length; other modes keep the default fade factors. The last object made, or none.
PlayListEntry* InsertWaveObject(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour, COLORREF fillColour,
                                uint32_t flags, const char* name, int redraw, int32_t* trackOut, int mode,
                                int showMessages);
// Makes room on the track first (a new track when the span is taken, tracks
// appended for an index beyond the last), then inserts with mode 1.
PlayListEntry* InsertWaveObjectOnTrack(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour,
                                       COLORREF fillColour, uint32_t flags, const char* name, int redraw,
                                       int rangeLength, int32_t* trackOut);
// The first track from `track` on that is free at the position, else after the
// last object of `track`.
PlayListEntry* InsertWaveObjectAfterLast(ProjektInfo* vip, int32_t position, int32_t track, COLORREF colour,
                                         COLORREF fillColour, uint32_t flags, const char* name, int redraw,
                                         int32_t* trackOut);
// True when no object of the track overlaps [start, start + length).
int IsTrackSpanFree(ProjektInfo* vip, int32_t track, int32_t start, int32_t length, int32_t* trackOut);
// True when the wave project has at least three markers named "Beat".
int HasBeatMarkers(ProjektInfo* wave);

// Makes InsertWaveObject the storage layer's insertion of opened files.
void InstallInsertWaveHooks();
