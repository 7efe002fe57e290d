// The program's file dialogs (CQorFileDialog with its recent-folder and
// "Import as dump" extension, SelectFile and its variants, the delete dialog)
// and the fitting of texts and paths into windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/widgets/DialogUtils.h"  // FitComboDropWidth

// Services of other subsystems the dialogs call; every hook may be left empty.
struct FileDialogHooks {
    void (*beginBusy)() = nullptr;  // a busy section around the dialog
    void (*endBusy)() = nullptr;
    void (*stopPreviewDevice)() = nullptr;
    void (*stopPlaybackAndCloseUnits)() = nullptr;
    // The folder of the current project ("" when there is none).
    std::string (*currentProjectFolder)() = nullptr;
    // Closes an open wave project of this path; true when it is still open afterwards.
    bool (*closeWaveProjectByPath)(const std::string& path) = nullptr;
    // Deletes the files of a wave project.
    void (*deleteWaveFiles)(const std::string& path) = nullptr;
};
FileDialogHooks& GetFileDialogHooks();

// The recent folders offered by the file dialog (newest first, at most 16).
std::vector<std::string>& RecentFolders();
void AddRecentFolder(const std::string& pathOrFolder);
// The filter index the file dialogs remember between calls (1-based), with the filter
// list it was chosen from: a dialog of another list starts at its own first filter (an
// index of a two-entry list would pick a narrower entry of a longer one).
int RememberedFilterIndex(const std::string& filter);
void RememberFilterIndex(const std::string& filter, int index);

// Dialog flags of CQorFileDialog: 1 shows control 107, 2 shows the read-only box,
// 4 adds the "Import as dump" check box (template 2193 instead of 2132).
class CQorFileDialog {
public:
    CQorFileDialog(bool open, const std::string& startName, const std::string& filter, uint32_t dialogFlags,
                   plat::win::HWND owner = nullptr);
    // Runs the dialog; IDOK or IDCANCEL.
    int DoModal();

    int titleId = 0;
    plat::win::FileDialogRequest request;
    uint32_t dialogFlags;
    uint32_t option = 0;  // in: bit 4 presets the check box; out: 4 when it was ticked

private:
    static intptr_t ChildProc(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l);
    plat::win::DialogTemplate child_;
};

// The shared path buffer's content after the last successful file dialog.
const std::string& LastSelectedPath();

// filter: a string id (below 65537) or a pointer to the filter text.
int SelectFile(int titleId, std::string* folder, std::string* name, uintptr_t filter, uint32_t dialogFlags,
               uint32_t* option);
int SelectFileSimple(int titleId, std::string* folder, std::string* name, const std::string& filterText);
// The program's file dialog with a title text (open, or save when `save`), starting in
// `folder` (empty: the folder of *path) with the name of *path; 1 with the chosen path
// in *path, 0 when cancelled. The chosen folder joins the recent folders.
int SelectFileTitled(bool save, const std::string& title, const std::string& filter, const std::string& folder,
                     std::string* path);
int SelectFileWithPreview(int titleId, std::string* folder, std::string* name, int filterId);
int SelectAndDeleteFiles(int titleId, std::string* folder, int filterId);

// Text fitting with the stock variable-width font into a window's client width; a
// path keeps its drive or root and the longest tail of whole folders (Windows form or
// as this machine shows it).
void FitPathToWindow(plat::win::HWND window, std::string* path);
void FitTextToWindow(plat::win::HWND window, std::string* text);
