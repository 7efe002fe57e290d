// The options window: page bar, folders and skins, program settings, the runner and
// the option commands. The device pages live in DeviceOptions.cpp.
#include "app/options/SystemOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/CacheDialog.h"
#include "app/settings/EngineSettingsBridge.h"
#include "app/dialogs/FolderBrowser.h"
#include "app/shell/MainFrame.h"
#include "app/options/MidiOptions.h"
#include "app/settings/Options.h"
#include "app/options/QualityOptions.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "audio/devices/AsioDriver.h"
#include "audio/render/ObjectRender.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/DialogUtils.h"
#include "ui/widgets/ShellColours.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/custom/KV_UniButton.h"
#include "ui/skin/SctrlWindows.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// The row index is also the index into PageBar's buttons_, and the loops run to a fixed 8, so a
// new page needs a row here, a slot there and new loop limits. A command must not be 0, because
// CommandOf uses 0 for "not a page button".
const PageBarEntry kPageBar[8] = {
    {658, 629, 628, kCmdSystemAudio, "Playback Devices"},
    {657, 627, 626, kCmdRecordingDevices, "Recording Devices"},
    {659, 1903, 1904, kCmdMidiOptions, "MIDI"},
    {664, 1945, 1944, kCmdMetronome, "Metronom"},
    {663, 1911, 1912, kCmdProgramSettings, "Optionen"},
    {660, 1905, 1906, kCmdPaths, "Verzeichnisse\nSkins"},
    {662, 1907, 1908, kCmdDrawMode, "Drawmode"},
    {661, 1909, 1910, kCmdColours, "Colors"},
};

namespace {
// Seconds of a time field to whole milliseconds, the fraction dropped. The float
// holds 2.001 as 2.00099993, so the float's own error is allowed for first: an OK
// that changed nothing must not take a millisecond off.
int32_t SecondsToMillis(float seconds) {
    // Example: 2.001 s arrives as 2.00099993, becomes 2000.99993, and with the 0.001 added floors
    // to 2001; 2.0005 s still floors to 2000. Up to 32 s a float is off by less than 0.00096 ms,
    // so the allowance covers the 30 s limit of the pre-roll and post-roll fields.
    return static_cast<int32_t>(std::floor(static_cast<double>(seconds) * 1000.0 + 0.001));
}

// Set by the CPathDialog constructor and cleared by its destructor, so it can point to a dialog
// whose window does not exist yet. It is not an owner; ShowSystemOptions holds the object.
CPathDialog* g_open = nullptr;

[[maybe_unused]] constexpr int kPlaybackButton = 658, kRecordingButton = 657, kMidiButton = 659, kMetronomeButton = 664,
              kOptionsButton = 663, kPathsButton = 660, kDrawButton = 662, kColoursButton = 661;
constexpr int kFolderIcon = kMainFrameFolderIcon;

// The folder fields: button, field, title string, its default title.
struct FolderField {
    int button, field, title;
    const char* text;
};
// The position in this table is also the index into browseStart_, which OnInitDialog fills by hand
// in the same order. Reordering the rows without changing that list would make a button start in
// another field's folder.
constexpr FolderField kFolders[8] = {
    {131, 106, 1120, "Path for new Virtual Projects..."}, {138, 109, 1119, "Path for additional Project Files..."},
    {139, 112, 1118, "Path for FTP Download..."},         {145, 144, 21372, "Path for temporary files..."},
    {1298, 1297, 1296, ""},                              {129, 101, 21298, "Path for import and export..."},
    {130, 104, 21294, "Path for HD-Projects..."},         {132, 108, 21297, "Path for virtual projects..."},
};

// The closing 0 ends the list: OptionsDialogColour walks it until it meets a zero.
constexpr int kCaptions[] = {1134, 1135, 1138, 1139, 1140, 1194, 1204, 0};

[[maybe_unused]] std::string ResText(int id, const char* def) {
    const char* s = plat::res::FindString(id);
    return s ? s : def;
}

// The separator stays on the result: "C:\Audio\take.wav" gives "C:\Audio\". A name without any
// separator gives an empty string.
std::string FolderPart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The processor optimisation switch (not stored in the settings file).
bool g_sseSwitch = true;
// Decided by the processor at run time on x86 builds and fixed to false on others, where check box
// 542 is therefore shown disabled and unchecked.
bool SseAvailable() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse");
#else
    return false;
#endif
}

// Maps the word numbers 1 to 7 used by the option functions to the fields of the settings record.
// Any other number gives null, which the callers test.
uint32_t* SettingsWord(int word) {
    SettingsRecord& s = GetSettings();
    switch (word) {
        case 1: return &s.Flags;
        case 2: return &s.Flags2;
        case 3: return &s.Flags3;
        case 4: return &s.Flags4;
        case 5: return &s.Flags5;
        case 6: return &s.Flags6;
        case 7: return &s.Flags7;
        default: return nullptr;
    }
}
// The same numbering for the engine's own copy of the words. Both switches have to stay in step,
// since SetOptionFlag passes one number to both.
uint32_t* EngineWord(int word) {
    EngineSettings& e = GetEngineSettings();
    switch (word) {
        case 1: return &e.Flags;
        case 2: return &e.Flags2;
        case 3: return &e.Flags3;
        case 4: return &e.Flags4;
        case 5: return &e.Flags5;
        case 6: return &e.Flags6;
        case 7: return &e.Flags7;
        default: return nullptr;
    }
}

}  // namespace

// ---- Flags ----

void SetOptionFlag(int word, uint32_t bits, bool on) {
    // The settings record and the engine hold separate copies of each word, so a change goes to
    // both or they would disagree. Only the bits in the mask change: clearing 0x100 in a word of
    // 0x300 leaves 0x200. An unknown word number changes nothing.
    for (uint32_t* w : {SettingsWord(word), EngineWord(word)})
        if (w) *w = on ? (*w | bits) : (*w & ~bits);
}

// Reads the settings record alone, relying on SetOptionFlag to keep the engine's copy equal. An
// unknown word reads as 0, the same as a word with no bits set.
uint32_t OptionFlags(int word) {
    const uint32_t* w = SettingsWord(word);
    return w ? *w : 0;
}

// One shared set, made on the first call. Hooks may be left unset, so code here tests a hook
// before calling it.
SystemOptionsHooks& GetSystemOptionsHooks() {
    static SystemOptionsHooks hooks;
    return hooks;
}

// Null when no options dialog exists. The object is registered before its window is created, so a
// caller that wants to post to it must check Handle() as well.
CPathDialog* GetOpenPathDialog() { return g_open; }

// ---- Page bar ----

PageBar::PageBar() = default;
PageBar::~PageBar() = default;

// Must run once the dialog's controls exist. A slot of buttons_ stays null when the template lacks
// that control or attaching fails, and the other methods rely on that null.
void PageBar::Setup(pw::HWND dialog) {
    dialog_ = dialog;
    for (int i = 0; i < 8; ++i) {
        const PageBarEntry& e = kPageBar[i];
        if (!pw::GetDlgItem(dialog, e.control)) continue;
        buttons_[i] = std::make_unique<KV_UniButton>();
        if (!buttons_[i]->AttachDlgItem(dialog, e.control)) {
            // Drops the half-made button, so a non-null slot means an attached one.
            buttons_[i].reset();
            continue;
        }
        buttons_[i]->Setup(e.control, e.normalBitmap, e.pressedBitmap, e.label, 0x1);
    }
}

void PageBar::SetCheck(int control, int check) {
    for (int i = 0; i < 8; ++i)
        if (kPageBar[i].control == control && buttons_[i]) buttons_[i]->SetCheck(check);
}

// The result 0 means that the control is not on the page bar.
int PageBar::CommandOf(int control) const {
    for (const PageBarEntry& e : kPageBar)
        if (e.control == control) return e.command;
    return 0;
}

bool PageBar::IsPageButton(int control) const { return CommandOf(control) != 0; }

// Null has two meanings here: the control is no page button, or its button was not created in this
// dialog.
const KV_UniButton* PageBar::Button(int control) const {
    for (int i = 0; i < 8; ++i)
        if (kPageBar[i].control == control) return buttons_[i].get();
    return nullptr;
}

// Decides what a click on a page button means. On the dialog's own page the button is shown
// pressed again and 0 tells the caller to stay; otherwise the window placement is saved and the
// command of the page to open is returned.
int PageBar::Leave(int control, bool ownPage) {
    if (ownPage) {
        SetCheck(control, 1);
        return 0;
    }
    SaveWindowPlacement(dialog_, "System");
    return CommandOf(control);
}

// ---- Colours ----

bool OptionsDialogColour(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, const int* captions, intptr_t* brush) {
    // The colour messages have consecutive numbers, so a range test picks them out. Only for these
    // do w and l carry a device context and a control window; for other messages the function
    // returns false and leaves brush untouched.
    if (msg < pw::WM_CTLCOLORMSGBOX || msg > pw::WM_CTLCOLORSTATIC) return false;
    // The first colour message sets up the shared colours and brushes; later ones find the face
    // brush present and skip this.
    if (!DialogFaceBrush) SetDialogColours();
    pg::HDC dc = reinterpret_cast<pg::HDC>(w);
    const pw::HWND control = reinterpret_cast<pw::HWND>(l);
    const int id = control ? pw::GetDlgCtrlID(control) : 0;
    // Only static controls can be group titles, and a null caption list simply means that there
    // are none. A static control not in the list falls through to the plain dialog colours at the
    // end.
    if (msg == pw::WM_CTLCOLORSTATIC)
        for (const int* c = captions; c && *c; ++c)
            if (*c == id) {
                // Group titles in the program's title colours.
                dc->SetTextColor(TitleTextColor);
                dc->SetBkColor(TitleBackColor);
                *brush = reinterpret_cast<intptr_t>(TitleBrush());
                return true;
            }
    // Windows sends the static message for disabled and read-only edit fields, so those get the
    // dialog face colour instead of this window colour.
    if (msg == pw::WM_CTLCOLOREDIT || msg == pw::WM_CTLCOLORLISTBOX) {
        dc->SetTextColor(pg::RGB(0, 0, 0));
        dc->SetBkColor(WindowColor);
        *brush = reinterpret_cast<intptr_t>(WindowBrush);
        return true;
    }
    dc->SetTextColor(pg::RGB(0, 0, 0));
    dc->SetBkColor(DialogFaceColor);
    dc->SetBkMode(pg::TRANSPARENT);
    *brush = reinterpret_cast<intptr_t>(DialogFaceBrush);
    return true;
}

// ---- Buffer backups ----

BufferBackups ReadBufferBackups() {
    const SettingsRecord& s = GetSettings();
    // The entries form pairs, two for each buffer setting: the first defaults to the current
    // setting and the second to a fixed value. Index / 2 therefore selects the range, for example
    // entry 5 uses range 2, which is 16 to 262144.
    const int32_t defaults[8] = {s.StudioBuffer, 2000, s.RealTimeBufferSize, 2000, s.TestBuffer, 4000, s.BufferNumber, 4};
    // The ranges the dialog accepts for each pair (VIP buffer, real-time buffer, test
    // buffer, buffer number); a key without a number gives the default.
    static constexpr int32_t kLow[4] = {16, 16, 16, 2}, kHigh[4] = {26214400, 26214400, 262144, 9};
    BufferBackups b;
    for (int i = 0; i < 8; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "BufferSizeBackup%d", i);
        // Read as text rather than as a number so that a missing or malformed key can be told
        // apart from a stored value.
        const std::string text = GetQor4App().GetProfileString("SystemDialog", key, "");
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "2000x" or an empty text gives the default. A number
        // outside the range is clamped instead, so "99" for entry 7 becomes 9. Defaults are used
        // as they are, without clamping.
        const bool number = !text.empty() && end && *end == 0;
        b.value[i] = number ? static_cast<int32_t>(std::clamp<long>(v, kLow[i / 2], kHigh[i / 2])) : defaults[i];
    }
    return b;
}

// Uses the same section and key names as ReadBufferBackups; the two must change together or the
// stored values are no longer found.
void WriteBufferBackups(const BufferBackups& b) {
    for (int i = 0; i < 8; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "BufferSizeBackup%d", i);
        GetQor4App().WriteProfileInt("SystemDialog", key, b.value[i]);
    }
}

// ---- The dialog ----

namespace {

// A folder field: it shows the stored Windows-form folder as this machine names it, and
// takes back what the user typed as the program reads typed paths (relative to the
// program's folder). An untouched field keeps the stored bytes, and so does a field the
// page does not have: the Options window shows one page at a time, and a page without
// the folders must not read them as cleared.
void PathField(pw::DataExchange& dx, int id, std::string& stored) {
    // Leaving before any exchange is what protects the stored folder of a field that this page
    // lacks.
    if (!pw::GetDlgItem(dx.Dialog(), id)) return;
    if (!dx.Saving()) {
        std::string shown = plat::os::ShownPath(stored);
        dx.Text(id, shown);
        return;
    }
    std::string typed;
    dx.Text(id, typed);
    dx.MaxChars(id, typed, 259);
    // The comparison is made with the text as it was shown, not with the stored form, because the
    // two can differ even when the user typed nothing. A failed length check also leaves the
    // stored folder alone.
    if (dx.Failed() || typed == plat::os::ShownPath(stored)) return;
    const size_t last = typed.find_last_not_of(" \t");
    // A field holding only spaces and tabs counts as cleared on purpose and empties the stored
    // folder.
    if (last == std::string::npos) {
        stored.clear();
        return;
    }
    std::string folder = plat::os::TypedPathToWindows(typed, plat::os::ProgramFolderWin());
    const bool endsInSeparator = typed[last] == '/' || typed[last] == '\\';
    if (endsInSeparator && !folder.empty() && folder.back() != '\\') folder += '\\';
    stored = folder;
}

}  // namespace

// Reads the buffer backups and registers the dialog before any window exists; the destructor
// undoes both.
CPathDialog::CPathDialog(int templateId, pw::HWND parent, int kind) : DialogWindow(templateId, parent), pageKind(kind) {
    backups = ReadBufferBackups();
    g_open = this;
}

CPathDialog::~CPathDialog() {
    // Runs on OK and on Cancel alike, so changes to the backups survive a cancelled dialog.
    WriteBufferBackups(backups);
    // The test keeps an older dialog from clearing the pointer of a newer one that has registered
    // since.
    if (g_open == this) g_open = nullptr;
}

// Runs in both directions: members to controls for UpdateData(false), controls to members when
// saving. Where a range applies, the value is exchanged first and checked after, so the check sees
// what was just read.
void CPathDialog::DoDataExchange(pw::DataExchange& dx) {
    PathField(dx, 106, newVipDir);
    PathField(dx, 109, projectFilesDir);
    PathField(dx, 112, ftpDir);
    PathField(dx, 144, tempDir);
    PathField(dx, 1297, vstDir);
    PathField(dx, 101, importDir);
    PathField(dx, 104, hdDir);
    PathField(dx, 108, vipDir);
    dx.Text(118, studioBuffer);
    // The limits for the VIP buffer, buffer number and test buffer are repeated in
    // ReadBufferBackups; change them in both places so that a backup can always be entered here.
    dx.MinMax(118, studioBuffer, 16, 26214400);
    dx.Text(122, bufferNumber);
    dx.MinMax(122, bufferNumber, 2, 9);
    dx.Text(114, ramBuffer);
    dx.MinMax(114, ramBuffer, 16, 65536);
    dx.Text(115, testBuffer);
    dx.MinMax(115, testBuffer, 16, 262144);
    dx.Text(120, recordTransferBuffer);
    dx.MinMax(120, recordTransferBuffer, 16, 262144);
    dx.Text(140, realTimeBufferSize);
    dx.Text(999, addSamples);
    dx.MinMax(999, addSamples, 0, 441000);
    dx.Text(589, vipTracksForBuffer);
    dx.Text(146, previewTime);
    // The time fields are in seconds; ShowSystemOptions converts the pre-roll, post-roll and
    // reverb values from and to the milliseconds of the settings record.
    dx.MinMax(146, static_cast<double>(previewTime), 1.0, 60.0);
    dx.Text(147, preRoll);
    dx.MinMax(147, static_cast<double>(preRoll), 0.1, 30.0);
    dx.Text(149, postRoll);
    dx.MinMax(149, static_cast<double>(postRoll), 0.1, 30.0);
    dx.Text(148, reverbTime);
    dx.MinMax(148, static_cast<double>(reverbTime), 0.0, 20.0);
    // Three buttons, 757 to 759, give the index 0, 1 or 2. ShowSystemOptions turns it into two
    // bits of the second flag word.
    dx.Radio(757, resolution);
    dx.Check(262, disableMenus);
    dx.Check(263, openWindowsOnStart);
    dx.Check(265, spaceInBackground);
    dx.Check(266, toolTips);
    dx.Check(267, extendedToolTips);
    dx.Check(543, performance);
    dx.Check(4582, rewire);
    dx.Check(544, destructiveWave);
    dx.Check(264, knobsLikeFaders);
    dx.Check(268, hideWaveProjects);
}

void CPathDialog::SetNumberText(int id, int32_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(v));
    pw::SetDlgItemText(Handle(), id, b);
}

// Reads leading digits only and yields 0 for a text without a number. Callers check that the
// control exists before they use the result.
int32_t CPathDialog::NumberText(int id) const {
    return static_cast<int32_t>(std::strtol(pw::GetDlgItemString(Handle(), id).c_str(), nullptr, 10));
}

bool CPathDialog::OnInitDialog() {
    const pw::HWND h = Handle();
    // Has to come first: the time fields below take their starting value from the text this puts
    // into the controls.
    UpdateData(false);
    RestoreWindowPlacement(h, "System", false, false);
    // Balloon tips; every message to the dialog is relayed to them.
    tooltip_ = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, h, 0);
    // Keeps a tip on screen for 32767 ms, about 33 seconds, so longer explanations can be read.
    if (tooltip_) pw::SendMessage(tooltip_, pw::TTM_SETDELAYTIME, pw::TTDT_AUTOPOP, 32767);
    pageBar_.Setup(h);
    // The time fields: numbers limited and rewritten when the focus leaves a changed field.
    for (int id : {146, 147, 149, 148}) {
        if (!Item(id)) continue;
        auto e = std::make_unique<CBK_Edit>();
        if (!e->SubclassDlgItem(static_cast<pw::UINT>(id), h)) continue;
        e->Init(1.0f, 1000000.0f, 0.0f, 0x400, nullptr, 0);
        // Seconds with their fractions: a whole-number format would turn 1.2345 s into 1 s.
        e->SetFormat("%g");
        // A text without a number gives back the value shown when the dialog opened.
        e->SetValue(static_cast<float>(std::atof(pw::GetDlgItemString(h, id).c_str())), nullptr, false);
        // The list keeps the subclassing objects alive as long as the dialog; OnDestroy detaches
        // them.
        timeFields_.push_back(std::move(e));
    }
    UpdatePageButtons();
    // Kinds 2 (playback) and 4 (recording) share one template, so this setup runs once for both
    // and OnPageButton can switch between them without a new dialog.
    if (pageKind == 2 || pageKind == 4) {
        images_.images = {plat::res::LoadResBitmap(388), plat::res::LoadResBitmap(389)};
        pw::SendDlgItemMessage(h, 745, pw::LVM_SETIMAGELIST, 0, reinterpret_cast<pw::LPARAM>(&images_));
        pw::RECT rc{};
        pw::GetClientRect(Item(745), &rc);
        // The single column takes the full inner width of the list.
        SetupListColumn(h, 745, rc.right);
        FillDeviceList(true);
        for (int id : {748, 747})
            if (Item(id)) pw::SendDlgItemMessage(h, id, pw::BM_SETIMAGE, pw::IMAGE_ICON,
                                                 reinterpret_cast<pw::LPARAM>(plat::res::LoadResBitmap(id == 748 ? 689 : 688)));
        FillMonitoring();
        pw::CheckDlgButton(h, 3909, (OptionFlags(4) & kFlags4Asio) ? 1 : 0);
        pw::CheckDlgButton(h, 3953, (OptionFlags(4) & kFlags4HighestPriority) ? 1 : 0);
        EnableAsioControls();
        FillAsioDevices();
        UpdateAsioInfo();
        // Two flags describe three driver choices. The ASIO flag wins and checks 3909; without it,
        // bit 0x4000 checks 3908 and its absence checks 3951. So exactly one of the three is
        // checked, whatever the stored bits are.
        const uint32_t f4 = OptionFlags(4);
        pw::CheckDlgButton(h, 3951, !(f4 & 0x4000u) && !(f4 & kFlags4Asio) ? 1 : 0);
        pw::CheckDlgButton(h, 3908, (f4 & 0x4000u) && !(f4 & kFlags4Asio) ? 1 : 0);
    }
    for (const FolderField& f : kFolders) {
        if (Item(f.button)) pw::SendDlgItemMessage(h, f.button, pw::BM_SETIMAGE, pw::IMAGE_ICON,
                                                   reinterpret_cast<pw::LPARAM>(plat::res::LoadResBitmap(kFolderIcon)));
    }
    for (int id : {1296, 1297, 1298, 4582})
        if (Item(id)) {
            pw::EnableWindow(Item(id), true);
            pw::ShowWindow(Item(id), pw::SW_SHOW);
        }
    // Same order as kFolders. These are copies: browsing moves them on, while the members change
    // only when the fields are read back.
    browseStart_[0] = newVipDir, browseStart_[1] = projectFilesDir, browseStart_[2] = ftpDir, browseStart_[3] = tempDir;
    browseStart_[4] = vstDir, browseStart_[5] = importDir, browseStart_[6] = hdDir, browseStart_[7] = vipDir;
    const pg::COLORREF face = pg::RGB(0xD8, 0xD0, 0xC4);
    // One list serves all page templates, so ids missing from the current page are skipped. Only
    // buttons that were created are kept.
    for (int id : {1, 2, 57670, 752, 150, 998, 127, 128, 136, 137, 3944, 749, 750, 760, 761, 762, 3878, 4113, 4114, 3879}) {
        if (!Item(id)) continue;
        auto b = std::make_unique<CColorButton>();
        if (b->Create(id, h, face, pg::RGB(0, 0, 0), 0, 2, 0, 0)) buttons_.push_back(std::move(b));
    }
    struct FrameStyle {
        int id, style;
    };
    for (FrameStyle f : {FrameStyle{1131, 1}, {1132, 1}, {1136, 1}, {1137, 1}, {1141, 1}, {1205, 1}, {4611, 1}, {844, 4},
                         {4134, 2}}) {
        if (!Item(f.id)) continue;
        auto fr = std::make_unique<CColoredFrame>();
        if (fr->Create(f.id, h, f.style)) frames_.push_back(std::move(fr));
    }
    if (Item(542)) {
        // Without SSE the box is disabled and also shown unchecked, even if the switch itself is
        // on.
        pw::EnableWindow(Item(542), SseAvailable());
        pw::CheckDlgButton(h, 542, g_sseSwitch && SseAvailable() ? 1 : 0);
    }
    // Skin lists of the project window, mixer, transport and crossfade editor.
    for (int kind = 0; kind < 4; ++kind)
        if (Item(1170 + kind)) FillSkinList(h, 1170 + kind, kind, 0, nullptr);
    return true;
}

void CPathDialog::OnDestroy() {
    // The edit objects let go of their controls here, while the dialog is being torn down, and are
    // freed later with the dialog object.
    for (auto& e : timeFields_) e->Detach();
    if (tooltip_) pw::DestroyWindow(tooltip_);
    // OnMessage tests this pointer before relaying mouse messages, so it must not keep the
    // destroyed window.
    tooltip_ = nullptr;
}

void CPathDialog::UpdatePageButtons() {
    // Kinds 1, 8 and 2 name their page; whatever remains is the recording page.
    const int current = pageKind == 1 ? kPathsButton : pageKind == 8 ? kOptionsButton : pageKind == 2 ? kPlaybackButton
                                                                                                      : kRecordingButton;
    for (int id : {kPlaybackButton, kRecordingButton, kMidiButton, kOptionsButton, kPathsButton, kDrawButton, kColoursButton})
        pageBar_.SetCheck(id, id == current ? 1 : 0);
    if (pageKind == 2 || pageKind == 4) ShowDevicePageControls();
}

// A click leads to one of four outcomes: a locked dialog stays, the two device pages swap in
// place, the current page's own button changes nothing, and another page closes this dialog as OK
// does and leaves its command for ShowSystemOptions to post.
void CPathDialog::OnPageButton(int control) {
    if (locked) {
        // Sets the buttons back to the current page, since the click may have changed their look.
        UpdatePageButtons();
        return;
    }
    const bool devicePage = pageKind == 2 || pageKind == 4;
    if (devicePage && (control == kPlaybackButton || control == kRecordingButton)) {
        // Must be set before UpdatePageButtons, which derives the pressed button from it.
        pageKind = control == kPlaybackButton ? 2 : 4;
        SaveWindowPlacement(Handle(), "System");
        // The row number belonged to the other device list, so the selection starts again at the
        // top.
        selectedRow = 0;
        UpdatePageButtons();
        FillDeviceList(true);
        pw::InvalidateRect(Handle(), nullptr, true);
        EnableAsioControls();
        return;
    }
    if ((pageKind == 8 && control == kOptionsButton) || (pageKind == 1 && control == kPathsButton)) {
        UpdatePageButtons();
        SaveWindowPlacement(Handle(), "System");
        return;
    }
    // Stored before OnOK, because ShowSystemOptions reads it as soon as the modal loop has ended.
    pendingCommand = pageBar_.CommandOf(control);
    SaveWindowPlacement(Handle(), "System");
    OnOK();
    // A refused field keeps the dialog open on its own page.
    if (pw::IsWindow(Handle())) UpdatePageButtons();
}

// Starts from the folder last chosen with this button, or from the stored one the first time. Only
// the field's text is changed; the folder takes effect when PathField reads the field on OK.
// Cancelling the browser changes nothing.
void CPathDialog::BrowseFolder(int button) {
    for (int i = 0; i < 8; ++i) {
        if (kFolders[i].button != button) continue;
        std::string folder = browseStart_[i];
        // The program's folder browser: free space shown, a typed new folder created.
        if (!::BrowseForFolder(kFolders[i].title, &folder, nullptr, Handle())) return;
        // The chosen folder gets a closing backslash if it has none, and PathField keeps it when
        // the text is read back.
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        browseStart_[i] = folder;
        pw::SetDlgItemText(Handle(), kFolders[i].field, plat::os::ShownPath(folder).c_str());
        return;
    }
}

void CPathDialog::ResetMessageBoxes() {
    // The bits are written to both flag copies at once. ShowSystemOptions does not restore them on
    // Cancel, and none of them is among the bits it writes itself on OK.
    SetOptionFlag(2, 0x800u | 0x100000u | 0x200000u | 0x800000u | 0x1000000u, false);
    // This one bit is set where the others are cleared.
    SetOptionFlag(2, 0x2u, true);
    SetOptionFlag(3, 0x1u | 0x4u | 0x8u | 0x40u | 0x2000u | 0x10000u | 0x40000u | 0x400000u, false);
    SetOptionFlag(4, 0x80u | 0x100u | 0x800u, false);
    SetOptionFlag(5, 0x4u | 0x400u | 0x800u | 0x1000u | 0x40000000u, false);
    SetOptionFlag(6, 0x80u | 0x40000000u, false);
    SetOptionFlag(7, 0x4u, false);
}

void CPathDialog::AdvancedBufferSettings() {
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    // The edit fields may hold typed values that the members do not have yet, so they are fetched
    // before the settings are handed over. A page without the field keeps the member's value.
    const int32_t vip = NumberText(118), count = NumberText(122);
    if (Item(118)) studioBuffer = vip;
    if (Item(122)) bufferNumber = count;
    s.StudioBuffer = e.StudioBuffer = studioBuffer;
    s.BufferNumber = e.BufferNumber = bufferNumber;
    s.RealTimeBufferSize = e.RealTimeBufferSize = realTimeBufferSize;
    s.TestBuffer = e.TestBuffer = testBuffer;
    // The buffer dialog is given no values directly: it is called between writing both records
    // above and reading the engine's copy back below, which then becomes the value of the member
    // and the settings record.
    ShowBufferSettings(Handle());
    studioBuffer = s.StudioBuffer = e.StudioBuffer;
    bufferNumber = s.BufferNumber = e.BufferNumber;
    realTimeBufferSize = s.RealTimeBufferSize = e.RealTimeBufferSize;
    testBuffer = s.TestBuffer = e.TestBuffer;
    // Shows the values that came back, so that a later OK reads those and not the old texts.
    UpdateData(false);
}

bool CPathDialog::OnCommand(int id, int code, pw::HWND control) {
    const bool clicked = code == pw::BN_CLICKED;
    // Page buttons are handled before the switch and for any notification code, but only a click
    // changes the page. Returning true means handled; false passes the command on.
    if (pageBar_.IsPageButton(id)) {
        if (clicked) OnPageButton(id);
        return true;
    }
    const pw::HWND h = Handle();
    switch (id) {
        case 131: case 138: case 139: case 145: case 1298: case 129: case 130: case 132:
            if (clicked) BrowseFolder(id);
            return true;
        case 1170: case 1171: case 1172:
            if (code == pw::CBN_SELCHANGE) {
                const int index = static_cast<int>(pw::SendDlgItemMessage(h, id, pw::CB_GETCURSEL, 0, 0));
                // The list ids run from 1170 in the order of the skin kinds, so the difference is
                // the kind: 1172 is kind 2.
                FillSkinList(h, id, id - 1170, 1, nullptr, index);
            }
            return true;
        case 1173: return true;
        case 542:
            // Takes effect at once, not on OK; ShowSystemOptions puts the earlier value back if
            // the dialog is cancelled.
            if (clicked) g_sseSwitch = pw::IsDlgButtonChecked(h, 542) && SseAvailable();
            return true;
        case 750:
            if (clicked) ResetMessageBoxes();
            return true;
        case 749:
            if (clicked) AdvancedBufferSettings();
            return true;
        case 760: case 761: case 762: case 3878: case 4113: case 3879: {
            if (!clicked) return true;
            // The main frame's option commands.
            const int command = id == 760 ? 33261 : id == 761 ? 32970 : id == 762 ? 33061 : id == 3878 ? 33311
                                : id == 4113 ? kCmdResampleQuality : kCmdDestructEffect;
            // Sent rather than posted, so the command has finished before this handler returns.
            // Without a main frame the command goes straight to OptionsCommand.
            if (CMainFrame* f = GetMainFrame()) pw::SendMessage(f->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(command), 0);
            else OptionsCommand(static_cast<pw::UINT>(command), 0, nullptr);
            return true;
        }
        case 4114:
            if (clicked && GetSystemOptionsHooks().showPluginSettings) GetSystemOptionsHooks().showPluginSettings(h);
            return true;
        // Device pages.
        case 127: case 128:
            if (clicked) StepVipBuffer(id == 127 ? -1 : 1);
            return true;
        case 136: case 137:
            if (clicked) StepBufferNumber(id == 136 ? -1 : 1);
            return true;
        case 150:
            if (clicked) {
                // A list view edits a label only while it has the focus, and the click has just
                // moved the focus to the button.
                pw::SetFocus(Item(745));
                pw::SendDlgItemMessage(h, 745, pw::LVM_EDITLABEL, static_cast<pw::WPARAM>(selectedRow), 0);
            }
            return true;
        case 748: case 747:
            if (clicked) MoveRow(id == 748 ? -1 : 1);
            return true;
        case 998:
            if (clicked) ResetTable();
            return true;
        case 752:
            if (clicked) ShowDeviceInfo();
            return true;
        case 3951: case 3908: case 3909:
            if (clicked) OnDriverSystem(id);
            return true;
        case 484:
            if (code == pw::CBN_SELCHANGE) OnAsioDevice();
            return true;
        case 3944:
            if (clicked) {
                AsioInit(1, 1);
                // Posted so that the display is refreshed after this click has been dealt with.
                pw::PostMessage(h, WM_ASIO_REFRESH, 0, 0);
            }
            return true;
        case 3950:
            if (code == pw::CBN_SELCHANGE) OnClockSource();
            return true;
        case 3953:
            if (clicked) {
                SetOptionFlag(4, kFlags4HighestPriority, pw::IsDlgButtonChecked(h, 3953) != 0);
                SetAsioPriorities(pw::IsDlgButtonChecked(h, 3953) != 0);
            }
            return true;
        case 757: case 758: case 759:
            if (clicked && (OptionFlags(4) & kFlags4Asio)) pw::PostMessage(h, WM_ASIO_REFRESH, 0, 0);
            // Returns false although a refresh may have been posted, so the normal handling of the
            // radio buttons still takes place.
            return false;
        case 4073:
            if (code == pw::CBN_SELCHANGE) {
                SetMonitoringMode(static_cast<int>(pw::SendDlgItemMessage(h, 4073, pw::CB_GETCURSEL, 0, 0)));
                ShowMonitoringMode(h, 4073, tooltip_);
            }
            return true;
        case 4074:
            if (code == pw::CBN_SELCHANGE) {
                // The first entry sets bit 0x10000 and any other clears it, but only while ASIO is
                // active. With another driver system the stored bit stays and the display is just
                // renewed.
                if (OptionFlags(4) & kFlags4Asio)
                    SetOptionFlag(5, 0x10000u, pw::SendDlgItemMessage(h, 4074, pw::CB_GETCURSEL, 0, 0) == 0);
                ShowMonitoringModel(h, 4074, tooltip_);
            }
            return true;
        default: (void)control; return false;
    }
}

intptr_t CPathDialog::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    // The tooltip control sees no mouse messages of the dialog by itself, so they are passed on
    // here. The message is not marked as handled and continues on its way.
    if (tooltip_ && msg >= pw::WM_MOUSEMOVE && msg <= pw::WM_MBUTTONDBLCLK) {
        pw::MSG m{Handle(), msg, w, l, 0, {}};
        pw::SendMessage(tooltip_, pw::TTM_RELAYEVENT, 0, reinterpret_cast<pw::LPARAM>(&m));
    }
    intptr_t brush = 0;
    // The brush is the answer Windows expects to a colour message, so it becomes the return value.
    if (OptionsDialogColour(msg, w, l, kCaptions, &brush)) {
        *handled = true;
        return brush;
    }
    // Sent by the handlers above after a driver change; other code can post it through the hook
    // set in InstallOptionsHooks.
    if (msg == WM_ASIO_REFRESH) {
        UpdateAsioInfo();
        FillDeviceList(true);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_NOTIFY) {
        auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
        if (hdr && hdr->idFrom == 745) {
            if (hdr->code == pw::NM_CLICK) OnListClick();
            else if (hdr->code == pw::LVN_ENDLABELEDIT) {
                OnEndLabelEdit(l);
                *handled = true;
                return 0;
            } else if (hdr->code == pw::LVN_ITEMCHANGED) {
                const int sel = static_cast<int>(pw::SendDlgItemMessage(Handle(), 745, pw::LVM_GETNEXTITEM,
                                                                       static_cast<pw::WPARAM>(-1), pw::LVNI_SELECTED));
                // Moving the selection also reports the row being deselected, when nothing may be
                // selected for a moment. Ignoring -1 keeps the last real row for the buttons that
                // work on it.
                if (sel >= 0) selectedRow = sel;
            }
        }
    }
    return 0;
}

// ---- The runner ----

void ShowSystemOptions(int command, int locked) {
    // The folders page is the default, used for kCmdPaths and for any command not listed below.
    // The kind, not the template, tells playback from recording.
    int templateId = 1546, kind = 1;
    if (command == kCmdSystemAudio) templateId = 2142, kind = 2;
    else if (command == kCmdRecordingDevices) templateId = 2142, kind = 4;
    else if (command == kCmdProgramSettings) templateId = 2163, kind = 8;
    const MainTimerHooks& mt = GetMainTimerHooks();
    // Checked before anything is stopped or copied, so a refusal leaves the program as it was.
    if (mt.isRecording && mt.isRecording()) {
        ShowMessageRes(1148, pw::MB_OK);
        return;
    }
    CMainFrame* frame = GetMainFrame();
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    SystemOptionsHooks& hooks = GetSystemOptionsHooks();
    auto dlg = std::make_unique<CPathDialog>(templateId, frame ? frame->Handle() : nullptr, kind);
    dlg->locked = locked;
    dlg->newVipDir = s.NewVIPBaseDirectory;
    dlg->projectFilesDir = s.ProjectFilesDirectory;
    dlg->ftpDir = s.FTPDirectory;
    dlg->tempDir = s.TempFilePath;
    dlg->vstDir = s.VSTPluginsDirectory;
    // The setting may include a file name; the page shows and edits only its folder.
    dlg->importDir = FolderPart(s.ImportDirectory);
    dlg->hdDir = s.HDDirectory;
    dlg->vipDir = s.VipDirectory;
    dlg->studioBuffer = s.StudioBuffer;
    dlg->bufferNumber = s.BufferNumber;
    dlg->ramBuffer = s.RamBuffer;
    dlg->testBuffer = s.TestBuffer;
    dlg->recordTransferBuffer = s.RecordTransferBuffer;
    dlg->realTimeBufferSize = s.RealTimeBufferSize;
    dlg->addSamples = s.AddSamplesForRemoveUnused;
    dlg->vipTracksForBuffer = s.VIPTracksForBufferUse;
    dlg->previewTime = s.PreViewTime;
    dlg->preRoll = static_cast<float>(s.PreRollMillis * 0.001);
    dlg->postRoll = static_cast<float>(s.PostRollMillis * 0.001);
    dlg->reverbTime = static_cast<float>(s.MilliSecondsAfterObject * 0.001);
    const uint32_t res = s.Flags2 & 0x300u;
    // Bit 0x200 gives button 0 and bit 0x100 gives button 2; neither or both give the middle
    // button 1. OK writes back one bit or none.
    dlg->resolution = res == 0x200u ? 0 : res == 0x100u ? 2 : 1;
    dlg->disableMenus = (s.Flags & 0x80u) ? 1 : 0;
    dlg->openWindowsOnStart = (s.Flags & 0x2000u) ? 1 : 0;
    // Stored the other way round: a set bit means off. The same holds for both tooltip options and
    // for hideWaveProjects, and the OK branch inverts them again.
    dlg->spaceInBackground = (s.Flags & 0x20000000u) ? 0 : 1;
    dlg->toolTips = (s.Flags2 & 0x400u) ? 0 : 1;
    dlg->extendedToolTips = (s.Flags3 & 0x8000000u) ? 0 : 1;
    dlg->performance = (s.Flags & 0x4000000u) ? 1 : 0;
    dlg->rewire = (s.Flags7 & 0x8u) ? 1 : 0;
    dlg->destructiveWave = (s.Flags3 & 0x40000000u) ? 1 : 0;
    dlg->knobsLikeFaders = (s.Flags4 & 0x200u) ? 1 : 0;
    dlg->hideWaveProjects = (s.Flags4 & 0x400u) ? 0 : 1;
    // Playback is stopped before the dialog opens, on every page, and is not started again here.
    if (mt.stopPlay) mt.stopPlay(0);
    const bool devicePage = kind == 2 || kind == 4;
    ProjektInfo* mixer = devicePage && GetAsioHooks().mixerProject ? GetAsioHooks().mixerProject() : nullptr;
    // Remembered now because the restart at the end must apply only to monitoring that was running
    // before the dialog.
    const bool monitoring = mixer && mixer->pi_Kind == 2 && (RunFlags & 0x4u);
    if (monitoring && hooks.stopInputMonitoring) hooks.stopInputMonitoring(mixer);
    const bool sseBefore = g_sseSwitch;
    // The dialog works on copies of the device tables; StoreDeviceTables brings them back on OK
    // only, so Cancel needs no undo.
    if (devicePage) dlg->CopyDeviceTables();
    if (dlg->DoModal() == pw::IDOK) {
        CPathDialog& d = *dlg;
        // PathField checks the typed text against 259 characters, but turning it into a full path
        // can lengthen it, so the limit is applied again here.
        s.NewVIPBaseDirectory = d.newVipDir.substr(0, 259);
        s.ProjectFilesDirectory = d.projectFilesDir.substr(0, 259);
        s.FTPDirectory = d.ftpDir.substr(0, 259);
        s.TempFilePath = d.tempDir.substr(0, 259);
        // The import folder is stored with the last file imported; a folder left as it was
        // keeps that file's name.
        if (d.importDir != FolderPart(s.ImportDirectory)) s.ImportDirectory = d.importDir.substr(0, 259);
        s.HDDirectory = d.hdDir.substr(0, 259);
        s.VipDirectory = d.vipDir.substr(0, 259);
        // The engine has its own copies of these folders, which are renewed from the stored and
        // shortened values.
        e.NewVIPBaseDirectory = s.NewVIPBaseDirectory, e.ProjectFilesDirectory = s.ProjectFilesDirectory;
        e.FTPDirectory = s.FTPDirectory, e.TempFilePath = s.TempFilePath, e.ImportDirectory = s.ImportDirectory;
        e.HDDirectory = s.HDDirectory, e.VipDirectory = s.VipDirectory;
        // A different plug-in folder (letter case counts) rebuilds the plug-in list.
        if (d.vstDir.substr(0, 259) != s.VSTPluginsDirectory) {
            // The new folder is stored before the two hooks run, so they find it already in the
            // settings.
            s.VSTPluginsDirectory = d.vstDir.substr(0, 259);
            if (hooks.writeVstPluginCache) hooks.writeVstPluginCache();
            if (hooks.rescanVstPlugins) hooks.rescanVstPlugins();
        }
        s.RamBuffer = e.RamBuffer = d.ramBuffer;
        s.StudioBuffer = e.StudioBuffer = d.studioBuffer;
        s.TestBuffer = e.TestBuffer = d.testBuffer;
        s.RecordTransferBuffer = e.RecordTransferBuffer = d.recordTransferBuffer;
        s.BufferNumber = e.BufferNumber = d.bufferNumber;
        s.RealTimeBufferSize = e.RealTimeBufferSize = d.realTimeBufferSize;
        s.PreViewTime = d.previewTime;
        s.PreRollMillis = SecondsToMillis(d.preRoll);
        s.PostRollMillis = SecondsToMillis(d.postRoll);
        // The reverb time has a third holder, a global variable, which is set together with the
        // settings record.
        s.MilliSecondsAfterObject = MilliSecondsAfterObject = SecondsToMillis(d.reverbTime);
        s.AddSamplesForRemoveUnused = d.addSamples;
        s.VIPTracksForBufferUse = e.VIPTracksForBufferUse = d.vipTracksForBuffer;
        SetOptionFlag(1, 0x80u, d.disableMenus != 0);
        SetOptionFlag(1, 0x2000u, d.openWindowsOnStart != 0);
        // Both bits are cleared first so that at most one is set afterwards; the middle choice is
        // the state with neither.
        SetOptionFlag(2, 0x300u, false);
        if (d.resolution == 0) SetOptionFlag(2, 0x200u, true);
        else if (d.resolution == 2) SetOptionFlag(2, 0x100u, true);
        if (devicePage) {
            d.StoreDeviceTables();
            if (d.asioTablesChanged) AsioExit();
            // Runs after the device tables have been stored, because it has to check against the
            // new ones.
            if (hooks.recheckOutputAssignments) hooks.recheckOutputAssignments();
        }
        SetOptionFlag(1, 0x20000000u, d.spaceInBackground == 0);
        SetOptionFlag(2, 0x400u, d.toolTips == 0);
        SetOptionFlag(3, 0x8000000u, d.extendedToolTips == 0);
        SetOptionFlag(1, 0x4000000u, d.performance != 0);
        // Must stay before the flag is written in the next statement: it compares the new choice
        // with the old bit, so the host is opened only when the option goes from off to on.
        if (d.rewire && !GetOptionValue(57) && !(s.Flags7 & 0x8u) && hooks.openReWireHost) hooks.openReWireHost();
        SetOptionFlag(7, 0x8u, d.rewire != 0);
        SetOptionFlag(3, 0x40000000u, d.destructiveWave != 0);
        SetOptionFlag(4, 0x200u, d.knobsLikeFaders != 0);
        // The service takes the opposite sense of the bit: 0 when it is set, 1 when it is clear.
        if (GetSettingsServices().setKnobModeSwitch) GetSettingsServices().setKnobModeSwitch((s.Flags4 & 0x200u) ? 0 : 1);
        SetOptionFlag(4, 0x400u, d.hideWaveProjects == 0);
        if (hooks.resizeRenderScratchBuffers) hooks.resizeRenderScratchBuffers();
        if (hooks.reinitEffectRunState) hooks.reinitEffectRunState();
    } else {
        // Most page values were only in the dialog object and vanish with it; the processor switch
        // was changed directly and has to be put back.
        g_sseSwitch = sseBefore && SseAvailable();
    }
    // Posted, so the next page opens after this function has returned. By then this dialog is
    // destroyed and has written its buffer backups, which the next one reads in its constructor. A
    // locked dialog never leads to another page.
    if (dlg->pendingCommand && !dlg->locked && frame)
        pw::PostMessage(frame->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(dlg->pendingCommand), 0);
    // The run flag is tested again because it may have been cleared while the dialog was open.
    if (monitoring && (RunFlags & 0x4u) && hooks.startInputMonitoring) hooks.startInputMonitoring(mixer);
    dlg.reset();
}

// ---- Commands ----

bool OptionsCommand(pw::UINT id, int code, pw::CmdUI* ui) {
    // Returns true for a command it knows and false for others, so a caller can try elsewhere.
    // When the menu only asks for the command's state, nothing is opened and the answer is whether
    // a menu object was passed.
    switch (id) {
        case kCmdSystemAudio:
        case kCmdRecordingDevices:
        case kCmdProgramSettings:
        case kCmdPaths:
            if (code == pw::CN_UPDATE_COMMAND_UI) return ui != nullptr;
            ShowSystemOptions(static_cast<int>(id), 0);
            return true;
        case kCmdMidiOptions:
        case kCmdMetronome:
            if (code == pw::CN_UPDATE_COMMAND_UI) return ui != nullptr;
            // Without global data there is no current project, and null is passed on. Both
            // commands open the same dialog; the second argument tells the metronome from the MIDI
            // page.
            ShowMidiOptions(GI ? GI->gi_CurrentProject : nullptr, id == kCmdMetronome);
            return true;
        case kCmdResampleQuality:
            if (code == pw::CN_UPDATE_COMMAND_UI) return ui != nullptr;
            ShowResampleQuality();
            return true;
        case kCmdDestructEffect:
            if (code == pw::CN_UPDATE_COMMAND_UI) return ui != nullptr;
            RunDestructEffectOptions();
            return true;
        default: return false;
    }
}

void InstallOptionsHooks() {
    AsioHooks& a = GetAsioHooks();
    // The functions look up the dialog when they are called, so they can be installed before one
    // exists. The answer is true for an open dialog of any kind, the folders page included.
    a.audioOptionsOpen = [] { return GetOpenPathDialog() != nullptr; };
    a.postToAudioOptions = [](uint32_t message) {
        if (CPathDialog* d = GetOpenPathDialog())
            if (d->Handle()) pw::PostMessage(d->Handle(), message, 0, 0);
    };
    a.readProfileInt = [](const char* section, const char* key, int32_t* value) {
        // Serves as the mark for a key that is not there, so that a stored 0 or -1 still counts as
        // a value. A stored INT32_MIN would read as missing. When false is returned, the caller's
        // variable keeps its content.
        constexpr int32_t kMissing = INT32_MIN;
        const int32_t v = GetQor4App().GetProfileInt(section, key, kMissing);
        if (v == kMissing) return false;
        *value = v;
        return true;
    };
    a.clampTrackDevices = &ClampTrackDevices;
}
