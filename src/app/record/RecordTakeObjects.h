// Take objects of a recording into a virtual project: live objects that grow on
// their tracks while the run records, punch-take objects opened and finished at the
// punch points, what lies under a new take cut away (with crossfades), and the
// objects, take cursors and take ranges made when the takes are kept.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioInUnit;

// Record-state bits of an object (ple_Word2): 0x40 live, 0x20 a finished take,
// 0x80 a live object the user moved.
constexpr int32_t kTakeLive = 0x40, kTakeFinished = 0x20, kTakeMoved = 0x80;

void ClearTrackRange(ProjektInfo* vip, int32_t firstTrack, int32_t trackCount, int32_t position, int32_t takeBegin,
                     int32_t takeEnd);
void CreateLiveTakes(AudioInUnit* unit, PlayListEntry** object0, PlayListEntry** object1);
void UpdateLiveTakes(ProjektInfo* vip, AudioInUnit* unit, int32_t length);
void RefreshLiveTakes(ProjektInfo* vip);
void UpdatePunchTakeObject(AudioInUnit* unit, int channel, int live);
void FinishPunchTake(AudioInUnit* unit, int channel, int live, int trimToSource);
PlayListEntry* FinishTakeObjects(AudioInUnit* unit, int keep, int32_t lengthLimit, PlayListEntry** object0,
                                 PlayListEntry** object1);
// Makes sure a recorded project is on screen: a virtual project without a window gets
// one, a minimised window is restored, a shown wave project is redrawn.
void ShowRecordedProject(ProjektInfo* pi);
// Every object of the project loses the finished-take mark of the run that ended.
void ClearObjectFlag20(ProjektInfo* vip);
// The object of a virtual project with the id, or none.
PlayListEntry* FindObjectById(ProjektInfo* vip, int32_t id, SampleInfo** track);
// Installs the take-object operations into the record engine.
void InstallRecordTakeObjectHooks();
