// The common dialogs as our own dialogs over std::filesystem: file open and
// save with "desc|*.ext;*.x|...||" filters, a folder browser with a path field
// and a create-folder button, and a colour chooser. Paths are in Windows form
// (the os layer maps them); the dialogs show them as this machine names them and
// take typed local paths, "~" and paths relative to the folder shown; listings are sorted, so the dialogs are
// deterministic and work headless. Control ids follow the standard dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace plat::win {

// Control ids of the file dialog.
constexpr int kFdFolderText = 1091;  // the current folder ("Look in:")
constexpr int kFdUp = 1092;          // one folder up
constexpr int kFdList = 1120;        // folders and files
constexpr int kFdNameLabel = 1090;
constexpr int kFdName = 1152;        // the file name field
constexpr int kFdTypeLabel = 1089;
constexpr int kFdType = 1136;        // the file-type combo box
constexpr int kFdReadOnly = 1040;    // "Open as read-only"
constexpr int kFdRoot = 1097;        // to the root folder "/"
constexpr int kFdHome = 1098;        // to the home folder
// Folder browser.
constexpr int kFbTitle = 1093, kFbPath = 1153, kFbList = 1121, kFbNewFolder = 1094, kFbRoot = 1099, kFbHome = 1100;
// Colour chooser: 48 basic colours from 1200, 16 custom colours from 1260.
constexpr int kCcBasicFirst = 1200, kCcCustomFirst = 1260, kCcRed = 1300, kCcGreen = 1301, kCcBlue = 1302,
              kCcPreview = 1303, kCcAddCustom = 1304;

constexpr uint32_t OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                   OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40, OFN_ALLOWMULTISELECT = 0x200,
                   OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_CREATEPROMPT = 0x2000,
                   OFN_EXPLORER = 0x80000;

// Notifications to the extension area (WM_NOTIFY, lParam: OFNOTIFY*).
constexpr int32_t CDN_INITDONE = -601, CDN_SELCHANGE = -602, CDN_FOLDERCHANGE = -603, CDN_FILEOK = -606,
                  CDN_TYPECHANGE = -607;

struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::string title;
    std::string folder;    // the start folder (Windows form)
    std::string fileName;  // the start name
    std::string filter;    // "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"
    int filterIndex = 1;   // 1-based; the one chosen on return
    std::string defaultExt;  // without the dot; appended to a name without extension
    uint32_t flags = 0;
    std::string okText;  // the OK button's text; empty: "&Open" or "&Save" by `save`
    // An extension area below the standard controls (OFN_ENABLETEMPLATE), run
    // as a child dialog with this procedure; WM_INITDIALOG gets the request.
    const DialogTemplate* childTemplate = nullptr;
    DLGPROC childProc = nullptr;
    LPARAM custData = 0;
    // Results: the chosen path, and with OFN_ALLOWMULTISELECT the chosen names
    // (the folder in `folder`). `readOnly` is the read-only box.
    std::string path;
    std::vector<std::string> names;
    bool readOnly = false;
};

struct OFNOTIFY {
    NMHDR hdr;
    FileDialogRequest* request;
};

// Runs the dialog; true when a file was chosen (OK), false on Cancel.
bool RunFileDialog(FileDialogRequest& request);
// From the extension area: the dialog's current folder, and changing it (to a folder
// in Windows form or as the user typed it).
std::string FileDialogFolder(HWND fileDialog);
bool FileDialogSetFolder(HWND fileDialog, const std::string& folder);

// Splits a filter text into (description, patterns) pairs.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter);
// Whether a name matches one of the ';'-separated patterns (* and ?, no case).
bool MatchFilePattern(const std::string& name, const std::string& patterns);

// The folder browser: *folder is the start (in) and the choice (out).
bool BrowseForFolder(HWND owner, const std::string& title, std::string* folder);
// What a caller may add to the folder browser.
constexpr int kFbStatus = 1095, kFbCreateReopen = 168;
struct FolderBrowserExtras {
    // A line under the list (static kFbStatus) for the folder in the path field.
    std::function<std::string(const std::string& folder)> statusText;
    // The button kFbCreateReopen right of the path field: the browser ends as
    // cancelled with `reopen` set, the typed folder in `reopenPath` and its window
    // rectangle in `place`; the caller creates the folder and opens it again.
    bool createAndReopen = false;
    bool reopen = false;
    std::string reopenPath;
    // In: with `usePlace` the browser takes this window rectangle (a reopening).
    bool usePlace = false;
    RECT place{};
    // Typed folders longer than this are refused with the validation message (0: no limit).
    int maxChars = 0;
};
// The same with the extras; the path field shows the folder without a trailing
// backslash, and the choice comes back without one.
bool BrowseForFolder(HWND owner, const std::string& title, std::string* folder, FolderBrowserExtras* extras);

// The colour chooser: *color is the start (in) and the choice (out); custom
// (16 entries, may be null) keeps the custom colours between calls.
bool ChooseColor(HWND owner, gfx::COLORREF* color, gfx::COLORREF* custom = nullptr);

// The font chooser: the font families installed on the system (fontconfig), a
// size in pixels and bold/italic; *font is the start (in) and the choice (out).
constexpr int kCfFace = 1136, kCfSize = 1138, kCfBold = 1040, kCfItalic = 1041, kCfSample = 1092;
bool ChooseFont(HWND owner, gfx::LOGFONT* font);
// The installed font families, sorted, each once (empty when fontconfig finds none).
std::vector<std::string> InstalledFontFamilies();

}  // namespace plat::win
