// Applying and restoring the program's system colour set.
#include "app/shell/SystemColours.h"

#include <string>

#include "app/shell/Qor4App.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

uint32_t RememberedFaceColour = 0xC0C0C0;

namespace {
constexpr int kElements[9] = {pg::COLOR_WINDOW,    pg::COLOR_MENU,    pg::COLOR_BTNFACE,
                              pg::COLOR_BTNHIGHLIGHT, pg::COLOR_BTNSHADOW, pg::COLOR_3DDKSHADOW,
                              pg::COLOR_3DLIGHT,   pg::COLOR_ACTIVEBORDER, pg::COLOR_INACTIVEBORDER};
constexpr pg::COLORREF kProgramSet[9] = {0xE7D7C6, 0xBFAF9E, 0xBFAF9E, 0xE7D7C6, 0xAB9B8A,
                                         0x8D7D6C, 0xD3C3B2, 0xAB9B8A, 0xAB9B8A};
pg::COLORREF g_saved[9] = {};
bool g_isSaved[9] = {};

std::string Key(int i) { return "SysClr" + std::to_string(i); }
}  // namespace

void ResetSavedSystemColours() {
    for (int i = 0; i < 9; ++i) g_saved[i] = 0, g_isSaved[i] = false;
}

void ApplySystemColours(int apply) {
    CQor4App& app = GetQor4App();
    const int32_t changed = app.GetProfileInt("Colors", "SysClrChanged", 0);
    if (apply) {
        for (int i = 0; i < 9; ++i) {
            if (g_isSaved[i]) continue;
            if (changed) {
                // The last run ended with the program's colours still set: the user's
                // own colours are the ones stored then, not the system's current ones.
                const int32_t v = app.GetProfileInt("Colors", Key(i).c_str(), -1);
                if (v >= 0) g_saved[i] = static_cast<pg::COLORREF>(v), g_isSaved[i] = true;
            } else {
                g_saved[i] = pg::GetSysColor(kElements[i]);
                g_isSaved[i] = true;
                app.WriteProfileInt("Colors", Key(i).c_str(), static_cast<int32_t>(g_saved[i]));
            }
        }
    }
    // Restoring sets every colour that was saved (black included); nothing saved,
    // nothing set.
    int indexes[9];
    pg::COLORREF colours[9];
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        if (!apply && !g_isSaved[i]) continue;
        indexes[n] = kElements[i];
        colours[n] = apply ? kProgramSet[i] : g_saved[i];
        ++n;
    }
    if (n > 0) {
        pg::SetSysColors(n, indexes, colours);
        app.WriteProfileInt("Colors", "SysClrChanged", apply ? 1 : 0);
    }
    const pg::COLORREF menu = pg::GetSysColor(pg::COLOR_MENU);
    if (menu != 0xC0C0C0) RememberedFaceColour = menu;
}
