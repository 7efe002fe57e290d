// "Delete project" (template 558): a project file chosen from the recent files or a
// file dialog, the audio files it names with their sizes, those to delete checked;
// after the warning (template 562) the project file, its backup and the checked
// audio files with their side files are deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// One audio file a project names, as the dialog lists it.
struct DeleteProjectRow {
    std::string path;
    int64_t sizeKb = 0;
    bool own = false;  // in the project file's own folder: listed at the top, checked
};

// The audio files of a project file in list order; *opened false when the file cannot
// be read as a project, or is damaged (then the rows read before the damage are given).
std::vector<DeleteProjectRow> ListProjectAudioFiles(const std::string& projectPath, bool* opened);

class CDeleteProjectDialog : public plat::win::DialogWindow {
public:
    explicit CDeleteProjectDialog(ProjektInfo* current, plat::win::HWND parent = nullptr);
    void ListProjectFiles();
    void DeleteProject();
    void ChooseFile();
    void UpdateSummary();
    std::vector<std::string> CheckedPaths();
    // The project file of a combo item: a recent file's entry (by its item data), or
    // the path a browsed item shows.
    std::string ProjectPathAt(int index);

    ProjektInfo* current;
    int checked = 0;
    bool busy = false;
    // The paths the dialog lists in the program's form; the list and the combo box
    // show them as this machine names them.
    std::vector<std::string> known;
    std::string Stored(const std::string& shown) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
};

// The command "Delete Virtual Project (VIP)..." for the project of the window it
// came from (none from the main frame).
void RunDeleteProjectDialog(ProjektInfo* current);
// Installs the command in the main frame's menu hooks (from the program's start-up).
void InstallDeleteProjectHooks();

constexpr int kDpCombo = 1001, kDpChoose = 1002, kDpList = 1003, kDpSummary = 1004, kDpDelete = 1005,
              kDpHeadings = 1006, kDpWarnList = 1001;
// Item data of a project chosen with the file dialog (not from the recent files).
constexpr intptr_t kDpBrowsed = -1;
