// What the exporters' dialogs call in later layers: the CD-TEXT and title information
// editor of the project shown in the mixer ("Info Text Editor" of the Ogg dialog), and
// the program's settings file (the Windows Media dialog's remembered choices).
#pragma once

#include <string>

struct ExportDialogHooks {
    // Opens the editor for the mixer's project. Empty: the button does nothing.
    void (*infoTextEditor)() = nullptr;
    // A text of the settings file (def when missing). Empty: def.
    std::string (*getSetting)(const char* section, const char* key, const char* def) = nullptr;
    // Writes a text; an empty one removes the key. Empty: nothing is kept.
    void (*writeSetting)(const char* section, const char* key, const char* value) = nullptr;
};
ExportDialogHooks& GetExportDialogHooks();
