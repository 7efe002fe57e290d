// The colour setup dialog, its colour slots and the colour profile files.
#include "app/options/ColorSetup.h"

#include "platform/win/windows/Opacity.h"
#include "ui/controls/BK_Library.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <fstream>

#include "app/bounce/BouncePresets.h"
#include "app/commands/VisualisationCommands.h"
#include "app/dialogs/FileDialogs.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsColours.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SystemColours.h"
#include "app/wiring/view/ArrangementWiring.h"
#include "engine/base/Messages.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/widgets/ColorButton.h"
#include "view/arrangement/ArrangementSkin.h"

namespace pw = plat::win;

namespace {

// Lets the user edit the program's colours with live preview and keep them as profile files. Each
// colour has a slot number that links a button, an entry in a ColorSlots array and, through
// SlotField, a field of the settings record. Edits go to the settings at once and are redrawn, and
// the dialog's working copy is kept in step with them. RunColorSetup takes a snapshot before the
// dialog opens and writes it back on Cancel. Profiles are loaded and saved straight from the
// settings record, by the key table and not by slot.
constexpr int kCsFirstButton = 3000, kCsFirstLabel = 3100, kCsPresets = 3200, kCsLoad = 3201, kCsSave = 3202,
              kCsDelete = 3203, kCsRestoreLast = 3204, kCsRestoreOriginal = 3205, kCsRecord = 3206,
              kCsFitSystem = 3207, kCsTransparency = 3208, kCsPageColors = 661;
// The closing 0 is no control; it marks the end of the list.
constexpr int kCsCaptions[] = {3300, 3301, 3302, 3303, 3304, 3305, 0};

// Where each slot lives in the settings record.
uint32_t* SlotField(SettingsRecord& s, int slot) {
    // The position in this table is the slot number. kDefaultColorSlots, the button ids (3000 +
    // slot) and the label ids (3100 + slot) follow the same order, so an entry can't be moved or
    // inserted here alone. Slot 2, for example, is BackGround, button 3002 and the third default.
    ColourScheme& c = s.Colours;
    // The oscilloscope colours are those of the first output slot; the other output slots are not
    // touched.
    AnalyzerSlotSettings& o = s.OutputSlots[0];
    uint32_t* fields[kColorSlotCount] = {
        &c.ForeGround,   &c.Envelopes,       &c.BackGround,     &c.BackGround2,       &c.SelectedObjectColor,
        &c.SelectedObjectColor2, &c.VIPBackground, &c.VIPBackground2, &c.VIPBackgroundTransparent,
        &c.VIPBackgroundCrossFade, &c.HighlightCrossFadeBackGround, &c.RubberBands, &c.PanoramaRubberBands,
        &c.Grid,         &o.OsciWaveColor,   &o.OsciBackColor,  &o.OsciGridColor,     &c.TimeWindowFont,
        &c.TimeWindowBack, &o.OsciPeakColor2, &o.OsciPeakColor1, &o.OsciPeakColor0};
    return fields[slot];
}

// The keys of a profile, in the order they are written; `load` says whether loading reads it.
struct ProfileKey {
    // Entries of one section must stand together, because SaveColorProfile writes a new header
    // whenever the section changes from one entry to the next.
    const char* section;
    const char* key;
    uint32_t* (*field)(SettingsRecord&);
    bool load;
};
// The table reaches further than the slots: DlgBackGround, DlgBackGround2, RulerTextColor and
// Window have no button but are still written. Window is the one entry that loading skips.
const ProfileKey kProfileKeys[] = {
    {"Colors", "BackGround", [](SettingsRecord& s) { return &s.Colours.BackGround; }, true},
    {"Colors", "BackGround2", [](SettingsRecord& s) { return &s.Colours.BackGround2; }, true},
    {"Colors", "DlgBackGround", [](SettingsRecord& s) { return &s.Colours.DlgBackGround; }, true},
    {"Colors", "DlgBackGround2", [](SettingsRecord& s) { return &s.Colours.DlgBackGround2; }, true},
    {"Colors", "SelectedObjectColor", [](SettingsRecord& s) { return &s.Colours.SelectedObjectColor; }, true},
    {"Colors", "SelectedObjectColor2", [](SettingsRecord& s) { return &s.Colours.SelectedObjectColor2; }, true},
    {"Colors", "RubberBands", [](SettingsRecord& s) { return &s.Colours.RubberBands; }, true},
    {"Colors", "PanoramaRubberBands", [](SettingsRecord& s) { return &s.Colours.PanoramaRubberBands; }, true},
    {"Colors", "ForeGround", [](SettingsRecord& s) { return &s.Colours.ForeGround; }, true},
    {"Colors", "Envelopes", [](SettingsRecord& s) { return &s.Colours.Envelopes; }, true},
    {"Colors", "Grid", [](SettingsRecord& s) { return &s.Colours.Grid; }, true},
    {"Colors", "VIP Background", [](SettingsRecord& s) { return &s.Colours.VIPBackground; }, true},
    {"Colors", "VIP Background2", [](SettingsRecord& s) { return &s.Colours.VIPBackground2; }, true},
    {"Colors", "VIP Background Transparent", [](SettingsRecord& s) { return &s.Colours.VIPBackgroundTransparent; }, true},
    {"Colors", "VIP Background CrossFade", [](SettingsRecord& s) { return &s.Colours.VIPBackgroundCrossFade; }, true},
    {"Colors", "HighlightCrossFadeBackGround",
     [](SettingsRecord& s) { return &s.Colours.HighlightCrossFadeBackGround; }, true},
    {"Colors", "RulerTextColor", [](SettingsRecord& s) { return &s.Colours.RulerTextColor; }, true},
    {"Colors", "Window", [](SettingsRecord& s) { return &s.Colours.Window; }, false},
    {"Colors", "TimeWindowBack", [](SettingsRecord& s) { return &s.Colours.TimeWindowBack; }, true},
    {"Colors", "TimeWindowFont", [](SettingsRecord& s) { return &s.Colours.TimeWindowFont; }, true},
    {"Colors_P0", "OsciGridColor", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciGridColor; }, true},
    {"Colors_P0", "OsciWaveColor", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciWaveColor; }, true},
    {"Colors_P0", "OsciPeakColor0", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciPeakColor0; }, true},
    {"Colors_P0", "OsciPeakColor1", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciPeakColor1; }, true},
    {"Colors_P0", "OsciPeakColor2", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciPeakColor2; }, true},
    {"Colors_P0", "OsciBackColor", [](SettingsRecord& s) { return &s.OutputSlots[0].OsciBackColor; }, true},
};

// A stored colour: decimal digits with an optional sign, in 0..0xFFFFFF; else none.
bool ParseColour(const std::string& text, uint32_t* out) {
    // The length limit also keeps the number well inside the range of long long, so strtoll can't
    // overflow.
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "15652298" gives 0xEED5CA, while "12abc" stops at the
    // letter and is refused. "16777216" is one above the limit and is refused too, as is "-1".
    if (end == text.c_str() || *end != '\0' || v < 0 || v > 0xFFFFFF) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool EndsWithCol(const std::string& name) {
    // The name must have at least four characters, or size() - 4 wraps around and substr throws.
    // FillPresets checks the length before it calls.
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".col";
}

// A chosen profile name gets ".col" when its file-name part has no extension; a dot in a
// folder name does not count.
std::string WithColExtension(std::string path) {
    // With "C:\my.files\warm" the last dot lies before the last slash, so the name becomes
    // "warm.col"; "warm.txt" keeps its own extension.
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".col";
    return path;
}

void Redraw() {
    // The hooks are optional; an empty one is skipped.
    const ColourCommandHooks& h = GetColourCommandHooks();
    if (h.updateAllProjectWindows) h.updateAllProjectWindows();
    if (h.updateTimeDisplays) h.updateTimeDisplays();
    if (h.updateAnalysisWindows) h.updateAnalysisWindows();
}

// Objects that carried the old sample foreground or background follow the new one.
void RecolourAndRedraw(uint32_t oldFore, uint32_t oldBack) {
    // The settings must already hold the new colours when this runs, so callers save the old
    // foreground and background before they write. The engine and the arrangement take the new
    // colours first, then the objects, and the redraw comes last so that it shows them all.
    ApplyColoursToEngine(GetSettings());
    ApplyArrangementColours();
    ReplaceObjectColours(false, oldFore, false, oldBack);
    Redraw();
}

}  // namespace

// Indexed by slot in the order of SlotField. The values are COLORREFs with red in the lowest byte,
// so 0x0000FF in slot 5 is pure red.
const ColorSlots kDefaultColorSlots = {0x41B5F3, 0x000000, 0xEED5CA, 0xA06B5F, 0x5050FF, 0x0000FF, 0xA49090, 0xC0B6B6,
                                       0x000000, 0xDCDCDC, 0x11FFCA, 0x00FFFF, 0xFFFF00, 0x202020, 0x00FF00, 0x000000,
                                       0xC0C0C0, 0xD2D2D2, 0x000000, 0x0B36F0, 0x54CAF0, 0x5B9C3C};

// Colour profiles share the folder of the bounce presets, which is why FillPresets filters by
// extension. Callers append the file name directly, so the path has to end with a separator.
std::string ColorProfileFolder() { return BouncePresetFolder(); }

void ReadColorSlots(ColorSlots* slots) {
    SettingsRecord& s = GetSettings();
    // A stored value with its top bit set turns negative here, and ApplyColorSlots then leaves
    // that field alone.
    for (int i = 0; i < kColorSlotCount; ++i) (*slots)[i] = static_cast<int32_t>(*SlotField(s, i));
}

void ApplyColorSlots(const ColorSlots& slots) {
    SettingsRecord& s = GetSettings();
    // Both must be read before the loop overwrites them, as RecolourAndRedraw needs them to find
    // the objects that still carry the old colours. A negative slot means "leave this colour as it
    // is".
    const uint32_t oldFore = s.Colours.ForeGround, oldBack = s.Colours.BackGround;
    for (int i = 0; i < kColorSlotCount; ++i)
        if (slots[i] >= 0) *SlotField(s, i) = static_cast<uint32_t>(slots[i]);
    RecolourAndRedraw(oldFore, oldBack);
}

bool LoadColorProfile(const std::string& path) {
    const std::string local = plat::os::ToLocalPath(path);
    // A missing file is the sole reason for returning false. A file without a single usable colour
    // still counts as loaded and leaves the settings as they were.
    if (!plat::os::FileExists(local)) return false;
    SettingsRecord& s = GetSettings();
    const uint32_t oldFore = s.Colours.ForeGround, oldBack = s.Colours.BackGround;
    auto load = [&](const char* section, const char* key, uint32_t* field) {
        std::string text;
        plat::os::GetPrivateProfileString(section, key, "", text, 64, local);
        uint32_t v = 0;
        if (ParseColour(text, &v)) *field = v;  // a missing or bad value keeps the colour
    };
    for (const ProfileKey& k : kProfileKeys)
        if (k.load) load(k.section, k.key, k.field(s));
    // OsciRmsColor is not in kProfileKeys, so it is read from a profile that has it but not
    // written by SaveColorProfile.
    load("Colors_P0", "OsciRmsColor", &s.OutputSlots[0].OsciRmsColor);
    RecolourAndRedraw(oldFore, oldBack);
    return true;
}

bool SaveColorProfile(const std::string& path) {
    SettingsRecord& s = GetSettings();
    std::string text;
    const char* section = nullptr;
    for (const ProfileKey& k : kProfileKeys) {
        // The first entry and each change of section start a new header, so the table gives
        // [Colors] followed by [Colors_P0].
        if (!section || std::string(section) != k.section) {
            section = k.section;
            text += std::string("[") + section + "]\r\n";
        }
        // Colours are written as decimal numbers, the form ParseColour accepts: 0xFFFF00 becomes
        // 16776960.
        text += std::string(k.key) + "=" + std::to_string(static_cast<int32_t>(*k.field(s))) + "\r\n";
    }
    // The profile is complete in a temporary before it replaces the old one.
    const std::string local = plat::os::ToLocalPath(path);
    // The temporary lies next to the target, so the rename stays within one folder.
    const std::string temp = local + ".tmp";
    {
        // Binary mode keeps the "\r\n" already in the text from being translated again. The
        // enclosing block closes the stream before the file is renamed.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << text;
        if (!f.flush()) return false;
    }
    // If the rename fails, the temporary is removed and the caller gets false.
    if (std::rename(temp.c_str(), local.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The dialog

CColorSetup::CColorSetup(pw::HWND parent) : DialogWindow(2159, parent) {}
// buttons_ owns CColorButton objects, and destroying them needs the complete type, which is
// included here.
CColorSetup::~CColorSetup() = default;

void CColorSetup::FillPresets() {
    const pw::HWND box = Item(kCsPresets);
    pw::SendMessage(box, pw::CB_RESETCONTENT, 0, 0);
    // The blank first entry stands for "no preset", so the list can be shown without claiming that
    // a profile is active. OnCommand and DeletePreset both recognise it by its single space.
    pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(" "));
    std::vector<std::string> stems;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(plat::os::ToLocalPath(ColorProfileFolder()), ec)) {
        const std::string name = e.path().filename().string();
        // The length test protects EndsWithCol and also drops a file named just ".col", which
        // would leave an empty entry.
        if (name.size() > 4 && EndsWithCol(name)) stems.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(stems.begin(), stems.end());
    for (const std::string& stem : stems)
        pw::SendMessage(box, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(stem.c_str()));
    // CB_SETCURSEL sends no CBN_SELCHANGE, so refilling the list doesn't load a profile.
    pw::SendMessage(box, pw::CB_SETCURSEL, 0, 0);
}

// Copies the working colours to the buttons. Buttons not yet created are skipped, and a negative
// slot is shown as black.
void CColorSetup::Repaint() {
    for (int i = 0; i < kColorSlotCount; ++i)
        if (buttons_[i]) {
            buttons_[i]->faceColour = static_cast<plat::gfx::COLORREF>(working[i] < 0 ? 0 : working[i]);
            pw::InvalidateRect(Item(kCsFirstButton + i), nullptr, true);
        }
}

bool CColorSetup::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    // Slot 9, VIPBackgroundCrossFade, can't be chosen by hand, but it still takes part in
    // profiles, defaults and the snapshot.
    pw::ShowWindow(Item(kCsFirstButton + 9), pw::SW_HIDE);
    pw::ShowWindow(Item(kCsFirstLabel + 9), pw::SW_HIDE);
    RestoreWindowPlacement(h, "System", false, false);
    FillPresets();
    const SettingsRecord& s = GetSettings();
    pw::CheckDlgButton(h, kCsFitSystem, (s.Flags4 & 0x40000000u) ? 1 : 0);
    // This flag has the opposite sense of the box: the bit is set when transparency is off.
    pw::CheckDlgButton(h, kCsTransparency, (s.Flags6 & 0x20000000u) ? 0 : 1);
    pw::CheckDlgButton(h, kCsRecord, recordOption);
    pageBar_.Setup(h);
    pageBar_.SetCheck(kCsPageColors, 1);
    // Flat object backgrounds have no bottom colour to choose.
    if (IsFlatObjectSkin())
        for (int slot : {3, 5}) {
            pw::ShowWindow(Item(kCsFirstButton + slot), pw::SW_HIDE);
            pw::ShowWindow(Item(kCsFirstLabel + slot), pw::SW_HIDE);
        }
    for (int i = 0; i < kColorSlotCount; ++i) {
        // The buttons start from working, which RunColorSetup fills before the dialog runs.
        buttons_[i] = std::make_unique<CColorButton>();
        buttons_[i]->Create(kCsFirstButton + i, h, static_cast<plat::gfx::COLORREF>(working[i] < 0 ? 0 : working[i]), 0,
                            0, 1, 0, 0);
    }
    return true;
}

void CColorSetup::PickColour(int slot) {
    plat::gfx::COLORREF c = static_cast<plat::gfx::COLORREF>(working[slot] < 0 ? 0 : working[slot]);
    // The picker opens on the present colour, and cancelling it changes nothing.
    if (!pw::ChooseColor(Handle(), &c)) return;
    // The mask keeps the value within 24 bits, so a picked colour can't turn negative and be taken
    // for "leave as it is".
    working[slot] = static_cast<int32_t>(c & 0xFFFFFF);
    ApplyColorSlots(working);
    Repaint();
    // RunColorSetup relies on this mark to know that Cancel has something to undo.
    changed = true;
}

void CColorSetup::DeletePreset() {
    const pw::HWND box = Item(kCsPresets);
    const int sel = static_cast<int>(pw::SendMessage(box, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    char name[300] = {};
    pw::SendMessage(box, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(name));
    if (std::string(name) == " ") return;  // the blank entry stays
    // Answer 1 is the consent; anything else keeps the file.
    if (TwoChoiceRequester("The preset will be deleted! Are you sure?", 29512, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFile(plat::os::ToLocalPath(ColorProfileFolder() + name + ".col"));
    FillPresets();
    // FillPresets has selected the blank entry, so the one before the deleted preset is chosen
    // instead: removing entry 3 selects entry 2. Its colours are not loaded.
    pw::SendMessage(box, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel > 0 ? sel - 1 : 0), 0);
}

bool CColorSetup::OnCommand(int id, int code, pw::HWND) {
    const pw::HWND h = Handle();
    const bool clicked = code == pw::BN_CLICKED;
    if (pageBar_.IsPageButton(id)) {
        if (!clicked) return true;
        // Leave returns the command of the page to open, or 0 to stay here. Changing pages closes
        // this dialog through OnOK, so the colours are kept, and RunColorSetup hands nextCommand
        // to its caller.
        if (const int next = pageBar_.Leave(id, id == kCsPageColors)) {
            nextCommand = next;
            OnOK();
        }
        return true;
    }
    if (id >= kCsFirstButton && id < kCsFirstButton + kColorSlotCount) {
        if (clicked) PickColour(id - kCsFirstButton);
        return true;
    }
    SettingsRecord& s = GetSettings();
    switch (id) {
        case kCsPresets:
            if (code == pw::CBN_SELCHANGE) {
                const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kCsPresets, pw::CB_GETCURSEL, 0, 0));
                char name[300] = {};
                pw::SendDlgItemMessage(h, kCsPresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel),
                                       reinterpret_cast<pw::LPARAM>(name));
                // LoadColorProfile writes to the settings and redraws by itself, so afterwards
                // only the working copy and the buttons have to catch up.
                if (sel >= 0 && std::string(name) != " " && LoadColorProfile(ColorProfileFolder() + name + ".col")) {
                    ReadColorSlots(&working);
                    Repaint();
                    changed = true;
                }
            }
            return true;
        case kCsLoad:
            if (clicked) {
                std::string path = ColorProfileFolder() + "colors.col";
                if (SelectFileTitled(false, "Load Color Profile", "Color Profil files (*.col)|*.col;|All files(*.*)|*.*||",
                                     ColorProfileFolder(), &path) &&
                    LoadColorProfile(WithColExtension(path))) {
                    ReadColorSlots(&working);
                    Repaint();
                    changed = true;
                }
            }
            return true;
        case kCsSave:
            if (clicked) {
                std::string path = ColorProfileFolder() + "colors.col";
                if (SelectFileTitled(true, "Save Color Profile", "Color Profil files (*.col)|*.col;|All files(*.*)|*.*||",
                                     ColorProfileFolder(), &path)) {
                    // The file is written from the settings, not from working; the two agree
                    // because each edit is applied as it is made. The list is then refilled so
                    // that a new profile shows up.
                    SaveColorProfile(WithColExtension(path));
                    FillPresets();
                }
            }
            return true;
        case kCsDelete:
            if (clicked) DeletePreset();
            return true;
        case kCsRestoreLast:
            if (clicked) {
                // Reading the slots back after applying keeps working equal to the settings even
                // where a snapshot entry was negative. With the opening colours restored, Cancel
                // has nothing left to undo, so changed is cleared.
                ApplyColorSlots(atOpening);
                ReadColorSlots(&working);
                Repaint();
                changed = false;
            }
            return true;
        case kCsRestoreOriginal:
            if (clicked) {
                // Kept from before the reset for the final RecolourAndRedraw. LoadColorProfile
                // takes its own old colours, but by then these are the defaults, so it would miss
                // objects that carry the user's previous ones. If the skin file is missing it
                // recolours nothing, and the final call does all the work.
                const uint32_t oldFore = s.Colours.ForeGround, oldBack = s.Colours.BackGround;
                for (int i = 0; i < kColorSlotCount; ++i) *SlotField(s, i) = static_cast<uint32_t>(kDefaultColorSlots[i]);
                // These three have no slot, so kDefaultColorSlots can't supply them.
                s.Colours.Window = 0xC0C0C0, s.Colours.DlgBackGround = 0xDCDCDC, s.Colours.DlgBackGround2 = 0xE6B4C0;
                s.Flags2 &= ~0x2000u;
                // The arrangement skin's colours over the defaults.
                LoadColorProfile(plat::os::ProgramFolderWin() + "bitmaps\\vip.ini");
                RecolourAndRedraw(oldFore, oldBack);
                ReadColorSlots(&working);
                Repaint();
                changed = true;
            }
            return true;
        case kCsRecord:
            // Held in the dialog until RunColorSetup passes it on, which happens on OK.
            if (clicked) recordOption = pw::IsDlgButtonChecked(h, kCsRecord);
            return true;
        case kCsFitSystem:
            if (clicked) {
                const bool on = pw::IsDlgButtonChecked(h, kCsFitSystem) != 0;
                // The flag is stored and applied at once; the rollback in RunColorSetup covers the
                // colour slots, not this setting.
                SetOptionFlag(4, 0x40000000u, on);
                ApplySystemColours(on ? 1 : 0);
            }
            return true;
        case kCsTransparency:
            if (clicked) {
                const bool on = pw::IsDlgButtonChecked(h, kCsTransparency) != 0;
                // Stored inverted, to match the test in OnInitDialog.
                SetOptionFlag(6, 0x20000000u, !on);
                SetDialogTransparency(on);
            }
            return true;
        default: return false;
    }
}

intptr_t CColorSetup::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    // When OptionsDialogColour supplies a brush, the message counts as handled and the brush is
    // the answer; other messages go on to the default handling.
    intptr_t brush = 0;
    if (OptionsDialogColour(msg, w, l, kCsCaptions, &brush)) {
        *handled = true;
        return brush;
    }
    return 0;
}

// Runs the dialog and returns true on OK. Both pointers may be null; option is updated on OK
// alone, while chosenCommand is set either way.
bool RunColorSetup(bool* option, int* chosenCommand) {
    CColorSetup dlg(GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    dlg.recordOption = option && *option ? 1 : 0;
    ReadColorSlots(&dlg.working);
    // The snapshot has to be taken before DoModal, because edits reach the settings while the
    // dialog is still open.
    dlg.atOpening = dlg.working;
    const bool ok = dlg.DoModal() == pw::IDOK;
    if (ok) {
        if (option) *option = dlg.recordOption != 0;
        ApplyColorSlots(dlg.working);
    } else if (dlg.changed) {
        ApplyColorSlots(dlg.atOpening);
    }
    if (chosenCommand) *chosenCommand = dlg.nextCommand;
    return ok;
}

void SetDialogTransparency(bool on) {
    // Only where the blend functions could be loaded (a failed load leaves it off).
    const bool blended = SetAlphaBlendEnabled(on ? 1 : 0) > 0;
    // 255 is fully opaque, used both when transparency is switched off and when blending is not
    // available.
    plat::win::SetDialogOpacity(blended ? kSemiTransparentDialogAlpha : 255);
}
