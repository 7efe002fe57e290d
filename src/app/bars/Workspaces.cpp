// Toolbar workspaces: load and save of the table, the workspace for a project,
// activation with the layouts, docking and menu configuration of the toolbar file.
#include "app/bars/Workspaces.h"
#include "platform/os/files/Profile.h"

#include <algorithm>
#include <cstring>

#include "app/bars/ControlBars.h"
#include "app/shell/MainFrame.h"
#include "app/bars/MenuConfig.h"
#include "app/shell/Qor4App.h"
#include "engine/base/Messages.h"

// Decides which toolbar workspace is active and switches the bars and menus to it. The flags of a
// table entry tell which kinds of project it fits, and WorkspaceForProject uses them with the
// remembered ids to choose. Selecting, fitting, creating and deleting all pass through
// ActivateWorkspace, which saves the outgoing layout, settles the id and loads the new layout if
// asked. Table entries are held by value, so pointers from FindWorkspace last only until an entry
// is added or removed.
int32_t ActiveWorkspaceID = 0;
int32_t LastVIPWorkspaceID = 0;
int32_t LastWaveWorkspaceID = 11;
// While this differs from ActiveWorkspaceID, ActivateWorkspace does not save the bars, as they do
// not belong to the active workspace.
int32_t LoadedWorkspaceID = -1;

namespace {
std::vector<WorkspaceEntry> g_table;

// Without the hook the program counts as having no project open.
int CurrentKind() {
    auto& h = GetWorkspaceHooks();
    return h.currentProjectKind ? h.currentProjectKind() : kNoProject;
}
bool IsWaveKind(int kind) { return kind == kWaveProjectWindow || kind == kOneTrackView; }
std::string Str(int id, const char* def) {
    const char* s = LoadResString(id, def);
    return s ? s : def;
}
}  // namespace

// One shared instance. The hooks are optional, and the functions here test each pointer before
// calling it.
WorkspaceHooks& GetWorkspaceHooks() {
    static WorkspaceHooks h;
    return h;
}

std::vector<WorkspaceEntry>& Workspaces() { return g_table; }

// Only a dot after the last slash counts as an extension. "cfg/a.ini" gives "cfg/a_TB.ini", while
// "cfg.d/a" keeps its dot and gives "cfg.d/a_TB.ini".
std::string ToolbarFilePath() {
    std::string p = GetQor4App().SettingsFilePath();
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p + "_TB.ini";
}

// Longer names are cut by bytes to leave the last one zero, so e.name stays terminated.
void SetWorkspaceName(WorkspaceEntry& e, const std::string& name) {
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), sizeof e.name - 1));
}

void LoadWorkspaces() {
    CQor4App& app = GetQor4App();
    const std::string file = ToolbarFilePath();
    g_table.clear();
    const int32_t count = app.GetProfileIntEx("WorkspaceSetup", "Count", 0, file.c_str());
    // With no saved table a single entry is made. It has both the wave and the VIP flag, so it
    // fits either sort of project.
    if (count <= 0) {
        WorkspaceEntry e;
        e.id = 0;
        e.flags = kWsWave | kWsProtected | kWsVip;
        SetWorkspaceName(e, "Power User");
        g_table.push_back(e);
    } else {
        // The count is bounded by the workspace sections present.
        for (int32_t i = 0; i < count && i < 4096; ++i) {
            const std::string sec = "Workspace" + std::to_string(i);
            const std::string name = app.GetProfileString(sec.c_str(), "Name", "", file.c_str());
            // INT32_MIN stands for a missing key, which keeps a stored id of 0 distinct from none
            // at all.
            const int32_t id = app.GetProfileIntEx(sec.c_str(), "WorkspaceID", INT32_MIN, file.c_str());
            // A section with neither name nor id ends the list, so a Count of 10 with three
            // sections loads three. If just one of the two is missing, the entry is kept as
            // "Unknown" or with id 0.
            if (name.empty() && id == INT32_MIN) break;
            WorkspaceEntry e;
            e.id = id == INT32_MIN ? 0 : id;
            e.flags = static_cast<uint32_t>(app.GetProfileIntEx(sec.c_str(), "Flags", 0, file.c_str()));
            SetWorkspaceName(e, name.empty() ? "Unknown" : name);
            g_table.push_back(e);
        }
        if (g_table.empty()) {
            WorkspaceEntry e;
            e.flags = kWsWave | kWsProtected | kWsVip;
            SetWorkspaceName(e, "Power User");
            g_table.push_back(e);
        }
    }
    ActiveWorkspaceID = 0;
    LastVIPWorkspaceID = app.GetProfileIntEx("WorkspaceSetup", "LastVIPWorkspaceID", 0, file.c_str());
    LastWaveWorkspaceID = 11;
    ActiveWorkspaceID = app.GetProfileIntEx("WorkspaceSetup", "ActiveWorkspaceID", 0, file.c_str());
    // WorkspaceForProject reads the table, the active id and both last ids, so all of them must be
    // set before this call. The stored id is replaced if it doesn't fit the current project.
    ActiveWorkspaceID = WorkspaceForProject(CurrentKind());
    if (WorkspaceEntry* e = FindWorkspace(ActiveWorkspaceID)) {
        if (e->flags & kWsWave) LastWaveWorkspaceID = 11;
        else LastVIPWorkspaceID = ActiveWorkspaceID;
    }
}

void SaveWorkspaces() {
    CQor4App& app = GetQor4App();
    plat::os::ProfileBatch pass;  // the file is replaced once
    const std::string file = ToolbarFilePath();
    app.WriteProfileIntEx("WorkspaceSetup", "LastVIPWorkspaceID", LastVIPWorkspaceID, file.c_str());
    app.WriteProfileIntEx("WorkspaceSetup", "LastWaveWorkspaceID", LastWaveWorkspaceID, file.c_str());
    app.WriteProfileIntEx("WorkspaceSetup", "ActiveWorkspaceID", ActiveWorkspaceID, file.c_str());
    // Sections are numbered by position, not by id, which keeps the table order. Sections left
    // over from a longer table lie beyond Count and are not read by LoadWorkspaces.
    app.WriteProfileIntEx("WorkspaceSetup", "Count", static_cast<int32_t>(g_table.size()), file.c_str());
    for (size_t i = 0; i < g_table.size(); ++i) {
        const std::string sec = "Workspace" + std::to_string(i);
        app.WriteProfileStringEx(sec.c_str(), "Name", g_table[i].name, file.c_str());
        app.WriteProfileIntEx(sec.c_str(), "WorkspaceID", g_table[i].id, file.c_str());
        app.WriteProfileIntEx(sec.c_str(), "Flags", static_cast<int32_t>(g_table[i].flags), file.c_str());
    }
}

// With duplicate ids the first entry wins.
WorkspaceEntry* FindWorkspace(int32_t id) {
    for (WorkspaceEntry& e : g_table)
        if (e.id == id) return &e;
    return nullptr;
}

int32_t MaxWorkspaceId() {
    int32_t m = 0;
    bool any = false;
    for (const WorkspaceEntry& e : g_table) m = any ? std::max(m, e.id) : e.id, any = true;
    return any ? m : 0;
}

// Only chooses an id and changes nothing. The active workspace is kept if it fits, then the last
// one used for this sort of project, then the first suitable entry, and finally 0.
int32_t WorkspaceForProject(int kind) {
    const int32_t A = ActiveWorkspaceID;
    WorkspaceEntry* a = FindWorkspace(A);
    if (!a) return A;
    // With no project open, an active wave workspace stays as long as the combo lists the wave
    // workspaces.
    if (kind == kNoProject && WorkspaceComboKind() == 1 && (a->flags & kWsWave)) return A;
    if (IsWaveKind(kind)) {
        if (a->flags & kWsWave) return A;
        const int32_t L = LastWaveWorkspaceID;
        WorkspaceEntry* l = FindWorkspace(L);
        if (!l) return L;
        // A workspace flagged for one view is refused in the other: kWsOwnWindow rules it out for
        // a one-track view and kWsOneTrackView for a wave project window. With neither flag it
        // suits both.
        const bool conflict = (kind == kOneTrackView && (l->flags & kWsOwnWindow)) ||
                              (kind == kWaveProjectWindow && (l->flags & kWsOneTrackView));
        if ((l->flags & kWsWave) && !conflict) return L;
        const uint32_t view = kind == kOneTrackView ? kWsOneTrackView : kWsOwnWindow;
        for (const WorkspaceEntry& e : g_table)
            if ((e.flags & kWsWave) && (e.flags & view)) return e.id;
        return 0;
    }
    if (a->flags & kWsVip) return A;
    if (WorkspaceEntry* v = FindWorkspace(LastVIPWorkspaceID); v && (v->flags & kWsVip)) return v->id;
    for (const WorkspaceEntry& e : g_table)
        if (!(e.flags & kWsWave)) return e.id;
    return 0;
}

// Returns 0 without a main frame, else 1. With reload false only the ids and the combo change, and
// the bars stay as they are.
int ActivateWorkspace(int32_t id, bool reload) {
    CMainFrame* f = GetMainFrame();
    if (!f) return 0;
    // Must run before the id changes, while ActiveWorkspaceID still names the workspace whose bars
    // are showing.
    if (LoadedWorkspaceID == ActiveWorkspaceID) {
        SaveToolbarLayout(0, nullptr, 4 | 1 | 2);
        SaveMenuConfig(ToolbarFilePath(), 0);
    }
    // The requested id is stored first because WorkspaceForProject starts from it. The next line
    // may replace it, for instance when a workspace without the wave flag is asked for while a
    // wave project is open.
    ActiveWorkspaceID = id;
    ActiveWorkspaceID = WorkspaceForProject(CurrentKind());
    if (WorkspaceEntry* e = FindWorkspace(ActiveWorkspaceID)) {
        if (e->flags & kWsWave) LastWaveWorkspaceID = ActiveWorkspaceID;
        else LastVIPWorkspaceID = ActiveWorkspaceID;
    }
    // The bars and menus change together and are drawn once.
    if (reload) f->LockUpdates();
    if (reload) LoadToolbarLayout(0, nullptr, 3);
    WorkspaceComboSelect(ActiveWorkspaceID);
    if (reload) {
        // The menus are rebuilt first, then the configuration is loaded, and only then are hidden
        // items removed from the finished menu.
        ReloadProjectMenus();
        LoadMenuConfig(ToolbarFilePath(), 0);
        RemoveHiddenMenuItems(plat::win::GetMenu(f->Handle()));
        plat::win::DrawMenuBar(f->Handle());
        f->UnlockUpdates();
    }
    return 1;
}

void SelectWorkspace(int32_t id) {
    const int kind = CurrentKind();
    WorkspaceEntry* e = FindWorkspace(id);
    if (IsWaveKind(kind) && e && (e->flags & (kWsOneTrackView | kWsOwnWindow))) {
        auto& h = GetWorkspaceHooks();
        // The view is switched before the workspace, and a missing hook counts as success. If the
        // switch is refused, the combo goes back to the active workspace and nothing else changes.
        const bool ok = !h.toggleWaveVirtualView || h.toggleWaveVirtualView((e->flags & kWsOneTrackView) != 0);
        if (!ok) {
            WorkspaceComboSelect(ActiveWorkspaceID);
            return;
        }
    }
    ActivateWorkspace(id, true);
}

void FitWorkspaceToProject(int kind) {
    WorkspaceEntry* a = FindWorkspace(ActiveWorkspaceID);
    if (!a) return;
    // N is only a request: ActivateWorkspace chooses again by the kind of the current project, not
    // by the kind passed in here.
    const int32_t N = WorkspaceForProject(kind);
    auto& h = GetWorkspaceHooks();
    if (kind == kVirtualProject) {
        // A VIP workspace already fits a virtual project, so only the combo is brought up to date,
        // unless a project file is being loaded.
        if ((a->flags & kWsVip) && !(h.projectFileLoading && h.projectFileLoading())) {
            if (WorkspaceComboKind() != 0) WorkspaceComboFill(0);
            WorkspaceComboSelect(ActiveWorkspaceID);
            return;
        }
        WorkspaceComboFill(0);
        ActivateWorkspace(N, true);
        return;
    }
    if (a->flags & kWsWave) {
        // The layout is reloaded only if another workspace's bars are showing.
        if (N != LoadedWorkspaceID) ActivateWorkspace(N, true);
        else {
            if (WorkspaceComboKind() != 1) WorkspaceComboFill(1);
            WorkspaceComboSelect(ActiveWorkspaceID);
        }
        return;
    }
    WorkspaceComboFill(1);
    ActivateWorkspace(N, true);
}

void NewWorkspace() {
    auto& h = GetWorkspaceHooks();
    std::string name = Str(1099, "New");
    if (!h.askName || !h.askName(name, Str(1100, "New Workspace"))) return;
    // The new id lies above all others, not just the last one: ids 0, 12, 5 first give 6, then 13.
    // An empty table gives 1.
    int32_t id = g_table.empty() ? 1 : g_table.back().id + 1;
    if (MaxWorkspaceId() + 1 >= id) id = MaxWorkspaceId() + 1;
    WorkspaceEntry e;
    e.id = id;
    // The flag matches the current project, so WorkspaceForProject keeps the new entry when it is
    // activated.
    e.flags = IsWaveKind(CurrentKind()) ? kWsWave : kWsVip;
    SetWorkspaceName(e, name);
    g_table.push_back(e);
    WorkspaceComboFill((e.flags & kWsWave) ? 1 : 0);
    ActivateWorkspace(id, false);
    // The bars on screen become the new workspace's layout without loading. Marking them as loaded
    // lets the next switch save them.
    LoadedWorkspaceID = ActiveWorkspaceID;
}

void RenameWorkspace() {
    WorkspaceEntry* a = FindWorkspace(ActiveWorkspaceID);
    auto& h = GetWorkspaceHooks();
    if (!a || !h.askName) return;
    std::string name = a->name;
    if (!h.askName(name, Str(1111, "Rename Workspace"))) return;
    SetWorkspaceName(*a, name);
    WorkspaceComboFill((a->flags & kWsWave) && WorkspaceComboKind() == 1 ? 1 : WorkspaceComboKind());
    WorkspaceComboSelect(ActiveWorkspaceID);
}

// Id 0 stays because WorkspaceForProject falls back to it. Protected entries are passed over.
void DeleteWorkspace(int32_t id) {
    if (!GetMainFrame() || id == 0) return;
    for (size_t i = 0; i < g_table.size(); ++i) {
        if (g_table[i].id != id || (g_table[i].flags & kWsProtected)) continue;
        g_table.erase(g_table.begin() + static_cast<long>(i));
        // After the erase, index i holds the following entry. From ids 0, 3, 7, deleting 3
        // proposes 7, and deleting 7 proposes 0.
        const int32_t candidate = i < g_table.size() ? g_table[i].id : 0;
        WorkspaceComboFill(0);
        ActivateWorkspace(candidate, true);
        return;
    }
}

void ToggleWorkspaceFlag(uint32_t flag) {
    WorkspaceEntry* a = FindWorkspace(ActiveWorkspaceID);
    if (!a || a->id == 11 || a->id == 12) return;
    const uint32_t other = flag == kWsVip ? kWsWave : kWsVip;
    // An entry with only the wave flag can't lose it, but toggling VIP gives it both, after which
    // either may be cleared.
    if ((a->flags & flag) && !(a->flags & other)) return;  // it would fit no project at all
    a->flags ^= flag;
}
