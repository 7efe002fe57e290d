// Small text helpers the dynamics dialogs share: resource strings, combo box entries,
// preset folders and the parts of a preset's path.
#pragma once

#include <string>

#include "fxdialogs/FxPresets.h"
#include "platform/res/Strings.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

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

}  // namespace dyndlg
