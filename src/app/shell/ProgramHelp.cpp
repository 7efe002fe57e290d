// The program's help pages, shown in a message window over the active window.
#include "app/shell/ProgramHelp.h"

#include "engine/base/Messages.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

// Uses the help context number directly as the string table id, falls back to the general page
// when that text is missing or empty, and shows the result in a message box.
std::string HelpText(uint32_t context) {
    const char* text = LoadResString(static_cast<int>(context), "");
    if (!text || !*text) text = LoadResString(static_cast<int>(kHelpGeneral), "");
    return text ? text : "";
}

int WinHelp(uint32_t context) {
    const std::string text = HelpText(context);
    // Reached with no text only when the general page is empty too.
    if (text.empty()) return 0;
    pw::MessageBox(pw::GetActiveWindow(), text.c_str(), "Qorvane Help", pw::MB_OK | pw::MB_ICONINFORMATION);
    return 1;
}
