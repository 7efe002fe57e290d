// Start-up wiring of the arrangement's hover texts.
#include "app/wiring/view/HoverWiring.h"

#include <string>

#include "app/shell/MainFrame.h"
#include "app/bars/Shortcuts.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/HoverTexts.h"

namespace pw = plat::win;

// Fills two text callbacks in the hover hook table once the view's own installer has run. Each
// takes a command number and returns an empty string when it finds no text.
void InstallHoverHooks() {
    InstallHoverTextHooks();
    HoverTextHooks& h = GetHoverTextHooks();
    h.shortcutText = [](uint32_t command) {
        std::string text;
        if (!GetShortcutText(text, command)) return std::string();
        // Leading tabs and spaces are dropped, and a text made only of them counts as no shortcut.
        const size_t first = text.find_first_not_of("\t ");
        return first == std::string::npos ? std::string() : text.substr(first);
    };
    h.menuText = [](uint32_t command) {
        CMainFrame* f = GetMainFrame();
        pw::HMENU menu = f ? f->DefaultMenu() : nullptr;
        std::string text = menu ? pw::GetMenuString(menu, command, pw::MF_BYCOMMAND) : std::string();
        // Cutting at the tab and erasing ampersands turns "&Copy\tCtrl+C" into "Copy".
        if (const size_t tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
        std::erase(text, '&');
        return text;
    };
}
