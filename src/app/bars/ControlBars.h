// The main frame's control bars: the five customizable toolbars (CUniToolBar)
// with their per-workspace layouts in the toolbar file, the workspace toolbar
// (CWorkSpaceToolBar), the button bar (CTextToolBar), their docking and its
// stored state, and the frame commands that edit them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/win/frame/ToolBar.h"

class CMainFrame;

// The services of later subsystems the bars call.
struct ControlBarHooks {
    // The undo (true) or redo history menu of the current project at a screen point.
    std::function<void(bool undo, plat::win::POINT at)> showUndoHistoryMenu;
    // A named pop-up menu ("POPUP_SAVE", "POPUP_WORKSPACE") at a screen point.
    std::function<void(const char* name, plat::win::POINT at)> showPopupMenu;
    // The current project's key handling (DoKeyDown) for a key code.
    std::function<void(int key)> doKeyDown;
    // The play/stop toggle of the space bar (MySpace).
    std::function<void()> mySpace;
};
ControlBarHooks& GetControlBarHooks();

// The toolbar ids, resources and titles.
constexpr int kMainToolbarId = 59392, kPunchToolbarId = 19397, kPositionToolbarId = 19394, kRangeToolbarId = 19398,
              kMouseToolbarId = 19399, kWorkspaceToolbarId = 59394, kButtonBarId = 59395;

// The range toolbar's field of the first object move step: shows the step in the
// current project's time format (called when the project or its format changes).
void UpdateMoveStepField();
// The same when the current project or its time format differ from what the field
// shows, and the field is not being edited (the main timer asks).
void RefreshMoveStepField();
plat::win::HWND MoveStepFieldWindow();

// Common-controls version, major * 100 + minor.
int32_t GetComCtlVersion();

// Set by every change of a customizable toolbar; cleared when the layouts are loaded.
extern int ToolbarLayoutChanged;

struct ToolbarButtonEntry {
    int32_t command = 0;  // 0 for a separator
    int32_t image = 0;
    int32_t first = 0;  // the first image index of its toolbar
};
// The palette of buttons of the five toolbar resources (126 entries).
int BuildToolbarButtonTable();
const std::vector<ToolbarButtonEntry>& ToolbarButtonTable();
// The first image indices of the five toolbars: 0, 30, 43, 74, 93.
const int32_t* GetToolbarImageRanges();
// The positions of a toolbar resource (2, 211, 3, 165, 258): command ids, 0 for separators.
std::vector<int32_t> ToolbarResource(int resource);

// The button images.
struct ToolbarImageDescription {
    int32_t image = 0, command = 0;
    std::string shape;
    plat::gfx::COLORREF colour = 0;
    std::string label;
};
std::vector<ToolbarImageDescription> ToolbarImageDescriptions();
// The image strip of a toolbar resource (19 x 20 per image, magenta transparent).
plat::gfx::HBITMAP ToolbarStrip(int resource);

// The layout key of a bar for a workspace: section and key.
std::string ToolbarLayoutSection(int barId, int32_t workspace);
std::string ToolbarLayoutKey(int barId);
// Parses a stored layout; unknown ids are kept here (LoadLayout skips them).
std::vector<int32_t> ParseToolbarLayout(const std::string& value);
std::string FormatToolbarLayout(const std::vector<int32_t>& ids);

// A customizable toolbar's window by id (null when none).
plat::win::HWND GetControlBar(int id);
// Layout of one bar: load (workspace 0 = the active one), save, reset.
void LoadToolbarBarLayout(int barId, int resource, int32_t workspace);
void SaveToolbarBarLayout(int barId, int resource, int32_t workspace);
void ResetToolbarToDefault(int barId, int resource);
// The command ids of a bar's buttons in order (0 for separators).
std::vector<int32_t> ToolbarButtons(int barId);

// The main frame's layouts and docking state (CMainFrame::LoadToolbarLayout and
// SaveToolbarLayout). Flags: 1 docking state, 2 button layouts, 4 only when changed.
void LoadToolbarLayout(int32_t workspace, const char* prefix, int flags);
void SaveToolbarLayout(int32_t workspace, const char* prefix, int flags);
// The docking state under a prefix ("W<id>") in the toolbar file.
void SaveBarState(const std::string& prefix);
void LoadBarState(const std::string& prefix);

// The tooltip text of a toolbar command (the string after its last line feed, plus
// " [shortcut]" when it has one).
std::string ToolbarTooltipText(int command);
// 1 when a click of the command should be dropped (the release after an auto-repeat).
int IsAutoRepeatClick(int command);
// How many release clicks the main frame has dropped so far.
int DroppedAutoRepeatClicks();

// The workspace combo box.
void WorkspaceComboFill(int kind);
void WorkspaceComboSelect(int32_t id);
int WorkspaceComboKind();
plat::win::HWND WorkspaceCombo();

// Docks a bar on the side of another bar, in its row just right of it.
void DockBarBeside(plat::win::HWND frame, plat::win::HWND bar, plat::win::HWND leftNeighbour);

// Start-up: the workspaces, the bars of the frame, the shortcuts and the menu
// configuration; the frame's create step calls it. False when a bar cannot be made.
bool CreateControlBars(CMainFrame* frame);
// The frame commands of the bars, workspaces, shortcuts and menus; true when handled.
bool ControlBarCommand(unsigned id);
