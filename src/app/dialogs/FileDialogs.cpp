// The program's file dialogs and the text fitting helpers.
#include "app/dialogs/FileDialogs.h"

#include <algorithm>
#include <strings.h>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"

namespace pw = plat::win;

namespace {
constexpr int kRecentCombo = 483, kDumpCheck = 4057;
// SelectFile and SelectFileSimple clear this before their dialog, so it is empty after a cancel
// there. The titled and preview variants leave the earlier path standing.
std::string g_lastPath;

// Pairs the two hooks by scope, so endBusy runs on every return path of the function that declares
// one.
struct Busy {
    Busy() {
        if (GetFileDialogHooks().beginBusy) GetFileDialogHooks().beginBusy();
    }
    ~Busy() {
        if (GetFileDialogHooks().endBusy) GetFileDialogHooks().endBusy();
    }
};

void StopPreview() {
    if (GetFileDialogHooks().stopPreviewDevice) GetFileDialogHooks().stopPreviewDevice();
}

// The result keeps its trailing backslash, so FolderOf and NameOf of one path join back to it:
// "C:\Waves\a.wav" gives "C:\Waves\" and "a.wav". Only backslashes count; without one the folder
// is empty and the name is the whole text.
std::string FolderOf(const std::string& path) {
    size_t p = path.find_last_of('\\');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
std::string NameOf(const std::string& path) {
    size_t p = path.find_last_of('\\');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// One integer carries either a resource id or a pointer to text. Values below 65537 are taken as
// ids, so a null pointer ends up as id 0 and is not dereferenced.
std::string FilterText(uintptr_t filter) {
    if (filter < 65537) return LoadResString(static_cast<int>(filter), "All Files (*.*)|*.*||");
    return reinterpret_cast<const char*>(filter);
}

// Width of a text in the stock variable-width font.
int32_t TextWidth(const std::string& t) {
    plat::gfx::DC dc;
    dc.SelectObject(static_cast<plat::gfx::HFONT>(plat::gfx::GetStockObject(plat::gfx::ANSI_VAR_FONT)));
    return dc.GetTextExtent(t).cx;
}
}  // namespace

FileDialogHooks& GetFileDialogHooks() {
    static FileDialogHooks hooks;
    return hooks;
}

std::vector<std::string>& RecentFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// A folder has to end in a backslash to be taken whole, because "C:\Waves" would be recorded as
// "C:\". Text without any backslash is ignored.
void AddRecentFolder(const std::string& pathOrFolder) {
    std::string folder = FolderOf(pathOrFolder);
    if (folder.empty()) return;
    auto& r = RecentFolders();
    // Removing the old entry first moves a repeated folder to the front instead of listing it
    // twice. Case is ignored, and the newest spelling wins.
    r.erase(std::remove_if(r.begin(), r.end(), [&](const std::string& f) { return strcasecmp(f.c_str(), folder.c_str()) == 0; }),
            r.end());
    r.insert(r.begin(), folder);
    if (r.size() > 16) r.resize(16);
}

namespace {
// Only one filter list is remembered: after a dialog with another list, the first one starts at
// index 1 again.
struct RememberedFilter {
    std::string filter;
    int index = 1;
};
RememberedFilter& Remembered() {
    static RememberedFilter r;
    return r;
}
}  // namespace

int RememberedFilterIndex(const std::string& filter) { return Remembered().filter == filter ? Remembered().index : 1; }

void RememberFilterIndex(const std::string& filter, int index) { Remembered() = {filter, index}; }

const std::string& LastSelectedPath() { return g_lastPath; }

// ---- CQorFileDialog ----

CQorFileDialog::CQorFileDialog(bool open, const std::string& startName, const std::string& filter, uint32_t flags,
                               pw::HWND owner)
    : dialogFlags(flags) {
    request.save = !open;
    request.owner = owner;
    request.fileName = startName;
    request.filter = filter;
    // The template and hook flags go with childTemplate and childProc set below, which add the
    // program's own controls to the dialog.
    request.flags = pw::OFN_HIDEREADONLY | pw::OFN_EXPLORER | pw::OFN_ENABLETEMPLATE | pw::OFN_ENABLEHOOK;
    if (flags & 2) request.flags &= ~pw::OFN_HIDEREADONLY;
    plat::res::LoadDialogResource((flags & 4) ? 2193 : 2132, &child_);
    // The request points at child_ and custData at this object, so it must stay at the same
    // address from construction until DoModal returns. A copied or moved dialog would still refer
    // to the old one.
    request.childTemplate = &child_;
    request.childProc = &ChildProc;
    request.custData = reinterpret_cast<pw::LPARAM>(this);
}

int CQorFileDialog::DoModal() {
    // A titleId of 0 keeps the title already in the request, which is how SelectFileTitled passes
    // its own text.
    request.title = titleId ? LoadResString(titleId, "") : request.title;
    return pw::RunFileDialog(request) ? pw::IDOK : pw::IDCANCEL;
}

intptr_t CQorFileDialog::ChildProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // Null until WM_INITDIALOG has stored the pointer, which is why the command and notify
    // branches test it.
    auto* self = reinterpret_cast<CQorFileDialog*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            auto* req = reinterpret_cast<pw::FileDialogRequest*>(l);
            self = reinterpret_cast<CQorFileDialog*>(req->custData);
            pw::SetWindowLongPtr(h, pw::DWLP_USER, req->custData);
            // The hook's window h is a child of the file dialog. OK and controls 107, 101 and 1040
            // belong to the parent, while the dump check box and the recent folder combo belong to
            // h.
            pw::HWND dlg = pw::GetParent(h);
            pw::SetDlgItemText(dlg, pw::IDOK, self->titleId == 21261 ? LoadResString(21363, "&Delete") : "OK");
            if (pw::HWND c = pw::GetDlgItem(dlg, 107)) pw::ShowWindow(c, (self->dialogFlags & 1) ? pw::SW_SHOW : pw::SW_HIDE);
            for (int id : {101, 1040})
                if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::ShowWindow(c, (self->dialogFlags & 2) ? pw::SW_SHOW : pw::SW_HIDE);
            if (self->dialogFlags & 4) pw::CheckDlgButton(h, kDumpCheck, (self->option & 4) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
            pw::HWND combo = pw::GetDlgItem(h, kRecentCombo);
            std::string projectFolder =
                GetFileDialogHooks().currentProjectFolder ? GetFileDialogHooks().currentProjectFolder() : std::string();
            // The entry order decides how WM_COMMAND reads the index: the project folder if there
            // is one, then the last folder, then the recent folders. Both places have to change
            // together.
            if (!projectFolder.empty())
                pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(LoadResString(1616, "<Current project folder>")));
            pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(LoadResString(1624, "<Last Folder>")));
            for (const std::string& f : RecentFolders())
                pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(plat::os::ShownPath(f).c_str()));
            FitComboDropWidth(combo);
            return 1;
        }
        case pw::WM_COMMAND:
            if (self && pw::LOWORD(w) == kRecentCombo && pw::HIWORD(w) == pw::CBN_SELCHANGE) {
                pw::HWND combo = pw::GetDlgItem(h, kRecentCombo);
                int i = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
                std::string projectFolder =
                    GetFileDialogHooks().currentProjectFolder ? GetFileDialogHooks().currentProjectFolder() : std::string();
                // With a project folder, index 0 is that folder, 1 the starting folder and 3 gives
                // RecentFolders()[3 - 1 - 1], the second recent one. Without it everything moves
                // up by one, so index 1 is the first recent folder.
                int first = projectFolder.empty() ? 0 : 1;
                std::string target;
                if (!projectFolder.empty() && i == 0) target = projectFolder;
                else if (i == first) target = self->request.folder;
                else if (i > first && i - first - 1 < static_cast<int>(RecentFolders().size()))
                    target = RecentFolders()[static_cast<size_t>(i - first - 1)];
                if (!target.empty()) pw::FileDialogSetFolder(pw::GetParent(h), target);
                return 1;
            }
            return 0;
        case pw::WM_NOTIFY: {
            auto* n = reinterpret_cast<pw::OFNOTIFY*>(l);
            if (!self || !n) return 0;
            if (n->hdr.code == pw::CDN_FOLDERCHANGE || n->hdr.code == pw::CDN_INITDONE) {
                pw::SetWindowText(pw::GetDlgItem(h, kRecentCombo),
                                  plat::os::ShownPath(pw::FileDialogFolder(pw::GetParent(h))).c_str());
            } else if (n->hdr.code == pw::CDN_FILEOK) {
                // The option is rebuilt when a file is accepted, so it holds 4 or 0 and no bits of
                // the preset remain.
                self->option = 0;
                if ((self->dialogFlags & 4) && pw::IsDlgButtonChecked(h, kDumpCheck) == pw::BST_CHECKED) self->option |= 4;
            }
            return 0;
        }
        default: return 0;
    }
}

// ---- SelectFile and its variants ----

namespace {
int RunQorDialog(int titleId, std::string* folder, std::string* name, const std::string& filter, uint32_t dialogFlags,
                 uint32_t* option) {
    std::string start = folder ? *folder : std::string();
    // Drops the trailing backslash that FolderOf leaves on a folder from an earlier call:
    // "C:\Waves\" becomes "C:\Waves". A lone backslash is kept.
    if (start.size() > 1 && start.back() == '\\') start.pop_back();
    CQorFileDialog dlg(true, name ? *name : std::string(), filter, dialogFlags);
    dlg.titleId = titleId;
    dlg.request.folder = start;
    dlg.request.filterIndex = RememberedFilterIndex(dlg.request.filter);
    dlg.option = option ? *option : 0;
    // On cancel the caller's folder, name and option stay unchanged, and neither the recent
    // folders nor the filter index is updated.
    if (dlg.DoModal() != pw::IDOK) {
        StopPreview();
        return 0;
    }
    const std::string& path = dlg.request.path;
    AddRecentFolder(path);
    RememberFilterIndex(dlg.request.filter, dlg.request.filterIndex);
    if (name) *name = NameOf(path);
    if (folder) *folder = FolderOf(path);
    g_lastPath = MakePath(FolderOf(path), NameOf(path));
    StopPreview();
    if (option) *option = dlg.option;
    return 1;
}
}  // namespace

int SelectFile(int titleId, std::string* folder, std::string* name, uintptr_t filter, uint32_t dialogFlags,
               uint32_t* option) {
    // In silent mode no dialog appears and the call reports success with folder and name as passed
    // in, so they must already hold a usable choice.
    if (GetAppEngineState().silentMode) return 1;
    Busy busy;
    g_lastPath.clear();
    return RunQorDialog(titleId, folder, name, FilterText(filter), dialogFlags, option);
}

int SelectFileSimple(int titleId, std::string* folder, std::string* name, const std::string& filterText) {
    if (GetAppEngineState().silentMode) return 1;
    Busy busy;
    g_lastPath.clear();
    return RunQorDialog(titleId, folder, name, filterText, 0, nullptr);
}

int SelectFileTitled(bool save, const std::string& title, const std::string& filter, const std::string& folder,
                     std::string* path) {
    if (!path) return 0;
    Busy busy;
    // The suggestion may be in either form: a stored Windows path or a local one.
    const size_t cut = path->find_last_of("\\/");
    const std::string name = cut == std::string::npos ? *path : path->substr(cut + 1);
    // An explicit folder wins over the one in *path. For "C:\Waves\a.wav" and no folder the dialog
    // starts in "C:\Waves" with the name "a.wav".
    std::string start = !folder.empty() ? folder : cut == std::string::npos ? std::string() : path->substr(0, cut + 1);
    if (start.size() > 1 && (start.back() == '\\' || start.back() == '/')) start.pop_back();
    CQorFileDialog dlg(!save, name, filter, 0);
    dlg.request.title = title;
    dlg.request.folder = start;
    dlg.request.filterIndex = RememberedFilterIndex(dlg.request.filter);
    const int ok = dlg.DoModal() == pw::IDOK;
    StopPreview();
    // *path is written only after a confirmed, non-empty choice, so a cancel leaves the suggestion
    // intact.
    if (!ok || dlg.request.path.empty()) return 0;
    AddRecentFolder(dlg.request.path);
    RememberFilterIndex(dlg.request.filter, dlg.request.filterIndex);
    *path = dlg.request.path;
    g_lastPath = *path;
    return 1;
}

int SelectFileWithPreview(int titleId, std::string* folder, std::string* name, int filterId) {
    // Runs before the dialog opens, so playback is stopped even if the user then cancels.
    if (GetFileDialogHooks().stopPlaybackAndCloseUnits) GetFileDialogHooks().stopPlaybackAndCloseUnits();
    // Uses a plain request without the child template, so the recent folder combo is absent, and
    // the chosen folder isn't added to that list.
    pw::FileDialogRequest req;
    req.title = LoadResString(titleId, "");
    req.filter = LoadResString(filterId, "All Files (*.*)|*.*||");
    req.folder = folder ? *folder : std::string();
    req.filterIndex = RememberedFilterIndex(req.filter);
    req.flags = pw::OFN_EXPLORER | pw::OFN_FILEMUSTEXIST | pw::OFN_PATHMUSTEXIST | pw::OFN_HIDEREADONLY;
    if (!pw::RunFileDialog(req)) return 0;
    RememberFilterIndex(req.filter, req.filterIndex);
    g_lastPath = req.path;
    if (folder) *folder = FolderOf(req.path);
    if (name) *name = NameOf(req.path);
    return 1;
}

int SelectAndDeleteFiles(int titleId, std::string* folder, int filterId) {
    Busy busy;
    CQorFileDialog dlg(true, "", LoadResString(filterId, "All Files (*.*)|*.*||"), 0);
    dlg.titleId = titleId;
    dlg.request.flags |= pw::OFN_ALLOWMULTISELECT | pw::OFN_HIDEREADONLY;
    dlg.request.folder = folder ? *folder : std::string();
    if (dlg.DoModal() != pw::IDOK) return 0;
    const auto& req = dlg.request;
    // Only the first name is checked for existence before the user is asked.
    if (req.names.empty() || !plat::os::FileExistsWin(req.folder + req.names[0])) return 0;
    std::string list;
    for (const auto& n : req.names) list += (list.empty() ? "" : "\n") + n;
    char text[1024];
    // The prompt holds at most 1023 characters. A longer list is cut in the message only; the loop
    // below still goes through every name.
    std::snprintf(text, sizeof text, LoadResString(684, "Delete file(s) ?\n%s"), list.c_str());
    if (TwoChoiceRequester(text, 501, 21248, nullptr, 0) != 1) return 0;
    for (const auto& n : req.names) {
        std::string path = req.folder + n;
        SetExtensionHDP(&path, 1);
        auto& h = GetFileDialogHooks();
        // True means the project is still open, so its files must not be deleted. The loop ends
        // there: names before it have already been handed to deleteWaveFiles, later ones are left
        // alone, and the caller's folder isn't updated.
        if (h.closeWaveProjectByPath && h.closeWaveProjectByPath(path)) {
            ShowMessageRes(21384, MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        if (h.deleteWaveFiles) h.deleteWaveFiles(path);
    }
    if (folder) *folder = req.folder;
    RememberFilterIndex(req.filter, req.filterIndex);
    return 1;
}

// ---- Text fitting ----

void FitPathToWindow(pw::HWND window, std::string* path) {
    if (!path) return;
    pw::RECT c{};
    pw::GetClientRect(window, &c);
    int32_t width = c.right - c.left;
    // A path that fits is returned untouched, without dots or the trailing blank that shortened
    // ones get.
    if (TextWidth(*path) <= width) return;
    // Keep the drive with its backslash, drop leading folders: "C:\...\rest"; a path
    // as this machine shows it keeps its root the same way: "/.../rest".
    const char sep = path->find('\\') == std::string::npos ? '/' : '\\';
    size_t first = path->find(sep);
    if (first == std::string::npos) return;
    std::string drive = path->substr(0, first + 1);
    std::string rest = path->substr(first + 1);
    // A folder's trailing separators stay at the end; the last name before them is what
    // the shortened path keeps at least.
    std::string tail;
    // Trailing separators are set aside so the loop doesn't take the empty text after them for the
    // last name.
    while (!rest.empty() && rest.back() == sep) {
        tail.push_back(sep);
        rest.pop_back();
    }
    // Each round drops one more leading folder and measures again. "C:\a\b\c.wav" is tried as
    // "C:\...\b\c.wav", then as "C:\...\c.wav". When no separator is left, the line after the loop
    // uses the last name even if it is still too wide.
    for (;;) {
        size_t next = rest.find(sep);
        if (next == std::string::npos) break;
        rest = rest.substr(next);  // starts with a separator
        std::string candidate = drive + "..." + rest + tail + " ";
        if (TextWidth(candidate) <= width) {
            *path = candidate;
            return;
        }
        // Skips the separator kept for the candidate; otherwise find would return 0 every time and
        // the loop would never advance.
        rest = rest.substr(1);
    }
    *path = drive + "..." + sep + rest + tail + " ";
}

void FitTextToWindow(pw::HWND window, std::string* text) {
    if (!text) return;
    pw::RECT c{};
    pw::GetClientRect(window, &c);
    // Leaves two pixels of the client width unused, unlike FitPathToWindow. Characters are then
    // dropped from the end until the text and its dots fit; in a very narrow window only the dots
    // remain.
    int32_t width = c.right - c.left - 2;
    if (TextWidth(*text) <= width) return;
    std::string kept = *text;
    while (!kept.empty() && TextWidth(kept + "...") > width) kept.pop_back();
    *text = kept + "...";
}

