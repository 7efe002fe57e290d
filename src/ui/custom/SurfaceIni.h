// Services the older editors share: the sub-form collection of an effect
// dialog, the rectangles and colours of a skin's Surface.ini, and the cut of a
// rectangle out of a skin bitmap.
#pragma once

#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"
#include "ui/controls/BK_Library.h"
#include "ui/widgets/CDIB.h"

class CSubFormCollection {
public:
    CSubFormCollection() = default;
    virtual ~CSubFormCollection();
    bool AddForm(plat::win::DialogWindow* form, int templateId, HWND parent);
    bool ShowForm(int index);
    plat::win::DialogWindow* GetAt(int index) const;
    void RemoveAll();
    int left = 0, top = 0, right = 0, bottom = 0;
    bool centre = false;

private:
    std::vector<plat::win::DialogWindow*> forms_;
    int current_ = -1;
};

// The full path of Surface.ini in the skin bitmaps folder (or the file set by
// SetSurfaceIniFile, which tests use to read a skin of their own; empty restores).
std::string GetSurfaceIniPath();
void SetSurfaceIniFile(const std::string& path);
// 1 when the key is present (up to four comma-separated base-10 numbers, missing
// ones 0); 0 when absent (the rectangle is left alone).
int ReadIniRect(const char* file, const char* section, const char* key, RECT* rect);
// As ReadIniRect on Surface.ini; an absent key gives (0,0,1,1) and 0.
int ReadSurfaceRect(const char* section, const char* key, RECT* rect);
// Shifted by the section's "SectionOffset" when the key is present and its bottom is positive.
int ReadSurfaceRectWithOffset(const char* section, const char* key, RECT* rect);
// Three numbers 0..255 (and no fourth) set the colour; others leave it. The read result.
int ReadSurfaceColor(const char* section, const char* key, COLORREF* colour);
// Cuts (left, top, right, bottom) of the source into the target: 1, or 0 when refused.
int CopyDibRect(CBK_DIB* target, const CBK_DIB* source, int left, int top, int right, int bottom);
