// Option commands of the main frame.
#include "app/commands/FrameCommands.h"

#include "app/shell/AppShell.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "app/shell/Splash.h"
#include "audio/kernels/Dither.h"
#include "audio/sync/PartnerLink.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Thread.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {
// The recent file ids run from 57616 to 57631, sixteen in a row; the position in the list is the
// id less the first one.
constexpr UINT kHalfHeight = 33060, kAutoscroll = 33956, kAutoscrollSoft = 33957, kProfiling = 33274,
               kVipTooltips = 33553, kDevice32 = 33550, kDevice24 = 33551, kDevice16 = 33552, kFloat = 33259,
               kInteger = 33258, kDither = 33261, kLanguageOff = 32987, kLanguageOn = 32988, kRecentFirst = 57616,
               kRecentLast = 57631, kAbout = 57664;

void StopPlaybackWhenPlaying() {
    // The hooks may be unset, so both are tested before use; without them this does nothing.
    const MainTimerHooks& h = GetMainTimerHooks();
    if (h.isPlaying && h.isPlaying() && h.stopPlay) h.stopPlay(0);
}

// A flag bit flipped by its command; the check shows it set (or clear when inverted).
bool FlagCommand(uint32_t& word, uint32_t bit, bool checkWhenClear, int code, CmdUI* ui) {
    // The same id arrives both to refresh the menu entry and to run the command, and a refresh
    // must not change the bit. With checkWhenClear, a clear bit shows the check and a set bit
    // removes it.
    if (code == CN_UPDATE_COMMAND_UI) {
        if (ui) ui->SetCheck(((word & bit) != 0) != checkWhenClear ? 1 : 0);
        return true;
    }
    word ^= bit;
    return true;
}
}  // namespace

// Rebuilds the label from the menu's present text, so an earlier mode name has to be cut off first
// or the names would pile up. "Dither (Linear)" plus a tab and shortcut becomes "Dither (Triang.)"
// plus the same tab and shortcut for mode 3. A mode outside 1 to 6 leaves the label without
// brackets.
std::string DitherMenuText(const std::string& current, int mode) {
    static const char* const kNames[] = {"-----", "Linear", "Triang.", "POW-R 1", "POW-R 2", "POW-R 3"};
    const size_t tab = current.find('\t');
    // Without a tab, find gives npos and substr takes the whole text, so the shortcut part is
    // empty.
    std::string label = current.substr(0, tab);
    const std::string shortcut = tab == std::string::npos ? std::string() : current.substr(tab);
    const size_t paren = label.find(" (");
    if (paren != std::string::npos) label.resize(paren);
    if (mode >= 1 && mode <= 6) label += std::string(" (") + kNames[mode - 1] + ")";
    return label + shortcut;
}

int SwitchLanguageLibrary(int flag) {
    // Resource libraries hold no code the program may run here: the built-in texts
    // serve, and a request for the English library says it cannot be loaded.
    if (flag == 1) {
        MessageBox(GetMainFrame() ? GetMainFrame()->Handle() : nullptr, "Language.dll kann nicht geladen werden", "",
                   MB_OK);
        return 0;
    }
    return 1;
}

// Returns true when the command or menu refresh is dealt with here; false leaves it to other
// handlers.
bool FrameOptionCommand(HWND frame, UINT id, int code, CmdUI* ui) {
    SettingsRecord& s = GetSettings();
    const bool update = code == CN_UPDATE_COMMAND_UI;
    switch (id) {
        case kAutoscroll: return FlagCommand(s.Flags, 0x1u, false, code, ui);
        case kAutoscrollSoft: return FlagCommand(s.Flags, 0x2u, true, code, ui);
        case kProfiling: return FlagCommand(s.Flags, 0x4000000u, false, code, ui);
        case kVipTooltips: return FlagCommand(s.Flags2, 0x400u, true, code, ui);
        case kDevice32:
        case kDevice24:
        case kDevice16: {
            // The two bits of 0x300 form one choice: 0x100 for 32 bit, 0x200 for 16 bit and
            // neither for 24 bit. Both are cleared before the new value goes in, so the three
            // entries exclude one another.
            const uint32_t bits = id == kDevice32 ? 0x100u : id == kDevice16 ? 0x200u : 0u;
            if (update) {
                if (ui) ui->SetCheck((s.Flags2 & 0x300u) == bits ? 1 : 0);
                return true;
            }
            StopPlaybackWhenPlaying();
            s.Flags2 = (s.Flags2 & ~0x300u) | bits;
            return true;
        }
        case kFloat:
        case kInteger: {
            const int32_t format = id == kFloat ? 2 : 1;
            if (update) {
                if (ui) ui->SetCheck(s.ProcessingFormat == format ? 1 : 0);
                return true;
            }
            // Playback is stopped before the question whether the format may change, so it stays
            // stopped after a refusal too. A refusal still counts as handled.
            StopPlaybackWhenPlaying();
            if (!MayChangeProcessingFormat()) return true;
            s.ProcessingFormat = format;
            // Bit 0x40 mirrors the format, clear for 2 and set for 1, and must change together
            // with ProcessingFormat.
            if (format == 2) s.Flags &= ~0x40u;
            else s.Flags |= 0x40u;
            return true;
        }
        case kDither:
            if (!update) return false;  // the dithering dialog belongs to the media subsystem
            // The entry is read and rewritten by position, and the mode is loaded afresh on each
            // refresh, so the name follows changes made elsewhere.
            if (ui && ui->menu)
                ui->SetText(DitherMenuText(GetMenuString(ui->menu, static_cast<UINT>(ui->index), MF_BYPOSITION),
                                           DitherMode.load())
                                .c_str());
            return true;
        case kHalfHeight: {
            if (update) return false;
            const int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
            WINDOWPLACEMENT wp;
            GetWindowPlacement(frame, &wp);
            // Full screen width and half of screen plus caption height: with a height of 1080 and
            // a caption of 24 the bottom edge lies at 552. That edge is then sent to the partners.
            wp.rcNormalPosition = RECT{0, 0, w, (h + GetSystemMetrics(SM_CYCAPTION)) / 2};
            wp.showCmd = SW_SHOWNORMAL;
            SetWindowPlacement(frame, &wp);
            // The partner programs take the lower half (none while partner messages are off).
            SendPartnerMessage(105, wp.rcNormalPosition.bottom);
            return true;
        }
        case kAbout: {
            if (update) return false;
            // The splash first, up to two seconds or until Escape or a mouse button.
            ShowSplash(frame);
            if (GetSplashWindow())
                for (int i = 0; i < 40; ++i) {
                    // Forty rounds of 50 ms make the two seconds. Messages are pumped in each
                    // round so that the splash can paint and input is seen while this loop holds
                    // the thread.
                    PumpMessages();
                    if (GetAsyncKeyState(VK_ESCAPE) || GetAsyncKeyState(VK_LBUTTON) || GetAsyncKeyState(VK_RBUTTON)) break;
                    plat::os::Sleep(50);
                }
            CSplashWnd::Step(7);
            // The splash is stepped on before the about box runs, and the box itself is optional
            // because its hook may be unset.
            if (GetAppShellHooks().runAboutBox) GetAppShellHooks().runAboutBox();
            return true;
        }
        case kLanguageOff:
        case kLanguageOn:
            if (update) return true;  // the entries keep their state
            SwitchLanguageLibrary(id == kLanguageOn ? 1 : 0);
            return true;
        default: break;
    }
    if (id >= kRecentFirst && id <= kRecentLast) {
        const size_t index = id - kRecentFirst;
        if (update) {
            // The first entry stands for the list: the menu shows every recent file.
            if (ui && ui->menu && id == kRecentFirst) {
                // The entries inserted by an earlier refresh are removed first, otherwise the list
                // would grow each time the menu opens. The first entry stays as the anchor whose
                // position places the rest.
                for (UINT other = kRecentFirst + 1; other <= kRecentLast; ++other) DeleteMenu(ui->menu, other, MF_BYCOMMAND);
                const std::vector<std::string>& files = RecentFiles();
                if (files.empty()) {
                    // An empty list keeps the first entry as a grey placeholder, so there is still
                    // an anchor for the next refresh.
                    ModifyMenu(ui->menu, static_cast<UINT>(ui->index), MF_BYPOSITION | MF_STRING | MF_GRAYED, kRecentFirst,
                               "Recent File");
                    return true;
                }
                // At most sixteen files are shown, as many as there are ids.
                for (size_t i = 0; i < files.size() && i <= kRecentLast - kRecentFirst; ++i) {
                    // The access key is the last digit of the entry's number: the tenth file gets
                    // "&0" and the eleventh "&1" again.
                    const std::string text = "&" + std::to_string((i + 1) % 10) + " " + plat::os::ShownPath(files[i]);
                    if (i == 0)
                        ModifyMenu(ui->menu, static_cast<UINT>(ui->index), MF_BYPOSITION | MF_STRING, kRecentFirst, text.c_str());
                    else
                        InsertMenu(ui->menu, static_cast<UINT>(ui->index + static_cast<int>(i)), MF_BYPOSITION | MF_STRING,
                                   kRecentFirst + i, text.c_str());
                }
            }
            // An id beyond the end of the list is disabled, so a leftover entry cannot be chosen.
            if (ui) ui->Enable(index < RecentFiles().size());
            return true;
        }
        OpenRecentFile(static_cast<int32_t>(index));
        return true;
    }
    return false;
}
