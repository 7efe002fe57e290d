// The visualisation popup's commands and the colour, font and video size commands.
#include "app/commands/VisualisationCommands.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/dialogs/NumberInput.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsColours.h"
#include "app/bars/TimeDisplay.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "engine/base/Messages.h"
#include "engine/Lists.h"
#include "engine/projects/Registry.h"
#include "engine/Records.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"

namespace pw = plat::win;

namespace {
// Handles the analysis popup's menu commands and the program's colour, font and video size
// commands. A command handler is called both to update a menu entry and to run it, told apart by
// the code it gets, and returns true when the id is its own. Popup commands change the settings
// record supplied by a hook and then call the apply hook; colour commands change the global
// settings, pass them to the engine and repaint by kind. Setup files are checked in a copy before
// they reach the record in use. Windows are reached through two hook tables whose entries may be
// empty.
constexpr double kShownPerStored = 1.1520737327188941;  // 1 / 0.868

VisualisationHooks& VH() { return GetVisualisationHooks(); }
ColourCommandHooks& CH() { return GetColourCommandHooks(); }
pw::HWND Owner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

bool Update(int code) { return code == pw::CN_UPDATE_COMMAND_UI; }
// Accepts a null ui, so the callers need no test of their own.
void Ui(pw::CmdUI* ui, bool checked, bool enabled) {
    if (!ui) return;
    ui->SetCheck(checked ? 1 : 0);
    ui->Enable(enabled);
}
// Has to follow each change of the record, as the change is otherwise not announced to the window.
// The argument is handed to the hook as it is: callers pass 0 or 1 depending on the setting
// changed.
void Apply(int reset) {
    if (VH().apply) VH().apply(reset);
}

struct KindEntry {
    unsigned id;
    int kind;
};
// Kind 5 has no command. The kinds above 4 are greyed while the older window is active, so a new
// entry's number also decides whether it is offered there.
constexpr KindEntry kKinds[] = {{33708, 0}, {33709, 1}, {33710, 2}, {33711, 3}, {33719, 4},
                                {33969, 6}, {33970, 7}, {33971, 8}, {33984, 9}};

// The decay follows a speed at or above it: decay = speed + 100.
void KeepDecayAboveSpeed(AnalyzerSlotSettings& a) {
    // With a speed of 1000 and a decay of 868 the decay becomes 1100; with a speed of 333 the same
    // decay stays.
    if (a.OsciPeakDecay >= a.OsciPeakHoldDownDecay) a.OsciPeakHoldDownDecay = a.OsciPeakDecay + 100;
}

// Bands 5..512, for the spectrogram at most half the FFT size.
int32_t ClampBands(const AnalyzerSlotSettings& a, int32_t bands) {
    bands = std::max<int32_t>(bands, 5);
    bands = std::min<int32_t>(bands, 512);
    // With an FFT size of 256, a request for 300 bands ends at 128. The test for at least 5 keeps
    // this limit from undoing the lower bound set above.
    if (a.OsciType == 4 && a.OsciFftSize / 2 >= 5) bands = std::min<int32_t>(bands, a.OsciFftSize / 2);
    return bands;
}

// The field is written only after the dialog was confirmed, so cancelling leaves the colour as it
// was.
bool ChooseInto(uint32_t& field) {
    pw::COLORREF c = field;
    if (!pw::ChooseColor(Owner(), &c)) return false;
    field = c;
    return true;
}

// The preset folder beside the program ("fx-preset\\"), where the menu's file lists look too.
std::string VisFolder() {
    std::string f = FxPresetProgramFolder();
    GetFxPresetFolder(&f, nullptr);
    return f;
}

// What a garbled setup file may not put into the record.
void SanitiseSlot(AnalyzerSlotSettings& a, const AnalyzerSlotSettings& before) {
    static constexpr int kKnown[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
    // An unknown kind keeps the record's own (a peak meter when that is none either); an
    // FFT size that is no power of two in 256..16384 becomes 2048.
    if (std::find(std::begin(kKnown), std::end(kKnown), a.OsciType) == std::end(kKnown))
        a.OsciType = std::find(std::begin(kKnown), std::end(kKnown), before.OsciType) != std::end(kKnown) ? before.OsciType : 2;
    // A power of two has a single bit set, so and-ing it with itself minus one gives zero: 2048 &
    // 2047 is 0, while 3000 & 2999 is not.
    if (a.OsciFftSize < 256 || a.OsciFftSize > 16384 || (a.OsciFftSize & (a.OsciFftSize - 1)) != 0)
        a.OsciFftSize = 2048;
    a.OsciFftOverlap = std::clamp<int32_t>(a.OsciFftOverlap, 0, 75);
    if (a.OsciFftSmoothingId < -1 || a.OsciFftSmoothingId > 3) a.OsciFftSmoothingId = -1;
    // Has to come after the kind and the FFT size have been put right, since ClampBands uses both.
    a.OsciAnalyzerBands = ClampBands(a, a.OsciAnalyzerBands);
    if (a.OsciPeakDecay <= 0) a.OsciPeakDecay = 333;
    if (a.OsciPeakHoldDownDecay <= 0) a.OsciPeakHoldDownDecay = 868;
    if (a.OsciPeakHold < -1) a.OsciPeakHold = -1;
    // These ranges span the menu's presets, -90 to -10 and -6 to 6. They do not overlap, so the
    // lower end of the scale stays below the upper one.
    a.OsciPeakMin = std::clamp<int32_t>(a.OsciPeakMin, -90, -10);
    a.OsciPeakMax = std::clamp<int32_t>(a.OsciPeakMax, -6, 6);
    if (!std::isfinite(a.OsciReferencePeak)) a.OsciReferencePeak = 0;
    // A NaN passes through std::clamp unchanged because its comparisons are false, so it is tested
    // for first and replaced by 0.
    for (float* v : {&a.OsciRangeXStart, &a.OsciRangeXEnd, &a.OsciRangeYStart, &a.OsciRangeYEnd})
        *v = std::isfinite(*v) ? std::clamp(*v, 0.0f, 1.0f) : 0.0f;
    if (a.OsciPalette.size() > 255) a.OsciPalette.resize(255);
}

// Asks for a file and forces the extension: "my.set" becomes "my.vis", and "C:\a.b\mix" becomes
// "C:\a.b\mix.vis", since a dot before the last backslash belongs to a folder. *path is left
// untouched when the dialog is cancelled.
bool AskVisFile(bool save, std::string* path) {
    std::string folder = VisFolder(), name = "preset.vis";
    // The folder is made for saving alone; opening a file creates nothing.
    if (save) CreateFolderPath(folder);
    pw::FileDialogRequest req;
    req.save = save;
    req.owner = Owner();
    req.title = LoadResString(save ? 20013 : 20011);
    req.filter = LoadResString(20012);
    req.folder = folder;
    req.fileName = name;
    req.defaultExt = "vis";
    if (!pw::RunFileDialog(req)) return false;
    std::string p = req.path;
    const size_t slash = p.find_last_of('\\'), dot = p.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) p += ".vis";
    else p = p.substr(0, dot) + ".vis";
    *path = p;
    return true;
}
}  // namespace

// One table for the whole program, made on first use. Its entries start out unset, so callers test
// an entry before they call it.
VisualisationHooks& GetVisualisationHooks() {
    static VisualisationHooks h;
    return h;
}
ColourCommandHooks& GetColourCommandHooks() {
    static ColourCommandHooks h;
    return h;
}

// A stored value is 0.868 times the shown one: 500, 1000 and 2000 shown are stored as 434, 868 and
// 1736, the three decay presets of the menu.
int32_t PeakDecayFromShown(double shown) { return static_cast<int32_t>(std::lround(shown * 0.868)); }
double ShownFromPeakDecay(int32_t stored) { return stored * kShownPerStored; }

// Checks the file as plain text first and fills *into only when the checks have passed, so a
// refused file leaves the record alone. *reason is a sentence part that LoadVisualisationSetup
// puts into its message.
bool ReadVisualisationSetup(const std::string& local, AnalyzerSlotSettings* into, std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    std::ifstream in(local, std::ios::binary);
    if (!in) return fail("it cannot be opened");
    constexpr size_t kMaxBytes = 1 << 16;
    // One byte more than the limit is requested: a file of exactly 65536 bytes passes, and a
    // larger one is noticed without being read to its end.
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    in.close();
    if (text.size() > kMaxBytes) return fail("it is larger than 64 KB");
    if (text.find('\0') != std::string::npos) return fail("it is no text file");
    // A setup holds the bare "Factors" section with the window's kind.
    std::string lower = text;
    // The search runs on a lower-case copy, so the letter case of the section and key does not
    // matter. The unsigned char parameter is needed because tolower is undefined for negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t section = lower.find("[factors]");
    if (section == std::string::npos || lower.find("oscitype", section) == std::string::npos)
        return fail("it has no [Factors] section with the window's kind");
    // Kept from before the load because SanitiseSlot falls back to this record's kind when the
    // file names an unknown one.
    const AnalyzerSlotSettings before = *into;
    LoadAnalyzerSlotSettings(GetQor4App(), GetSettings(), into, local.c_str(), -1, kSlotPlainSections,
                             GetSettingsServices());
    SanitiseSlot(*into, before);
    return true;
}

bool LoadVisualisationSetup(const std::string& path) {
    AnalyzerSlotSettings* cur = VH().currentSettings ? VH().currentSettings() : nullptr;
    if (!cur) return false;
    const std::string local = plat::os::ToLocalPath(path);
    if (!plat::os::FileExists(local)) return false;
    // The file is read into a copy, so the window keeps its settings when the file turns out to be
    // unusable.
    AnalyzerSlotSettings copy = *cur;
    std::string reason;
    if (!ReadVisualisationSetup(local, &copy, &reason)) {
        ShowMessage("The visualisation setup file " + path + " cannot be used: " + reason + ".", 0);
        return false;
    }
    // The kind is switched before the record is overwritten; once the copy is in place, the old
    // and new kind could no longer be told apart.
    if (copy.OsciType != cur->OsciType && VH().setKind) VH().setKind(copy.OsciType);
    // The kind switch may have replaced the record the window uses.
    cur = VH().currentSettings ? VH().currentSettings() : cur;
    if (!cur) return false;
    *cur = copy;
    Apply(1);
    return true;
}

bool SaveVisualisationSetup(const std::string& path) {
    AnalyzerSlotSettings* cur = VH().currentSettings ? VH().currentSettings() : nullptr;
    if (!cur) return false;
    // The setup is complete in a temporary before it replaces the old file.
    const std::string local = plat::os::ToLocalPath(path);
    const std::string temp = local + ".tmp";
    // A temporary file left from an earlier run has to go first, since the test below takes the
    // file's existence as proof that the settings were written.
    std::remove(temp.c_str());
    SaveAnalyzerSlotSettings(GetQor4App(), GetSettings(), cur, nullptr, temp.c_str(), 0, true);
    if (!plat::os::FileExists(temp) || std::rename(temp.c_str(), local.c_str()) != 0) {
        std::remove(temp.c_str());
        ShowMessage("The visualisation setup file " + path + " cannot be written.", 0);
        return false;
    }
    return true;
}

void EndAnalysisMenuContext() {
    // Leaves the context of any other popup alone, so calling this without an open analysis menu
    // does nothing.
    if (PopupKind != 5) return;
    SetPopupContext(nullptr, 0, 0);
    DeviceListForAnalysis = -1;
}

bool VisualisationCommand(unsigned id, int code, pw::CmdUI* ui) {
    // The analysis menu's context holds for the command chosen from it, the first one
    // after the menu: a later command of the popups' range is the frame's or another
    // popup's (Window > Video Monitor is 34618).
    struct EndsContext {
        // Decided on entry and carried out by the destructor, so that the context lasts through
        // the whole command and ends on every return path. Updating menu entries does not end it,
        // because that happens while the menu is still open.
        bool on;
        ~EndsContext() {
            if (on) EndAnalysisMenuContext();
        }
    } endsContext{!Update(code) && PopupKind == 5};
    // The setup and palette files of the analysis menu, with or without a project.
    if (PopupKind == 5 && id >= kDynamicFirst && id < kDynamicFirst + kDynamicCount)
        return DynamicMenuCommand(nullptr, id, code, ui);
    const bool upd = Update(code);
    // The output devices under "Audio Device": the output feed shows that device's blocks.
    if (PopupKind == 5 && GetPopupOutputMode() == 1 && id >= kOutputDeviceFirst &&
        id < kOutputDeviceFirst + kOutputDeviceCount) {
        // The device number is the id's distance from the first id of the range, so the menu has
        // to be filled in the same order.
        const int device = static_cast<int>(id - kOutputDeviceFirst);
        if (upd) return Ui(ui, VH().getSource && VH().getSource() == device, true), true;
        if (VH().setSource) VH().setSource(device);
        return true;
    }
    // Null when the hook is missing or gives no record; the code further down dereferences the
    // pointer only after the test for this.
    AnalyzerSlotSettings* a = VH().currentSettings ? VH().currentSettings() : nullptr;
    for (const KindEntry& k : kKinds)
        if (k.id == id) {
            const int kind = VH().getKind ? VH().getKind() : (a ? a->OsciType : -1);
            // Kinds above 4 cannot be chosen in the older window: the entry is greyed, and a
            // command that arrives anyway is claimed without effect.
            const bool olderOnly = VH().olderWindowActive && VH().olderWindowActive() && k.kind > 4;
            if (upd) Ui(ui, a && kind == k.kind, !olderOnly);
            else if (a && !olderOnly && VH().setKind) VH().setKind(k.kind);
            return true;
        }
    // Entries that exist only for the popup: claimed so that they never reach a project.
    auto known = [](unsigned v) {
        static constexpr unsigned kIds[] = {33712, 33713, 33836, 33930, 33839, 33848, 33841, 33840, 33843, 33850,
                                            33851, 33854, 33853, 33855, 33884, 33715, 33716, 33717, 33931, 33718,
                                            33714, 33732, 33733, 33734, 33862, 39765, 33863, 33958, 33968, 33731,
                                            33735, 33727, 33728, 33729, 33736, 33737, 33738, 33739, 33837, 33838,
                                            33868, 32996, 32995, 32997, 33856, 33857, 33858, 33894, 33859, 33860};
        return std::find(std::begin(kIds), std::end(kIds), v) != std::end(kIds);
    };
    if (!known(id)) return false;
    // Without a settings record three entries still work: resetting the windows, opening a new one
    // and going back to source -1. The other known ids are greyed and claimed.
    if (!a) {
        if (upd)
            Ui(ui, false, id == 33837 || id == 33868 ||
                              (id == 33838 && VH().canOpenNewVisualisation && VH().canOpenNewVisualisation()));
        else if (id == 33837 && VH().resetVisualisations) VH().resetVisualisations();
        else if (id == 33838 && VH().openNewVisualisation) VH().openNewVisualisation();
        else if (id == 33868 && VH().setSource) VH().setSource(-1);
        return true;
    }
    const int t = a->OsciType;
    // A reference into the record, so the lambdas below change the stored flags directly. The kind
    // and the palette test are taken once, before the command changes anything.
    uint32_t& f = a->OsciFlags;
    const bool k23 = t == 2 || t == 3, k234 = t == 2 || t == 3 || t == 4, k34 = t == 3 || t == 4;
    const bool noPalette = a->OsciPalette.empty();
    // This and the following lambdas serve both calls of a command: on an update they tick and
    // enable the entry, otherwise they change the record and apply it. The caller works out the
    // tick beforehand, which lets an entry show the opposite of its bit.
    auto flip = [&](uint32_t bit, bool checked, bool enabled, int reset) {
        if (upd) Ui(ui, checked, enabled);
        else {
            f ^= bit;
            Apply(reset);
        }
        return true;
    };
    auto set = [&](int32_t& field, int32_t value, bool enabled, int reset) {
        if (upd) Ui(ui, field == value, enabled);
        else {
            field = value;
            Apply(reset);
        }
        return true;
    };
    // Choosing 434 while the speed is 1000 does not keep 434: KeepDecayAboveSpeed raises the decay
    // to 1100, and the entry is then not ticked.
    auto decay = [&](int32_t value) {
        if (upd) Ui(ui, a->OsciPeakHoldDownDecay == value, k23);
        else {
            a->OsciPeakHoldDownDecay = value;
            KeepDecayAboveSpeed(*a);
            Apply(1);
        }
        return true;
    };
    // decayValue is used only when the present decay is not above the new speed. The presets pass
    // speed + 100, the same distance that KeepDecayAboveSpeed keeps: a speed of 1000 lifts a decay
    // of 868 to 1100, while a speed of 333 leaves it.
    auto speed = [&](int32_t value, int32_t decayValue) {
        if (upd) Ui(ui, a->OsciPeakDecay == value, t != 8);
        else {
            a->OsciPeakDecay = value;
            if (a->OsciPeakHoldDownDecay <= value) a->OsciPeakHoldDownDecay = decayValue;
            Apply(1);
        }
        return true;
    };
    auto colour = [&](uint32_t& field, bool enabled) {
        if (upd) Ui(ui, false, enabled);
        else if (ChooseInto(field)) Apply(0);
        return true;
    };
    // Bits 8 and 9 of the flags hold a number from 0 to 3. Both bits are cleared before the new
    // value is put in, so view 2 gives 0x200 whatever was set before.
    const uint32_t channelView = (f >> 8) & 3u;
    auto view = [&](uint32_t v) {
        if (upd) Ui(ui, channelView == v, k34);
        else {
            f = (f & ~0x300u) | (v << 8);
            Apply(0);
        }
        return true;
    };
    switch (id) {
        case 33712: return flip(0x4, f & 0x4, t != 8, 0);
        case 33713: return flip(0x2, f & 0x2, t != 8, 0);
        case 33836: return flip(0x400, f & 0x400, t == 2, 0);
        case 33930: return flip(0x4000, (f & 0x4000) && (t == 1 || t == 2), t == 2, 0);
        // The tick is the inverse of the bit: the entry is ticked while 0x800 is clear.
        case 33839: return flip(0x800, !(f & 0x800), k23, 1);
        case 33848: return set(a->OsciPeakHold, -1, k23, 1);
        case 33841: return set(a->OsciPeakHold, 500, k23, 1);
        case 33840: return set(a->OsciPeakHold, 10000, k23, 1);
        case 33843: {
            const int32_t h = a->OsciPeakHold;
            // The entry for a free value is ticked when none of the three presets applies. The
            // same pattern returns for the decay and the speed below, so a new preset must be
            // added to these tests as well.
            if (upd) return Ui(ui, h != 500 && h != 10000 && h != -1, k23), true;
            // The preset -1 is offered as 0 in the number dialog.
            float v = h == -1 ? 0.0f : static_cast<float>(h);
            if (AskForNumber(&v, 1700, 1701)) {
                a->OsciPeakHold = static_cast<int32_t>(v);
                Apply(1);
            }
            return true;
        }
        case 33850: return decay(434);
        case 33851: return decay(868);
        case 33854: return decay(1736);
        case 33853: {
            const int32_t d = a->OsciPeakHoldDownDecay;
            if (upd) return Ui(ui, d != 434 && d != 868 && d != 1736, k23), true;
            float v = static_cast<float>(ShownFromPeakDecay(d));
            if (AskForNumber(&v, 1702, 1703)) {
                a->OsciPeakHoldDownDecay = static_cast<int32_t>(v * 0.868);
                KeepDecayAboveSpeed(*a);
                Apply(1);
            }
            return true;
        }
        case 33855: return flip(0x2000, f & 0x2000, t == 2, 0);
        case 33884: return set(a->OsciPeakMin, -10, k234, 1);
        case 33715: return set(a->OsciPeakMin, -30, k234, 1);
        case 33716: return set(a->OsciPeakMin, -60, k234, 1);
        case 33717: return set(a->OsciPeakMin, -90, k234, 1);
        case 33931: return set(a->OsciPeakMax, -6, k234, 1);
        case 33718: return set(a->OsciPeakMax, 0, k234 || t == 0, 1);
        case 33714: return set(a->OsciPeakMax, 6, k234 || t == 0, 1);
        case 33732: return speed(100, 200);
        case 33733: return speed(333, 433);
        case 33734: return speed(1000, 1100);
        case 33862: {
            const int32_t s = a->OsciPeakDecay;
            if (upd) return Ui(ui, s != 100 && s != 333 && s != 1000, t != 6 && t != 8), true;
            // Rounded for the dialog: a stored 333 is 383.6 and is offered as 384, and 384
            // confirmed unchanged rounds back to 333.
            float v = static_cast<float>(std::lround(ShownFromPeakDecay(s)));
            if (AskForNumber(&v, 1704, 1705)) {
                a->OsciPeakDecay = PeakDecayFromShown(v);
                KeepDecayAboveSpeed(*a);
                Apply(1);
            }
            return true;
        }
        case 39765: {
            if (upd) return Ui(ui, false, t == 2), true;
            float v = a->OsciReferencePeak;
            if (AskForNumber(&v, 1712, 1713)) {
                a->OsciReferencePeak = v;
                Apply(1);
            }
            return true;
        }
        case 33863: {
            if (upd) return Ui(ui, false, (f & 0x10) && k34), true;
            float v = static_cast<float>(a->OsciAnalyzerBands);
            if (AskForNumber(&v, 1706, 1707)) {
                // Converting a float outside the int range is undefined, so the input is limited
                // first; infinity and NaN become 5, the lowest band count. ClampBands then applies
                // the real limits.
                const double d = std::isfinite(v) ? std::clamp<double>(v, -1e6, 1e6) : 5.0;
                a->OsciAnalyzerBands = ClampBands(*a, static_cast<int32_t>(d));
                Apply(1);
            }
            return true;
        }
        case 33958:
            if (upd) return Ui(ui, false, k34), true;
            if (VH().fftOptionsDialog && VH().fftOptionsDialog()) Apply(1);
            return true;
        case 33968:
            // Ticked while no palette is loaded; choosing it clears the palette, and with none
            // loaded there is nothing to do.
            if (upd) return Ui(ui, noPalette, t != 8), true;
            if (!noPalette) {
                a->OsciPalette.clear();
                Apply(0);
            }
            return true;
        // Offered without a palette only, and for kind 3 just while flag 0x10 is set.
        case 33731: return flip(0x8, f & 0x8, noPalette && (t == 2 || t == 4 || (t == 3 && (f & 0x10))), 0);
        case 33735: return flip(0x10, f & 0x10, k34, 1);
        case 33727:
        case 33728:
        case 33729: {
            // Bits 0x20 and 0x40 form one choice of three. Both are cleared before the new one is
            // set, so the two bits do not end up set together.
            const uint32_t bits = id == 33727 ? 0u : id == 33728 ? 0x20u : 0x40u;
            if (upd) return Ui(ui, (f & 0x60u) == bits, (f & 0x10) && k34), true;
            f = (f & ~0x60u) | bits;
            Apply(1);
            return true;
        }
        case 33736: return view(1);
        case 33737: return view(2);
        case 33738: return view(0);
        case 33739: return view(3);
        case 33837:
            if (upd) return Ui(ui, false, true), true;
            if (VH().resetVisualisations) VH().resetVisualisations();
            return true;
        case 33838:
            if (upd) return Ui(ui, false, VH().canOpenNewVisualisation && VH().canOpenNewVisualisation()), true;
            if (VH().openNewVisualisation) VH().openNewVisualisation();
            Apply(0);
            return true;
        case 33868: {
            if (upd) {
                const int ch = VH().visualisedChannel ? VH().visualisedChannel() : -1;
                const int src = VH().getSource ? VH().getSource() : -1;
                // Ticked when neither a single channel nor a device is chosen; a missing hook
                // counts as -1, thus as not chosen.
                return Ui(ui, ch < 0 && src == -1, true), true;
            }
            if (VH().setSource) VH().setSource(-1);
            return true;
        }
        // Grid, background and the peak and RMS colours are offered for every kind; the
        // signal colour where a trace or the linear spectrum's line is drawn.
        case 32996: return colour(a->OsciBackColor, true);
        case 32995: return colour(a->OsciGridColor, true);
        case 32997: return colour(a->OsciWaveColor, t == 0 || t == 1 || t == 8 || (t == 3 && !(f & 0x10)));
        case 33856: return colour(a->OsciPeakColor2, true);
        case 33857: return colour(a->OsciPeakColor1, true);
        case 33858: return colour(a->OsciPeakColor0, true);
        case 33894: return colour(a->OsciRmsColor, true);
        case 33859:
        case 33860: {
            if (upd) return Ui(ui, false, true), true;
            std::string path;
            // A cancelled dialog still counts as handled, so the id is not offered to anyone else.
            if (!AskVisFile(id == 33860, &path)) return true;
            if (id == 33859) LoadVisualisationSetup(path);
            else SaveVisualisationSetup(path);
            return true;
        }
        default: return false;
    }
}

// ---- Colours, font, video ----

namespace {
// Names what has to be repainted after a colour change, so the table can state it per colour and
// RunRedraw can map it to a hook.
enum Redraw { kWindows, kVirtual, kTransparent, kAll, kCurves, kTime };
// The pointer to a member lets one piece of code in ColourCommand serve every colour; a further
// colour takes a new row and no new case.
struct ColourEntry {
    unsigned id;
    uint32_t ColourScheme::*field;
    Redraw redraw;
};
const ColourEntry kColourEntries[] = {
    {32930, &ColourScheme::ForeGround, kWindows},
    {32931, &ColourScheme::BackGround, kWindows},
    {33721, &ColourScheme::BackGround2, kWindows},
    {33723, &ColourScheme::SelectedObjectColor, kWindows},
    {33722, &ColourScheme::SelectedObjectColor2, kWindows},
    {33707, &ColourScheme::Envelopes, kWindows},
    {33002, &ColourScheme::Window, kWindows},
    {33741, &ColourScheme::DlgBackGround, kWindows},
    {33742, &ColourScheme::DlgBackGround2, kWindows},
    {33591, &ColourScheme::VIPBackground, kVirtual},
    {33720, &ColourScheme::VIPBackground2, kVirtual},
    {33595, &ColourScheme::VIPBackgroundCrossFade, kVirtual},
    {33594, &ColourScheme::VIPBackgroundTransparent, kTransparent},
    {32965, &ColourScheme::Grid, kAll},
    {32992, &ColourScheme::RubberBands, kCurves},
    {33233, &ColourScheme::PanoramaRubberBands, kCurves},
};
constexpr unsigned kColourSetup = 33815, kResetColours = 33588, kFlipOption = 33589, kFontSelection = 32950;
constexpr unsigned kVideoOriginal = 33897, kVideoDouble = 33900, kVideoHalf = 33898, kVideoQuarter = 33899;

void RunRedraw(Redraw r) {
    ColourCommandHooks& h = CH();
    switch (r) {
        case kWindows:
            if (h.updateAllProjectWindows) h.updateAllProjectWindows();
            break;
        case kVirtual:
        case kTransparent:
            // Both kinds share one hook; its argument limits the repaint to the projects with a
            // transparent background.
            if (h.drawVirtualProjects) h.drawVirtualProjects(r == kTransparent);
            break;
        case kAll:
            if (h.drawAllProjects) h.drawAllProjects();
            break;
        case kCurves:
            if (h.refreshCurves) h.refreshCurves();
            break;
        case kTime:
            if (h.updateTimeDisplays) h.updateTimeDisplays();
            break;
    }
}

// Multiplies or divides the video's own frame size, then sizes the window so that its client area
// matches. The ids are claimed even without a video window or a frame size, and the entries are
// then greyed.
bool VideoSizeCommand(unsigned id, int code, pw::CmdUI* ui) {
    int32_t w = 0, h = 0;
    pw::HWND video = CH().videoWindow ? CH().videoWindow() : nullptr;
    if (!video || !CH().videoFrameSize || !CH().videoFrameSize(&w, &h)) {
        if (Update(code)) Ui(ui, false, false);
        return true;
    }
    // Whole-number division: a frame of 720 x 576 becomes 180 x 144 at a quarter, and odd sizes
    // are rounded down.
    if (id == kVideoDouble) w *= 2, h *= 2;
    else if (id == kVideoHalf) w /= 2, h /= 2;
    else if (id == kVideoQuarter) w /= 4, h /= 4;
    pw::RECT client{};
    pw::GetClientRect(video, &client);
    if (Update(code)) {
        Ui(ui, client.right - client.left == w && client.bottom - client.top == h, true);
        return true;
    }
    if (w <= 0) return true;
    // The window's frame around a client area of that size; the position stays.
    pw::RECT win{};
    pw::GetWindowRect(video, &win);
    // What the window has beyond its client area: a window 656 wide around a client area of 640
    // gives 16, so a picture of 1280 needs a window of 1296.
    const int32_t fw = (win.right - win.left) - (client.right - client.left);
    const int32_t fh = (win.bottom - win.top) - (client.bottom - client.top);
    // The zeros for the position are ignored because of SWP_NOMOVE.
    pw::SetWindowPos(video, nullptr, 0, 0, w + fw, h + fh, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    pw::ShowWindow(video, pw::SW_SHOWNORMAL);
    return true;
}
}  // namespace

bool ColourCommand(unsigned id, int code, pw::CmdUI* ui) {
    SettingsRecord& s = GetSettings();
    const bool upd = Update(code);
    for (const ColourEntry& e : kColourEntries)
        if (e.id == id) {
            // Returning false on an update leaves the state of these entries to the caller.
            if (upd) return false;
            uint32_t& field = s.Colours.*e.field;
            pw::COLORREF c = field;
            if (!pw::ChooseColor(Owner(), &c)) return true;
            const bool changed = c != field;
            field = c;
            // Confirming the same colour again causes no engine update and no repaint.
            if (changed) {
                ApplyColoursToEngine(s);
                RunRedraw(e.redraw);
            }
            return true;
        }
    switch (id) {
        case kFlipOption:
            // The flag is stored inverted: the entry is ticked while 0x2000 is clear. The reset
            // below clears the bit and so ticks the option.
            if (upd) return Ui(ui, !(s.Flags2 & 0x2000u), true), true;
            s.Flags2 ^= 0x2000u;
            return true;
        case kResetColours: {
            if (upd) return false;
            const uint32_t oldFore = s.Colours.ForeGround, oldBack = s.Colours.BackGround;
            s.Colours = ColourScheme{};
            s.Flags2 &= ~0x2000u;
            ApplyColoursToEngine(s);
            // Comes after the scheme was replaced, because ReplaceObjectColours reads the new
            // colours from the settings. With both switches true every object is recoloured,
            // whatever colour it had.
            ReplaceObjectColours(true, oldFore, true, oldBack);
            RunRedraw(kWindows);
            RunRedraw(kTime);
            if (VH().apply) VH().apply(0);
            return true;
        }
        case kColourSetup: {
            if (upd || !CH().colourSetup) return false;
            bool option = !(s.Flags2 & 0x2000u);
            // Saved for the cancel case, where putting it back undoes whatever the dialog did to
            // the scheme. The engine update and the repaint below run in both cases, so the
            // windows follow the restored colours too.
            const ColourScheme before = s.Colours;
            int chosen = 0;
            if (CH().colourSetup(&option, &chosen)) {
                if (option) s.Flags2 &= ~0x2000u;
                else s.Flags2 |= 0x2000u;
            } else {
                s.Colours = before;
            }
            ApplyColoursToEngine(s);
            RunRedraw(kWindows);
            // Posted and not called, so the chosen command starts from the message loop after this
            // one has returned.
            if (chosen && GetMainFrame()) pw::PostMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(chosen), 0);
            return true;
        }
        case kFontSelection: {
            if (upd) return false;
            plat::gfx::LOGFONT lf{};
            const FontDescription& cur = GetQor4App().m_programFont;
            lf.lfHeight = cur.lfHeight;
            lf.lfWeight = cur.lfWeight;
            lf.lfItalic = cur.lfItalic;
            std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", cur.lfFaceName.c_str());
            // Cancelling returns before the program font is touched; the dialog works on the local
            // LOGFONT.
            if (!pw::ChooseFont(Owner(), &lf)) return true;
            // Screen fonts of at most 11 points.
            const int32_t maxPixels = 11 * 96 / 72;
            // The limit is 14 pixels, 11 * 96 / 72 in whole numbers. The sign is kept, since
            // Windows takes a negative height as character height and a positive one as cell
            // height: -20 becomes -14.
            if (std::abs(lf.lfHeight) > maxPixels) lf.lfHeight = lf.lfHeight < 0 ? -maxPixels : maxPixels;
            FontDescription& font = GetQor4App().m_programFont;
            font.lfHeight = lf.lfHeight;
            font.lfWeight = lf.lfWeight;
            font.lfItalic = lf.lfItalic;
            // A LOGFONT face name holds 32 characters including the terminating zero, hence 31.
            font.lfFaceName = std::string(lf.lfFaceName).substr(0, 31);
            RunRedraw(kWindows);
            return true;
        }
        case kVideoOriginal:
        case kVideoDouble:
        case kVideoHalf:
        case kVideoQuarter: return VideoSizeCommand(id, code, ui);
        default: return false;
    }
}

// Gives the objects of all open virtual projects the colours now in the settings. Foreground and
// background are decided separately: with the switch set each object is changed, otherwise only
// one that still has the old colour, so individually coloured objects keep theirs. Call it after
// the settings have changed.
void ReplaceObjectColours(bool allFore, uint32_t oldFore, bool allBack, uint32_t oldBack) {
    const ColourScheme& c = GetSettings().Colours;
    // Neither colour has changed and no switch is set, so the walk would write back the same
    // values.
    if (!allFore && !allBack && oldFore == c.ForeGround && oldBack == c.BackGround) return;
    if (!GI) return;
    // The engine's lists end in a node without a successor that is no entry, so each loop stops
    // when next is null; testing the node alone would treat that end node as a project, track or
    // object.
    for (EngineNode* pn = GI->gi_VirtualProjects.head; pn && pn->next; pn = pn->next) {
        auto* pi = reinterpret_cast<ProjektInfo*>(pn);
        for (EngineNode* tn = pi->pi_TrackList.head; tn && tn->next; tn = tn->next) {
            auto* si = reinterpret_cast<SampleInfo*>(tn);
            for (EngineNode* on = si->si_ObjectList.head; on && on->next; on = on->next) {
                auto* ple = reinterpret_cast<PlayListEntry*>(on);
                // The track's list holds other kinds of entry as well, whose colours are left
                // alone.
                if (ple->ple_Kind != PLE_OBJECT) continue;
                // ple_ColourWord is the object's waveform colour, ple_Colour its background.
                if (allFore || ple->ple_ColourWord == oldFore) ple->ple_ColourWord = c.ForeGround;
                if (allBack || ple->ple_Colour == oldBack) ple->ple_Colour = c.BackGround;
            }
        }
    }
}

void InstallColourCommandHooks() {
    ColourCommandHooks& h = CH();
    // The hooks capture this helper by value, because they are called long after this function has
    // returned.
    auto each = [](EngineList& list, auto fn) {
        if (!GI) return;
        for (EngineNode* n = list.head; n && n->next; n = n->next) fn(reinterpret_cast<ProjektInfo*>(n));
    };
    h.updateAllProjectWindows = [each] {
        if (!GI) return;
        each(GI->gi_WaveProjects, [](ProjektInfo* pi) { UpdateProjectWindow(pi, 0); });
        each(GI->gi_VirtualProjects, [](ProjektInfo* pi) { UpdateProjectWindow(pi, 0); });
    };
    h.drawVirtualProjects = [each](bool transparentOnly) {
        if (!GI) return;
        each(GI->gi_VirtualProjects, [transparentOnly](ProjektInfo* pi) {
            // Bit 0x100000 of the draw mode picks the projects for the transparent colour; the
            // others need no repaint then.
            if (!transparentOnly || (pi->pi_DrawMode & 0x100000)) UpdateProjectWindow(pi, 0);
        });
    };
    // Copies the function as it is at this moment, so it has to stand after the assignment of
    // updateAllProjectWindows.
    h.drawAllProjects = h.updateAllProjectWindows;
    h.refreshCurves = [each] {
        if (!GI) return;
        each(GI->gi_VirtualProjects, [](ProjektInfo* pi) { UpdateProjectWindow(pi, 0); });
    };
    // The time displays show the project that plays; none has played yet: nothing.
    h.updateTimeDisplays = [] {
        if (ProjektInfo* play = GetPlayProject()) UpdateTimeDisplays(play, 0);
    };
    h.updateAnalysisWindows = [] {
        const AnalyzerSlotSettings& c = GetSettings().OutputSlots[0];
        // Both groups of analysis windows, output and other, take their colours from the first
        // output slot. The settings are changed first, then applied, and the window is invalidated
        // last so that it is painted with the new values.
        for (bool output : {true, false})
            for (VisuDisplay* d : VisualisationWindows(output)) {
                VisuSettings& s = d->settings;
                s.waveColor = c.OsciWaveColor, s.backColor = c.OsciBackColor, s.gridColor = c.OsciGridColor;
                s.peakColor0 = c.OsciPeakColor0, s.peakColor1 = c.OsciPeakColor1, s.peakColor2 = c.OsciPeakColor2;
                d->ApplySettings(false);
                d->Invalidate();
            }
    };
}
