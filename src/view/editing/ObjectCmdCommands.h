// The object and range commands of a project window's document that run a dialog:
// strip silence, several copies, move to, arrange, the CD time values, the take
// manager and original time positions, markers on silence, remove silence and the
// zero-crossing range edges.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

class CCursorsOnSilence;

void StripSilenceObjects(ProjektInfo* pi);       // 39743
void DuplicateObjectsMultiple(ProjektInfo* pi);  // 33023
void MoveObjectsTo(ProjektInfo* pi);             // 33144
void ArrangeObjects(ProjektInfo* pi);            // 33953
// The time dialog with the value, the project and the text of a string; the value
// typed, or the value unchanged on cancel.
int64_t AskTimeValue(ProjektInfo* pi, int64_t value, int32_t textId);
// "Set Pause Time..." (start = 0) and "Set Start Pause Time..." (start = 1, clamped
// to 0 .. 1764000 samples): CD time; true when the value was changed.
bool AskCdPauseTime(ProjektInfo* pi, int32_t* value, int start);
// The lock definition dialog over the two setting words; true on OK.
bool EditLockOptions(uint32_t* flags, uint32_t* flags4);

void OpenTakeManager(ProjektInfo* pi);           // 33394
void SetOriginalTimePositions(ProjektInfo* pi);  // 33397
int MoveObjectToOriginalTime(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object);
void ObjectsToOriginalTime(ProjektInfo* pi);     // 33395

void MarkersOnSilence(ProjektInfo* pi, int mode);  // 33070 (0), 33537 (1)
void RunSilenceMarkers(ProjektInfo* pi, int mode, int split, CCursorsOnSilence* dialog);
void RunRemoveSilence(ProjektInfo* pi);            // 33209
// A wave project's current range gets the vertical extent of a level: plus and minus
// 10^(dB / 20) of the first track's full-scale value (other projects: nothing).
void ShowLevelAsRange(ProjektInfo* pi, double db);

// type 0 end forward, 1 start forward, 2 end backward, 3 start backward.
int MoveRangeToZeroCrossing(ProjektInfo* pi, int type, int scroll);

// The name dialogs of the range and marker lists; false when cancelled.
bool AskRangeName(std::string& name);
bool AskMarkerName(std::string& name, int32_t captionId, int* useRecord);
// The marker name dialog with a caption text (box hidden).
bool AskMarkerNameWithCaption(std::string& name, const std::string& caption);

// Runs or updates one of these commands; false when the id is not one of them.
bool ObjectCmdCommand(ProjektInfo* pi, plat::win::UINT id, int code, plat::win::CmdUI* ui);
