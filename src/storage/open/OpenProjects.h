// The open projects: finding one by name and folder, free names, which virtual
// projects use a wave project, the internal projects of the editing tools ("Clip",
// "VirtClip", "Preview", "NoiseSample"), and deleting a wave project's files together
// (header, channel files, continuation files, peak files).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// kinds: bit 0 wave projects, bit 1 virtual projects. options: bit 0 only decoded
// sources, bit 1 only read-only wave projects, bit 2 open the file when none matches.
// Without a name, `folder` holds a full path.
ProjektInfo* FindProjekt(const char* name, int kinds, int options, const char* folder);
int MakeUniqueProjektName(const char* folder, std::string* name, int kinds);
int ProjektUsesProjekt(ProjektInfo* vip, ProjektInfo* pi);
int SelectedObjectsUseProjekt(ProjektInfo* vip, ProjektInfo* pi);
void RedrawUsingVirtualProjekts(ProjektInfo* wave, int markChanged);

ProjektInfo* GetClipProjekt(int kind);
int IsClipProjekt(ProjektInfo* pi);
ProjektInfo* CreateClipProjekt(ProjektInfo* source, int32_t length, int32_t tracks);
ProjektInfo* CreatePreviewProjekt(ProjektInfo* source, int32_t length);
ProjektInfo* CreateNoiseSampleProjekt(ProjektInfo* source, int32_t length);
ProjektInfo* GetPreviewProjekt();
ProjektInfo* GetNoiseSampleProjekt();
const char* GetNoiseSampleName();

int DeleteWaveFiles(const char* path);
int CloseAndDeleteProjekt(ProjektInfo* pi);
int DeleteWaveProjektHeaderFiles(const char* path);
int DeleteTrackFiles(ProjektInfo* pi, SampleInfo* si);

// The application's creation of a requested project (CreateProjekt without it).
ProjektInfo* OpenRequestedProject(ProjektRequest* req);

// The folder a new file of file kind `kind` made from `pi` goes to: the folder
// remembered for that kind (and project), or pi's own folder when none is
// remembered or the remembered one does not exist. Ends in a backslash.
std::string NewFileFolder(int kind, ProjektInfo* pi);
// Remembers the folder the user chose in a file dialog of that kind.
void RememberNewFileFolder(int kind, ProjektInfo* pi, const std::string& folder);
