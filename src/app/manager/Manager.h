// The manager window: a modeless tool window (template 739) whose tab control
// shows one of five pages listing the bound project's contents. Managers are kept
// in a list; each has a number that names its settings section "Manager%d", hears
// the change notifications of its project and passes them to its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/projects/ChangeNotify.h"
#include "engine/Records.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Window.h"
#include "ui/lists/BKTLCView.h"
#include "ui/lists/BaseListbox.h"
#include "ui/widgets/ToolTip.h"

class CManager;

// Page numbers and ids shared by the pages.
constexpr int kPageFileBrowser = 0, kPageObjects = 1, kPageTracks = 2, kPageMarkers = 3, kPageRanges = 4;
constexpr int kManagerTemplate = 739, kManagerTab = 1000;
constexpr int kPageSearchEdit = 506, kPageSearchButton = 268, kPageListPlace = 1086, kPageHeadings = 3877;
constexpr int kPageDeleteCommand = 39901;

// A project page: the list over the tree-list control, the column layout kept in
// the manager's section, search, the busy and refresh-posted flags, and the
// notifications the manager passes on.
class CProjectPage : public IManagerPage {
public:
    explicit CProjectPage(CManager* manager) : manager(manager) { list.owner = this; }
    ~CProjectPage() override;

    // The change notifications of the bound project, passed on by the manager.
    virtual void Bind() = 0;
    virtual void Refresh() = 0;
    virtual void OnProjectEvent(ProjektInfo*, int) {}
    virtual void OnObjectChanged(PlayListEntry*, int) {}
    virtual void OnMarkerChanged(MarkerListEntry*, int) {}
    virtual void OnTrackChanged(SampleInfo*, int) {}
    virtual void OnRangeChanged(int) {}
    // A command of the page's buttons and menus; true when handled.
    virtual bool OnCommand(int id, int code) = 0;
    // Writes the page's settings (columns and options).
    virtual void SaveSettings();
    // The page's search column, settings prefix, default columns and template.
    virtual int SearchColumn() const = 0;
    virtual const char* Prefix() const = 0;
    virtual const char* DefaultColData() const = 0;
    virtual const char* DefaultColWidths() const = 0;
    virtual void OnInit() {}
    // Whether a key pressed in the search field goes on to the list (Return always
    // searches).
    virtual bool SearchFieldPassesKey(plat::win::UINT) const { return false; }

    // IManagerPage: the list's events.
    void OnListContextMenu(CBKTLCViewItem* item, void* screenPoint) override;
    virtual void ShowItemMenu(CBKTLCViewItem*, plat::win::POINT) {}

    ProjektInfo* Project() const;
    // Builds the list in the placeholder and reads the columns (dialog init).
    bool Create(plat::win::HWND dialog);
    // The tooltip (string-table text) of a control of the page.
    void AddTip(int controlId, int stringId);
    virtual void Layout();
    // Search of the page's search column (button 268, Return in the field).
    virtual void Search();
    // Edits `column` of `item` in place (the menu commands' rename and edit position).
    void EditCell(CBKTLCViewItem* item, int column);
    int ColumnCount() const;
    // Selects exactly the row at `index` (the last row when beyond) and shows it.
    void SelectRowAt(int index);
    // The rows in list order.
    std::vector<CBKTLCViewItem*> Rows();
    std::vector<CBKTLCViewItem*> SelectedRows();
    // Rebuild with the scroll position kept.
    void RebuildKeepingScroll();
    // The deferred refresh: the first request after a refresh posts it to the
    // manager's window (the message names the page), the others wait for it; nothing
    // while the page itself is changing the project.
    void RequestRefresh();
    void HandleDeferredRefresh();
    virtual void Rebuild(bool selectCurrent) = 0;
    // Selects the row above (up) or below the item and shows it; none at the end.
    CBKTLCViewItem* StepRow(CBKTLCViewItem* item, bool up);
    // Whether the row is the last/first (Up and Down of the in-place editors).
    unsigned ArrowExits(CBKTLCViewItem* item);

    CManager* manager;
    plat::win::HWND dialog = nullptr;
    plat::win::HWND tooltip = nullptr;
    CBKTLCView view;
    CMyBaseListBox list;
    plat::win::POINT listOrigin{};
    int busy = 0;
    int refreshPosted = 0;
    std::string lastSearch;
    int matchCounter = 1;
    CBKTLCViewItem* menuItem = nullptr;
    CBKTLCViewItem* lastShown = nullptr;  // the match the last search showed
    int refreshCount = 0;                 // deferred refreshes run
    bool hasList = false;
};

class CManager {
public:
    CManager();
    ~CManager();
    void ShowPage(int page);
    void UpdateCaption();
    void Bind(ProjektInfo* pi, int force);
    CProjectPage* Page(int page) const { return page >= 0 && page < 5 ? pages[page].get() : nullptr; }
    CProjectPage* CurrentPage() const { return Page(currentPage); }
    int PageNumber(const CProjectPage* p) const;
    std::string Section() const { return "Manager" + std::to_string(number); }
    void Fit();
    // Closes the window; the manager saves its settings and is deleted with it.
    void Close();
    void Destroyed();

    int number = 0;
    ProjektInfo* project = nullptr;
    int currentPage = -1;
    std::unique_ptr<CProjectPage> pages[5];
    plat::win::HWND hwnd = nullptr;
    plat::win::HWND tab = nullptr;
    NotifyReceiver receiver;
    CToolTip tooltip;  // the manager's own tip window
    bool closing = false;
};

// The managers' image list (bitmap 751, 13 x 13, cyan transparent): image 0 a
// state that is on (locked, muted ...), image 1 off.
CImageList& ManagerImages();
// Adds the images of bitmap resource `id`, `w` x `h` each side by side, with cyan as
// the transparent colour; false when there is no such bitmap.
bool AddCyanImages(CImageList* list, int id, int w, int h);

void CreateManager(int page);
int ShowManagerPage(int page);
void OpenManagers();
void CloseAllManagers();
int GetManagerCount();
CManager* FindManagerOnPage(int page);
// The cursor a drag from the arrangement shows over a manager window.
constexpr int kManagerDropCursor = 464;
// 1 when the screen point lies in the window of an open manager (the cursor then
// becomes the drag-and-drop cursor), else 0. A drop there changes nothing.
int IsPointOverManager(ProjektInfo* pi, int32_t x, int32_t y);
// The open managers, oldest first.
const std::vector<CManager*>& GetManagers();
int SplitListString(const char* text, std::vector<std::string>* out);
// A stored whole number of section `section`; `def` when the key is missing or holds no number.
int32_t ReadManagerNumber(const char* section, const char* key, int32_t def);
// A position (or length) in the project's time format, as the pages show it.
std::string PagePosition(ProjektInfo* pi, int64_t samples, bool length = false);

// What the pages call in later subsystems (empty: the step is left out).
struct ManagerHooks {
    // The CD index manager dialog (button 175 of the marker page).
    void (*runCursorManager)(ProjektInfo* pi) = nullptr;
    // The track's mixer strip after a rename on the track page.
    void (*updateMixerStrip)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The project the mixer is bound to (the file browser loads into it).
    ProjektInfo* (*getMixerProject)() = nullptr;
    // The file browser's multiple choice of files loaded into the target (with
    // insert) or each as a project of its own, playlists expanded; without it the
    // project window's open and insert path serves.
    void (*importFileList)(const std::vector<std::string>& files, ProjektInfo* target, int insert) = nullptr;
    // The options dialog for loading audio files in its browser form.
    void (*loadOptions)() = nullptr;
};
ManagerHooks& GetManagerHooks();

// Whether a recording runs (the pages' edits wait for its end).
bool ManagerRecordingRuns(ProjektInfo* pi);

// Manager commands of the project window (32923, 33950, 32924, 32981); true when
// the command is one of them.
bool ManagerDocCommand(ProjektInfo* pi, unsigned id, int code, plat::win::CmdUI* ui);
// Installs the menu hooks of the managers (from the program's start-up).
void InstallManagerHooks();
