// "Track AUX Send Routing" (template 2160): the AUX buses of a project, eight to a
// page, with the send of one track (or one object) to each: level, pre-fader, and
// whether it is one of the sends the strip (or the object editor) shows. Every
// change goes at once into the owner's send list; Cancel keeps them.
#pragma once

#include <cstdint>

#include "engine/Records.h"

constexpr int32_t kAuxRoutingPage = 8;

struct AuxRouting {
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;  // object mode: the object's sends, no pre-fader
    int32_t busCount = 0;             // AUX buses of the project
    int32_t firstBus = 0;             // the first bus of the page shown (a multiple of 8)
    int32_t visibleSends = 4;         // the front part of the list the strip shows
    int64_t stamps[16];               // when each front place was last given to a bus
};

// The state of a dialog on a track (object or null; visible sends 1..16, else 4 for a
// track and 2 for an object). The page is the one of the first bus after the track.
bool SetUpAuxRouting(AuxRouting& r, ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible);
// The bus of ordinal k (counting AUX buses only) and its track index; null / -1 past the end.
SampleInfo* AuxRoutingBus(const AuxRouting& r, int32_t k, int32_t* index);
// Whether the owner can send to bus k (it lies after the track).
bool AuxRoutingBusUsable(const AuxRouting& r, int32_t k);
// The send to bus k, made when `create`; null for a bus before the track.
SendEntry* AuxRoutingSend(AuxRouting& r, int32_t k, bool create);
// The changes of place p's controls (bus firstBus + p), as the dialog makes them.
void SetAuxRoutingFader(AuxRouting& r, int32_t k, int32_t position);  // 0..200, level position / 100
void SetAuxRoutingText(AuxRouting& r, int32_t k, const char* db);     // dB; -100 or not a number: off
void SetAuxRoutingPre(AuxRouting& r, int32_t k, bool pre);
void SetAuxRoutingVisible(AuxRouting& r, int32_t k, bool visible, int64_t nowMs);
void ResetAuxRouting(AuxRouting& r);
// "<<" (-1) and ">>" (+1).
void TurnAuxRoutingPage(AuxRouting& r, int32_t direction);
// The dB text of a level ("%.2f", "off" below 0.00001).
void FormatAuxRoutingLevel(float level, char* out, int32_t size);

// Opens the dialog (nothing without a track), then refreshes the mixer.
int32_t RunAuxRouting(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible);
