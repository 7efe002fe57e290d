// The caption of a project window (name, format, length, size, modified mark) and
// the feeding of the time displays from the range.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Held while a batch of files is opened one after another (a session's windows): the
// projects open before an item of the batch keep their names while the later ones
// open, so the captions find a project of the same name through an index of the
// names instead of a walk over every open project. NextItem marks the start of the
// next file; the projects it opens are keyed again at every lookup until the one
// after it starts. Batches nest; the index lives as long as the outermost one.
class ProjectNameBatch {
public:
    ProjectNameBatch();
    ~ProjectNameBatch();
    ProjectNameBatch(const ProjectNameBatch&) = delete;
    ProjectNameBatch& operator=(const ProjectNameBatch&) = delete;
    static void NextItem();
};

// The caption text as UpdateProjectCaption builds it ("" for a project without tracks).
std::string BuildProjectCaption(ProjektInfo* pi);
void UpdateProjectCaption(ProjektInfo* pi);
// Shows a caption made by BuildProjectCaption for the project as it stands now.
void ShowProjectCaption(ProjektInfo* pi, const std::string& text);
// Splits a path into folder (with its separator) and name with extension.
void SplitDirAndFileName(const std::string& path, std::string* folder, std::string* name);

int32_t UpdateRangeStatus(ProjektInfo* pi, int viaDisplays, int noCacheFollow, int videoFlag);

// The time displays of a dragged object handle (kinds 0..7: volume, start, end,
// fade-in, fade-out, whole object, the two fade offsets) and the handle's text in the
// project's tooltip at the pointer (not while the context-menu button is held).
void ShowObjectHandleInfo(ProjektInfo* pi, PlayListEntry* object, int32_t kind);
// A curve point's position and value in the project's tooltip at the pointer (slot
// negative: a fade point); wave and virtual projects with a window only.
void ShowCurvePointInfo(ProjektInfo* pi, SampleInfo* track, RubberListEntry* point, int32_t slot);

// The small operations through which dialogs use their controls.
void EnableDialogItem(void* dialog, int32_t id, bool on);
void ShowDialogItem(void* dialog, int32_t id, bool on);
int32_t GetDialogItemText(void* dialog, int32_t id, char* buffer, int32_t size);
int32_t SetDialogItemText(void* dialog, int32_t id, const char* text);
