// Opening files by their content: the one entry for every file the user names
// (command line, recent files, dialogs, drops), the file-open commands, and the
// files dropped on a project window (audio, playlists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Options of OpenFileByType.
constexpr uint32_t OPEN_INSERT = 0x1, OPEN_ATTACH = 0x40000, OPEN_NO_ASK = 0x80000;

ProjektInfo* OpenFileByType(const std::string& path, int openMode, int shareMode, ProjektInfo* target, int* failure,
                            uint32_t options);
ProjektInfo* LoadAudioFile(ProjektInfo* target, int askMidi, const char* path, int insert, int addToRecent, int openMode);
// The file-open commands.
ProjektInfo* LoadVirtualProject();
ProjektInfo* LoadHdWaveProject(ProjektInfo* reference);
ProjektInfo* LoadRamProject(ProjektInfo* reference);
// "Import Audio...": a file of any audio kind chosen in the audio folder and read
// through the import; inserted as an object at the cursor of a virtual target,
// else shown in its own window. The imported wave project, or null.
ProjektInfo* ImportSampleCommand(ProjektInfo* target);

// Set while an audio file is being opened as its own wave project.
bool IsOpeningInPlace();
void ClearOpeningFlag();

// The paths of a playlist: read in pieces of 260 bytes, lines end at CR (an LF
// after it is skipped), "#EXT" lines are skipped, a bare name is taken relative to
// the playlist's folder; a line without CR in its 260 bytes is not used.
std::vector<std::string> ReadPlaylist(const std::string& path);

// The drop handler of the project windows.
void DropFilesOnProject(ProjektInfo* pi, plat::win::HWND view, plat::win::HDROP drop);
// The files of a drop at a client point of the project's view.
void DropFilesAt(ProjektInfo* pi, const std::vector<std::string>& files, int32_t x, int32_t y);

// Brings a project's window to the front and activates it.
void ActivateProjectWindow(ProjektInfo* pi);
