// The CD drive map, its dialogs, the track import command and the sector copier
// (see CdDrives.h).
#include "app/cd/CdDrives.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/cd/TrackList.h"
#include "app/projects/LinkProjects.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "engine/base/Messages.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;

namespace {

// The position in this table is the number kept in TDriveInfo::type and written to map files, so
// inserting or reordering names changes what stored maps mean.
const char* const kDriveTypeNames[] = {
    "Generic MMC",      "ATAPI MMC",        "SCSI-3 MMC",      "Plextor",          "Pioneer",
    "Toshiba",          "Sony",             "Teac",            "Yamaha",           "Ricoh",
    "NEC",              "Hitachi",          "Matsushita",      "Philips",          "LG",
    "Samsung",          "Lite-On",          "Asus",            "BenQ",             "Hewlett-Packard",
    "Imation",          "CUE Image",
};
// Index of "CUE Image", the last name. It also bounds the type field when a map line is parsed and
// gives DriveTypeCount, so it has to move with the end of the table.
constexpr int kImageType = 21;

bool CdEndsWithCue(const std::string& s) {
    // The size test keeps the pointer inside the string and means a bare ".cue" without a name
    // before it does not count. Case is ignored.
    return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".cue") == 0;
}

// A record of the detection for one drive source.
TDriveInfo CdDetectedDrive(const std::string& source, int index) {
    TDriveInfo d;
    d.source = source;
    d.hostAdapter = 0;
    // The position among the detected sources serves as the target id, so the second source gets
    // 1.
    d.targetId = index;
    d.lun = 0;
    d.type = CdEndsWithCue(source) ? kImageType : 0;
    plat::cdio::AudioDisc disc;
    if (disc.Open(source)) {
        // The cuts to 8 and 16 characters match the limits in CdParseDriveLine, which refuses
        // longer fields.
        d.vendor = disc.Vendor().substr(0, 8);
        d.name = disc.Model().substr(0, 16);
    }
    // A source that did not open, or reports no model, is named after the last part of its path:
    // "/dev/sr0" gives "sr0".
    if (d.name.empty()) {
        const size_t slash = source.find_last_of("/\\");
        d.name = (slash == std::string::npos ? source : source.substr(slash + 1)).substr(0, 16);
    }
    return d;
}

// Map file lines: "Drive=" and the fields joined by '|' (the source last).
std::string CdDriveLine(const TDriveInfo& d) {
    std::ostringstream o;
    // The order here must match the field numbers in CdParseDriveLine. The source goes last
    // because the parser takes everything after the 13th bar as one field, so a path may itself
    // contain '|'.
    o << "Drive=" << d.targetId << '|' << d.lun << '|' << d.hostAdapter << '|' << d.type << '|' << d.sectorsPerRead
      << '|' << d.syncSectors << '|' << d.copyMode << '|' << d.readSpeed << '|' << d.enhancedDetection << '|'
      << d.extraSync << '|' << d.cdText << '|' << d.vendor << '|' << d.name << '|' << d.source;
    return o.str();
}

// Accepts a decimal number only if the whole string is used up and the value lies in lo..hi.
// Eleven characters are enough for "-2147483648". On failure *out keeps its value.
bool CdParseInt(const std::string& s, int32_t lo, int32_t hi, int32_t* out) {
    if (s.empty() || s.size() > 11) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (!end || *end || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Splits a line into 14 fields and checks each against its range. After a failure the record may
// be partly filled, because the numbers are stored one by one as the checks pass; callers have to
// drop it.
bool CdParseDriveLine(const std::string& line, TDriveInfo* d) {
    if (line.compare(0, 6, "Drive=") != 0) return false;
    std::vector<std::string> f;
    size_t at = 6;
    // Thirteen bars separate the fields. In "Drive=0|0|0|0|27|3|0|0|0|0|1|V|N|/dev/sr0" the loop
    // collects "0" to "N", and the rest, "/dev/sr0", becomes f[13].
    for (int i = 0; i < 13; ++i) {
        const size_t bar = line.find('|', at);
        if (bar == std::string::npos) return false;
        f.push_back(line.substr(at, bar - at));
        at = bar + 1;
    }
    f.push_back(line.substr(at));
    // The chain stops at the first bad field. The strings are assigned in the last term, a comma
    // expression that ends in true, so they are set once all the checks have passed. A
    // sectorsPerRead of 0 is let through here and replaced by 27 when the drive is used.
    return CdParseInt(f[0], 0, 255, &d->targetId) && CdParseInt(f[1], 0, 255, &d->lun) &&
           CdParseInt(f[2], 0, 255, &d->hostAdapter) && CdParseInt(f[3], 0, kImageType, &d->type) &&
           CdParseInt(f[4], 0, 999, &d->sectorsPerRead) && CdParseInt(f[5], 1, 9, &d->syncSectors) &&
           CdParseInt(f[6], 0, 2, &d->copyMode) && CdParseInt(f[7], 0, 100000000, &d->readSpeed) &&
           CdParseInt(f[8], 0, 1, &d->enhancedDetection) && CdParseInt(f[9], 0, 1, &d->extraSync) &&
           CdParseInt(f[10], 0, 1, &d->cdText) && f[11].size() <= 8 && f[12].size() <= 16 && !f[13].empty() &&
           f[13].size() < 4096 && (d->vendor = f[11], d->name = f[12], d->source = f[13], true);
}

}  // namespace

int DriveTypeCount() { return kImageType + 1; }
const char* DriveTypeName(int index) {
    // An index out of range gives an empty string, not null, so the result can go straight into a
    // format or a list box.
    return index >= 0 && index < DriveTypeCount() ? kDriveTypeNames[index] : "";
}

// ---- The map ----

CMapDrive::CMapDrive(bool detect) {
    if (detect) Reset();
}

// The pointer leads into the vector: AppendInfo, DeleteInfo, Reset and a successful read can leave
// it dangling. An index out of range, including the -1 of an empty selection, gives null, and
// SetInfo and DeleteInfo rely on that to ignore such calls.
TDriveInfo* CMapDrive::GetInfo(int index) {
    return index >= 0 && index < GetMaxDrives() ? &drives_[static_cast<size_t>(index)] : nullptr;
}

void CMapDrive::SetInfo(int index, const TDriveInfo& info) {
    if (TDriveInfo* d = GetInfo(index)) *d = info;
}

void CMapDrive::DeleteInfo(int index) {
    if (GetInfo(index)) drives_.erase(drives_.begin() + index);
}

// Throws away the current records, including any edits made to them, and builds new ones from the
// sources found now.
void CMapDrive::Reset() {
    drives_.clear();
    const std::vector<std::string> sources = plat::cdio::CdDriveSources();
    for (size_t i = 0; i < sources.size(); ++i) drives_.push_back(CdDetectedDrive(sources[i], static_cast<int>(i)));
}

bool CMapDrive::Read(const std::string& path) {
    // Binary mode hands over the bytes unchanged; ReadText strips the carriage returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return ReadText(text);
}

bool CMapDrive::ReadText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // This is a prefix test, so the '\r' that Text writes after the header does no harm.
    if (!std::getline(in, line) || line.rfind("[CDImport]", 0) != 0) return false;
    // Records are gathered apart and replace drives_ after the last line has parsed, so one bad
    // line leaves the old map whole.
    std::vector<TDriveInfo> read;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        TDriveInfo d;
        // A 65th record makes the whole text fail; it is not cut off at 64. A header without
        // records is valid and gives an empty map.
        if (!CdParseDriveLine(line, &d) || read.size() >= 64) return false;
        read.push_back(d);
    }
    drives_ = read;
    return true;
}

std::string CMapDrive::Text() const {
    std::string out = "[CDImport]\r\n";
    for (const TDriveInfo& d : drives_) out += CdDriveLine(d) + "\r\n";
    return out;
}

// Writes a neighbouring ".tmp" file first and then renames it over the target, so a failed write
// does not leave a half-written map in place of the old one.
bool CMapDrive::Store(const std::string& path) const {
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << Text();
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string GetDriveMapFile() {
    std::string settings = GetQor4App().SettingsFilePath();
    std::string folder;
    const size_t slash = settings.rfind('/');
    // The slash stays with the folder: "/home/u/app.ini" gives "/home/u/". Without any slash the
    // program folder is used.
    if (slash != std::string::npos) folder = settings.substr(0, slash + 1);
    else folder = plat::os::ProgramFolder();
    // Both folders are local paths: their bytes are kept as they are.
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "CDImport.cfg";
}

// Returns a reference so that callers can assign to it. The track command and the drive list share
// this one value; it may point past the end after drives are deleted, so users check it against
// the map.
int& SelectedCdDrive() {
    static int index = 0;
    return index;
}

bool CheckAspi() { return true; }

std::string DacErrorText(int code) {
    struct Entry {
        int code, id;
        const char* text;
    };
    // Each entry pairs an error code with a resource id and the English text passed along with it.
    // Codes that are not listed, such as kDacSinkError, give an empty string, and ShowDacError
    // then shows no box.
    static const Entry kTexts[] = {
        {1, 270, "DAC Error: Unknown drive !"},
        {2, 271, "DAC Error: Drive not ready !"},
        {3, 272, "DAC Error: Unknown Command !"},
        {6, 273, "DAC Error: Seek error !"},
        {8, 274, "DAC Error: Sector not found !"},
        {11, 275, "DAC Error: Read Error !"},
        {12, 276, "DAC Error: General error !"},
        {14, 277, "DAC Error: No CD !"},
        {15, 278, "DAC Error: Illegal CD change !"},
        {256, 279, "DAC Error: Drive not found!"},
        {257, 280, "DAC Error: No memory for internal datas!"},
        {258, 281, "DAC Error: This drive can't read audio datas!"},
        {259, 282, "DAC Error: ASPI error !"},
        {260, 283, "Action was aborted by the user !"},
    };
    for (const Entry& e : kTexts)
        if (e.code == code) return LoadResString(e.id, e.text);
    return {};
}

void ShowDacError(int code) {
    const std::string text = DacErrorText(code);
    if (!text.empty()) ShowMessage(text, pw::MB_ICONERROR);
}

void UnlockCdDrives() {
    // libcdio leaves the trays of audio drives unlocked; opening each mapped drive
    // once checks it is still there.
    CMapDrive map(true);
    // If the file is missing or damaged, the drives detected by the constructor remain and are
    // gone through instead.
    map.Read(GetDriveMapFile());
    for (int i = 0; i < map.GetMaxDrives(); ++i) {
        plat::cdio::AudioDisc disc;
        disc.Open(map.GetInfo(i)->source);
    }
}

// Runs the track list for the selected drive, and returns to it each time the user leaves it for
// the drive options. Any other result ends the command and stores the map.
void LoadAudioCdTracks() {
    if (!CheckAspi()) return;
    CMapDrive map(true);
    const std::string file = GetDriveMapFile();
    // A drive named in the environment is the only one; the stored map then stays unused.
    const char* env = std::getenv("QOR_CDDRIVE");
    const bool fromEnvironment = env && *env;
    if (!fromEnvironment && plat::os::FileExists(file) && !map.Read(file)) map.Reset();
    // Sector synchronisation is switched on for every drive here, whatever copy mode the map file
    // held.
    for (int i = 0; i < map.GetMaxDrives(); ++i) map.GetInfo(i)->copyMode = 1;
    bool first = true;
    const pw::HWND owner = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
    for (;;) {
        int index = std::max(0, SelectedCdDrive());
        TDriveInfo* info = map.GetInfo(index);
        // A selection beyond the map falls back to the first drive. The assignment inside the call
        // keeps index in step with info.
        if (!info) info = map.GetInfo(index = 0);
        if (!info) {
            // An empty map is worth one new detection, after removing the stored file. The flag
            // stops this from looping forever when no drive exists; it is also cleared after the
            // drive list was shown, so a list emptied there leads to the message.
            if (first) {
                first = false;
                plat::os::DeleteFile(file);
                map.Reset();
                continue;
            }
            ShowMessage(LoadResString(261, "Your CD Drive is not supported !"), pw::MB_ICONERROR);
            return;
        }
        // The track list gets a copy, so the default of 27 sectors filled in below does not alter
        // the map's own record.
        TDriveInfo copy = *info;
        if (copy.sectorsPerRead == 0) copy.sectorsPerRead = 27;
        SelectedCdDrive() = index;
        const intptr_t result = RunTrackList(owner, &copy, &map);
        if (result != kTrackListDriveOptions) {
            if (!fromEnvironment) map.Store(file);
            return;
        }
        // The dialog edits the map in place, and the next round looks the drive up again because
        // info may no longer be valid.
        RunDriveList(owner, &map);
        first = false;
    }
}

// ---- The copier ----

std::function<bool(int32_t, uint32_t, uint8_t*)>& CMyDAC::ReadOverride() {
    static std::function<bool(int32_t, uint32_t, uint8_t*)> f;
    return f;
}

CMyDAC::CMyDAC(plat::cdio::AudioDisc* disc, const TDriveInfo& drive, CdAudioSink* sink, int32_t start, int32_t count,
               pw::HWND owner, const std::string& title)
    : disc_(disc), drive_(drive), sink_(sink), start_(start), count_(count), title_(title), owner_(owner) {
    // The constructor works on its own copy of the drive record, so this default stays inside the
    // copier.
    if (drive_.sectorsPerRead <= 0) drive_.sectorsPerRead = 27;
}

// Defined here because the header only forward-declares CCopyDlg, and unique_ptr needs the
// complete type to delete it.
CMyDAC::~CMyDAC() = default;

void CMyDAC::Pump() {
    pw::MSG msg{};
    // Takes at most one waiting message and does not block. Copy runs on the thread that owns the
    // window, so these calls between reads are what let the user move it or press cancel.
    if (pw::PeekMessage(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
        pw::TranslateMessage(&msg);
        pw::DispatchMessage(&msg);
    }
    // Cancelling just sets the stop flag; Copy notices it at its next check.
    if (dlg_ && dlg_->cancelled) StopCopy();
}

void CMyDAC::AddLine(const std::string& line) {
    // The line is kept even without a window, so Lines() still gives the full list after OnEnd has
    // destroyed the dialog.
    lines_.push_back(line);
    if (dlg_) dlg_->AddLine(line.c_str());
}

void CMyDAC::OnStart() {
    // No real percentage equals -1, so the first progress report, even 0, is drawn.
    shownPercent_ = -1;
    dlg_ = std::make_unique<CCopyDlg>(owner_);
    if (dlg_->Handle()) pw::SetWindowText(dlg_->Handle(), title_.c_str());
}

void CMyDAC::OnProgress(float percent) {
    // Fractions are cut off: 99.9 shows as 99, and 100 appears when the last block is done.
    const int whole = static_cast<int>(percent);
    // The window changes only with the whole percentage: a disc is thousands of reads.
    if (dlg_ && whole != shownPercent_) {
        shownPercent_ = whole;
        dlg_->SetProgress(whole);
        char text[32];
        std::snprintf(text, sizeof text, "%d %%", whole);
        if (dlg_->Handle() && pw::IsWindow(dlg_->Handle())) pw::SetDlgItemText(dlg_->Handle(), kCopyPercent, text);
    }
    Pump();
}

// The reading, writing and synchronising lamps follow every read and write, but
// the window shows them at most 50 times a second: a read of a disc image takes a
// few microseconds, a repaint far longer.
void CMyDAC::ShowStates() {
    const auto now = std::chrono::steady_clock::now();
    // A change that comes too early is not queued; the flags hold the newest state, and the next
    // call that is due draws that.
    if (dlg_ && now - statesShown_ >= std::chrono::milliseconds(20)) {
        statesShown_ = now;
        dlg_->SetStates(reading_, writing_, sync_);
    }
    // Messages are handled even when the drawing was skipped, so a cancel is not held back by the
    // time limit.
    Pump();
}
void CMyDAC::OnReading(bool on) {
    reading_ = on;
    ShowStates();
}
void CMyDAC::OnWriting(bool on) {
    writing_ = on;
    ShowStates();
}
void CMyDAC::OnSync(bool on) {
    sync_ = on;
    ShowStates();
}
void CMyDAC::OnSyncError() {
    AddLine("Synchronisationsfehler");
    Pump();
}
void CMyDAC::OnReRead(int32_t sector, int32_t count) {
    AddLine("Erneutes Lesen von " + std::to_string(count) + "Sektoren ab dem Sektor " + std::to_string(sector));
    Pump();
}
void CMyDAC::OnSkipped(int32_t sector, int32_t count) {
    AddLine(std::to_string(count) + "Sektoren ab dem Sektor " + std::to_string(sector) + "ausgelassen");
    Pump();
}
void CMyDAC::OnEnd() { dlg_.reset(); }

// Copies the range block by block: read, convert to samples, hand to the sink, report progress.
// The checks at the top return before OnStart, so no window appears for them. Unreadable sectors
// do not make the copy fail; a sink error or a stop does. A count of zero or less succeeds without
// copying.
bool CMyDAC::Copy() {
    error_ = 0;
    if (!disc_ || !disc_->IsOpen()) {
        error_ = kDacNoCd;
        return false;
    }
    if (!sink_ || sink_->Lasterror()) {
        error_ = kDacSinkError;
        return false;
    }
    OnStart();
    // The buffers below are sized from this value, so the clamp also covers a record with an
    // out-of-range number.
    const uint32_t per = static_cast<uint32_t>(std::clamp(drive_.sectorsPerRead, 1, 999));
    // A CD audio sector is 2352 bytes, or 588 stereo frames of two 16-bit samples. With 27 sectors
    // per read the buffer holds 63504 bytes.
    std::vector<uint8_t> buffer(static_cast<size_t>(per) * 2352);
    std::vector<int16_t> frames(static_cast<size_t>(per) * 588 * 2);
    const auto read = [this](int32_t lsn, uint32_t n, uint8_t* b) {
        if (ReadOverride()) return ReadOverride()(lsn, n, b);
        return disc_->ReadAudio(lsn, n, b);
    };
    int32_t done = 0;
    while (done < count_ && !stop_) {
        // The last block may be shorter: 100 sectors at 27 per read go as 27, 27, 27 and 19.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(per, count_ - done));
        const int32_t sector = start_ + done;
        OnReading(true);
        bool ok = read(sector, n, buffer.data());
        if (!ok) {
            // One more try, then the sectors count as skipped and stay silent.
            OnReRead(sector, static_cast<int32_t>(n));
            ok = read(sector, n, buffer.data());
            if (!ok) {
                OnSkipped(sector, static_cast<int32_t>(n));
                // Clears the part this block uses, since the buffer may still hold the previous
                // block or a partial read. Writing silence keeps the length and the position of
                // everything that follows.
                std::fill(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n) * 2352, 0);
            }
        }
        OnReading(false);
        // The notifications above pump messages, so a cancel may have arrived during the read;
        // that block is then not written.
        if (stop_) break;
        // Samples are put together from little-endian byte pairs, which works whatever the byte
        // order of the machine: bytes 0x34 0x12 give 0x1234.
        for (size_t i = 0; i < static_cast<size_t>(n) * 588 * 2; ++i)
            frames[i] = static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        OnWriting(true);
        const bool written = sink_->Write(static_cast<int32_t>(n) * 588, frames.data());
        OnWriting(false);
        if (!written) {
            error_ = kDacSinkError;
            break;
        }
        done += static_cast<int32_t>(n);
        OnProgress(static_cast<float>(done) * 100.0f / static_cast<float>(std::max(1, count_)));
    }
    // A sink error takes precedence over a stop. A stop that arrives while the last block is being
    // reported still counts as an abort, and since stop_ is not cleared here, a stopped object
    // stays stopped.
    if (stop_ && !error_) error_ = kDacAborted;
    OnEnd();
    return error_ == 0;
}

// ---- The drive configuration (1670) ----

namespace {

class CConfigDlg : public pw::DialogWindow {
public:
    // The caller's record must outlive the dialog. It is written to in OnOK, after all checks, so
    // cancelling leaves it untouched.
    CConfigDlg(pw::HWND parent, TDriveInfo* info) : DialogWindow(1670, parent), info_(info) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND h = Handle();
        // The controls are filled from info_ after the base class has done its part; edit_ still
        // holds defaults at this point and is loaded in OnOK.
        pw::SendDlgItemMessage(h, 1009, pw::EM_LIMITTEXT, 16, 0);
        pw::SetDlgItemText(h, 1009, info_->name.c_str());
        pw::SetDlgItemText(h, 1010, std::to_string(info_->hostAdapter).c_str());
        pw::SetDlgItemText(h, 1011, std::to_string(info_->targetId).c_str());
        pw::SetDlgItemText(h, 1012, std::to_string(info_->lun).c_str());
        for (int i = 0; i < DriveTypeCount(); ++i)
            pw::SendDlgItemMessage(h, 1013, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(DriveTypeName(i)));
        pw::SendDlgItemMessage(h, 1013, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(0, info_->type)), 0);
        // The three radio buttons have consecutive ids, so copy modes 0, 1 and 2 check 1014, 1015
        // and 1016.
        pw::CheckDlgButton(h, 1014 + std::clamp(info_->copyMode, 0, 2), pw::BST_CHECKED);
        // A stored 0 is shown as 27, because the exchange accepts nothing below 3.
        pw::SetDlgItemText(h, 1017, std::to_string(info_->sectorsPerRead == 0 ? 27 : info_->sectorsPerRead).c_str());
        pw::SetDlgItemText(h, 1018, std::to_string(info_->syncSectors).c_str());
        return true;
    }
    void DoDataExchange(pw::DataExchange& dx) override {
        dx.Text(1009, edit_.name, 16);
        dx.Text(1010, edit_.hostAdapter);
        dx.MinMax(1010, edit_.hostAdapter, 0, 255);
        dx.Text(1011, edit_.targetId);
        dx.MinMax(1011, edit_.targetId, 0, 255);
        dx.Text(1012, edit_.lun);
        dx.MinMax(1012, edit_.lun, 0, 255);
        dx.ComboIndex(1013, edit_.type);
        int mode = edit_.copyMode;
        dx.Radio(1014, mode);
        // A negative index, meaning that no button is checked, becomes the normal mode 0.
        edit_.copyMode = std::max(0, mode);
        dx.Text(1017, edit_.sectorsPerRead);
        dx.MinMax(1017, edit_.sectorsPerRead, 3, 999);
        dx.Text(1018, edit_.syncSectors);
        dx.MinMax(1018, edit_.syncSectors, 1, 9);
    }
    void OnOK() override {
        // Starting from the whole record preserves the fields that have no control here, such as
        // the source, the vendor and the read speed.
        edit_ = *info_;
        if (!UpdateData(true)) return;
        // Each field is within its own range by now; this rule ties two of them together. With 3
        // sync sectors a read needs at least 6, with 9 at least 18. On failure the dialog stays
        // open and the record unchanged.
        if (edit_.sectorsPerRead < 2 * edit_.syncSectors) {
            ShowMessage(LoadResString(252, "The number of read sectors must be 2 times the number of sync sectors!"),
                        pw::MB_ICONEXCLAMATION);
            return;
        }
        *info_ = edit_;
        EndDialog(pw::IDOK);
    }

private:
    TDriveInfo* info_;
    TDriveInfo edit_;
};

// ---- The drive list (1671) ----

class CDriveDlg : public pw::DialogWindow {
public:
    // Works directly on the caller's map: edits, deletions and loaded files take effect at once
    // and are not undone when the dialog is cancelled.
    CDriveDlg(pw::HWND parent, CMapDrive* map) : DialogWindow(1671, parent), map_(map) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        Fill(SelectedCdDrive());
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        if (code != pw::BN_CLICKED) return false;
        // This is -1 when no row is selected; GetInfo then gives null and DeleteInfo does nothing,
        // so the cases below need no check of their own.
        const int sel = Selected();
        switch (id) {
            case 1002: EndDialog(1002); return true;
            case 1007:
                if (TDriveInfo* d = map_->GetInfo(sel); d && RunDriveConfig(Handle(), d)) Fill(sel);
                return true;
            case 1023: {
                TDriveInfo d;
                d.name = "<New Drive>";
                d.sectorsPerRead = 27;
                d.syncSectors = 3;
                // A host adapter equal to the count, here 1, marks a drive reached by its path,
                // and Fill lists it in that form.
                d.hostAdapter = map_->GetMaxHostAdapters();
                if (RunDriveConfig(Handle(), &d)) {
                    // The record joins the map after OK, at the end, which is why the last row is
                    // selected next.
                    map_->AppendInfo(d);
                    Fill(map_->GetMaxDrives() - 1);
                }
                return true;
            }
            case 1024:
                map_->DeleteInfo(sel);
                // Moves the selection to the row above the deleted one; deleting the first row
                // keeps row 0, and Fill copes with a list that is now empty.
                Fill(std::max(0, sel - 1));
                return true;
            case 1008:
            case 1025: {
                pw::FileDialogRequest req;
                // Saving and loading share the request and the path handling; the button id
                // decides between them here and again below.
                req.save = id == 1008;
                req.owner = Handle();
                req.title = LoadResString(203, "CD Drive Setup");
                req.fileName = "*.cfg";
                req.filter = "Setup (*.cfg)|*.cfg||";
                req.folder = plat::os::ProgramFolderWin();
                if (!pw::RunFileDialog(req)) return true;
                std::string path = req.path;
                const size_t dot = path.rfind('.');
                // A dot counts as an extension only after the last separator: "C:\my.dir\map" gets
                // ".cfg" appended, while "map.txt" becomes "map.cfg".
                if (dot == std::string::npos || path.find_last_of("\\/") > dot) path += ".cfg";
                else path = path.substr(0, dot) + ".cfg";
                const std::string local = plat::os::ToLocalPath(path);
                if (id == 1008) {
                    if (!map_->Store(local)) ShowMessage(LoadResString(250, "Error writing data!"), pw::MB_ICONERROR);
                } else {
                    if (!map_->Read(local)) ShowMessage(LoadResString(251, "Error reading data!"), pw::MB_ICONERROR);
                    // Redrawn after a failed load too; the map still holds its previous drives
                    // then.
                    Fill(0);
                }
                return true;
            }
            case 1019:
                map_->Reset();
                Fill(0);
                return true;
            default: return false;
        }
    }
    void OnOK() override {
        // The choice is recorded on OK, so leaving the dialog another way keeps the earlier drive
        // selected. With no row selected it becomes 0.
        SelectedCdDrive() = std::max(0, Selected());
        DialogWindow::OnOK();
    }

private:
    int Selected() const {
        return static_cast<int>(pw::SendDlgItemMessage(Handle(), 1001, pw::LB_GETCURSEL, 0, 0));
    }
    // Rebuilds the list from the map. Rows and map indexes have to stay equal, since Selected() is
    // used directly as an index into the map.
    void Fill(int select) {
        const pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, 1001, pw::LB_RESETCONTENT, 0, 0);
        // The columns under the headings (dialog units from the list's left edge).
        static const int kStops[] = {70, 118, 158, 188};
        pw::SendDlgItemMessage(h, 1001, pw::LB_SETTABSTOPS, 4, reinterpret_cast<pw::LPARAM>(kStops));
        for (int i = 0; i < map_->GetMaxDrives(); ++i) {
            const TDriveInfo* d = map_->GetInfo(i);
            char line[512];
            // Drives reached by path show the path in place of the three numbers. Others show two
            // digits each, so adapter 0, target 3, lun 0 reads "00", "03", "00". A line too long
            // for the buffer is cut off by snprintf.
            if (d->hostAdapter >= map_->GetMaxHostAdapters())
                std::snprintf(line, sizeof line, "%s\tDrive %s\t%s", d->name.c_str(), d->source.c_str(),
                              DriveTypeName(d->type));
            else
                std::snprintf(line, sizeof line, "%s\t%.2d\t%.2d\t%.2d\t%s", d->name.c_str(), d->hostAdapter, d->targetId,
                              d->lun, DriveTypeName(d->type));
            pw::SendDlgItemMessage(h, 1001, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line));
        }
        // With an empty map the upper bound would be -1, below the lower one, which std::clamp
        // does not allow.
        if (map_->GetMaxDrives() > 0)
            pw::SendDlgItemMessage(h, 1001, pw::LB_SETCURSEL,
                                   static_cast<pw::WPARAM>(std::clamp(select, 0, map_->GetMaxDrives() - 1)), 0);
    }
    CMapDrive* map_;
};

}  // namespace

bool RunDriveConfig(pw::HWND owner, TDriveInfo* info) {
    CConfigDlg dlg(owner, info);
    // Any way out other than OK gives false, and callers then discard or keep the record as it
    // was.
    return dlg.DoModal() == pw::IDOK;
}

intptr_t RunDriveList(pw::HWND owner, CMapDrive* map) {
    CDriveDlg dlg(owner, map);
    return dlg.DoModal();
}
