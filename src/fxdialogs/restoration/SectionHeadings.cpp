// The restoration dialogs' section headings in the heading colours.
#include "fxdialogs/restoration/SectionHeadings.h"

#include <algorithm>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

bool ColourSectionHeading(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, std::initializer_list<int> ids, intptr_t* result) {
    if (msg != pw::WM_CTLCOLORSTATIC || !l || !w) return false;
    const int id = pw::GetDlgCtrlID(reinterpret_cast<pw::HWND>(l));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
    // One brush for the program's life, shared by every dialog that asks.
    static const pg::HBRUSH brush = pg::CreateSolidBrush(kSectionHeadingBack);
    auto dc = reinterpret_cast<pg::HDC>(w);
    dc->SetTextColor(kSectionHeadingText);
    dc->SetBkColor(kSectionHeadingBack);
    if (result) *result = reinterpret_cast<intptr_t>(brush);
    return true;
}
