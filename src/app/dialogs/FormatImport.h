// The audio import: the multi-select file dialog with its preview pane, file text,
// recent folders, "Auto Play", "Options" and "load files only to the Clipstore"
// (ImportAudioFiles), the import of a list of files and playlists (ImportFileList),
// the "Options for loading audio files" dialog (692) and the recent-folder combo that
// other file dialogs share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// Import options in the program's Flags5 word.
constexpr uint32_t kImportAlphabetical = 0x08, kImportToDifferentTracks = 0x10, kImportNoPreview = 0x20,
                   kImportSyncPositions = 0x40, kImportGroupObjects = 0x80, kImportPreviewWithAsio = 0x20000000;
// In the Flags6 word: load files only to the clip store.
constexpr uint32_t kImportClipStoreOnly = 0x08000000;

// Runs the import dialog for a file type (1 audio, 7 MIDI, 8 video) and imports the
// chosen files into `project` (or as projects of their own); true when OK was pressed.
bool ImportAudioFiles(ProjektInfo* project, int fileType);
// The folder the Load Audio dialog opens at: the last one the user chose there, else
// the folder of the open project, else the user's music folder or home.
std::string LoadAudioStartFolder(const ProjektInfo* project);
// The same file dialog with its preview pane for one media file: title "Media
// filename... ", the filters of string `filterId`, starting in the folder of *path.
// True on OK with the chosen path in *path; its folder becomes the last import folder.
bool ChooseVideoFile(std::string* path, int filterId);
// Stops and closes the preview player of the open import or video file dialog.
void CloseMediaPreviewDevice();
// Imports the files in order: ".m3u" playlists expanded, ".vip" files opened, other
// files loaded into `project` with `intoProject` (each on the next track with the
// different-tracks option), else opened as projects of their own. Stops at the first
// file that fails; true when every file was imported.
bool ImportFileList(ProjektInfo* project, const std::vector<std::string>& files, bool intoProject);

// The recent-folder combo of a file dialog's extension area (`dialog` is the area,
// its parent the file dialog): filled with "<Current project folder>" (item data
// -2, when a project is open) and "<Last folder>" (-3) when `special`, then the
// recent folders (their index).
void FillRecentFolderCombo(plat::win::HWND dialog, int comboId, bool special);
// The chosen entry changes the file dialog's folder; a folder that is gone leaves
// the recent list.
void OnRecentFolderSelected(plat::win::HWND dialog, int comboId);
// The file dialog went to `folder`: the folder history grows (at most 4 kept) and the
// combo shows the matching recent folder, or none.
void NoteFolderChange(plat::win::HWND dialog, int comboId, const std::string& folder);
// The folders the import dialog visited, oldest first.
std::vector<std::string>& ImportFolderHistory();

// Fills the import dialog's text panel with the file's description; true when the
// file may be previewed.
bool ShowImportFileInfo(plat::win::HWND dialog, const std::string& path);

// "Options for loading audio files" (692) over the import option bits.
class CFormatImportOptions : public plat::win::DialogWindow {
public:
    explicit CFormatImportOptions(plat::win::HWND parent);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
// Runs it; true on OK.
bool RunImportOptions(plat::win::HWND parent);
