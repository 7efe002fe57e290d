// Channel conversion of wave projects: two tracks split into two one-track
// projects (alone, or for the sources of a virtual project's selected objects), two
// one-track projects linked into one, two tracks mixed into one, one doubled into two.
#pragma once
#include <cstdint>
#include "engine/Records.h"

// Each value of the first track becomes the average of itself and the second
// track's value; the second track and its files are then removed and the first
// track's file takes its one-track name. The mix is computed completely before
// anything changes: an abort (KeepRunning cleared) leaves both tracks as they were
// and gives 0. 1 when converted.
int StereoToOneMono(ProjektInfo* pi);
// The command: refused for a project whose tracks are in use; deletes the undo history first.
int ConvertToOneMono(ProjektInfo* pi);
// A second track holding a copy of the first (files named for two tracks). 1 or 0.
int MonoToTwoTracks(ProjektInfo* pi);
// The command: refused for a project whose tracks are in use; deletes the undo history first.
int ConvertToLRWave(ProjektInfo* pi);
// "Project is used in a VIP, can't change track number!"
void MsgProjektUsedInVip();

// Moves the last track of `from` to the head of `to` (no track counts change) and
// renames its files for `to` at `index`. 0, the track where it was, when the list
// lock is refused.
int MoveLastTrack(ProjektInfo* from, ProjektInfo* to, int32_t index);
// Moves the first track of `from` (its count goes down) to the end of `to`, renamed;
// 0 as MoveLastTrack.
int MoveFirstTrack(ProjektInfo* from, ProjektInfo* to, int32_t index);
// A two-track wave project becomes two one-track projects: the second track goes
// into a new project named with the next free number, the project itself is
// renamed with the first free number.
// Each conversion here gives up before its first change when the list lock is
// refused (a split whose track cannot move closes its new project again).
void SplitToMonoProjekts(ProjektInfo* pi);
// The same for the two-track sources of a virtual project's selected objects; the
// objects that played the second track play the new project. 1 or 0.
int SplitVipSources(ProjektInfo* vip);
ProjektInfo* SplitProjektForVip(ProjektInfo* pi);
void RebindObjectsToSplit(ProjektInfo* oldProject, ProjektInfo* newProject);
// Asks, then links `left` and `right` (one track each) into one two-track project
// `left` (`right` is closed and its files deleted), or merges them into a stereo
// wave through the merge service. 1 when linked or merged.
int LinkProjekts(ProjektInfo* right, ProjektInfo* left);
// "2 Mono -> LR-Wave": the project that becomes the left channel waits for the next
// project window the user activates, which becomes the right channel.
ProjektInfo*& MonoJoinPendingLeft();
// Called when a project window gets the focus: links a pending left project with it.
void RunPendingMonoJoin(ProjektInfo* activated);

// What the document, object editing and processing provide; each may be left empty.
struct ChannelConvertHooks {
    // The stereo merge of two mono projects. Empty: 0.
    int (*mergeMonoPair)(ProjektInfo* left, ProjektInfo* right, int32_t startLeft, int32_t startRight,
                         int32_t length, int32_t a, int32_t b, int32_t ram) = nullptr;
    int (*isMidiProject)(ProjektInfo* pi) = nullptr;  // empty: sample flag 8
    void (*resetProjectViews)(ProjektInfo* pi) = nullptr;
    void (*setProjectDrawMode)(ProjektInfo* pi, int32_t mode) = nullptr;
    void (*applyDisplayViews)(ProjektInfo* pi) = nullptr;  // each section's view, the active one marked
    void (*updateProjectWindow)(ProjektInfo* pi) = nullptr;
    // Gives the selected objects of a virtual project their saved group numbers back,
    // deselects them and redraws. Empty: the objects stay selected.
    void (*restoreSelectedObjects)(ProjektInfo* vip) = nullptr;
};
ChannelConvertHooks& GetChannelConvertHooks();
