// The CD/DVD menu's recorder and disc commands: the disc information (1019) and the
// recorder information (1020) of the chosen recorder, the CD disc options of a project
// (301), and a TOC file opened as a new virtual project.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "app/cd/MsgBar.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/MainFrame.h"
#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/CdRecorder.h"
#include "cd/DiscSession.h"
#include "cd/TocStore.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/DialogClass.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/ProjectCaption.h"

namespace pw = plat::win;

namespace {

// Reads four bytes as a little-endian value, so the block needs no alignment: 10 27 00 00 (hex)
// gives 10000. The top byte is widened to unsigned before its shift, since a set high bit would
// otherwise land in the sign bit of an int.
uint32_t CdiU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Null while there is no main frame; the dialogs and the message bar then get no owner window.
pw::HWND CdiOwner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// The texts of the disc information of a configuration (null: the initial texts).
struct DiscInfoTexts {
    // A text that no branch fills stays empty, and the dialog then shows an empty field.
    std::string heading, type, tracks, sessions, free, state, left;
};

// Works on raw bytes of the configuration: 0 and 1 are the first and last track, 2 and 3 the first
// and last session, 8 to 11 the free frames, 12 the medium type. The texts are filled in order, so
// an early return keeps those already set and leaves the rest empty.
DiscInfoTexts DiscInfoOf(const std::string& drive, const uint8_t* c, const uint8_t* trackTable, uint32_t tocFrames) {
    DiscInfoTexts t;
    char heading[256];
    FormatMessageInto(heading, sizeof heading, 3050, 1, drive.c_str());
    t.heading = heading;
    if (!c) return t;
    // A type above 4 leaves the type text empty, while the counts below are still worked out.
    switch (c[12]) {
        case 0: t.type = LoadResString(3060, ""); break;
        case 1:
            // Type 1 needs the track table to choose its text: byte 4 from 16 to 19 gives one, any
            // other value the other. Without a table it reads like type 0.
            if (!trackTable) t.type = LoadResString(3060, "");
            else t.type = trackTable[4] >= 16 && trackTable[4] <= 19 ? LoadResString(3064, "") : LoadResString(3063, "");
            break;
        case 2: t.type = LoadResString(3065, ""); break;
        case 3: t.type = LoadResString(3066, ""); break;
        case 4: t.type = LoadResString(3067, ""); break;
        default: break;
    }
    // The range counts both ends: first 1 and last 12 give 12 tracks. A last track of 0 means
    // none, whatever the first says.
    t.tracks = std::to_string(c[1] == 0 ? 0 : c[1] - c[0] + 1);
    // The last track lies in the current session when the medium has tracks.
    const bool lastInSession = c[1] != 0;
    // The difference counts the sessions before the current one, which is added only when it holds
    // tracks. First 1 and last 1 give 0 without tracks and 1 with them.
    t.sessions = std::to_string(c[3] - c[2] + (lastInSession ? 1 : 0));
    // Ends with a state text alone; the free space and the remainder stay empty because the
    // figures below are not worked out for such a medium.
    if (CdiU32(c + 4) == 0 || (c[13] & 0x40)) {
        t.state = LoadResString(3053, "");
        return t;
    }
    // The free frames as the medium reports them (a small figure is no sign of an
    // 80-minute medium: the burn would fail half-way).
    const uint32_t free = CdiU32(c + 8);
    t.state = FormatMessageText(c[12] > 6 || lastInSession ? 3052 : 3051, 1, {static_cast<uint32_t>(c[3])});
    // A second has 75 frames and a minute 4500. 20000 frames give 4 minutes, 26 seconds and 50
    // frames, with the total passed as the first argument.
    const auto msf = [](int id, uint32_t frames) {
        return FormatMessageText(id, 1, {frames, static_cast<uint32_t>(static_cast<uint8_t>(frames / 4500)),
                                         frames % 4500 / 75, frames % 75});
    };
    // With nothing free, only the state is shown, and the TOC is not compared.
    if (free == 0) return t;
    t.free = msf(3054, free);
    // The larger value is always the one subtracted from, as unsigned frames would wrap below
    // zero. With 300000 free, a TOC of 270000 leaves 30000, shown as 6:40:00; an equal length
    // takes the second branch with 0 frames.
    if (tocFrames == 0) t.left = LoadResString(3056, "no Table Of Contents loaded");
    else if (tocFrames >= free) t.left = msf(3055, tocFrames - free);
    else t.left = msf(3054, free - tocFrames);
    return t;
}

// Borrows the recorder, which must outlive the modal run; ShowDiscInfo holds it until the dialog
// is closed.
class CCdInfo : public pw::DialogWindow {
public:
    CCdInfo(CdRecorder* recorder, uint32_t tocFrames, pw::HWND parent)
        : DialogWindow(1019, parent), recorder_(recorder), frames_(tocFrames) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const uint8_t* c = recorder_ ? recorder_->GetConfiguration() : nullptr;
        const DiscInfoTexts t = DiscInfoOf(recorder_ ? recorder_->DriveName() : std::string(), c, recorder_ ? recorder_->trackTable : nullptr, frames_);
        const pw::HWND h = Handle();
        pw::SetDlgItemText(h, 1737, t.heading.c_str());
        // Without a configuration only the heading is replaced, and the other controls keep the
        // text of the dialog template.
        if (!c) return true;
        pw::SetDlgItemText(h, 1743, t.type.c_str());
        pw::SetDlgItemText(h, 1738, t.tracks.c_str());
        pw::SetDlgItemText(h, 1739, t.sessions.c_str());
        pw::SetDlgItemText(h, 1742, t.free.c_str());
        pw::SetDlgItemText(h, 1741, t.state.c_str());
        pw::SetDlgItemText(h, 1744, t.left.c_str());
        return true;
    }

private:
    CdRecorder* recorder_;
    uint32_t frames_;
};

// Shows the device part of the same configuration block that the disc dialog reads, and likewise
// only borrows the recorder.
class CDevInfo : public pw::DialogWindow {
public:
    CDevInfo(CdRecorder* recorder, pw::HWND parent) : DialogWindow(1020, parent), recorder_(recorder) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const uint8_t* c = recorder_ ? recorder_->GetConfiguration() : nullptr;
        const pw::HWND h = Handle();
        if (!c) {
            pw::SetDlgItemText(h, 1725, std::string(28, ' ').c_str());
            return true;
        }
        // The fields have a fixed width and may fill it without a terminator, so the length is
        // bounded and the copy supplies the zero that the control text needs.
        const auto text = [c](size_t at, size_t n) { return std::string(reinterpret_cast<const char*>(c + at), strnlen(reinterpret_cast<const char*>(c + at), n)); };
        pw::SetDlgItemText(h, 1722, text(20, 8).c_str());
        pw::SetDlgItemText(h, 1723, text(29, 16).c_str());
        pw::SetDlgItemText(h, 1724, text(46, 4).c_str());
        char cache[64];
        std::snprintf(cache, sizeof cache, "%ld Bytes", static_cast<long>(CdiU32(c + 100)));
        pw::SetDlgItemText(h, 1725, cache);
        // Two separate flag words: the first five boxes test the one at 120, the last two the one
        // at 68.
        const uint32_t caps = CdiU32(c + 120), more = CdiU32(c + 68);
        const struct {
            int id;
            bool on;
        } boxes[] = {{1003, (caps & 0x80) != 0},   {1005, (caps & 0x1000) != 0}, {1004, (caps & 0x800) != 0},
                     {1034, (caps & 0x200) != 0},  {1035, (caps & 0x100) != 0},  {1036, (more & (1u << 6)) != 0},
                     {1037, (more & (1u << 16)) != 0}};
        for (const auto& b : boxes) pw::CheckDlgButton(h, b.id, b.on ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        return true;
    }

private:
    CdRecorder* recorder_;
};

// Edits live in the controls until OK; nothing in the project is written before that, so leaving
// the dialog otherwise changes nothing.
class CCD_Disc_Options : public pw::DialogWindow {
public:
    CCD_Disc_Options(ProjektInfo* pi, pw::HWND parent) : DialogWindow(301, parent), pi_(pi) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND h = Handle();
        // The limits hold for typing only; text set by the program passes them, which is why OnOK
        // bounds its copies as well.
        pw::SendDlgItemMessage(h, 488, pw::EM_LIMITTEXT, 128, 0);
        pw::SendDlgItemMessage(h, 489, pw::EM_LIMITTEXT, 13, 0);
        pw::SetDlgItemText(h, 488, std::string(pi_->pi_CdTitle, strnlen(pi_->pi_CdTitle, sizeof pi_->pi_CdTitle)).c_str());
        pw::SetDlgItemText(h, 489, std::string(pi_->pi_CdTexts[0], strnlen(pi_->pi_CdTexts[0], 16)).c_str());
        pw::SetDlgItemText(h, 490, std::to_string(FirstTrack(pi_->pi_CdWord)).c_str());
        pw::CheckDlgButton(h, 572, (pi_->pi_Flags & PF_BONUSTRACKS) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // The first track number is checked when its field loses the focus.
        if (id == 490 && code == pw::EN_KILLFOCUS) {
            CheckFirstTrack();
            return true;
        }
        return false;
    }
    // The track number is checked again here because OK can come by the Enter key without its
    // field losing the focus. All controls are read before the base class closes the dialog, and
    // the undo step is made once the project holds the new values.
    void OnOK() override {
        const pw::HWND h = Handle();
        const int first = CheckFirstTrack();
        std::snprintf(pi_->pi_CdTitle, sizeof pi_->pi_CdTitle, "%s", pw::GetDlgItemString(h, 488).c_str());
        std::snprintf(pi_->pi_CdTexts[0], sizeof pi_->pi_CdTexts[0], "%.13s", pw::GetDlgItemString(h, 489).c_str());
        pi_->pi_CdWord = first;
        if (pw::IsDlgButtonChecked(h, 572) == pw::BST_CHECKED) pi_->pi_Flags |= PF_BONUSTRACKS;
        else pi_->pi_Flags &= ~PF_BONUSTRACKS;
        pi_->pi_ChangeCount++;
        UpdateProjectCaption(pi_);
        CreateUndoProjekt(pi_, 599, 0, 0);
        DialogWindow::OnOK();
    }

private:
    // A stored number outside 1 to 99, such as 0, is shown as 1.
    static int FirstTrack(int32_t v) { return v >= 1 && v <= 99 ? v : 1; }
    // The whole text must be a number: "12a", "100" and an empty field are all replaced by 1, in
    // the control too, without a message. Leading blanks pass, as strtol skips them.
    int CheckFirstTrack() {
        const std::string text = pw::GetDlgItemString(Handle(), 490);
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || (end && *end) || v < 1 || v > 99) {
            pw::SetDlgItemText(Handle(), 490, "1");
            return 1;
        }
        return static_cast<int>(v);
    }
    ProjektInfo* pi_;
};

}  // namespace

// Gives callers outside this unit the dialog's texts without a recorder or a window. The order of
// the seven strings is fixed, and with a null configuration only the first is filled.
std::vector<std::string> DiscInfoTextsFor(const std::string& drive, const uint8_t* configuration, const uint8_t* trackTable,
                                          uint32_t tocFrames) {
    const DiscInfoTexts t = DiscInfoOf(drive, configuration, trackTable, tocFrames);
    return {t.heading, t.type, t.tracks, t.sessions, t.free, t.state, t.left};
}

namespace {
// Looks for the recorder under a message bar over the main window: the bar owns the
// boxes of the search ("No CDR Drive found!" among them) and goes before the
// information dialog opens. The recorder is opened with its medium, or null.
std::unique_ptr<CdRecorder> OpenRecorderForInfo() {
    pw::MSG msg;
    // Empties the message queue first, so that waiting repaints and input are handled before the
    // search starts.
    while (pw::PeekMessage(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
        pw::TranslateMessage(&msg);
        pw::DispatchMessage(&msg);
    }
    MsgBar* bar = MsgBarCreateMessage(CdiOwner());
    std::unique_ptr<CdRecorder> recorder;
    // Both the search and the recorder's constructor take the bar's window, so the bar may go only
    // after this statement. When no recorder is chosen the pointer stays null.
    if (const uint8_t* entry = ChooseRecorder(nullptr, MsgBarGetWindow(bar)))
        recorder = std::make_unique<CdRecorder>(MsgBarGetWindow(bar), static_cast<char>(entry[35]));
    MsgBarDestroy(bar);
    // A recorder that was built but not found is dropped, which leaves callers a single null test.
    if (recorder && !recorder->found) recorder.reset();
    return recorder;
}
}  // namespace

void ShowRecorderInfo() {
    const std::unique_ptr<CdRecorder> recorder = OpenRecorderForInfo();
    if (!recorder) return;
    CDevInfo dlg(recorder.get(), CdiOwner());
    dlg.DoModal();
}

// A null TOC, or one whose sections cannot be built, leaves the length at 0, which the dialog
// reports as no TOC loaded.
void ShowDiscInfo(const CdDataList* toc) {
    const std::unique_ptr<CdRecorder> recorder = OpenRecorderForInfo();
    if (!recorder) return;
    // The loaded TOC's length in frames: the end of its last object.
    uint32_t frames = 0;
    std::vector<CdAudioSection> sections;
    // Addresses and lengths are in bytes, 2352 to an audio frame: an end at 10584000 is frame
    // 4500, one minute. Taking the maximum makes the order of the sections irrelevant.
    if (toc && BuildCdSections(*toc, CdOnTheFly(), &sections))
        for (const CdAudioSection& s : sections) frames = std::max(frames, static_cast<uint32_t>((s.address + s.length) / 2352));
    CCdInfo dlg(recorder.get(), frames, CdiOwner());
    dlg.DoModal();
}

void ShowCdDiscOptions(ProjektInfo* project) {
    if (!project) return;
    CCD_Disc_Options dlg(project, CdiOwner());
    dlg.DoModal();
}

// Requests a one-track stereo project in CD format, 16 bits at 44100 Hz. The request holds bare
// pointers into name and folder, so both must live until the call returns.
ProjektInfo* CreateTocProject(const std::string& name, const std::string& folder) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 100;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    r.pr_Tempo = 120.0;
    r.pr_Resolution = 384;
    r.pr_VisibleTracks = 1;
    return OpenRequestedProject(&r);
}

// False when the dialog is cancelled, the file cannot be opened or no project is created; the
// project is created only after the file has been read.
bool OpenTocAsProject() {
    pw::FileDialogRequest req;
    req.owner = CdiOwner();
    req.title = LoadResString(688, "Load a TCX file...");
    req.filter = LoadResString(3115, "TOC Files (.TOC,.TCX)|*.toc;*.tcx|All Files (*.*)|*.*|");
    const char* folder = GetFileKindFolder(38, nullptr, nullptr);
    req.folder = folder ? folder : "";
    // The remembered folder loses its trailing backslash before it goes to the dialog; a lone
    // backslash is kept.
    if (req.folder.size() > 1 && req.folder.back() == '\\') req.folder.pop_back();
    req.flags = pw::OFN_FILEMUSTEXIST | pw::OFN_HIDEREADONLY;
    if (!pw::RunFileDialog(req)) return false;
    // Stored as soon as a file is chosen, so the folder is remembered even when the opening fails
    // afterwards.
    SetFileKindFolder(38, nullptr, req.folder.c_str());
    std::ifstream in(plat::os::ToLocalPath(req.path), std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The project is named after the file, in its folder.
    std::string name = req.path.substr(req.path.find_last_of("\\/") + 1);
    // Only the last extension goes: "Live.1.toc" becomes "Live.1" and the project "Live.1.VIP".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    // The folder keeps its final separator. For a path without one, find_last_of gives npos, and
    // adding 1 wraps to 0, so the folder is empty and the name is the whole path.
    ProjektInfo* pi = CreateTocProject(name + ".VIP", req.path.substr(0, req.path.find_last_of("\\/") + 1));
    if (!pi) return false;
    CCDaudioDoc doc;
    // The markers are imported before the project is activated, so it becomes current with its
    // contents in place.
    doc.ImportToc(DecodeTocFile(bytes), pi);
    ActivateProjekt(pi, 2);
    return true;
}
