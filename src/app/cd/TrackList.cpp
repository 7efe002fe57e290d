// The CD track list dialog (see TrackList.h).
#include "app/cd/TrackList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <strings.h>

#include "app/cd/CdCommands.h"
#include "app/cd/CdImportFile.h"
#include "app/manager/ReportFiles.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayControl.h"
#include "cd/CdMarkers.h"
#include "edit/bounce/Exporters.h"
#include "edit/wave/InsertWave.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Shell.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"
#include "audio/play/PlaybackThread.h"

namespace pw = plat::win;

namespace {

constexpr int kTlList = 279, kTlInfo = 4187, kTlStatus = 1022, kTlDriveName = 719, kTlSummary = 321,
              kTlCopy = 1030, kTlSelectAll = 1033, kTlReadIsrc = 1035, kTlTextFile = 685, kTlSpeed = 484,
              kTlCopyMode = 4188, kTlImportMarkers = 4217, kTlAutoCrossfade = 4218, kTlPrevious = 114, kTlPlay = 101,
              kTlPause = 4206, kTlStop = 92, kTlNext = 630, kTlEject = 631, kTlPosition = 4201, kTlTime = 4204,
              kTlTrack = 4205, kTlVolume = 1010, kTlReadStart = 4232, kTlReadEnd = 115;
constexpr uintptr_t kTlTimer = 16962;
constexpr uint32_t kImportCdMarkers = 0x8;  // program option: "Import CD Track Marker"
const char* const kTlSection = "CDTrackList";
// The reply that ReadTrackIsrc takes for a misread and asks for again.
const char* const kBadIsrc = "LITLB6201=09";

class TrackListDlg;
// The dialog from which CDTrackPreviewBlock fetches its sound; while it is null the block stays
// silent. Play and Pause set it, Stop and the destructor clear it.
TrackListDlg* g_previewSource = nullptr;

// Keeps the closing separator, so a file name can be appended directly: "a/b.wav" gives "a/". A
// bare name gives an empty folder.
std::string TlFolderOf(const std::string& path) {
    const size_t s = path.find_last_of("\\/");
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}
std::string TlNameOf(const std::string& path) {
    const size_t s = path.find_last_of("\\/");
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The modal dialog over one disc. FillTrackList turns the disc's tracks into rows whose item data
// is the track number, and the other methods get from a row to its track through that number.
// Positions and marks are sectors counted from the start of the disc, 75 to a second. The preview
// runs through CDTrackPreviewBlock into FillPreview, which works on position_, lastRead_, look_
// and lookFill_, the same fields that the transport commands set. A timer looks for the disc twice
// a second.
class TrackListDlg : public pw::DialogWindow {
public:
    TrackListDlg(pw::HWND parent, TDriveInfo* drive, CMapDrive* map)
        : DialogWindow(1672, parent), drive_(drive), map_(map) {
        // Minus one stands for "no mark", because sector 0 is a possible position.
        std::fill(std::begin(readStart_), std::end(readStart_), -1);
        std::fill(std::begin(readEnd_), std::end(readEnd_), -1);
        volume_ = GetQor4App().GetProfileDouble(kTlSection, "Volume", 1.0);
        // The test is written as "not greater than zero" so that a NaN from the profile also falls
        // back to 1.0.
        if (!(volume_ > 0.0) || volume_ > 4.0) volume_ = 1.0;
    }
    ~TrackListDlg() override {
        if (g_previewSource == this) g_previewSource = nullptr;
    }

    // The preview's engine buffer (playback thread).
    void FillPreview(int16_t* out, int32_t values);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, pw::HWND control) override;
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override;
    void OnOK() override { Close(pw::IDOK); }
    void OnCancel() override { Close(pw::IDCANCEL); }

private:
    // Null when the disc has no track of that number; GoTrack relies on this to notice the first
    // and the last track.
    const plat::cdio::DiscTrack* Track(int number) const {
        for (const auto& t : disc_.Tracks())
            if (t.number == number) return &t;
        return nullptr;
    }
    // The end of a track is exclusive. A sector before the first track or in a gap belongs to none
    // and gives null, after which the callers fall back to currentTrack_ or stop.
    const plat::cdio::DiscTrack* TrackAt(int32_t sector) const {
        for (const auto& t : disc_.Tracks())
            if (sector >= t.start && sector < t.start + t.length) return &t;
        return nullptr;
    }
    int32_t RangeStart(const plat::cdio::DiscTrack& t) const {
        // The mark arrays hold 99 entries and are indexed by track number less one; a higher
        // number is treated as unmarked.
        const int32_t s = t.number < 100 ? readStart_[t.number - 1] : -1;
        return s >= 0 ? s : t.start;
    }
    // The end is exclusive like that of the track itself: a track at 1000 with 500 sectors and no
    // mark ends at 1500, and with a mark at 1200 it ends there.
    int32_t RangeEnd(const plat::cdio::DiscTrack& t) const {
        const int32_t e = t.number < 100 ? readEnd_[t.number - 1] : -1;
        return e >= 0 ? e : t.start + t.length;
    }
    void Close(intptr_t result);
    bool DiscPresent();
    // What the image the drive stands for lacks ("" when the source is a drive or
    // the disc opened): the reason libcdio or the image check gave, file named.
    std::string ImageProblem() const;
    // The status line, and in the information list the image's name and reason when
    // the image cannot be read.
    void ShowDiscStatus();
    void FillTrackList(bool readIsrc, bool textFile, int onlyRow, bool keepSelection);
    std::string ReadTrackIsrc(int track, bool cachedOnly);
    int64_t UpdateSelectionInfo(bool force);
    std::vector<int> SelectedRows() const;
    const plat::cdio::DiscTrack* RowTrack(int row) const;
    void CopySelectedTracks();
    bool CopyOneTrack(const plat::cdio::DiscTrack& t, CdAudioSink* sink, int32_t* frames);
    void EnableControls(bool on);
    void TakeDiscCdText(ProjektInfo* target);
    // Preview.
    void Play();
    void Stop();
    void Pause();
    void GoTrack(int delta);
    void UpdatePosition();
    void OnPositionSlider(int code);
    void OnVolumeSlider(int code);
    void SetMark(bool start);

    TDriveInfo* drive_;
    CMapDrive* map_;
    plat::cdio::AudioDisc disc_;
    // Indexed by track number. "---" means not read yet, while an empty string means that the disc
    // was asked and had none. It is cleared when a disc comes or goes.
    std::vector<std::string> isrcCache_;
    // busy_ is set while tracks are copied; the timer then does nothing and the summary changes
    // only when forced.
    bool busy_ = false, present_ = false;
    std::string shownProblem_;  // the image problem the window shows
    int currentTrack_ = 1;
    int32_t readStart_[99], readEnd_[99];
    // position_ is the next sector to read, not the one being heard. lastRead_ is the value
    // position_ had after the last read, so a difference between the two means that the user has
    // moved; -1 forces a new read.
    int32_t position_ = 0, lastRead_ = -1;
    // Zero except while the position slider is dragged; it pins the drag to the track on which it
    // began.
    int draggedTrack_ = 0;
    ProjektInfo* previewProject_ = nullptr;
    pw::HWND volumeTip_ = nullptr;  // "Volume: %.1f dB" while the volume slider is dragged
    std::vector<uint8_t> look_;
    // The count of valid bytes at the front of look_, which holds raw audio read ahead at 2352
    // bytes a sector.
    size_t lookFill_ = 0;
    bool playing_ = false, paused_ = false;
    double volume_ = 1.0;
};

// ---- Opening ----

bool TrackListDlg::DiscPresent() {
    if (disc_.IsOpen()) return true;
    return disc_.Open(drive_->source);
}

std::string TrackListDlg::ImageProblem() const {
    if (present_) return {};
    const std::string& source = drive_->source;
    // The extension is compared without regard to case, and a name that is nothing but ".cue" does
    // not count as a sheet.
    const bool sheet = source.size() > 4 && strcasecmp(source.c_str() + source.size() - 4, ".cue") == 0;
    // A missing sheet goes on and can be reported, while any other source must exist as a regular
    // file: a device node exists but is not one, so an empty drive yields no problem.
    if (!sheet && !plat::os::FileExists(source)) return {};  // a drive: no disc is no damage
    if (!sheet) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(source, ec)) return {};
    }
    const std::string& why = disc_.Error();
    // A message about the tray tells of the drive's state and not of a damaged image.
    if (why.empty() || why.rfind("The tray of ", 0) == 0) return {};
    return why;
}

void TrackListDlg::ShowDiscStatus() {
    const pw::HWND h = Handle();
    const std::string problem = ImageProblem();
    pw::SetDlgItemText(h, kTlStatus,
                       !problem.empty() ? "Image damaged"
                                        : LoadResString(present_ ? 259 : 260, present_ ? "CD inserted" : "No CD inserted"));
    // With a disc present the information list belongs to FillTrackList and must not be reset
    // here. An unchanged problem is left standing, which also keeps the line on the error stream
    // from being repeated.
    if (present_ || problem == shownProblem_) {
        shownProblem_ = problem;
        return;
    }
    shownProblem_ = problem;
    pw::SendDlgItemMessage(h, kTlInfo, pw::LB_RESETCONTENT, 0, 0);
    if (problem.empty()) return;
    // The error stream gets it too, once each time it changes: the log of a run
    // nobody watches names the image and the damage.
    std::fprintf(stderr, "%s: %s\n", GetProductName(), problem.c_str());
    // The image's name and its folder on lines of their own, then the reason, its
    // paths shortened to names within that folder, in pieces of a line each.
    const std::string& source = drive_->source;
    const size_t slash = source.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    const std::string name = source.substr(slash == std::string::npos ? 0 : slash + 1);
    std::vector<std::string> lines{"Disc image: " + name};
    if (!folder.empty()) lines.push_back("Folder: " + folder);
    std::string rest = problem;
    const std::string prefix = "No disc can be read from " + source;
    // The two extra characters are the colon and the blank: "No disc can be read from /a/x.cue: no
    // tracks" becomes "Cannot be read: no tracks".
    if (rest.rfind(prefix + ": ", 0) == 0) rest = "Cannot be read: " + rest.substr(prefix.size() + 2);
    else if (rest == prefix) rest = "Cannot be read";
    // The folder must not be empty here: an empty string is found at every position and erasing it
    // changes nothing, so the loop would not end. After an erase the search goes on at the same
    // place, where the next occurrence may now begin.
    if (!folder.empty())
        for (size_t at = rest.find(folder); at != std::string::npos; at = rest.find(folder, at))
            rest.erase(at, folder.size());
    // Long pieces break at a blank so that the list shows them whole.
    constexpr size_t kLine = 48;
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find('\n', at);
        if (end == std::string::npos) end = rest.size();
        std::string piece = rest.substr(at, end - at);
        while (piece.size() > kLine) {
            const size_t cut = piece.rfind(' ', kLine);
            // The lower limit also keeps the loop finite. Continuation lines start with four
            // blanks, and cutting at the last of them would rebuild the same piece again and
            // again.
            if (cut == std::string::npos || cut < 12) break;  // a long name stays whole
            lines.push_back(piece.substr(0, cut));
            piece = "    " + piece.substr(cut + 1);
        }
        if (piece.find_first_not_of(' ') != std::string::npos) lines.push_back(piece);
        // Steps over the line break; after the last line this lies beyond the end and stops the
        // loop.
        at = end + 1;
    }
    for (const std::string& l : lines)
        pw::SendDlgItemMessage(h, kTlInfo, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(l.c_str()));
}

bool TrackListDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    present_ = DiscPresent();
    // A message box appears only for a named sheet that does not exist; otherwise the status line
    // from ShowDiscStatus has to tell what is wrong.
    if (!present_ && !plat::os::FileExists(drive_->source) && drive_->source.find(".cue") != std::string::npos)
        ShowMessage(LoadResString(253, "Error while accessing the CD drive!"), pw::MB_ICONERROR);
    // "Default" and one entry per speed the drive reports; the drive's stored speed
    // is selected when it is among them.
    pw::SendDlgItemMessage(h, kTlSpeed, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("Default"));
    pw::SendDlgItemMessage(h, kTlSpeed, pw::CB_SETITEMDATA, 0, 0);
    int speedEntry = 0, entries = 1;
    if (present_)
        for (const uint32_t bytes : disc_.Speeds()) {
            char text[32];
            // The entry shows the rounded multiple while its item data keeps the exact rate.
            // Dividing by 176000 lets a reported 176000 bytes a second count as 1 x, and 7056000
            // gives 40 x.
            std::snprintf(text, sizeof text, "%d x", static_cast<int>(bytes / 176000));
            pw::SendDlgItemMessage(h, kTlSpeed, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
            pw::SendDlgItemMessage(h, kTlSpeed, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(entries), bytes);
            if (static_cast<int64_t>(bytes) == drive_->readSpeed) speedEntry = entries;
            ++entries;
        }
    pw::SendDlgItemMessage(h, kTlSpeed, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(speedEntry), 0);
    for (const char* m : {"Burst Copy (fast)", "Normal", "Sector Synchronization (slow)",
                          "Enhanced error detection (Plextor)"})
        pw::SendDlgItemMessage(h, kTlCopyMode, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(m));
    // The inverse of the table in the kTlCopyMode command: mode 0 is entry 1, mode 2 is entry 0,
    // and mode 1 is entry 3 with enhanced detection and entry 2 without it. Both places must
    // change together.
    const int mode = drive_->copyMode == 0 ? 1 : drive_->copyMode == 2 ? 0 : drive_->enhancedDetection ? 3 : 2;
    pw::SendDlgItemMessage(h, kTlCopyMode, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(mode), 0);
    const pw::HWND list = Item(kTlList);
    constexpr uint32_t kListStyle = pw::LVS_EX_LABELTIP | pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_GRIDLINES;
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, kListStyle, kListStyle);
    static const int kHeadings[] = {706, 707, 708, 709, 4184, 4185, 4186, 4182, 4183, 4189};
    // The keys go from 7 to 9, so a key's number is not the column's index. Close writes through a
    // table of its own that must keep the same order.
    static const char* const kKeys[] = {"ColumnWidth0", "ColumnWidth1", "ColumnWidth2", "ColumnWidth3", "ColumnWidth4",
                                        "ColumnWidth5", "ColumnWidth6", "ColumnWidth7", "ColumnWidth9", "ColumnWidth10"};
    static const int kWidths[] = {32, 60, 60, 100, 100, 100, 50, 100, 100, 100};
    // The two columns for the read marks exist only when the dialog has the button that sets the
    // start mark.
    const int columns = Item(kTlReadStart) ? 10 : 8;
    for (int c = 0; c < columns; ++c) {
        pw::LVCOLUMN col;
        col.text = pw::GetDlgItemString(h, kHeadings[c]);
        col.cx = GetQor4App().GetProfileInt(kTlSection, kKeys[c], kWidths[c]);
        pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(c), reinterpret_cast<pw::LPARAM>(&col));
    }
    pw::CheckDlgButton(h, kTlImportMarkers, (GetEngineSettings().Flags6 & kImportCdMarkers) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    FillTrackList(false, false, -1, false);
    UpdateSelectionInfo(true);
    ShowDiscStatus();
    ProjektInfo* target = GetPlayProject();
    // Only a virtual project that is not a one-wave view can take the copied tracks as objects,
    // the same condition that CopySelectedTracks puts on its target.
    pw::EnableWindow(Item(kTlAutoCrossfade), target && IsVirtualProjekt(target) && !(target->pi_Flags & PF_ONEWAVEVIEW));
    pw::SendDlgItemMessage(h, kTlPosition, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 1000));
    // The slider runs from -70 dB at 0 through 0 dB at 90 to +6 dB at 110 (see CdVolumeDb).
    pw::SendDlgItemMessage(h, kTlVolume, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 110));
    pw::SendDlgItemMessage(h, kTlVolume, pw::TBM_SETTICFREQ, 10, 0);
    pw::SendDlgItemMessage(h, kTlVolume, pw::TBM_SETPOS, 1, CdVolumePosition(volume_));
    volumeTip_ = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, h, 0);
    if (volumeTip_) {
        pw::TOOLINFO tool;
        // A tracking tip does not appear on its own; OnVolumeSlider moves, shows and hides it.
        tool.uFlags = pw::TTF_TRACK | pw::TTF_IDISHWND;
        tool.hwnd = h;
        // The window and this id together name the tool, so OnVolumeSlider has to fill in the same
        // pair to reach it.
        tool.uId = reinterpret_cast<uintptr_t>(Item(kTlVolume));
        pw::SendMessage(volumeTip_, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&tool));
    }
    UpdatePosition();
    pw::SetTimer(h, kTlTimer, 500, nullptr);
    return true;
}

void TrackListDlg::Close(intptr_t result) {
    // Stop comes first because it still needs the window: it ends the playback, frees the preview
    // project and resets the buttons.
    Stop();
    pw::KillTimer(Handle(), kTlTimer);
    static const char* const kKeys[] = {"ColumnWidth0", "ColumnWidth1", "ColumnWidth2", "ColumnWidth3", "ColumnWidth4",
                                        "ColumnWidth5", "ColumnWidth6", "ColumnWidth7", "ColumnWidth9", "ColumnWidth10"};
    const int columns = static_cast<int>(pw::SendDlgItemMessage(Handle(), kTlList, pw::LVM_GETCOLUMNCOUNT, 0, 0));
    for (int c = 0; c < columns && c < 10; ++c)
        GetQor4App().WriteProfileInt(
            kTlSection, kKeys[c],
            static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kTlList, pw::LVM_GETCOLUMNWIDTH, static_cast<pw::WPARAM>(c), 0)));
    GetQor4App().WriteProfileDouble(kTlSection, "Volume", volume_);
    EndDialog(result);
}

// ---- The list ----

std::string TrackListDlg::ReadTrackIsrc(int track, bool cachedOnly) {
    // An entry that has been read is returned without touching the disc, even when it is empty.
    // Otherwise cachedOnly decides between "---" and a real read.
    if (track > 0 && static_cast<size_t>(track) < isrcCache_.size() && isrcCache_[static_cast<size_t>(track)] != "---")
        return isrcCache_[static_cast<size_t>(track)];
    if (cachedOnly) return "---";
    std::string isrc = disc_.Isrc(track);
    // A misread is repeated up to ten times; the last answer is stored whatever it is.
    for (int i = 0; i < 10 && isrc == kBadIsrc; ++i) isrc = disc_.Isrc(track);
    // The cache grows to hold the index itself: for track 5 an empty cache gets six entries, with
    // the skipped ones marked as unread.
    if (isrcCache_.size() <= static_cast<size_t>(track)) isrcCache_.resize(static_cast<size_t>(track) + 1, "---");
    isrcCache_[static_cast<size_t>(track)] = isrc;
    return isrc;
}

// Goes by the stored track number because the row is no index into the disc's tracks: tracks
// without length have no row.
const plat::cdio::DiscTrack* TrackListDlg::RowTrack(int row) const {
    const intptr_t n = pw::SendDlgItemMessage(Handle(), kTlList, pw::LVM_GETITEMDATA, static_cast<pw::WPARAM>(row), 0);
    return Track(static_cast<int>(n));
}

std::vector<int> TrackListDlg::SelectedRows() const {
    std::vector<int> rows;
    const pw::HWND list = Item(kTlList);
    for (intptr_t i = pw::SendMessage(list, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1), pw::LVNI_SELECTED); i >= 0;
         i = pw::SendMessage(list, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(i), pw::LVNI_SELECTED))
        rows.push_back(static_cast<int>(i));
    return rows;
}

// A negative onlyRow rebuilds the whole list together with the disc's lines; otherwise the items
// stay and the cells of that one row are written anew. readIsrc allows reading ISRCs from the
// disc, without it only cached ones are shown. textFile also collects the rows into a report.
// Nothing happens without a disc.
void TrackListDlg::FillTrackList(bool readIsrc, bool textFile, int onlyRow, bool keepSelection) {
    const pw::HWND h = Handle(), list = Item(kTlList);
    if (!DiscPresent()) return;
    std::string text;
    if (textFile) {
        char date[64];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%x", std::localtime(&now));
        char head[512];
        std::snprintf(head, sizeof head, "%s  -  CD Import     \t\t\t%s\r\n", LoadResString(47, "Qorvane"), date);
        text = head + std::string(120, '-') + "\r\n\r\n";
    }
    // CD-Text is shown only when it is switched on for the drive; a missing text and a
    // switched-off one look the same.
    const auto cdTextLine = [this](const std::string& s) { return drive_->cdText && !s.empty() ? s : std::string("---"); };
    if (onlyRow < 0) {
        pw::SendDlgItemMessage(h, kTlInfo, pw::LB_RESETCONTENT, 0, 0);
        const std::string catalog = disc_.Catalog();
        const std::string lines[] = {"UPC/EAN:\t" + (catalog.empty() ? std::string("---") : catalog),
                                     "CD Name:\t" + cdTextLine(disc_.DiscTitle()),
                                     "CD Artist:\t\t" + cdTextLine(disc_.DiscPerformer()),
                                     "CD Category:\t" + cdTextLine(disc_.DiscGenre())};
        for (const std::string& l : lines) {
            pw::SendDlgItemMessage(h, kTlInfo, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(l.c_str()));
            // The report needs one tab behind "CD Artist" where the list box needs two, so that
            // line is built again.
            if (textFile) text += (l.rfind("CD Artist", 0) == 0 ? "CD Artist:\t" + cdTextLine(disc_.DiscPerformer()) : l) + "\r\n";
        }
    }
    // The selection is noted by row before the items are deleted and given back as the rows are
    // inserted.
    std::vector<bool> selected;
    const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    if (keepSelection)
        for (int r = 0; r < rows; ++r)
            selected.push_back(pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<pw::WPARAM>(r), pw::LVIS_SELECTED) != 0);
    if (onlyRow < 0) pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
    if (textFile) text += "\r\n\r\nTitle\tPos\tLen\tISRC\t\tName\t\tArtist\r\n" + std::string(120, '-') + "\r\n";
    int row = 0;
    for (const plat::cdio::DiscTrack& t : disc_.Tracks()) {
        // Skipped without counting a row, so that row stays in step with the items in the list.
        if (t.length <= 0) continue;
        if (onlyRow >= 0 && row != onlyRow) {
            ++row;
            continue;
        }
        char number[8];
        std::snprintf(number, sizeof number, "%.2d", t.number);
        // Other rows have been skipped by now when onlyRow is set, so this comes down to: read
        // from the disc if readIsrc is set, else take the cache.
        const std::string isrc = ReadTrackIsrc(t.number, !(readIsrc && (onlyRow < 0 || onlyRow == row)));
        const std::string cells[] = {
            number,
            CdMsfText(t.start),
            CdMsfText(t.length),
            isrc.empty() ? "---" : isrc,
            cdTextLine(t.title),
            cdTextLine(t.performer),
            t.data ? "Data" : "Audio",
            t.copyProtected ? "Yes" : "No",
            readStart_[t.number - 1] >= 0 ? CdMsfText(readStart_[t.number - 1]) : "",
            readEnd_[t.number - 1] >= 0 ? CdMsfText(readEnd_[t.number - 1]) : ""};
        if (onlyRow < 0) {
            pw::LVITEM it;
            it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM;
            it.iItem = row;
            it.text = cells[0];
            // RowTrack depends on this number.
            it.lParam = t.number;
            pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
            if (static_cast<size_t>(row) < selected.size() && selected[static_cast<size_t>(row)]) {
                pw::LVITEM sel;
                sel.mask = pw::LVIF_STATE;
                sel.state = sel.stateMask = pw::LVIS_SELECTED;
                pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&sel));
            }
        }
        // Column 0 was filled by the insert. A dialog with eight columns leaves out the two cells
        // of the read marks.
        const int columns = static_cast<int>(pw::SendMessage(list, pw::LVM_GETCOLUMNCOUNT, 0, 0));
        for (int c = 1; c < columns && c < 10; ++c) {
            pw::LVITEM cell;
            cell.iSubItem = c;
            cell.text = cells[c];
            pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&cell));
        }
        // A missing ISRC is written as 14 blanks, so that the columns behind it keep their place.
        if (textFile)
            text += cells[0] + "\t" + cells[1] + "\t" + cells[2] + "\t" + (isrc.empty() || isrc == "---" ? std::string(14, ' ') : isrc) +
                    "\t" + cells[4] + "\t" + cells[5] + "\t\r\n";
        ++row;
    }
    if (textFile) {
        // The list belongs to no project: the report takes a new temporary name.
        std::string name;
        if (MmioHandle report = OpenReportFile(nullptr, &name, 0)) FinishReportFile(report, name, text);
    }
    UpdateSelectionInfo(false);
}

// Returns the bytes the selection needs as wave data. The many selection messages during a copy
// are ignored unless force is set, which CopySelectedTracks uses to get the size.
int64_t TrackListDlg::UpdateSelectionInfo(bool force) {
    if (busy_ && !force) return 0;
    int64_t sectors = 0;
    int count = 0;
    for (int row : SelectedRows()) {
        const plat::cdio::DiscTrack* t = RowTrack(row);
        if (!t || t->data) continue;
        // A marked part counts instead of the whole track; data tracks add nothing.
        sectors += RangeEnd(*t) - RangeStart(*t);
        ++count;
    }
    const int64_t bytes = CdSelectionBytes(sectors);
    char grouped[64];
    FormatInt64Grouped(bytes, grouped, sizeof grouped);
    // 75 sectors make a second: 13500 sectors are 180 seconds, shown as 3:00.
    const int64_t seconds = sectors / 75;
    char text[256];
    std::snprintf(text, sizeof text, LoadResString(268, "Tracks selected: %ld\nDuration: %2ld:%02d\nMemory: %s Bytes"),
                  static_cast<long>(count), static_cast<long>(seconds / 60), static_cast<int>(seconds % 60), grouped);
    pw::SetDlgItemText(Handle(), kTlSummary, text);
    const std::string name = disc_.Vendor() + " " + disc_.Model();
    pw::SetDlgItemText(Handle(), kTlDriveName, name.c_str());
    return bytes;
}

void TrackListDlg::EnableControls(bool on) {
    static const int kButtons[] = {kTlCopy, kTlSelectAll, kTlReadIsrc, kTlTextFile, kTrackListDriveOptions,
                                   kTlPrevious, kTlPlay, kTlPause, kTlStop, kTlNext, kTlEject, kTlReadStart,
                                   kTlReadEnd, kTlImportMarkers, pw::IDOK};
    // The dialog templates differ, so a control of this list may not exist.
    for (int id : kButtons)
        if (pw::HWND c = Item(id)) pw::EnableWindow(c, on);
}

// ---- Commands ----

bool TrackListDlg::OnCommand(int id, int code, pw::HWND) {
    if (code != pw::BN_CLICKED && code != pw::CBN_SELCHANGE) return false;
    const pw::HWND list = Item(kTlList);
    switch (id) {
        // The command's id becomes the result of the dialog, by which the caller of RunTrackList
        // can tell this from OK and Cancel.
        case kTrackListDriveOptions: Close(kTrackListDriveOptions); return true;
        case kTlCopy: CopySelectedTracks(); return true;
        case kTlSelectAll:
        case 1034: {
            const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
            for (int r = 0; r < rows; ++r) {
                pw::LVITEM sel;
                sel.mask = pw::LVIF_STATE;
                // Command 1034 runs the same loop with an empty state and so clears the selection.
                sel.state = id == kTlSelectAll ? pw::LVIS_SELECTED : 0;
                sel.stateMask = pw::LVIS_SELECTED;
                pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(r), reinterpret_cast<pw::LPARAM>(&sel));
            }
            UpdateSelectionInfo(false);
            return true;
        }
        case kTlReadIsrc: FillTrackList(true, false, -1, true); return true;
        case kTlTextFile: FillTrackList(true, true, -1, true); return true;
        case kTlImportMarkers: {
            uint32_t& f = GetEngineSettings().Flags6;
            if (pw::IsDlgButtonChecked(Handle(), kTlImportMarkers) == pw::BST_CHECKED) f |= kImportCdMarkers;
            else f &= ~kImportCdMarkers;
            return true;
        }
        case kTlSpeed:
            if (code == pw::CBN_SELCHANGE) {
                const pw::LRESULT sel = pw::SendDlgItemMessage(Handle(), kTlSpeed, pw::CB_GETCURSEL, 0, 0);
                // Entry 0 is "Default" and a missing selection is negative; both give a speed of
                // 0.
                const pw::LRESULT bytes = sel > 0 ? pw::SendDlgItemMessage(Handle(), kTlSpeed, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0) : 0;
                drive_->readSpeed = static_cast<int32_t>(bytes > 0 ? bytes : 0);
                // With "Default" the 0 is stored for the drive, but no speed is sent to the open
                // disc.
                if (drive_->readSpeed) disc_.SetSpeed(static_cast<uint32_t>(drive_->readSpeed));
                map_->SetInfo(SelectedCdDrive(), *drive_);
            }
            return true;
        case kTlCopyMode:
            if (code == pw::CBN_SELCHANGE) {
                const int sel = static_cast<int>(pw::SendDlgItemMessage(Handle(), kTlCopyMode, pw::CB_GETCURSEL, 0, 0));
                // Entries 2 and 3 share mode 1 and are told apart by enhancedDetection. A
                // selection of -1 is clamped to entry 0.
                static const int kModes[] = {2, 0, 1, 1};
                drive_->enhancedDetection = drive_->extraSync = 0;
                drive_->copyMode = kModes[std::clamp(sel, 0, 3)];
                if (sel == 3) drive_->enhancedDetection = 1;
                map_->SetInfo(SelectedCdDrive(), *drive_);
            }
            return true;
        case kTlPlay: Play(); return true;
        case kTlPause: Pause(); return true;
        case kTlStop:
        case 1027: Stop(); return true;
        case kTlPrevious: GoTrack(-1); return true;
        case kTlNext: GoTrack(1); return true;
        case kTlEject:
        case 1031:
            // The preview reads from this disc, so it has to end before the tray opens.
            Stop();
            disc_.Eject();
            return true;
        case 1032:
            // The tray closes; the status timer finds the disc and fills the list.
            Stop();
            disc_.CloseTray(drive_->source);
            return true;
        case 1026:
            if (SelectedRows().empty()) ShowMessage(LoadResString(254, "No Track selected!"), pw::MB_ICONEXCLAMATION);
            else ShowMessage(LoadResString(256, "Error while playback."), pw::MB_ICONERROR);
            return true;
        case 1028: ShowMessage(LoadResString(258, "Error while stopping playback!"), pw::MB_ICONERROR); return true;
        case 1029: ShowMessage("Error while resuming!", pw::MB_ICONERROR); return true;
        case kTlReadStart: SetMark(true); return true;
        case kTlReadEnd: SetMark(false); return true;
        default: return false;
    }
}

intptr_t TrackListDlg::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_TIMER && w == kTlTimer) {
        *handled = true;
        // The copy works with row numbers and pointers to the disc's tracks, which a reopened disc
        // or a refilled list could change under it.
        if (busy_) return 0;
        const bool was = present_;
        present_ = disc_.IsOpen() || disc_.Open(drive_->source);
        if (present_ != was) {
            // The ISRCs belong to the disc that was there before.
            isrcCache_.clear();
            if (present_) {
                FillTrackList(false, false, -1, false);
            } else {
                pw::SendDlgItemMessage(Handle(), kTlList, pw::LVM_DELETEALLITEMS, 0, 0);
                pw::SendDlgItemMessage(Handle(), kTlInfo, pw::LB_RESETCONTENT, 0, 0);
                // The list box has just been emptied, so the problem must count as not shown, or
                // ShowDiscStatus would take the same reason for displayed already.
                shownProblem_.clear();
            }
        }
        // A damaged image shows its reason, which may change as the files do.
        if (present_ != was || (!present_ && ImageProblem() != shownProblem_)) ShowDiscStatus();
        return 0;
    }
    if (msg == pw::WM_NOTIFY) {
        const auto* n = reinterpret_cast<const pw::NMHDR*>(l);
        if (n && n->idFrom == static_cast<uintptr_t>(kTlList)) {
            if (n->code == pw::LVN_ITEMCHANGED) UpdateSelectionInfo(false);
            if (n->code == pw::NM_DBLCLK) {
                const auto rows = SelectedRows();
                // A double click reads the ISRC of the first selected row from the disc and leaves
                // the other rows as they are.
                if (!rows.empty()) FillTrackList(true, false, rows.front(), true);
            }
        }
        return 0;
    }
    if (msg == pw::WM_HSCROLL) {
        const pw::HWND bar = reinterpret_cast<pw::HWND>(l);
        if (bar == Item(kTlPosition)) OnPositionSlider(pw::LOWORD(w));
        if (bar == Item(kTlVolume)) OnVolumeSlider(pw::LOWORD(w));
        *handled = true;
        return 0;
    }
    return 0;
}

// Sets a mark of the current track at the preview position. When the new mark would put the start
// behind the end, the other mark is dropped: with an end mark at 5000, a start mark at 6000
// removes it and the range runs to the end of the track.
void TrackListDlg::SetMark(bool start) {
    const plat::cdio::DiscTrack* t = Track(currentTrack_);
    if (!t) return;
    const int i = t->number - 1;
    if (start) {
        readStart_[i] = position_;
        if (readEnd_[i] >= 0 && readEnd_[i] < position_) readEnd_[i] = -1;
    } else {
        readEnd_[i] = position_;
        if (readStart_[i] >= 0 && readStart_[i] > position_) readStart_[i] = -1;
    }
    FillTrackList(false, false, -1, true);
    UpdatePosition();
}

// ---- Copying ----

bool TrackListDlg::CopyOneTrack(const plat::cdio::DiscTrack& t, CdAudioSink* sink, int32_t* frames) {
    *frames = 0;
    if (t.data) {
        ShowMessage(LoadResString(255, "This is a Data Track!"), pw::MB_ICONERROR);
        return false;
    }
    char title[128];
    std::snprintf(title, sizeof title, LoadResString(269, "Copying Track # %ld"), static_cast<long>(t.number));
    // Both are sectors, with the end exclusive. The frame count given back after the copy is 588
    // to a sector, which is 2352 bytes at four bytes a stereo frame: 13500 sectors make 7938000
    // frames.
    const int32_t start = RangeStart(t), end = RangeEnd(t);
    CMyDAC dac(&disc_, *drive_, sink, start, end - start, Handle(), title);
    if (!dac.Copy()) {
        ShowDacError(dac.Lasterror());
        return false;
    }
    *frames = (end - start) * 588;
    return true;
}

// Copies the selected tracks into one file each or into one file for them all, and places the
// result in the target project or opens it on its own. The loop runs a second time only when the
// user wants another folder; every other way through it ends in a break, after which busy_ is
// cleared.
void TrackListDlg::CopySelectedTracks() {
    ProjektInfo* target = GetPlayProject();
    if (!target && GI) target = GI->gi_CurrentProject;
    // Without a suitable virtual project the files are still written; place then opens them on
    // their own.
    if (target && (!IsVirtualProjekt(target) || (target->pi_Flags & PF_ONEWAVEVIEW))) target = nullptr;
    std::vector<int> rows = SelectedRows();
    const int count = static_cast<int>(pw::SendDlgItemMessage(Handle(), kTlList, pw::LVM_GETITEMCOUNT, 0, 0));
    if (rows.empty()) {
        if (count == 0) {
            ShowMessage(LoadResString(254, "No Track selected!"), pw::MB_ICONEXCLAMATION);
            return;
        }
        // No selection means the whole list.
        for (int r = 0; r < count; ++r) rows.push_back(r);
    }
    // Stop has to come before busy_ is set, because it clears busy_ itself.
    Stop();
    busy_ = true;
    int32_t position = 0, track = 0;
    if (target) {
        // At the play cursor on the first track of the range; when an object lies there
        // (or a second later), behind all objects.
        track = std::max(0, GetCurrentTrackIndex(target));
        position = target->pi_RangeInfo.ri_Left;
        int32_t end = 0, index = 0;
        bool taken = false;
        for (SampleInfo* si = HeadOf<SampleInfo>(&target->pi_TrackList); si; si = NextOf(si), ++index)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&si->si_ObjectList); o; o = NextOf(o)) {
                // The latest end over the objects of every track, not just the one being filled,
                // so that material moved behind it overlaps nothing.
                end = std::max(end, o->ple_EndZeit);
                const int32_t second = target->pi_SampleRate > 0 ? target->pi_SampleRate : 44100;
                // Times are in samples of the project and ends are exclusive. At 44100 an object
                // from 30000 to 90000 blocks position 0, because one second later, at 44100, it is
                // in the way.
                if (index == track && ((position >= o->ple_StartZeit && position < o->ple_EndZeit) ||
                                       (position + second >= o->ple_StartZeit && position + second < o->ple_EndZeit)))
                    taken = true;
            }
        // The range collapses onto the new position, so the cursor goes along.
        if (taken) target->pi_RangeInfo.ri_Left = target->pi_RangeInfo.ri_Right = position = end;
    }
    // The number in the proposed name lasts for the whole process. It goes up once a copy has been
    // tried, not when the file dialog is cancelled.
    static int running = 1;
    const bool markers = (GetEngineSettings().Flags6 & kImportCdMarkers) != 0;
    for (;;) {
        char proposed[300];
        std::snprintf(proposed, sizeof proposed, "%s%d", target ? target->pi_Name : "CDImport", running);
        const char* remembered = GetFileKindFolder(20, nullptr, nullptr);
        const std::string folder = remembered ? remembered : "";
        CFormatCDImportDialog dialog;
        if (!dialog.DoModal(Handle(), folder, proposed)) break;
        CdImportChoice& choice = dialog.choice;
        SetFileKindFolder(20, nullptr, TlFolderOf(choice.path).c_str());
        // The space the copy needs.
        const int64_t need = UpdateSelectionInfo(true) + 1000;
        // A negative result means that the free space is unknown and leads to the second question
        // below.
        const int64_t free = plat::os::DiskFreeBytes(TlFolderOf(choice.path));
        const std::string shownFolder = plat::os::ShownFolderOf(choice.path);
        if (free >= 0 && free < need) {
            // "Other &Directory" goes back to the file dialog.
            char a[64], b[64], text[512];
            FormatInt64Grouped(free, a, sizeof a);
            FormatInt64Grouped(need, b, sizeof b);
            std::snprintf(text, sizeof text, LoadResString(21407, "%s %s %s"), shownFolder.c_str(), a, b);
            if (TwoChoiceRequester(text, 120, 21368, nullptr, 0) == 1) continue;
            break;
        }
        if (free < 0) {
            // The free space cannot be known: the user may go on.
            char b[64], text[512];
            FormatInt64Grouped(need, b, sizeof b);
            std::snprintf(text, sizeof text, LoadResString(21446, "%s %s"), shownFolder.c_str(), b);
            if (TwoChoiceRequester(text, 21247, 21368, nullptr, 0) != 1) break;
        }
        // The exporter of a compressed format.
        std::unique_ptr<AudioExporter> exporter;
        if (choice.kind != EXPORT_WAV) {
            exporter = choice.exporter ? std::move(choice.exporter) : std::unique_ptr<AudioExporter>(CreateBounceExporter(choice.kind));
            ExportFormat cd;
            if (!exporter || (!choice.exporter && exporter->Configure(&cd) != 0)) {
                ShowMessage(LoadResString(1059, "This Audio Format can't be used."), pw::MB_ICONERROR);
                break;
            }
        }
        // A format that the program cannot read back is written all the same, but not placed or
        // opened afterwards.
        const bool readable = HasAudioReader(choice.kind) != 0;
        // ext keeps its dot, so base, a suffix and ext can be joined directly. A path without a
        // dot goes wholly into base.
        std::string base = choice.path.substr(0, choice.path.rfind('.'));
        const std::string ext = choice.path.substr(base.size());
        bool failed = false;
        std::vector<std::string> written;
        // The exporter is opened before the sink that is given it. When either fails, the message
        // has been shown by the time false comes back.
        const auto openSink = [&](const std::string& path, std::unique_ptr<CFormatSave>* sink) {
            const std::string local = plat::os::ToLocalPath(path);
            if (exporter) {
                ExportFormat cd;
                if (ExporterOpen(exporter.get(), path, cd) < 0) {
                    ShowMessage(LoadResString(1059, "This Audio Format can't be used."), pw::MB_ICONERROR);
                    return false;
                }
            }
            sink->reset(new CFormatSave(exporter.get(), ".CDP", local, readable));
            if ((*sink)->Lasterror()) {
                ShowMessage(LoadResString(257, "Error opening Wave file!"), pw::MB_ICONERROR);
                return false;
            }
            return true;
        };
        const auto finishFile = [&](CFormatSave* sink) {
            bool ok = sink->Close();
            // The sink closes before the exporter it was given. Close stands left of ok so that
            // the exporter is closed even when the sink failed.
            if (exporter) ok = exporter->Close() && ok;
            return ok;
        };
        // The copied file into the project, or opened on its own.
        const int32_t rate = target && target->pi_SampleRate > 0 ? target->pi_SampleRate : 44100;
        // Converts frames at the CD's 44100 into the project's rate: 441000 frames become 480000
        // at 48000. The product is formed in 64 bits.
        const auto toProject = [rate](int64_t frames) { return static_cast<int32_t>(frames * rate / 44100); };
        // A CD track marker for the track at `at` in the target.
        const auto addMarker = [&](const plat::cdio::DiscTrack* t, int32_t at) {
            if (!markers || !t) return;
            char name[300];
            if (!t->title.empty()) std::snprintf(name, sizeof name, "%s", t->title.c_str());
            else std::snprintf(name, sizeof name, "%d. CD Track", t->number);
            if (MarkerListEntry* m = NewCdMarker(target, 0, name, at, 1, 0, 1, 0, 0)) {
                // Takes the ISRC from the cache alone, so a track whose ISRC was not read before
                // gets a marker without one.
                const std::string isrc = ReadTrackIsrc(t->number, true);
                if (isrc != "---" && !isrc.empty()) SetMarkerIsrc(m, isrc.substr(0, 20).c_str());
                if (t->copyProtected) m->mle_Flags |= MLE_COPYPROT;
                if (t->preEmphasis) m->mle_Flags |= MLE_PREEMPHASIS;
            }
        };
        // The copied file into the target at the insertion position (the position
        // moves past it), or opened on its own; `parts` are its tracks and frames.
        const auto place = [&](const std::string& path,
                               const std::vector<std::pair<const plat::cdio::DiscTrack*, int32_t>>& parts) {
            if (!readable) return;
            if (!target) {
                OpenFileByType(path, 1, 1, nullptr, nullptr, 0);
                return;
            }
            ProjektInfo* wave = LoadAudioFile(target, 0, path.c_str(), 0, 1, 1);
            if (!wave || !IsProjektValid(wave)) return;
            int64_t at = 0;
            for (const auto& [t, frames] : parts) {
                // The running sum is converted, not each part, so rounding does not add up over
                // many tracks.
                addMarker(t, position + toProject(at));
                at += frames;
            }
            ProjektInfo* saved = GI->gi_CurrentProject;
            // InsertWaveObject is not handed the wave: for the call the wave is made the current
            // project, with its whole length as the range, and then the former one is put back.
            GI->gi_CurrentProject = wave;
            wave->pi_RangeInfo.ri_Left = 0;
            wave->pi_RangeInfo.ri_Right = wave->pi_Length;
            int32_t placed = track;
            InsertWaveObject(target, position, track, 0xC0C0C0, 0x804000, 0, "", 1, &placed, 1, 0);
            GI->gi_CurrentProject = saved;
            // The position is shared with the surrounding method, so the next file lands directly
            // behind this one.
            position += toProject(at);
        };
        EnableControls(false);
        if (choice.eachTrack) {
            // A closing underscore with two digits is cut off before the track suffix is added:
            // "song_03" gives "song_01", not "song_03_01".
            if (base.size() > 3 && base[base.size() - 3] == '_' && std::isdigit(static_cast<unsigned char>(base[base.size() - 2])) &&
                std::isdigit(static_cast<unsigned char>(base.back())))
                base.erase(base.size() - 3);
            std::ofstream playlist(plat::os::ToLocalPath(base + ".m3u"), std::ios::binary | std::ios::trunc);
            bool confirmed = false;
            for (int row : rows) {
                const plat::cdio::DiscTrack* t = RowTrack(row);
                if (!t) continue;
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, "_%02d", t->number);
                const std::string path = base + suffix + ext;
                // Asked once: after a yes, further existing files are overwritten without a
                // question, and a no ends the loop.
                if (!confirmed && plat::os::FileExists(plat::os::ToLocalPath(path))) {
                    char text[600];
                    std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
                    if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) != 1) {
                        failed = true;
                        break;
                    }
                    confirmed = true;
                }
                std::unique_ptr<CFormatSave> sink;
                if (!openSink(path, &sink)) {
                    failed = true;
                    break;
                }
                int32_t frames = 0;
                const bool ok = CopyOneTrack(*t, sink.get(), &frames);
                // Must be read before the sink is reset.
                const int32_t got = sink->FramesWritten();
                const bool closed = finishFile(sink.get());
                sink.reset();
                // A failed track is discarded and the loop goes on with the next one, whereas a
                // file that cannot be opened ends it.
                if (!ok || !closed) {
                    failed = true;
                    if (exporter) exporter->Discard();
                    continue;
                }
                // A small shortfall is ignored. Of 7938000 expected frames, 7930000 written ones
                // replace the count, while 7937000 leave it as it was.
                if (got < frames - 2000) frames = got;
                // Names without a folder, as the playlist lies beside the files.
                playlist << TlNameOf(path) << "\r\n";
                plat::os::DeleteFile(plat::os::ToLocalPath(base + suffix + ".HDP"));
                written.push_back(path);
                place(path, {{t, frames}});
            }
        } else {
            const std::string path = base + ext;
            std::unique_ptr<CFormatSave> sink;
            if (openSink(path, &sink)) {
                std::vector<std::pair<const plat::cdio::DiscTrack*, int32_t>> copied;
                for (int row : rows) {
                    const plat::cdio::DiscTrack* t = RowTrack(row);
                    int32_t frames = 0;
                    if (t && !CopyOneTrack(*t, sink.get(), &frames)) failed = true;
                    if (t) copied.push_back({t, frames});
                }
                if (!finishFile(sink.get())) failed = true;
                sink.reset();
                // With one file for all tracks, a single failure keeps the file out of the
                // project.
                if (!failed) {
                    written.push_back(path);
                    if (target && markers) TakeDiscCdText(target);
                    place(path, copied);
                }
            } else {
                failed = true;
            }
        }
        ++running;
        EnableControls(true);
        if (target && readable && !written.empty()) {
            CreateUndoProjekt(target, 541, 0, 0);
            // The cursor ends behind the last object placed.
            target->pi_RangeInfo.ri_Left = target->pi_RangeInfo.ri_Right = position;
        }
        (void)failed;
        break;
    }
    busy_ = false;
    UpdateSelectionInfo(true);
}

void TrackListDlg::TakeDiscCdText(ProjektInfo* target) {
    const std::string catalog = disc_.Catalog();
    // Cut to 13 characters, the length of an EAN.
    if (!catalog.empty()) std::snprintf(target->pi_CdTexts[0], sizeof target->pi_CdTexts[0], "%.13s", catalog.c_str());
    if (!disc_.DiscTitle().empty()) {
        std::snprintf(target->pi_CdTitle, sizeof target->pi_CdTitle, "%s", disc_.DiscTitle().c_str());
        target->pi_Flags |= PF_CDTEXT;
    }
}

// ---- Preview ----

void TrackListDlg::Play() {
    // While the preview is paused the button resumes it, and while it sounds the button stops it.
    if (playing_) {
        if (paused_) Pause();
        else Stop();
        return;
    }
    if (!DiscPresent()) return;
    // Set before the playback starts, because the first block may be asked for at once.
    g_previewSource = this;
    pw::CheckDlgButton(Handle(), kTlPlay, pw::BST_CHECKED);
    // The playback needs a project to run on: a stereo 16-bit one of 44100 frames in RAM, whose
    // content does not matter since FillPreview supplies the sound. It outlives a pause and is
    // freed by Stop.
    if (!previewProject_) {
        ProjektRequest req{};
        req.pr_Sample.sr_Length = 44100;
        req.pr_Sample.sr_Kind = 1;
        req.pr_Sample.sr_Tracks = 2;
        req.pr_Sample.sr_Bits = 16;
        req.pr_Sample.sr_Name = "Preview";
        req.pr_Sample.sr_Flags = SF_RAM;
        const std::string folder = GetTempFolder();
        req.pr_Sample.sr_Folder = folder.c_str();
        req.pr_SampleRate = 44100;
        req.pr_Options = 0x10 | 0x20 | 0x100;
        previewProject_ = OpenRequestedProject(&req);
    }
    // One engine buffer at four bytes a frame plus two sectors, so that the whole sectors that fit
    // still cover a buffer: 8192 frames need 32768 bytes, the look-ahead gets 37472, and its 15
    // whole sectors hold 35280.
    look_.assign(static_cast<size_t>(GetEngineSettings().RealTimeBufferSize) * 4 + 4704, 0);
    lookFill_ = 0;
    lastRead_ = -1;
    // Stop leaves position_ at 0, which lies before a track that starts later; the preview then
    // begins at that track's start mark or its first sector.
    if (const plat::cdio::DiscTrack* t = Track(currentTrack_); t && position_ < t->start) position_ = RangeStart(*t);
    if (!previewProject_ || !StartRealTimePlayback(previewProject_, Handle(), kCdPreviewKind, 2, 0)) {
        pw::CheckDlgButton(Handle(), kTlPlay, pw::BST_UNCHECKED);
        g_previewSource = nullptr;
        return;
    }
    playing_ = true;
    paused_ = false;
}

void TrackListDlg::Stop() {
    // The playback has to end before the project it runs on and the look-ahead it reads from are
    // given up.
    if (PlaybackActive && g_previewSource == this) AbortPlay(0);
    if (previewProject_) {
        // The preview's own RAM project has no window and no file: playback has let it
        // go above, so it is freed whole (closing it would keep it while a sample lock
        // of the realtime playback is still counted).
        DeleteProjekt(previewProject_);
        previewProject_ = nullptr;
    }
    look_.clear();
    lookFill_ = 0;
    const int i = currentTrack_ - 1;
    // Without marks the preview goes back to track 1. With a mark on the current track the
    // position stays, so that the user can set the other mark from there.
    if (i >= 0 && i < 99 && readStart_[i] < 0 && readEnd_[i] < 0) {
        position_ = 0;
        currentTrack_ = 1;
    }
    playing_ = paused_ = false;
    pw::CheckDlgButton(Handle(), kTlPlay, pw::BST_UNCHECKED);
    pw::CheckDlgButton(Handle(), kTlPause, pw::BST_UNCHECKED);
    busy_ = false;
    if (g_previewSource == this) g_previewSource = nullptr;
    UpdatePosition();
}

void TrackListDlg::Pause() {
    if (!playing_) return;
    if (!paused_) {
        AbortPlay(0);
        paused_ = true;
        pw::CheckDlgButton(Handle(), kTlPause, pw::BST_CHECKED);
        return;
    }
    // The sectors that sat in the engine's buffers and were lost by the abort. With 4 buffers of
    // 8192 frames that is 131072 bytes, or 55 sectors, by which the position goes back, though not
    // before the start of the track.
    const int32_t queued = GetEngineSettings().BufferNumber * GetEngineSettings().RealTimeBufferSize * 4 / 2352;
    const plat::cdio::DiscTrack* t = Track(currentTrack_);
    position_ = std::max(t ? t->start : 0, position_ - queued);
    // An empty look-ahead and lastRead_ of -1 make FillPreview read afresh from the corrected
    // position.
    lookFill_ = 0;
    lastRead_ = -1;
    paused_ = false;
    pw::CheckDlgButton(Handle(), kTlPause, pw::BST_UNCHECKED);
    g_previewSource = this;
    StartRealTimePlayback(previewProject_, Handle(), kCdPreviewKind, 2, 0);
}

void TrackListDlg::GoTrack(int delta) {
    const bool was = playing_ && !paused_;
    if (was) AbortPlay(0);
    const plat::cdio::DiscTrack* t = TrackAt(position_);
    if (!t) t = Track(currentTrack_);
    if (!t) return;
    const plat::cdio::DiscTrack* to = t;
    if (delta < 0) {
        // 300 sectors are four seconds. With track 3 at 20000, going back from 20200 leads to
        // track 2, but from 20400 to the start of track 3. On the first track it leads to that
        // track's start.
        if (position_ < t->start + 300 && Track(t->number - 1)) to = Track(t->number - 1);
    } else if (Track(t->number + 1)) {
        to = Track(t->number + 1);
    }
    position_ = to->start;
    currentTrack_ = to->number;
    lookFill_ = 0;
    lastRead_ = -1;
    // Only a preview that was sounding is started again; a paused or stopped one just gets the new
    // position.
    if (was) StartRealTimePlayback(previewProject_, Handle(), kCdPreviewKind, 2, 0);
    UpdatePosition();
}

void TrackListDlg::UpdatePosition() {
    const plat::cdio::DiscTrack* t = TrackAt(position_);
    // A position outside the tracks is shown against the current one, which is how the time gets
    // its minus sign: position 0 before a track at 150 shows -00:02.
    if (!t) t = Track(currentTrack_);
    const pw::HWND h = Handle();
    if (!t) {
        pw::SetDlgItemText(h, kTlTime, "00:00");
        return;
    }
    currentTrack_ = t->number;
    pw::SetDlgItemText(h, kTlTrack, std::to_string(t->number).c_str());
    const int32_t offset = position_ - t->start;
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d:%02d", offset < 0 ? "-" : "", std::abs(offset) / 75 / 60, std::abs(offset) / 75 % 60);
    pw::SetDlgItemText(h, kTlTime, text);
    // The slider counts thousandths of the track: 6750 sectors into 13500 give 500.
    pw::SendDlgItemMessage(h, kTlPosition, pw::TBM_SETPOS, 1,
                           t->length > 0 ? static_cast<pw::LPARAM>(static_cast<int64_t>(offset) * 1000 / t->length) : 0);
}

void TrackListDlg::OnPositionSlider(int code) {
    const int pos = static_cast<int>(pw::SendDlgItemMessage(Handle(), kTlPosition, pw::TBM_GETPOS, 0, 0));
    const plat::cdio::DiscTrack* t = Track(draggedTrack_ ? draggedTrack_ : currentTrack_);
    if (!t) return;
    if (code == pw::TB_ENDTRACK) {
        draggedTrack_ = 0;
        return;
    }
    if (code == pw::TB_THUMBTRACK) draggedTrack_ = t->number;
    // The clamp keeps the position inside the track: at 1000 a track of 13500 sectors would give
    // the first sector behind it, so the last one, 13499 from the start, is used.
    position_ = std::clamp(t->start + static_cast<int32_t>(static_cast<int64_t>(t->length) * pos / 1000), t->start,
                           t->start + t->length - 1);
    // Makes a running preview drop its look-ahead and read at the new place.
    lastRead_ = -1;
    if (!playing_ || paused_) UpdatePosition();
}

void TrackListDlg::OnVolumeSlider(int code) {
    const int pos = static_cast<int>(pw::SendDlgItemMessage(Handle(), kTlVolume, pw::TBM_GETPOS, 0, 0));
    // Decibels to a linear factor: 0 dB gives 1.0 and +6 dB about 2.
    volume_ = std::pow(10.0, CdVolumeDb(pos) * 0.05);
    if (!volumeTip_) return;
    pw::TOOLINFO tool;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<uintptr_t>(Item(kTlVolume));
    // The end of the drag hides the tip; until then it names the gain, below the pointer.
    if (code == pw::TB_ENDTRACK) {
        pw::SendMessage(volumeTip_, pw::TTM_TRACKACTIVATE, 0, reinterpret_cast<pw::LPARAM>(&tool));
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Volume: %.1f dB", CdVolumeDb(pos));
    tool.text = text;
    pw::POINT at{};
    pw::GetCursorPos(&at);
    pw::SendMessage(volumeTip_, pw::TTM_UPDATETIPTEXT, 0, reinterpret_cast<pw::LPARAM>(&tool));
    pw::SendMessage(volumeTip_, pw::TTM_TRACKPOSITION, 0, pw::MAKELPARAM(at.x, at.y + 20));
    pw::SendMessage(volumeTip_, pw::TTM_TRACKACTIVATE, 1, reinterpret_cast<pw::LPARAM>(&tool));
}

// Called for one engine buffer at a time; values counts 16-bit samples of both channels together.
// The sound goes through look_, which is filled in whole sectors because the disc cannot be read
// in parts of one. The end is posted as a Stop command and not called, since Stop aborts the very
// playback that is asking here.
void TrackListDlg::FillPreview(int16_t* out, int32_t values) {
    const size_t bufferBytes = static_cast<size_t>(values) * 2;
    const plat::cdio::DiscTrack* t = draggedTrack_ ? Track(draggedTrack_) : TrackAt(position_);
    if (!t || t->data || !disc_.IsOpen() || look_.empty()) {
        pw::PostMessage(Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kTlStop, pw::BN_CLICKED), 0);
        return;
    }
    const int32_t end = RangeEnd(*t);
    // A drag held at the track's end must not stop the preview; the position waits on the last
    // sector and this buffer stays silent.
    if (draggedTrack_ && position_ >= t->start + t->length) {
        position_ = t->start + t->length - 1;
        return;
    }
    // The position was moved or the look-ahead is short of a buffer: what it holds is replaced by
    // a new read from position_.
    if (position_ != lastRead_ || lookFill_ < bufferBytes) {
        const uint32_t n = static_cast<uint32_t>(look_.size() / 2352);
        // Limits the read to this track, so the next one is not heard.
        const uint32_t avail = static_cast<uint32_t>(std::max(0, t->start + t->length - position_));
        const uint32_t take = std::min(n, avail);
        if (take == 0 || !disc_.ReadAudio(position_, take, look_.data())) {
            pw::PostMessage(Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kTlStop, pw::BN_CLICKED), 0);
            return;
        }
        position_ += static_cast<int32_t>(take);
        // Kept equal to position_ so that the next call does not take its own progress for a move
        // by the user.
        lastRead_ = position_;
        lookFill_ = static_cast<size_t>(take) * 2352;
    }
    const size_t bytes = std::min(bufferBytes, lookFill_);
    for (size_t i = 0; i < bytes / 2; ++i) {
        // Two bytes, low one first, make a sample: 0x34 and 0x12 give 0x1234.
        const int16_t s = static_cast<int16_t>(look_[2 * i] | (look_[2 * i + 1] << 8));
        const double v = std::round(s * volume_);
        // The gain can go above 1: 20000 at a gain of 2 is 40000, which would wrap to a negative
        // sample without the clamp to 32767.
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    // The unused rest moves to the front; the areas may overlap, hence memmove.
    std::memmove(look_.data(), look_.data() + bytes, lookFill_ - bytes);
    lookFill_ -= bytes;
    // Top up the free part of the look-ahead behind what it holds.
    const uint32_t room = static_cast<uint32_t>((look_.size() - lookFill_) / 2352);
    const uint32_t avail = static_cast<uint32_t>(std::max(0, t->start + t->length - position_));
    const uint32_t more = std::min(room, avail);
    // A failed top-up does not stop the preview, as this buffer is already filled; a later call
    // tries again.
    if (more > 0 && disc_.ReadAudio(position_, more, look_.data() + lookFill_)) {
        lookFill_ += static_cast<size_t>(more) * 2352;
        position_ += static_cast<int32_t>(more);
        lastRead_ = position_;
    }
    const bool marked = readStart_[t->number - 1] >= 0 || readEnd_[t->number - 1] >= 0;
    // With a mark the preview stops as soon as the reading reaches the end of the range, without
    // one only after the look-ahead has also run empty.
    if ((marked && position_ >= end) || (lookFill_ == 0 && position_ >= t->start + t->length)) {
        // One sector back, so that the position still lies inside the track and TrackAt finds it.
        position_ = std::min(position_, end) - 1;
        pw::PostMessage(Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kTlStop, pw::BN_CLICKED), 0);
    }
}

}  // namespace

// Two straight pieces, one dB a step below 63 and 0.3 dB from there on, which makes the upper part
// finer: 50 gives -20 dB, 80 gives -3 dB and 90 gives 0 dB.
double CdVolumeDb(int position) { return position < 63 ? position - 70.0 : (position - 90) * 0.3; }

int CdVolumePosition(double gain) {
    // The lower limit keeps the logarithm away from zero. A gain of 1.0 leads to position 90, and
    // 0.1, or -20 dB, to position 50.
    const double db = 20.0 * std::log10(std::max(gain, 1e-9));
    return static_cast<int>(std::lround(db > -10.0 ? db * 3.3333 + 90.0 : db + 70.0));
}

std::string CdMsfText(int32_t s) {
    char text[32];
    // Minutes, seconds and sectors, with 4500 sectors to a minute: 13650 gives "03:02:00".
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", s / 4500, s % 4500 / 75, s % 75);
    return text;
}

int64_t CdSelectionBytes(int64_t sectors) {
    // A second is 176400 bytes, and sectors beyond a whole second are dropped. The 1/128 on top is
    // a margin: 13500 sectors give 31752000 bytes and 32000062 with it.
    const int64_t bytes = sectors / 75 * 176400;
    return bytes + bytes / 128;
}

int CDTrackPreviewBlock(AudioOutUnit* u) {
    if (!u) return 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // The slot before pu_NextSlot in the ring. Adding count first avoids a negative remainder:
    // with 4 buffers and a next slot of 0 it is 3.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    if (!out) return 1;
    const int32_t values = u->pu_BufferBytes / 2;
    // Silence first, since FillPreview may return early or fill only a part of the buffer.
    std::memset(out, 0, static_cast<size_t>(values) * 2);
    if (g_previewSource) g_previewSource->FillPreview(out, values);
    // The render position advances for silent blocks too.
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}

intptr_t RunTrackList(pw::HWND owner, TDriveInfo* drive, CMapDrive* map) {
    TrackListDlg dlg(owner, drive, map);
    return dlg.DoModal();
}
