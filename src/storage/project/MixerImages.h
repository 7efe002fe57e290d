// Mixer images: the whole mixing state of a virtual project, or of one track, as a
// small project file ("SMIX" / "TMIX"), kept on disk as mixer and track setups or in
// memory, zlib-compressed, as the project's 32 snapshots and its two undo images.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Slot codes: 0..31 a snapshot slot; -1 a setup file without snapshots; -2 a setup
// file with the snapshots; -3 the project's undo image (two slots used in turn).
constexpr int32_t kSlotSetupFile = -1, kSlotSetupWithSnapshots = -2, kSlotUndo = -3;

// Writes the image to `path`; a snapshot or undo slot then holds it compressed.
// 1, or 0 when the file cannot be written.
int StoreMixerImage(ProjektInfo* pi, const std::string& path, int32_t slot, SampleInfo* track);
// Reads an image back into the project (through `path`, which a slot's image is
// expanded into first). A whole-mixer recall first stores the current mixer as the
// undo image. 1, or 0 when the file cannot be opened, is empty or of the wrong kind.
int RecallMixerImage(ProjektInfo* pi, const std::string& path, int32_t slot, SampleInfo* track);

// The folder of the temporary image files (the undo image "snapshot1.mix"); the
// program's folder unless set (tests set their own).
std::string GetMixerImageFolder();
void SetMixerImageFolder(const std::string& folder);
// Where the program keeps its working images: the program's folder (Windows form)
// when files can be made in it, else the folder "Qorvane" of the user's data folder
// (a local path; made when missing). "" when neither can be had.
std::string WorkingImageFolderFor(const std::string& programFolder, const std::string& userDataFolder);
