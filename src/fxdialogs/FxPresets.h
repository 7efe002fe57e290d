// The effect preset folders beside the program ("fx-preset\" and its
// sub-folders, "Templates", "Synth\"): naming them, filling a combo box with a
// folder's preset files of one extension, and the menus of a folder's files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

// The program folder the preset folders lie in: SetFxPresetProgramFolder and
// FxPresetProgramFolder, shared with the convolution effects.
#include "DSP/convolution/ImpulseResponseShaping.h"

// The preset file last loaded from outside the preset folder (Windows form),
// shared by the editors that offer the "Preset from another directory" entry.
extern std::string OtherFolderPresetPath;

// Appends "fx-preset\" and the sub-folder (when given) to `folder`; nothing without a folder.
void GetFxPresetFolder(std::string* folder, const char* subFolder);
// The program folder, "fx-preset\", the sub-folder, with a trailing '\'. The
// extension is accepted and not used.
void BuildFxPresetPath(std::string* out, const char* subFolder, const char* extension);
// The file dialog of an effect editor's setup Load or Save: "Setup.<ext>" in the folder
// it remembers (the preset folder until one was chosen). True with the chosen path,
// its folder (remembered for the next time), the name without its extension, and
// whether that folder is the preset folder.
struct EffectSetupChoice {
    std::string path, folder, name;
    bool inPresetFolder = false;
};
bool ChooseEffectSetupFile(plat::win::HWND owner, bool save, const char* extension, const char* title,
                           const char* filter, std::string* rememberedFolder, EffectSetupChoice* out);
// Adds the preset files of the extension in the folder of `folderPath` (or in
// "fx-preset\" without one) to the dialog's combo box, creating the folder when
// missing; true when an entry was added. An extension ending in "??" lists full
// file names (wildcard mode).
bool FillPresetComboBox(plat::win::HWND dialog, int comboId, const char* extension, const char* folderPath);
// With a menu: appends one item per file of the extension, ids from
// 34600 + index (34600 for a negative index), and returns their number. With a
// name buffer: copies the name of file `index` and returns 1 (0 past the last file).
int AppendPresetFileMenu(plat::win::HMENU menu, const char* extension, char* name, int32_t size, int32_t index,
                         int32_t reserved, const char* subFolder);
