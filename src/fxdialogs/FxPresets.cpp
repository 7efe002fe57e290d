// The effect preset folders, preset combo boxes and preset menus.
#include "fxdialogs/FxPresets.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace pw = plat::win;

namespace {

// Builds the paths of the effect preset folders and lists their files into a combo box or a menu,
// or lets the user pick one in a file dialog. Paths start at FxPresetProgramFolder.
// AppendPresetFileMenu both fills the menu and later finds a name by its index, walking the folder
// the same way, so an index stays valid only while the folder's files do not change between the
// two calls.
constexpr int kFirstPresetCommand = 34600;

// Folds just the ASCII letters, whatever the locale; other bytes must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// Cuts at the last dot: "a.b.geq" becomes "a.b", and a name without a dot stays whole.
std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Creates the last level of a folder; errors (also "exists") are ignored.
void CreateLastLevel(const std::string& folder) {
    if (!plat::os::IsDirectory(folder)) plat::os::CreateFolderWin(folder);
}

}  // namespace

std::string OtherFolderPresetPath;

// Appends, so the caller puts the program folder in first. Unlike BuildFxPresetPath, it adds no
// backslash after the sub-folder.
void GetFxPresetFolder(std::string* folder, const char* subFolder) {
    if (!folder) return;
    *folder += "fx-preset\\";
    if (subFolder) *folder += subFolder;
}

void BuildFxPresetPath(std::string* out, const char* subFolder, const char*) {
    if (!out) return;
    *out = FxPresetProgramFolder() + "fx-preset\\";
    if (subFolder) *out += subFolder;
    if (out->empty() || out->back() != '\\') *out += '\\';
}

bool FillPresetComboBox(pw::HWND dialog, int comboId, const char* extension, const char* folderPath) {
    std::string ext = extension ? extension : "";
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // The size test comes first because for a single letter size() - 2 wraps round to npos, which
    // equals a failed find and would pass for wildcard mode.
    const bool wildcard = ext.size() >= 2 && ext.find("??") == ext.size() - 2;
    std::string folder;
    if (folderPath && *folderPath) {
        folder = folderPath;
        // A path that does not end in a backslash names a file: its folder is taken.
        if (folder.back() != '\\') {
            const size_t slash = folder.rfind('\\');
            folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        }
    } else {
        folder = FxPresetProgramFolder();
        GetFxPresetFolder(&folder, nullptr);
    }
    CreateLastLevel(folder);
    pw::HWND combo = pw::GetDlgItem(dialog, comboId);
    int added = 0;
    for (const std::string& file : plat::os::ListFolderWin(folder, "*." + ext)) {
        std::string text;
        if (!wildcard) {
            text = WithoutExtension(file);
        } else {
            const std::string fe = ExtensionOf(file);
            const bool skip = fe.size() < ext.size() || (fe.size() == ext.size() + 1 && fe.back() == 'x');
            if (!skip) text = file;
        }
        if (text.empty() || !combo) continue;
        // A text already in the list is not added again and does not count. The result is
        // therefore false when the folder has files but the list held them all, so callers empty
        // the list first if they rely on it.
        if (pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                            reinterpret_cast<pw::LPARAM>(text.c_str())) != pw::CB_ERR)
            continue;
        pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        ++added;
    }
    return added > 0;
}

int AppendPresetFileMenu(pw::HMENU menu, const char* extension, char* name, int32_t size, int32_t index, int32_t,
                         const char* subFolder) {
    std::string ext = extension ? extension : "";
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    const bool synth = EqualNoCase(ext, "syn");
    std::string folder = FxPresetProgramFolder();
    if (EqualNoCase(ext, "mid")) folder += "Templates\\";
    else if (synth) folder += "Synth\\";
    else GetFxPresetFolder(&folder, subFolder);
    if (!synth) CreateLastLevel(folder);
    // Menu ids start at the caller's index, so several folders can follow one another in one menu;
    // with index 5 the first item gets 34605.
    const int32_t first = !name && index >= 0 ? kFirstPresetCommand + index : kFirstPresetCommand;
    int32_t count = 0;
    for (const std::string& file : plat::os::ListFolderWin(folder, "*." + ext)) {
        // Files passed over here and below do not advance count, which keeps the menu's numbering
        // and the lookup by index in step.
        if (!EqualNoCase(ExtensionOf(file), ext)) continue;
        const std::string base = WithoutExtension(file);
        if (synth && EqualNoCase(base, "VSTi")) continue;
        if (menu) pw::AppendMenu(menu, pw::MF_STRING | pw::MF_ENABLED, static_cast<uintptr_t>(first + count), base.c_str());
        if (name && count == index && size > 0) {
            // One byte is kept for the terminator: a buffer of 8 takes at most 7 characters of the
            // name.
            const size_t n = std::min(base.size(), static_cast<size_t>(size - 1));
            std::memcpy(name, base.data(), n);
            name[n] = '\0';
            return 1;
        }
        ++count;
    }
    return menu && count > 0 ? count : 0;
}

// The extension comes without its dot, and it, rememberedFolder and out must not be null. On
// cancel neither rememberedFolder nor out is changed.
bool ChooseEffectSetupFile(plat::win::HWND owner, bool save, const char* extension, const char* title,
                           const char* filter, std::string* rememberedFolder, EffectSetupChoice* out) {
    namespace pw = plat::win;
    std::string presets;
    BuildFxPresetPath(&presets, nullptr, (std::string(".") + extension).c_str());
    pw::FileDialogRequest req;
    req.save = save;
    req.owner = owner;
    if (title) req.title = title;
    req.folder = rememberedFolder->empty() ? presets : *rememberedFolder;
    req.fileName = std::string("Setup.") + extension;
    req.filter = filter;
    req.defaultExt = extension;
    req.flags = (save ? pw::OFN_OVERWRITEPROMPT : pw::OFN_FILEMUSTEXIST) | pw::OFN_HIDEREADONLY;
    if (!pw::RunFileDialog(req)) return false;
    out->path = req.path;
    // Keeps the backslash, as the comparison with the preset folder needs it. Without one in the
    // path, npos + 1 wraps to 0 and the folder is empty.
    out->folder = req.path.substr(0, req.path.find_last_of('\\') + 1);
    *rememberedFolder = out->folder;
    out->name = req.path.substr(out->folder.size());
    // Just the last dot counts: "Loud.v2.geq" gives "Loud.v2".
    if (const size_t dot = out->name.find_last_of('.'); dot != std::string::npos) out->name.resize(dot);
    // The same folder whatever the case of its letters.
    out->inPresetFolder = out->folder.size() == presets.size() &&
                          std::equal(out->folder.begin(), out->folder.end(), presets.begin(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                          });
    return true;
}
