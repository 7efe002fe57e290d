// Small text helpers the dynamics dialogs share: resource strings, combo box entries,
// preset folders, the parts of a preset's path and the preset file dialog.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/Messages.h"
#include "fxdialogs/FxPresets.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace dyndlg {

// The string `id` of the program's string table, or `fallback` when it has none.
inline const char* ResText(int id, const char* fallback = "") {
    const char* t = plat::res::FindString(id);
    return t ? t : fallback;
}

// The text of a combo box's entry `index`.
inline std::string ComboText(plat::win::HWND combo, int index) {
    char buf[300] = {};
    plat::win::SendMessage(combo, plat::win::CB_GETLBTEXT, static_cast<plat::win::WPARAM>(index),
                           reinterpret_cast<plat::win::LPARAM>(buf));
    return buf;
}

// The effect preset folder of the files with extension `ext` (".dyn", ".dis", ".dcl").
inline std::string PresetFolderFor(const char* ext) {
    std::string folder;
    BuildFxPresetPath(&folder, nullptr, ext);
    return folder;
}

// The folder part of a path, with its trailing separator.
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file name of a path without its folder and extension.
inline std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Selects the entry `text` of the combo box (added when missing and `add`); its
// index, or -1 when it is neither there nor added.
inline int SelectComboEntry(plat::win::HWND combo, const std::string& text, bool add) {
    namespace pw = plat::win;
    int at = static_cast<int>(pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                              reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at < 0 && add)
        at = static_cast<int>(pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str())));
    if (at >= 0) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
    return at;
}

// Adds the name (without extension) of every file `pattern` of `folder` that
// `accept` takes (given its local path), in name order and once each; true when
// any was added.
inline bool AddPresetFileEntries(plat::win::HWND combo, const std::string& folder, const char* pattern,
                                 bool (*accept)(const std::string& localPath)) {
    namespace pw = plat::win;
    std::vector<std::string> names = plat::os::ListFolderWin(folder, pattern);
    std::sort(names.begin(), names.end());
    bool added = false;
    for (const std::string& n : names) {
        if (accept && !accept(plat::os::ToLocalPath(folder) + n)) continue;
        const std::string base = BaseName(n);
        if (pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                            reinterpret_cast<pw::LPARAM>(base.c_str())) >= 0)
            continue;
        pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(base.c_str()));
        added = true;
    }
    return added;
}

// The Load or Save file dialog of a preset (title string 203, start name `fileName`,
// the filter): starts in *remembered (the preset folder of `ext` when empty), which
// then holds the chosen folder. The chosen path, `ext` added to a name without one;
// empty when cancelled.
inline std::string AskPresetPath(plat::win::HWND owner, bool save, std::string* remembered, const char* fileName,
                                 const char* filter, const char* ext) {
    if (remembered->empty()) *remembered = PresetFolderFor(ext);
    plat::win::FileDialogRequest r;
    r.save = save;
    r.owner = owner;
    r.title = ResText(203, "Name for Effect Setup File...");
    r.folder = *remembered;
    r.fileName = fileName;
    r.filter = filter;
    if (!plat::win::RunFileDialog(r)) return {};
    std::string path = r.path;
    const size_t slash = path.find_last_of("\\/");
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ext;
    *remembered = FolderOf(path);
    return path;
}

// "Delete" of a preset list: the selected preset (not the blank, "(current)" or
// default entries) is deleted from the preset folder of `ext` after the question,
// and the entry before it is selected.
inline void DeletePresetFile(plat::win::HWND list, const char* ext) {
    namespace pw = plat::win;
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    const std::string text = sel >= 0 ? ComboText(list, sel) : std::string();
    if (text.empty() || text == " " || text == ResText(221) || text == ResText(149)) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(PresetFolderFor(ext) + text + ext);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(sel - 1, 0)), 0);
    // Nothing left to delete: the dialog's Delete button (194) is disabled.
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 0) pw::EnableWindow(pw::GetDlgItem(pw::GetParent(list), 194), false);
}

}  // namespace dyndlg
