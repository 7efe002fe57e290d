// The Edit, Object and Snap commands of a project window's document: what each
// command does for the project's kind and when it is enabled or ticked.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Runs (code CN_COMMAND) or updates (CN_UPDATE_COMMAND_UI, ui filled) one command of
// the document of `pi`. True when the id belongs to these menus.
bool DocEditCommand(ProjektInfo* pi, plat::win::UINT id, int code, plat::win::CmdUI* ui);

// The editing switches of the Options pages that these commands read.
struct EditCommandOptions {
    bool ungroupOnlyCurrentWithKey = true;  // Ungroup with Alt or Shift takes only the current object
    bool markersInClips = false;    // copies into and pastes from the clipboard carry the markers
    bool editLockedTracks = false;  // pasting as objects also goes onto locked tracks
};
EditCommandOptions& GetEditCommandOptions();
// The option-table switches these commands read: "Delete Objects" closes the gap in
// ripple mode (EnableRippleForDeleteObject, default on); splitting at a cursor leaves
// the selection as it is (NoSplitWithoutSelectedObjects, default off).
bool DeleteObjectsWithRipple();
bool SplitOnlySelectedObjects();

// Deletes the range (wave project) or the marked track range or the selected objects
// (virtual project). flags 0x02 keep time, 0x10 ripple, 0x20 ripple by the ripple mode.
int DeleteRangeOrObjects(ProjektInfo* pi, uint32_t flags);
// Selects the current track's object under `position` with its group, unless an
// object covering the position is already selected.
void SelectObjectAtPosition(ProjektInfo* pi, int32_t position);
// Copies the range of a wave project into the clipboard (not for MIDI projects).
int CopyWaveRangeToClip(ProjektInfo* pi);
// Installs the view's services into the object commands' hooks (start-up).
void InstallEditCommandHooks();
