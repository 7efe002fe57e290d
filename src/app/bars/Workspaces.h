// Toolbar workspaces: the table of named workspaces in the toolbar file, the
// active, last VIP and last wave workspace, the choice of a workspace for a
// project, and switching between them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WorkspaceEntry {
    int32_t id = 0;
    uint32_t flags = 0;
    char name[64] = {};
};
constexpr uint32_t kWsWave = 0x01, kWsOneTrackView = 0x02, kWsProtected = 0x04, kWsVip = 0x08, kWsOwnWindow = 0x10;

// A project as the workspaces see it.
enum WorkspaceProjectKind { kNoProject = 0, kVirtualProject = 1, kWaveProjectWindow = 2, kOneTrackView = 3 };

// The project services the workspaces use (the projects and views of later subsystems).
struct WorkspaceHooks {
    // The current project's kind (GetPlayProject).
    std::function<int()> currentProjectKind;
    // True while a project file is being read.
    std::function<bool()> projectFileLoading;
    // Switches the current wave project to the one-track view (true) or its own window; false when refused.
    std::function<bool(bool oneTrackView)> toggleWaveVirtualView;
    // The name dialog (CCursorName): initial text, caption; false when cancelled.
    std::function<bool(std::string& text, const std::string& caption)> askName;
};
WorkspaceHooks& GetWorkspaceHooks();

// The table (for tests and the combo box) and the global ids.
std::vector<WorkspaceEntry>& Workspaces();
extern int32_t ActiveWorkspaceID;
extern int32_t LastVIPWorkspaceID;
extern int32_t LastWaveWorkspaceID;
// The workspace whose layouts the main frame shows (-1 before the first load).
extern int32_t LoadedWorkspaceID;

// The toolbar file: the settings file without its extension plus "_TB.ini".
std::string ToolbarFilePath();

void LoadWorkspaces();
void SaveWorkspaces();
WorkspaceEntry* FindWorkspace(int32_t id);
int32_t MaxWorkspaceId();
int32_t WorkspaceForProject(int kind);
int ActivateWorkspace(int32_t id, bool reload);
void SelectWorkspace(int32_t id);
void FitWorkspaceToProject(int kind);
void NewWorkspace();
void RenameWorkspace();
void DeleteWorkspace(int32_t id);
// The kind toggles of the active workspace (commands 33891 VIP and 33892 wave).
void ToggleWorkspaceFlag(uint32_t flag);
// Copies a name into an entry, cut at 63 characters.
void SetWorkspaceName(WorkspaceEntry& e, const std::string& name);
