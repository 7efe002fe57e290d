// The restoration dialogs' section headings in the heading colours.
#include "fxdialogs/restoration/SectionHeadings.h"

#include <algorithm>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Messages.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

bool ColourSectionHeading(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, std::initializer_list<int> ids, intptr_t* result) {
    if (msg != pw::WM_CTLCOLORSTATIC || !l || !w) return false;
    const int id = pw::GetDlgCtrlID(reinterpret_cast<pw::HWND>(l));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
    // The program's title colours and brush, shared by every dialog that asks.
    auto dc = reinterpret_cast<pg::HDC>(w);
    dc->SetTextColor(TitleTextColor);
    dc->SetBkColor(TitleBackColor);
    if (result) *result = reinterpret_cast<intptr_t>(TitleBrush());
    return true;
}
