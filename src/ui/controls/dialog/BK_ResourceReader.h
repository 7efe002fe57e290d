// The resource header and script reader of the layout edit mode: identifier names
// of a dialog and its controls from "resource.h" and the first "*.rc" file of the
// resource folder (only read), and pixel rectangles in dialog units.
#pragma once

#include <string>
#include <vector>

#include "ui/controls/BK_Library.h"

// The path of a file in a folder (ending in a separator): the named file, else the
// first non-folder entry matching the pattern ("*.rc"); 0 when there is none.
int FindResourceFile(std::string* out, const char* fileName, const char* pattern, const std::string& folder);

class CBK_ResourceReader {
public:
    explicit CBK_ResourceReader(std::string folder) : folder(std::move(folder)) {}
    // 1 and the identifier when resource.h defines the id (an IDD_ name wins), else 0.
    int FindDialogName(int resourceId, std::string* name) const;
    // The identifiers of the control lines of the dialog's template, in order; 0 when
    // the identifier is empty or the script cannot be opened.
    int ReadControlNames(const std::string& dialogName, std::vector<std::string>* names) const;
    // The rectangle in dialog units of the bound dialog (the dialog itself: less its frame).
    RECT PixelsToDialogUnits(HWND dialog, RECT r, bool isDialog) const;
    // The control identifier of a script line, empty when the line holds none.
    static std::string ControlIdentifier(const std::string& line);

    std::string folder;
};
