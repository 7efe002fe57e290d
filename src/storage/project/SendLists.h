// Send lists of channels and objects: a counted array of sends (target track, flags,
// level). A null list is an empty one; lists grow in steps of four entries, and a new
// entry is free (target -1, level 0).
#pragma once

#include <cstdint>

#include "engine/SharedTypes.h"

// Send entry flags: switched off, pre-fader, the marked entry of an object's list.
constexpr uint32_t kSendEntryOff = 0x1, kSendEntryPreFader = 0x2, kSendEntryMarked = 0x8;
// A track's instrument output kept among its sends in a project file.
constexpr uint32_t kSendEntryInstrumentOutput = 0x100;

// Resizes a send list to hold `count` entries, at least 4 and a multiple of 4; the
// entries kept are copied, the new ones are free (no target, no flags, no level). 0 for
// a count of 0 or less or when the memory is not there (the list stays as it was).
int ResizeSendList(SendList** list, int32_t count);
// The entry of a target (-2: the first marked entry), or none; with add a missing one
// takes the first free entry (the list grows by four entries when full) with flags 0
// (the marked flag for -2) and level 0. index (optional) gets its index or -1.
SendEntry* FindSendEntry(SendList** list, int32_t target, bool add, int32_t* index);
// The entry at a position, or none.
SendEntry* SendEntryAt(SendList* list, int32_t index);
// The level of a send entry as a gain factor, and setting it (0..1).
float SendEntryLevel(const SendEntry& e);
void SetSendEntryLevel(SendEntry& e, float level);
// 1 when an entry has a target, a level above -100 dB, is switched on, (with preOnly)
// is pre-fader, and matches `which`: -1 any entry, 0 unmarked entries, 1 marked ones.
int HasActiveSends(const SendList* list, bool preOnly, int32_t which);

struct SampleInfo;
// Project files keep a track's instrument outputs among its sends, marked: the list a
// writer stores (the sends, then the marked instrument outputs; the caller frees it
// with FreeSendList) and, after reading, the marked entries moved out of the sends
// into the track's instrument outputs.
SendList* CombineTrackSends(const SampleInfo* track);
void SplitInstrumentSends(SampleInfo* track);
