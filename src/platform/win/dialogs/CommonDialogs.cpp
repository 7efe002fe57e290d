// File, folder and colour dialogs of our own.
#include "platform/win/dialogs/CommonDialogs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "platform/os/files/Path.h"

namespace plat::win {

namespace fs = std::filesystem;

namespace {

// Folder strings in these dialogs are kept ready for appending a name. "\a" becomes "\a\" and an
// empty string becomes "\", while a bare drive such as "C:" keeps its colon ending and gets no
// backslash.
std::string WithSlash(std::string p) {
    if (p.empty() || (p.back() != '\\' && p.back() != ':')) p += '\\';
    return p;
}

// Strips trailing backslashes, then cuts after the last one left: "\a\b\" gives "\a\". With no
// backslash left, as for "\" or "C:\", the argument comes back unchanged. Refill and FbFill
// compare result and argument to learn that they are at a root, so that unchanged return has to
// stay.
std::string ParentFolder(const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && f.back() == '\\') f.pop_back();
    size_t p = f.find_last_of('\\');
    if (p == std::string::npos) return folder;
    return f.substr(0, p + 1);
}

// A typed path (local or Windows form, "~", relative to `folder`) in Windows form.
std::string Typed(const std::string& p, const std::string& folder) { return os::TypedPathToWindows(p, folder); }

// One listed item. The name is the bare name without its folder, and the flag decides both the
// sort position and whether the row is shown in brackets.
struct Entry {
    std::string name;
    bool folder;
};

// The folders and files of a folder (Windows-form names), sorted without case.
std::vector<Entry> ListFolder(const std::string& folder) {
    std::vector<Entry> out;
    std::error_code ec;
    fs::path local = os::ToLocalPath(folder);
    // The error_code forms keep an unreadable folder from throwing. A failure ends the loop, and
    // the caller gets whatever was collected so far, possibly nothing.
    for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = os::ToWindowsPath(it->path().filename().string());
        // Names that start with a dot are left out, so hidden items of that kind show up in
        // neither the file dialog nor the folder browser.
        if (name.empty() || name[0] == '.') continue;
        // A separate error code, because a failed is_directory on one item must not stop the loop,
        // which tests ec. An item that cannot be examined counts as a file.
        std::error_code e2;
        out.push_back(Entry{name, it->is_directory(e2)});
    }
    // Folders sort before files, and names are compared without case within each group. The list
    // boxes are created without a sorting style, so this order is the one the user sees.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return out;
}

// Matches a whole name against one pattern without regard to case. A '*' tries the rest of the
// pattern at each remaining position: for "a*c" and "abc", 'a' matches, then "c" fails against
// "bc" and succeeds against "c". A '?' needs exactly one character, so it fails at the end of the
// name.
bool Wild(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A star at the end of the pattern accepts whatever is left, including nothing, so
            // there is no need to scan the rest of the name.
            if (!*p) return true;
            for (; *s; ++s)
                if (Wild(p, s)) return true;
            return false;
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s))) return false;
    }
    // The pattern is used up, so it is a match only if the name is used up too; "a?" does not
    // match "abc".
    return !*s;
}

// ---- File dialog ----

struct FdState {
    // Borrowed from the caller of RunFileDialog. OnFileOk writes the results straight into it.
    FileDialogRequest* req;
    std::string folder;
    // Pairs of label and pattern list, in the same order as the rows of the type combo box, so a
    // combo index can be used directly as an index here.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string pattern;  // a pattern typed into the name field replaces the filter's
    HWND child = nullptr;
    std::vector<Entry> entries;  // as listed (after the "[..]" entry when present)
    // True when row 0 of the list box is "[..]", which shifts the remaining rows by one against
    // entries.
    bool hasUp = false;
};

// Gives null until WM_INITDIALOG has stored the pointer, which is why callers that can run earlier
// or from outside test the result.
FdState* Fd(HWND h) { return reinterpret_cast<FdState*>(GetWindowLongPtr(h, DWLP_USER)); }

// Sends a notification to the caller's child dialog, and does nothing without one. The send is
// synchronous, so when this returns the child has finished and its answer can be read from
// DWLP_MSGRESULT.
void NotifyChild(HWND dlg, int32_t code) {
    FdState* s = Fd(dlg);
    if (!s || !s->child) return;
    OFNOTIFY n{};
    n.hdr.hwndFrom = dlg;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.request = s->req;
    // Clears the previous answer first. Otherwise a refusal left over from an earlier CDN_FILEOK
    // would still be there when a child does not set a result this time.
    SetWindowLongPtr(s->child, DWLP_MSGRESULT, 0);
    SendMessage(s->child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Picks the patterns in order of priority: the one typed into the name field, then the selected
// type, then "*.*". The range test also covers the negative index that the combo box returns when
// nothing is selected.
std::string CurrentPatterns(FdState* s, HWND dlg) {
    if (!s->pattern.empty()) return s->pattern;
    int i = static_cast<int>(SendDlgItemMessage(dlg, kFdType, CB_GETCURSEL, 0, 0));
    if (i >= 0 && i < static_cast<int>(s->filters.size())) return s->filters[static_cast<size_t>(i)].second;
    return "*.*";
}

// Rebuilds the list box and entries together. Each shown row must have its entry at the same
// position, apart from the "[..]" shift, because EntryAt maps rows by index alone. It reads the
// folder and the type combo, so both must be set before the call.
void Refill(HWND dlg) {
    FdState* s = Fd(dlg);
    HWND list = GetDlgItem(dlg, kFdList);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    s->entries.clear();
    s->hasUp = ParentFolder(s->folder) != s->folder;
    if (s->hasUp) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    std::string pats = CurrentPatterns(s, dlg);
    for (const Entry& e : ListFolder(s->folder)) {
        // The pattern applies to files only. Folders stay listed under a filter such as "*.txt",
        // or the user could not move through them.
        if (!e.folder && !MatchFilePattern(e.name, pats)) continue;
        s->entries.push_back(e);
        std::string shown = e.folder ? "[" + e.name + "]" : e.name;
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    SetDlgItemText(dlg, kFdFolderText, os::ShownPath(s->folder).c_str());
}

// Changes folder in a fixed order: state, list, then CDN_FOLDERCHANGE, so a child that calls
// FileDialogFolder from its handler already gets the new folder. A typed pattern stays in force
// across the move.
void Navigate(HWND dlg, const std::string& folder) {
    FdState* s = Fd(dlg);
    s->folder = WithSlash(folder);
    Refill(dlg);
    NotifyChild(dlg, CDN_FOLDERCHANGE);
}

// The list entry at a list index (null for "[..]").
const Entry* EntryAt(FdState* s, int index) {
    // With "[..]" present, row 3 is entries[2] and row 0 becomes -1, giving null. A list box error
    // of -1 also ends up negative. The returned pointer is valid only until the next Refill clears
    // entries.
    int i = index - (s->hasUp ? 1 : 0);
    if (i < 0 || i >= static_cast<int>(s->entries.size())) return nullptr;
    return &s->entries[static_cast<size_t>(i)];
}

// Handles OK as a chain of cases, where the first that fits returns: several selected files, an
// empty name, a wildcard, a folder, and finally a file name that has to pass the checks. Only the
// first and last can close the dialog; the others change the listing or leave the dialog open.
void OnFileOk(HWND dlg) {
    FdState* s = Fd(dlg);
    FileDialogRequest* req = s->req;
    HWND list = GetDlgItem(dlg, kFdList);
    std::string name = GetDlgItemString(dlg, kFdName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Several files chosen in the list.
    if ((req->flags & OFN_ALLOWMULTISELECT) && SendMessage(list, LB_GETSELCOUNT, 0, 0) > 1) {
        // Sized for the case that each row is selected, so LB_GETSELITEMS cannot run past the
        // buffer. A negative return would simply skip the loop below.
        std::vector<int> sel(static_cast<size_t>(SendMessage(list, LB_GETCOUNT, 0, 0)));
        int n = static_cast<int>(SendMessage(list, LB_GETSELITEMS, sel.size(), reinterpret_cast<LPARAM>(sel.data())));
        req->names.clear();
        for (int k = 0; k < n; ++k)
            if (const Entry* e = EntryAt(s, sel[static_cast<size_t>(k)]); e && !e->folder) req->names.push_back(e->name);
        // Folders in the selection were dropped above. If nothing but folders was selected,
        // control falls through to the name field as in a single selection.
        if (!req->names.empty()) {
            NotifyChild(dlg, CDN_FILEOK);
            // A non-zero result from the child refuses the choice, and the dialog stays open.
            if (s->child && GetWindowLongPtr(s->child, DWLP_MSGRESULT)) return;
            req->folder = s->folder;
            req->path = s->folder + req->names[0];
            // filterIndex counts from 1 while combo rows count from 0, so the first type is
            // reported as 1. WM_INITDIALOG does the reverse conversion.
            req->filterIndex = static_cast<int>(SendDlgItemMessage(dlg, kFdType, CB_GETCURSEL, 0, 0)) + 1;
            req->readOnly = IsDlgButtonChecked(dlg, kFdReadOnly) == BST_CHECKED;
            EndDialog(dlg, IDOK);
            return;
        }
    }
    // Without a name, OK acts on the selected row instead: it goes up for "[..]", opens a folder,
    // and does nothing for a file or when no row is selected.
    if (name.empty()) {
        int i = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
        if (s->hasUp && i == 0) Navigate(dlg, ParentFolder(s->folder));
        else if (const Entry* e = EntryAt(s, i); e && e->folder) Navigate(dlg, s->folder + e->name);
        return;
    }
    if (name.find_first_of("*?") != std::string::npos) {
        // Kept in the state so that it survives changes of folder; choosing a type in the combo
        // box clears it again.
        s->pattern = name;
        Refill(dlg);
        return;
    }
    // From here on full is in Windows form, so splitting at the last backslash works for input
    // such as "~" paths or names relative to the current folder as well.
    std::string full = Typed(name, s->folder);
    if (os::IsDirectory(full)) {
        Navigate(dlg, full);
        // Emptied so that the next OK acts on the selected row and does not resolve the same text
        // again, now relative to the new folder.
        SetDlgItemText(dlg, kFdName, "");
        return;
    }
    // With no backslash, find_last_of returns npos, and adding 1 wraps to 0, so the whole string
    // becomes the leaf and folder below becomes empty.
    std::string leaf = full.substr(full.find_last_of('\\') + 1);
    // The extension is added only if the leaf has no dot at all. With "txt" as default, "report"
    // becomes "report.txt", while "notes.md" and "v1.2" stay as typed. Doing this before the
    // existence checks makes them test the final name.
    if (!req->defaultExt.empty() && leaf.find('.') == std::string::npos) full += "." + req->defaultExt;
    std::string folder = full.substr(0, full.find_last_of('\\') + 1);
    // A file in a folder that is not there can be neither read nor written.
    if (!folder.empty() && !os::IsDirectory(folder)) {
        std::string msg = os::ShownPath(full) + "\nPath does not exist.\nPlease verify the correct path was given.";
        MessageBox(dlg, msg.c_str(), req->title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A pipe, a device or a file without read permission is no file to open or replace.
    if (const std::string why = os::UnreadableFileReason(full);
        !why.empty() && (!req->save || why.find("permission") == std::string::npos)) {
        // When saving, a reason containing the word "permission" does not lead here, since being
        // unable to read a file does not by itself rule out replacing it. The test looks at the
        // message text, so rewording it in os::UnreadableFileReason would change which files a
        // save accepts.
        std::string msg = os::ShownPath(full) + "\n" + why + "\nPlease choose another file.";
        MessageBox(dlg, msg.c_str(), req->title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    bool exists = os::FileExistsWin(full);
    if ((req->flags & OFN_FILEMUSTEXIST) && !exists) {
        std::string msg = os::ShownPath(full) + "\nFile not found.\nPlease verify the correct file name was given.";
        MessageBox(dlg, msg.c_str(), req->title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Any answer other than Yes keeps the dialog open with the name still in the field. The
    // question comes before CDN_FILEOK, so the child is asked only about a name the user has
    // confirmed.
    if (req->save && (req->flags & OFN_OVERWRITEPROMPT) && exists) {
        std::string msg = full + " already exists.\nDo you want to replace it?";
        if (MessageBox(dlg, msg.c_str(), req->title.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
    }
    // The results are stored before the notification because the child receives the request in it
    // and can inspect them. If the child refuses, they stay in the request, so the caller should
    // use them only when RunFileDialog returns true.
    req->path = full;
    req->names = {leaf};
    req->folder = folder;
    req->filterIndex = static_cast<int>(SendDlgItemMessage(dlg, kFdType, CB_GETCURSEL, 0, 0)) + 1;
    req->readOnly = IsDlgButtonChecked(dlg, kFdReadOnly) == BST_CHECKED;
    NotifyChild(dlg, CDN_FILEOK);
    if (s->child && GetWindowLongPtr(s->child, DWLP_MSGRESULT)) return;
    EndDialog(dlg, IDOK);
}

intptr_t FileProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_INITDIALOG: {
            // Must come first: Refill and NotifyChild, called below, find the state only through
            // this slot.
            SetWindowLongPtr(dlg, DWLP_USER, l);
            FdState* s = Fd(dlg);
            FileDialogRequest* req = s->req;
            HWND type = GetDlgItem(dlg, kFdType);
            for (auto& f : s->filters) SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
            // Brings the 1-based index into range and turns it into a row. With three filters, 0
            // gives row 0 and 5 gives row 2; the inner max keeps the upper bound from dropping
            // below 1.
            int fi = std::clamp(req->filterIndex, 1, std::max<int>(1, static_cast<int>(s->filters.size()))) - 1;
            // Has to precede Refill, which asks the combo box for the current patterns.
            SendMessage(type, CB_SETCURSEL, static_cast<WPARAM>(fi), 0);
            SetDlgItemText(dlg, kFdName, req->fileName.c_str());
            if (req->flags & OFN_READONLY) CheckDlgButton(dlg, kFdReadOnly, BST_CHECKED);
            s->folder = WithSlash(req->folder.empty() ? os::ToWindowsPath(fs::current_path().string()) : req->folder);
            Refill(dlg);
            if (req->childTemplate && (req->flags & OFN_ENABLETEMPLATE)) {
                // Works on a copy, so the caller's template keeps its own style, position and
                // caption and can be used again.
                DialogTemplate t = *req->childTemplate;
                // The child must be a captionless control inside this dialog whatever the template
                // says. DS_CONTROL together with WS_EX_CONTROLPARENT lets the Tab key move between
                // its controls and those of the dialog.
                t.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
                t.exStyle |= WS_EX_CONTROLPARENT;
                t.x = 0;
                t.y = 0;
                t.caption.clear();
                RECT c{};
                // Measured before the dialog grows, so c.bottom is the line where the child
                // begins. With a client area 300 high and a child 80 high, the child goes to y 300
                // and the outer window becomes 80 taller.
                GetClientRect(dlg, &c);
                s->child = CreateDialogIndirectParam(t, dlg, req->childProc, reinterpret_cast<LPARAM>(req));
                if (s->child) {
                    RECT cc{};
                    GetClientRect(s->child, &cc);
                    MoveWindow(s->child, 0, c.bottom, c.right, cc.bottom, true);
                    RECT wr{};
                    GetWindowRect(dlg, &wr);
                    MoveWindow(dlg, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top + cc.bottom, true);
                }
            }
            // Sent last, when the list is filled and the child is in place, so the child may
            // already ask for the folder or change it with FileDialogSetFolder.
            NotifyChild(dlg, CDN_INITDONE);
            SetFocus(GetDlgItem(dlg, kFdName));
            SendDlgItemMessage(dlg, kFdName, EM_SETSEL, 0, -1);
            // Zero tells the dialog manager to leave the focus alone; otherwise it would move it
            // away from the name field set above.
            return 0;
        }
        case WM_COMMAND: {
            FdState* s = Fd(dlg);
            if (!s) return 0;
            int id = LOWORD(w), code = HIWORD(w);
            if (id == IDOK && code == BN_CLICKED) {
                OnFileOk(dlg);
                return 1;
            }
            if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            if (id == kFdUp && code == BN_CLICKED) {
                Navigate(dlg, ParentFolder(s->folder));
                return 1;
            }
            if ((id == kFdRoot || id == kFdHome) && code == BN_CLICKED) {
                Navigate(dlg, id == kFdRoot ? std::string("\\") : os::HomeFolderWin());
                return 1;
            }
            if (id == kFdType && code == CBN_SELCHANGE) {
                // A typed pattern outranks the selected type in CurrentPatterns, so without this
                // the new type would have no effect on the list.
                s->pattern.clear();
                Refill(dlg);
                NotifyChild(dlg, CDN_TYPECHANGE);
                return 1;
            }
            if (id == kFdList && code == LBN_SELCHANGE) {
                HWND list = GetDlgItem(dlg, kFdList);
                int i = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
                if (s->req->flags & OFN_ALLOWMULTISELECT) {
                    // One element more than there are rows, so the buffer is never empty.
                    std::vector<int> sel(static_cast<size_t>(SendMessage(list, LB_GETCOUNT, 0, 0)) + 1);
                    int n = static_cast<int>(SendMessage(list, LB_GETSELITEMS, sel.size(), reinterpret_cast<LPARAM>(sel.data())));
                    // Several files are shown quoted, as in "a.txt" "b.txt" with the quotes, and a
                    // single one without them. This text is for display: with more than one row
                    // selected, OnFileOk takes the names from the list box.
                    std::string names;
                    for (int k = 0; k < n; ++k)
                        if (const Entry* e = EntryAt(s, sel[static_cast<size_t>(k)]); e && !e->folder)
                            names += (names.empty() ? "" : " ") + ("\"" + e->name + "\"");
                    if (n == 1)
                        if (const Entry* e = EntryAt(s, sel[0]); e && !e->folder) names = e->name;
                    // If only folders are selected, the name already in the field is kept.
                    if (!names.empty()) SetDlgItemText(dlg, kFdName, names.c_str());
                } else if (const Entry* e = EntryAt(s, i); e && !e->folder) {
                    SetDlgItemText(dlg, kFdName, e->name.c_str());
                }
                NotifyChild(dlg, CDN_SELCHANGE);
                return 1;
            }
            if (id == kFdList && code == LBN_DBLCLK) {
                HWND list = GetDlgItem(dlg, kFdList);
                // With extended selection the double-clicked row is the one holding the caret,
                // whereas a single-selection list reports it as the current selection.
                int i = static_cast<int>(SendMessage(list, LB_GETCARETINDEX, 0, 0));
                if (!(s->req->flags & OFN_ALLOWMULTISELECT)) i = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
                if (s->hasUp && i == 0) Navigate(dlg, ParentFolder(s->folder));
                else if (const Entry* e = EntryAt(s, i)) {
                    if (e->folder) Navigate(dlg, s->folder + e->name);
                    else {
                        // OnFileOk reads the name field, so it is filled first. A double click
                        // thereby goes through the same checks as typing the name and pressing OK.
                        SetDlgItemText(dlg, kFdName, e->name.c_str());
                        OnFileOk(dlg);
                    }
                }
                return 1;
            }
            return 0;
        }
        default: return 0;
    }
}

// ---- Folder browser ----

struct FbState {
    std::string folder;
    // Bare names in list box order, shifted by one row when hasUp is set, just as entries is in
    // the file dialog.
    std::vector<std::string> subfolders;
    bool hasUp = false;
    // Points to a local of BrowseForFolder and is written only when OK succeeds.
    std::string* result;
    FolderBrowserExtras* extras = nullptr;
};

FbState* Fb(HWND h) { return reinterpret_cast<FbState*>(GetWindowLongPtr(h, DWLP_USER)); }

std::string NoTrailingSlash(std::string p);

// The path field (without the trailing backslash when the caller has extras) and
// the status line.
void FbShowPath(HWND dlg, const std::string& path) {
    FbState* s = Fb(dlg);
    const std::string shown = os::ShownPath(s && s->extras ? NoTrailingSlash(path) : path);
    SetDlgItemText(dlg, kFbPath, shown.c_str());
}

void FbStatus(HWND dlg) {
    FbState* s = Fb(dlg);
    // The status line exists only if the caller supplied a callback for its text.
    if (!s || !s->extras || !s->extras->statusText) return;
    std::string p = GetDlgItemString(dlg, kFbPath);
    // An empty field is handed to the callback as it is; resolving it would present the listed
    // folder as if it had been typed.
    if (!p.empty()) p = Typed(p, s->folder);
    SetDlgItemText(dlg, kFbStatus, s->extras->statusText(p).c_str());
}

// Refuses a typed folder over the caller's limit with the validation message.
bool FbTooLong(HWND dlg, const std::string& p) {
    FbState* s = Fb(dlg);
    // Measures the text as typed, before it is expanded to a full path. A limit of zero or less
    // means none, and the limit itself is allowed: with 10, ten characters pass and eleven are
    // refused.
    if (!s || !s->extras || s->extras->maxChars <= 0 || static_cast<int>(p.size()) <= s->extras->maxChars) return false;
    MessageBox(dlg, ("Please enter no more than " + std::to_string(s->extras->maxChars) + " characters.").c_str(),
               "Browse for Folder", MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dlg, kFbPath));
    return true;
}

// The folder browser's counterpart of Refill. It also overwrites the path field with the listed
// folder, so callers that want another path shown must set it afterwards.
void FbFill(HWND dlg) {
    FbState* s = Fb(dlg);
    HWND list = GetDlgItem(dlg, kFbList);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    s->subfolders.clear();
    s->hasUp = ParentFolder(s->folder) != s->folder;
    if (s->hasUp) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    for (const Entry& e : ListFolder(s->folder)) {
        if (!e.folder) continue;
        s->subfolders.push_back(e.name);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + e.name + "]").c_str()));
    }
    FbShowPath(dlg, s->folder);
}

// Turns a list row into a full path with a trailing backslash. With "[..]" present, row 2 is
// subfolders[1]. No selection gives a negative index and so the listed folder itself.
std::string FbChosen(FbState* s, int i) {
    if (s->hasUp && i == 0) return ParentFolder(s->folder);
    int k = i - (s->hasUp ? 1 : 0);
    if (k < 0 || k >= static_cast<int>(s->subfolders.size())) return s->folder;
    return s->folder + s->subfolders[static_cast<size_t>(k)] + "\\";
}

// Turns "\a\b\" into "\a\b" but leaves roots whole: "\" is protected by the size test and "C:\" by
// the colon test, since "C:" alone would no longer name the root.
std::string NoTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '\\' && p[p.size() - 2] != ':') p.pop_back();
    return p;
}

intptr_t FolderProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtr(dlg, DWLP_USER, l);
            FbState* s = Fb(dlg);
            // Lets a caller that opens the dialog again put it where the previous one stood. The
            // rectangle is stored by the kFbCreateReopen button; usePlace is left for the caller
            // to set.
            if (s->extras && s->extras->usePlace) {
                const RECT& r = s->extras->place;
                SetWindowPos(dlg, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            FbFill(dlg);
            // Runs after FbFill because it takes its text from the path field.
            FbStatus(dlg);
            return 1;
        }
        case WM_COMMAND: {
            FbState* s = Fb(dlg);
            if (!s) return 0;
            int id = LOWORD(w), code = HIWORD(w);
            HWND list = GetDlgItem(dlg, kFbList);
            if (id == kFbPath && code == EN_CHANGE) {
                FbStatus(dlg);
                return 1;
            }
            if (id == kFbCreateReopen && code == BN_CLICKED && s->extras) {
                std::string p = GetDlgItemString(dlg, kFbPath);
                if (p.empty() || FbTooLong(dlg, p)) return 1;
                p = Typed(p, s->folder);
                // This button closes the dialog with IDCANCEL, so BrowseForFolder returns false
                // just as for a real cancel. The caller tells them apart by reopen and finds the
                // typed path in reopenPath; nothing is checked or created on disk here.
                s->extras->reopen = true;
                s->extras->reopenPath = NoTrailingSlash(p);
                // Must be read before EndDialog, while the window still has its position.
                GetWindowRect(dlg, &s->extras->place);
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            if (id == kFbList && code == LBN_SELCHANGE) {
                // A single click only changes the path field. The listed folder stays the same, so
                // relative text typed later is still resolved against it.
                std::string p = FbChosen(s, static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0)));
                FbShowPath(dlg, p);
                return 1;
            }
            if ((id == kFbRoot || id == kFbHome) && code == BN_CLICKED) {
                s->folder = id == kFbRoot ? std::string("\\") : os::HomeFolderWin();
                FbFill(dlg);
                return 1;
            }
            if (id == kFbList && code == LBN_DBLCLK) {
                s->folder = FbChosen(s, static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0)));
                FbFill(dlg);
                return 1;
            }
            if (id == kFbNewFolder && code == BN_CLICKED) {
                std::string name = "New Folder";
                // Tries "New Folder", then "New Folder (2)", "New Folder (3)" and so on. The bound
                // on n ends the search at "New Folder (999)".
                for (int n = 2; os::PathExists(s->folder + name) && n < 1000; ++n) name = "New Folder (" + std::to_string(n) + ")";
                if (!os::CreateFolderWin(s->folder + name)) {
                    MessageBox(dlg, ("Unable to create the folder\n" + s->folder + name).c_str(), "New Folder", MB_OK | MB_ICONSTOP);
                    return 1;
                }
                FbFill(dlg);
                // The folder's row is known only after the refill has sorted it in. The added 1
                // skips the "[..]" row.
                for (size_t k = 0; k < s->subfolders.size(); ++k)
                    if (s->subfolders[k] == name) SendMessage(list, LB_SETCURSEL, k + (s->hasUp ? 1 : 0), 0);
                // Selecting a row by message sends no LBN_SELCHANGE, and FbFill has put the parent
                // into the field, so the new path is set by hand. OK then picks the new folder
                // without the user having to enter it.
                FbShowPath(dlg, s->folder + name + "\\");
                return 1;
            }
            if (id == IDOK && code == BN_CLICKED) {
                std::string p = GetDlgItemString(dlg, kFbPath);
                if (p.empty() || FbTooLong(dlg, p)) return 1;
                p = Typed(p, s->folder);
                // Tested before the offer to create a folder, because a file is not a directory
                // either and would otherwise lead to a pointless question.
                if (os::PathExists(p) && !os::IsDirectory(p)) {
                    MessageBox(dlg, ("The path\n" + os::ShownPath(p) + "\nnames a file, not a folder.").c_str(),
                               "Browse for Folder", MB_OK | MB_ICONEXCLAMATION);
                    return 1;
                }
                // A missing folder is created only after a Yes. Declining or failing returns to
                // the open dialog with the typed text intact.
                if (!os::IsDirectory(p)) {
                    std::string q = "The folder\n" + os::ShownPath(p) + "\ndoes not exist. Create it?";
                    if (MessageBox(dlg, q.c_str(), "Browse for Folder", MB_YESNO | MB_ICONQUESTION) != IDYES) return 1;
                    if (!os::CreateFolderWin(p)) {
                        MessageBox(dlg, ("Unable to create the folder\n" + os::ShownPath(p) + "\n" + std::strerror(errno)).c_str(),
                                   "Browse for Folder", MB_OK | MB_ICONSTOP);
                        return 1;
                    }
                }
                *s->result = NoTrailingSlash(p);
                EndDialog(dlg, IDOK);
                return 1;
            }
            if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            return 0;
        }
        default: return 0;
    }
}

// ---- Colour chooser ----

const gfx::COLORREF kBasic[48] = {
    gfx::RGB(255, 128, 128), gfx::RGB(255, 255, 128), gfx::RGB(128, 255, 128), gfx::RGB(0, 255, 128),
    gfx::RGB(128, 255, 255), gfx::RGB(0, 128, 255),   gfx::RGB(255, 128, 192), gfx::RGB(255, 128, 255),
    gfx::RGB(255, 0, 0),     gfx::RGB(255, 255, 0),   gfx::RGB(128, 255, 0),   gfx::RGB(0, 255, 64),
    gfx::RGB(0, 255, 255),   gfx::RGB(0, 128, 192),   gfx::RGB(128, 128, 192), gfx::RGB(255, 0, 255),
    gfx::RGB(128, 64, 64),   gfx::RGB(255, 128, 64),  gfx::RGB(0, 255, 0),     gfx::RGB(0, 128, 128),
    gfx::RGB(0, 64, 128),    gfx::RGB(128, 128, 255), gfx::RGB(128, 0, 64),    gfx::RGB(255, 0, 128),
    gfx::RGB(128, 0, 0),     gfx::RGB(255, 128, 0),   gfx::RGB(0, 128, 0),     gfx::RGB(0, 128, 64),
    gfx::RGB(0, 0, 255),     gfx::RGB(0, 0, 160),     gfx::RGB(128, 0, 128),   gfx::RGB(128, 0, 255),
    gfx::RGB(64, 0, 0),      gfx::RGB(128, 64, 0),    gfx::RGB(0, 64, 0),      gfx::RGB(0, 64, 64),
    gfx::RGB(0, 0, 128),     gfx::RGB(0, 0, 64),      gfx::RGB(64, 0, 64),     gfx::RGB(64, 0, 128),
    gfx::RGB(0, 0, 0),       gfx::RGB(128, 128, 0),   gfx::RGB(128, 128, 64),  gfx::RGB(128, 128, 128),
    gfx::RGB(64, 128, 128),  gfx::RGB(192, 192, 192), gfx::RGB(64, 0, 64),     gfx::RGB(255, 255, 255),
};

// Working copy for the colour dialog. The caller's colour and custom slots are updated from it
// only after OK.
struct CcState {
    gfx::COLORREF color;
    gfx::COLORREF custom[16];
    // Slot that the next added colour overwrites. It starts at 0 in each run of the dialog and
    // wraps from 15 back to 0.
    int nextCustom = 0;
    // Set while CcShow writes the fields, so that the resulting EN_CHANGE messages are not taken
    // for typing.
    bool updating = false;
};

CcState* Cc(HWND h) { return reinterpret_cast<CcState*>(GetWindowLongPtr(h, DWLP_USER)); }

void CcShow(HWND dlg) {
    CcState* s = Cc(dlg);
    // Setting a field raises EN_CHANGE at once. Going from 0,0,0 to 255,128,0 without the flag,
    // the handler would read 255,0,0 after the first field and store it in s->color, and green
    // would then be written as 0.
    s->updating = true;
    SetDlgItemText(dlg, kCcRed, std::to_string(gfx::GetRValue(s->color)).c_str());
    SetDlgItemText(dlg, kCcGreen, std::to_string(gfx::GetGValue(s->color)).c_str());
    SetDlgItemText(dlg, kCcBlue, std::to_string(gfx::GetBValue(s->color)).c_str());
    s->updating = false;
    InvalidateRect(GetDlgItem(dlg, kCcPreview), nullptr, true);
}

// Reads the three fields; false (with the message shown) when one is not 0..255.
bool CcRead(HWND dlg, bool report, gfx::COLORREF* out) {
    int v[3];
    const int ids[3] = {kCcRed, kCcGreen, kCcBlue};
    for (int k = 0; k < 3; ++k) {
        std::string t = GetDlgItemString(dlg, ids[k]);
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        // The whole text must be a number: "12a" stops at the 'a', and an empty field is refused
        // explicitly because strtol would give 0 for it. Values too large for a long are clamped
        // by strtol and fail the 255 test. The output is left untouched unless all three fields
        // pass.
        if (t.empty() || !end || *end || n < 0 || n > 255) {
            // Quiet mode serves the live update, where half-typed input is normal. With report
            // set, the offending field also gets the focus with its text selected, ready to be
            // retyped.
            if (report) {
                MessageBox(dlg, "Please enter an integer between 0 and 255.", "Color", MB_OK | MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(dlg, ids[k]));
                SendDlgItemMessage(dlg, ids[k], EM_SETSEL, 0, -1);
            }
            return false;
        }
        v[k] = static_cast<int>(n);
    }
    *out = gfx::RGB(v[0], v[1], v[2]);
    return true;
}

intptr_t ColorProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtr(dlg, DWLP_USER, l);
            CcShow(dlg);
            return 1;
        case WM_DRAWITEM: {
            CcState* s = Cc(dlg);
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            if (!s || !di) return 0;
            int id = static_cast<int>(di->CtlID);
            gfx::COLORREF c = gfx::RGB(255, 255, 255);
            // The control id selects the colour: 48 consecutive ids for the basic swatches, 16 for
            // the custom ones, and one for the preview. The bounds must agree with the arrays and
            // with the loops in ChooseColor.
            if (id >= kCcBasicFirst && id < kCcBasicFirst + 48) c = kBasic[id - kCcBasicFirst];
            else if (id >= kCcCustomFirst && id < kCcCustomFirst + 16) c = s->custom[id - kCcCustomFirst];
            else if (id == kCcPreview) c = s->color;
            RECT r = di->rcItem;
            // BF_ADJUST shrinks r to the inside of the edge, so the fill below does not paint over
            // it.
            di->hDC->DrawEdge(&r, gfx::EDGE_SUNKEN, gfx::BF_RECT | gfx::BF_ADJUST);
            di->hDC->FillSolidRect(&r, c);
            // The focus rectangle doubles as the mark of the current colour. The preview is
            // excluded because it would match itself all the time. Swatches of equal colour are
            // marked together, such as the two entries for 64,0,64 in kBasic.
            if ((di->itemState & ODS_FOCUS) || (id != kCcPreview && c == s->color && di->CtlType == ODT_BUTTON)) {
                RECT f = di->rcItem;
                di->hDC->DrawFocusRect(&f);
            }
            return 1;
        }
        case WM_COMMAND: {
            CcState* s = Cc(dlg);
            if (!s) return 0;
            int id = LOWORD(w), code = HIWORD(w);
            if (code == BN_CLICKED && id >= kCcBasicFirst && id < kCcBasicFirst + 48) {
                s->color = kBasic[id - kCcBasicFirst];
                CcShow(dlg);
                // The whole dialog is repainted because the mark has to vanish from the old swatch
                // as well as appear on the new one.
                InvalidateRect(dlg, nullptr, true);
                return 1;
            }
            if (code == BN_CLICKED && id >= kCcCustomFirst && id < kCcCustomFirst + 16) {
                s->color = s->custom[id - kCcCustomFirst];
                CcShow(dlg);
                InvalidateRect(dlg, nullptr, true);
                return 1;
            }
            // Typing updates the preview as soon as all three fields are valid. Until then the
            // last valid colour stays, without a message.
            if ((id == kCcRed || id == kCcGreen || id == kCcBlue) && code == EN_CHANGE && !s->updating) {
                gfx::COLORREF c;
                if (CcRead(dlg, false, &c)) {
                    s->color = c;
                    InvalidateRect(GetDlgItem(dlg, kCcPreview), nullptr, true);
                }
                return 1;
            }
            if (id == kCcAddCustom && code == BN_CLICKED) {
                gfx::COLORREF c;
                if (!CcRead(dlg, true, &c)) return 1;
                s->custom[s->nextCustom] = c;
                // Uses the slot just written, so it has to come before nextCustom moves on.
                InvalidateRect(GetDlgItem(dlg, kCcCustomFirst + s->nextCustom), nullptr, true);
                s->nextCustom = (s->nextCustom + 1) % 16;
                return 1;
            }
            if (id == IDOK && code == BN_CLICKED) {
                gfx::COLORREF c;
                // The fields are read again with messages on, so an invalid value keeps the dialog
                // open instead of returning the last valid colour.
                if (!CcRead(dlg, true, &c)) return 1;
                s->color = c;
                EndDialog(dlg, IDOK);
                return 1;
            }
            if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            return 0;
        }
        default: return 0;
    }
}

}  // namespace

// Splits "Text|*.txt;|All|*.*||" at the bars and pairs the parts into ("Text", "*.txt") and
// ("All", "*.*"). An empty label ends the list, a last part without a partner is ignored, and an
// empty pattern becomes "*.*".
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;
        std::string pats = parts[i + 1];
        while (!pats.empty() && pats.back() == ';') pats.pop_back();
        out.emplace_back(parts[i], pats.empty() ? "*.*" : pats);
    }
    // The result has at least one entry, so the type combo box is not left empty when the filter
    // is missing.
    if (out.empty()) out.emplace_back("All Files (*.*)", "*.*");
    return out;
}

// Tries the patterns between semicolons one by one and accepts the first that fits. Leading spaces
// are dropped, so "*.c; *.h" works, and empty pieces match nothing.
bool MatchFilePattern(const std::string& name, const std::string& patterns) {
    size_t start = 0;
    for (;;) {
        size_t semi = patterns.find(';', start);
        std::string p = patterns.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        // "*.*" has to mean all files, including names without a dot such as "README", which Wild
        // would reject for the missing dot.
        if (p == "*.*" || p == "*") return true;
        if (!p.empty() && Wild(p.c_str(), name.c_str())) return true;
        if (semi == std::string::npos) return false;
        start = semi + 1;
    }
}

bool RunFileDialog(FileDialogRequest& req) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.caption = req.title.empty() ? (req.save ? "Save As" : "Open") : req.title;
    t.cx = 280;
    t.cy = 168;
    // No LBS_SORT here: the list box must keep the order in which Refill adds rows, or EntryAt
    // would return the wrong entry.
    uint32_t listStyle = LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | ((req.flags & OFN_ALLOWMULTISELECT) ? LBS_EXTENDEDSEL : 0);
    t.items = {
        MakeDialogItem("Static", -1, "Look &in:", SS_LEFT, 7, 8, 40, 8),
        MakeDialogItem("Static", kFdFolderText, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS | SS_SUNKEN, 50, 6, 126, 12),
        MakeDialogItem("Button", kFdRoot, "/", BS_PUSHBUTTON | WS_TABSTOP, 180, 5, 20, 14),
        MakeDialogItem("Button", kFdHome, "&Home", BS_PUSHBUTTON | WS_TABSTOP, 203, 5, 36, 14),
        MakeDialogItem("Button", kFdUp, "&Up", BS_PUSHBUTTON | WS_TABSTOP, 242, 5, 31, 14),
        MakeDialogItem(WC_LISTBOX, kFdList, "", listStyle, 7, 24, 266, 90, WS_EX_CLIENTEDGE),
        MakeDialogItem("Static", kFdNameLabel, "File &name:", SS_LEFT, 7, 123, 46, 8),
        MakeDialogItem(WC_EDIT, kFdName, "", ES_AUTOHSCROLL | WS_TABSTOP, 55, 121, 160, 12, WS_EX_CLIENTEDGE),
        MakeDialogItem("Static", kFdTypeLabel, "Files of &type:", SS_LEFT, 7, 139, 46, 8),
        MakeDialogItem(WC_COMBOBOX, kFdType, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 55, 137, 160, 100),
        MakeDialogItem("Button", IDOK, !req.okText.empty() ? req.okText : req.save ? "&Save" : "&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, 223, 120, 50, 14),
        MakeDialogItem("Button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 223, 136, 50, 14),
    };
    DialogItem ro = MakeDialogItem("Button", kFdReadOnly, "Open as &read-only", BS_AUTOCHECKBOX | WS_TABSTOP, 55, 153, 120, 10);
    // The check box is hidden but still created, so OnFileOk can query it in both modes, and a
    // state preset by OFN_READONLY is still reported.
    ro.hidden = req.save || (req.flags & OFN_HIDEREADONLY);
    t.items.push_back(ro);
    FdState st;
    st.req = &req;
    st.filters = ParseFileFilter(req.filter);
    // Modal, so the addresses of st and req stay valid for as long as FileProc uses them. On a
    // false return the request may already hold values from a choice that the child refused.
    intptr_t r = DialogBoxIndirectParam(t, req.owner, &FileProc, reinterpret_cast<LPARAM>(&st));
    return r == IDOK;
}

// For the child dialog's code, which passes the file dialog's window and not its own. The folder
// ends with a backslash or a drive colon, and is empty as long as the dialog has no state.
std::string FileDialogFolder(HWND fileDialog) {
    FdState* s = Fd(fileDialog);
    return s ? s->folder : std::string();
}

bool FileDialogSetFolder(HWND fileDialog, const std::string& folder) {
    FdState* s = Fd(fileDialog);
    if (!s) return false;
    // A folder typed by the user (the extension's recent-folder field) may be local.
    const std::string to = Typed(folder, s->folder);
    // A path that is not a folder leaves the listing as it was. On success Navigate sends
    // CDN_FOLDERCHANGE before this function returns, so a handler of that notification that calls
    // back here unconditionally would recurse.
    if (!os::IsDirectory(to)) return false;
    Navigate(fileDialog, to);
    return true;
}

bool BrowseForFolder(HWND owner, const std::string& title, std::string* folder) {
    return BrowseForFolder(owner, title, folder, nullptr);
}

bool BrowseForFolder(HWND owner, const std::string& title, std::string* folder, FolderBrowserExtras* extras) {
    if (!folder) return false;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.caption = "Browse for Folder";
    t.cx = 220;
    t.cy = 164;
    t.items = {
        MakeDialogItem("Static", kFbTitle, title, SS_LEFT | SS_NOPREFIX, 7, 7, 146, 10),
        MakeDialogItem("Button", kFbRoot, "/", BS_PUSHBUTTON | WS_TABSTOP, 157, 4, 18, 13),
        MakeDialogItem("Button", kFbHome, "Home", BS_PUSHBUTTON | WS_TABSTOP, 178, 4, 35, 13),
        MakeDialogItem(WC_EDIT, kFbPath, "", ES_AUTOHSCROLL | WS_TABSTOP, 7, 20, 206, 12, WS_EX_CLIENTEDGE),
        MakeDialogItem(WC_LISTBOX, kFbList, "", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 7, 37, 206, 100, WS_EX_CLIENTEDGE),
        MakeDialogItem("Button", kFbNewFolder, "&Make New Folder", BS_PUSHBUTTON | WS_TABSTOP, 7, 143, 70, 14),
        MakeDialogItem("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 143, 50, 14),
        MakeDialogItem("Button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 163, 143, 50, 14),
    };
    if (extras) {
        // Cleared on entry, so after a false return a set flag can only come from this run.
        extras->reopen = false;
        // The path field shrinks from 206 to 176 units and now ends at 183. The button fits in
        // from 186 to 213, which is where the full field used to end.
        if (extras->createAndReopen) {
            for (DialogItem& it : t.items)
                if (it.id == kFbPath) it.cx = 176;
            t.items.push_back(MakeDialogItem("Button", kFbCreateReopen, "New", BS_PUSHBUTTON | WS_TABSTOP, 186, 19, 27, 14));
        }
        if (extras->statusText) {
            // One more row for the status line; the buttons move below it.
            t.cy += 14;
            for (DialogItem& it : t.items)
                if (it.id == IDOK || it.id == IDCANCEL || it.id == kFbNewFolder) it.y += 14;
            t.items.push_back(MakeDialogItem("Static", kFbStatus, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE,
                                             7, 141, 206, 12));
        }
    }
    FbState st;
    st.extras = extras;
    std::string start = folder->empty() ? os::ToWindowsPath(fs::current_path().string()) : *folder;
    st.folder = WithSlash(start);
    std::string result;
    st.result = &result;
    // On cancel the caller's string is left alone. With extras, reopen still has to be looked at,
    // because that button also arrives here as a cancel.
    if (DialogBoxIndirectParam(t, owner, &FolderProc, reinterpret_cast<LPARAM>(&st)) != IDOK) return false;
    *folder = result;
    return true;
}

// The custom pointer may be null; otherwise it must point to 16 colours, which are both read and
// written.
bool ChooseColor(HWND owner, gfx::COLORREF* color, gfx::COLORREF* custom) {
    if (!color) return false;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.caption = "Color";
    t.cx = 226;
    t.cy = 156;
    t.items.push_back(MakeDialogItem("Static", -1, "&Basic colors:", SS_LEFT, 7, 5, 100, 8));
    // Lays the swatches out eight to a row: number 9 lands in column 1 of row 1, at x 23 and y 28.
    // Only the first is a tab stop and starts a group, so Tab enters the grid once and the arrow
    // keys move within it.
    for (int i = 0; i < 48; ++i)
        t.items.push_back(MakeDialogItem("Button", kCcBasicFirst + i, "", BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0), 7 + (i % 8) * 16,
                              15 + (i / 8) * 13, 14, 11));
    t.items.push_back(MakeDialogItem("Static", -1, "&Custom colors:", SS_LEFT, 7, 96, 100, 8));
    for (int i = 0; i < 16; ++i)
        t.items.push_back(MakeDialogItem("Button", kCcCustomFirst + i, "", BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0), 7 + (i % 8) * 16,
                              106 + (i / 8) * 13, 14, 11));
    t.items.push_back(MakeDialogItem("Static", kCcPreview, "", SS_OWNERDRAW, 144, 15, 75, 40));
    t.items.push_back(MakeDialogItem("Static", -1, "&Red:", SS_RIGHT, 144, 64, 30, 8));
    // WS_GROUP ends the group of custom swatches, so the arrow keys do not run on from them into
    // the fields.
    t.items.push_back(MakeDialogItem(WC_EDIT, kCcRed, "", ES_NUMBER | WS_TABSTOP | WS_GROUP, 178, 62, 41, 12, WS_EX_CLIENTEDGE));
    t.items.push_back(MakeDialogItem("Static", -1, "&Green:", SS_RIGHT, 144, 80, 30, 8));
    t.items.push_back(MakeDialogItem(WC_EDIT, kCcGreen, "", ES_NUMBER | WS_TABSTOP, 178, 78, 41, 12, WS_EX_CLIENTEDGE));
    t.items.push_back(MakeDialogItem("Static", -1, "Bl&ue:", SS_RIGHT, 144, 96, 30, 8));
    t.items.push_back(MakeDialogItem(WC_EDIT, kCcBlue, "", ES_NUMBER | WS_TABSTOP, 178, 94, 41, 12, WS_EX_CLIENTEDGE));
    t.items.push_back(MakeDialogItem("Button", kCcAddCustom, "&Add to Custom Colors", BS_PUSHBUTTON | WS_TABSTOP, 144, 112, 75, 14));
    t.items.push_back(MakeDialogItem("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 115, 135, 50, 14));
    t.items.push_back(MakeDialogItem("Button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 169, 135, 50, 14));
    CcState st;
    st.color = *color;
    // Without caller colours the slots start out white, and colours added to them are lost when
    // the dialog closes.
    for (int i = 0; i < 16; ++i) st.custom[i] = custom ? custom[i] : gfx::RGB(255, 255, 255);
    if (DialogBoxIndirectParam(t, owner, &ColorProc, reinterpret_cast<LPARAM>(&st)) != IDOK) return false;
    *color = st.color;
    // Reached only after OK, so cancelling also discards the colours added to the custom slots.
    if (custom)
        for (int i = 0; i < 16; ++i) custom[i] = st.custom[i];
    return true;
}

}  // namespace plat::win
