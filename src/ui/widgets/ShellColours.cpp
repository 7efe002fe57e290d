// The option word and the dialog colours.
#include "ui/widgets/ShellColours.h"

namespace pg = plat::gfx;

// Keeps the option word, the dialog and title colours and the solid brushes made from them.
// SetDialogColours rebuilds both dialog brushes at once, and they are null until its first call.
// SetTitleColours only drops the title brush, which TitleBrush makes again on demand. A brush
// handle kept elsewhere therefore dies at the next colour change.
uint32_t ProgramOptionFlags = 0;
pg::COLORREF DialogFaceColor = pg::RGB(192, 192, 192);
pg::HBRUSH DialogFaceBrush = nullptr;
pg::COLORREF WindowColor = pg::RGB(255, 255, 255);
pg::HBRUSH WindowBrush = nullptr;
pg::COLORREF TitleBackColor = pg::RGB(0x7C, 0x7C, 0x7C);
pg::COLORREF TitleTextColor = pg::RGB(255, 255, 255);

namespace {
pg::HBRUSH g_titleBrush = nullptr;
}

pg::HBRUSH TitleBrush() {
    if (!g_titleBrush) g_titleBrush = pg::CreateSolidBrush(TitleBackColor);
    return g_titleBrush;
}

void SetTitleColours(pg::COLORREF back, pg::COLORREF text) {
    TitleBackColor = back;
    TitleTextColor = text;
    if (g_titleBrush) pg::DeleteObject(g_titleBrush);
    // Null makes the next TitleBrush call build a brush from the new back colour.
    g_titleBrush = nullptr;
}

void SetDialogColours() {
    DialogFaceColor = (ProgramOptionFlags & kOwnColourScheme) ? pg::GetSysColor(pg::COLOR_MENU) : pg::RGB(192, 192, 192);
    WindowColor = pg::GetSysColor(pg::COLOR_WINDOW);
    if (DialogFaceBrush) pg::DeleteObject(DialogFaceBrush);
    if (WindowBrush) pg::DeleteObject(WindowBrush);
    DialogFaceBrush = pg::CreateSolidBrush(DialogFaceColor);
    WindowBrush = pg::CreateSolidBrush(WindowColor);
}

int IsKnobAngleDragOn() { return (ProgramOptionFlags & kKnobLinearDrag) ? 0 : 1; }
