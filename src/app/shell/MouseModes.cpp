// Mouse-mode commands of the main frame: each stores the mode in the settings
// (and the engine's copy) and remembers the lasting mode a temporary one replaced.
#include "app/shell/MouseModes.h"

#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Records.h"

int32_t PreviousMouseMode = 6;

namespace {
constexpr int32_t kUniversal = 2054, kCut = 4096, kZoom = 512, kScrub = 128, kTemp = 0x4000;

bool VirtualNonMidiPlay() {
    ProjektInfo* p = GetPlayProject();
    return p && p->pi_Kind == 2 && !(p->pi_Flags & 0x4000000);
}
bool ModeEntriesEnabled() { return !GetPlayProject() || VirtualNonMidiPlay(); }

void Store(int32_t mode, bool remember) {
    auto& s = GetSettings();
    const int32_t old = s.MouseMode;
    s.MouseMode = mode;
    s.MouseModeOld = 0;
    if (remember && !IsTemporaryMouseMode(old)) PreviousMouseMode = old;
    GetEngineSettings().MouseMode = s.MouseMode;
    GetEngineSettings().MouseModeOld = s.MouseModeOld;
}

void Toggle(int32_t mode, bool isOn) { Store(isOn ? PreviousMouseMode : mode, true); }
}  // namespace

bool IsTemporaryMouseMode(int32_t m) {
    return m == kCut || m == kZoom || m == 32 || m == 64 || m == kTemp || (m & 0x2000) || (m & 0x80);
}

bool MouseModeCommand(plat::win::UINT id) {
    auto& s = GetSettings();
    const int32_t m = s.MouseMode;
    switch (id) {
        case 33010:
            if (!VirtualNonMidiPlay()) {
                s.MouseModeP = 1;
                Store(6, false);
            } else {
                Store(1, false);
            }
            return true;
        case 33011: Store(2, false); return true;
        case 33012: Store(4, false); return true;
        case 33013: Store(6, false); return true;
        case 33351: Store(kUniversal, false); return true;
        case 33578: Toggle(kCut, m == kCut); return true;
        case 33302: s.MouseModeP = 1, Toggle(kZoom, m == kZoom); return true;
        case 33198: s.MouseModeP = 1, Toggle(kScrub, (m & 0x80) != 0); return true;
        case 33758: s.MouseModeP = 1, Toggle(kTemp, (m & kTemp) != 0); return true;
        case 33740:
            s.MouseModeP = 1;
            Store((m & 0x2000) ? PreviousMouseMode : (m & 0x800) ? 0x2806 : 0x2006, true);
            return true;
        case 33307: Store(256, false); return true;
        case 33009:
            Store(0, false);
            s.MouseModeOld = GetEngineSettings().MouseModeOld = 1;
            return true;
        default: return false;
    }
}

bool MouseModeUpdate(plat::win::UINT id, plat::win::CmdUI* ui) {
    const int32_t m = GetSettings().MouseMode;
    auto modeEntry = [&](bool checked) {
        ui->Enable(ModeEntriesEnabled());
        ui->SetCheck(checked ? 1 : 0);
        return true;
    };
    switch (id) {
        case 33010: ui->SetCheck(m == 1); return true;
        case 33011: return modeEntry(m == 2);
        case 33012: return modeEntry(m == 4);
        case 33013: return modeEntry(m == 6);
        case 33351: return modeEntry(m == kUniversal);
        case 33578: return modeEntry(m == kCut);
        case 33302: ui->SetCheck(m == kZoom); return true;
        case 33198: ui->SetCheck((m & 0x80) != 0); return true;
        case 33758: ui->SetCheck((m & kTemp) != 0); return true;
        case 33740: return modeEntry((m & 0x2000) != 0);
        case 33307: ui->SetCheck(m == 256); return true;
        case 33009: ui->SetCheck(m == 0); return true;
        default: return false;
    }
}
