// The CD import file dialog and the wave sink (see CdImportFile.h).
#include "app/cd/CdImportFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialogs/FormatImport.h"
#include "edit/bounce/Exporters.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace pw = plat::win;

namespace {

// These ids belong to the extension area. The file dialog's own controls (type list, name field,
// OK) are in its parent window and are reached through GetParent.
constexpr int kCiFormatSettings = 659, kCiOneFile = 665, kCiEachTrack = 666, kCiRecent = 483, kCiFormatLine = 678;

// The choice "Each Track in its own file" for the session.
bool g_cdEachTrack = false;

// The format the CD gives: 16-bit stereo PCM at 44100 Hz.
ExportFormat CdImportFormat() {
    // Tag 1 is the PCM tag of WAVE formats. This description goes to an exporter's Configure
    // before its settings dialog runs.
    ExportFormat f;
    f.tag = 1;
    f.channels = 2;
    f.rate = 44100;
    f.bits = 16;
    return f;
}

// Lives on the stack of DoModal. The area procedure reaches it through custData and then
// DWLP_USER, so the pointer holds only while RunFileDialog runs.
struct CdImportDialogState {
    CdImportChoice* choice = nullptr;
    int32_t kind = 0;
    std::unique_ptr<AudioExporter> exporter;  // the cached exporter of `kind`
};

// The list counts rows from 0 and file types count from 1, hence the + 1: row 1 becomes type 2,
// MP3. With no selection CB_GETCURSEL gives -1, so type 0, which maps to WAV.
int32_t CdTypeKind(pw::HWND area) {
    const pw::HWND fileDialog = pw::GetParent(area);
    return CdImportKindOfType(static_cast<int>(pw::SendDlgItemMessage(fileDialog, pw::kFdType, pw::CB_GETCURSEL, 0, 0)) + 1);
}

// Brings the cached exporter into line with the selected type and rewrites the format line. It
// runs when the dialog is ready, on a type change and after "Format Settings...", where it also
// replaces an exporter that was just dropped.
void CdUpdateFormatLine(pw::HWND area, CdImportDialogState* s) {
    const int32_t kind = CdTypeKind(area);
    // The cached exporter belongs to one kind.
    if (s->exporter && s->exporter->Kind() != kind) s->exporter.reset();
    // WAV gets no exporter here because CFormatSave writes WAV itself when it has none.
    if (!s->exporter && kind != EXPORT_WAV) s->exporter.reset(CreateBounceExporter(kind));
    s->kind = kind;
    pw::SetDlgItemText(area, kCiFormatLine, CdImportFormatLine(kind, s->exporter.get()).c_str());
}

// The hook procedure of the area: h is the area and its parent the file dialog. The state pointer
// is null until WM_INITDIALOG has stored it, so the later cases test it first.
intptr_t CdImportAreaProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* s = reinterpret_cast<CdImportDialogState*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            auto* req = reinterpret_cast<pw::FileDialogRequest*>(l);
            s = reinterpret_cast<CdImportDialogState*>(req->custData);
            // The request comes only with WM_INITDIALOG; later messages find the state through
            // this window slot.
            pw::SetWindowLongPtr(h, pw::DWLP_USER, req->custData);
            pw::CheckDlgButton(h, g_cdEachTrack ? kCiEachTrack : kCiOneFile, pw::BST_CHECKED);
            pw::SetDlgItemText(pw::GetParent(h), pw::IDOK, LoadResString(1060, "&Import"));
            FillRecentFolderCombo(h, kCiRecent, true);
            return 1;
        }
        case pw::WM_COMMAND: {
            if (!s) return 0;
            const int id = pw::LOWORD(w), code = pw::HIWORD(w);
            if (id == kCiRecent && code == pw::CBN_SELCHANGE) {
                OnRecentFolderSelected(h, kCiRecent);
                return 1;
            }
            if ((id == kCiEachTrack || id == kCiOneFile) && code == pw::BN_CLICKED) {
                // Only the "Each Track" button is read, whichever of the two was clicked, so one
                // line serves both.
                g_cdEachTrack = pw::IsDlgButtonChecked(h, kCiEachTrack) == pw::BST_CHECKED;
                return 1;
            }
            if (id == kCiFormatSettings && code == pw::BN_CLICKED) {
                const int32_t kind = CdTypeKind(h);
                // Unlike CdUpdateFormatLine, this also creates an exporter for WAV, since the user
                // asked for its settings.
                if (!s->exporter || s->exporter->Kind() != kind) s->exporter.reset(CreateBounceExporter(kind));
                if (s->exporter) {
                    const ExportFormat cd = CdImportFormat();
                    // A refused format or a settings dialog that returns false drops the exporter,
                    // together with settings made earlier. For kinds other than WAV the next call
                    // then creates a new one.
                    if (s->exporter->Configure(&cd) != 0 || !s->exporter->RunSettingsDialog()) s->exporter.reset();
                }
                CdUpdateFormatLine(h, s);
                return 1;
            }
            return 0;
        }
        case pw::WM_NOTIFY: {
            auto* n = reinterpret_cast<pw::OFNOTIFY*>(l);
            if (!s || !n) return 0;
            if (n->hdr.code == pw::CDN_INITDONE || n->hdr.code == pw::CDN_FOLDERCHANGE)
                NoteFolderChange(h, kCiRecent, pw::FileDialogFolder(pw::GetParent(h)));
            if (n->hdr.code == pw::CDN_INITDONE) CdUpdateFormatLine(h, s);
            if (n->hdr.code == pw::CDN_TYPECHANGE) {
                const pw::HWND fileDialog = pw::GetParent(h);
                std::string name = pw::GetDlgItemString(fileDialog, pw::kFdName);
                // An empty name stays empty, so the field never shows a bare extension. Otherwise
                // the part from the last dot is replaced: "a.b.wav" keeps "a.b" and gets the new
                // extension.
                if (!name.empty()) {
                    const size_t dot = name.rfind('.');
                    if (dot != std::string::npos) name.erase(dot);
                    name += GetExportKindExtension(CdTypeKind(h));
                    pw::SetDlgItemText(fileDialog, pw::kFdName, name.c_str());
                }
                CdUpdateFormatLine(h, s);
            }
            // DoModal reads g_cdEachTrack after the dialog's controls are gone, so the button is
            // read a last time here.
            if (n->hdr.code == pw::CDN_FILEOK) g_cdEachTrack = pw::IsDlgButtonChecked(h, kCiEachTrack) == pw::BST_CHECKED;
            return 0;
        }
        default: return 0;
    }
}

}  // namespace

// The cases must follow the order of the entries in the filter text that DoModal loads. Any index
// outside 2 to 7 counts as WAV.
int32_t CdImportKindOfType(int typeIndex) {
    switch (typeIndex) {
        case 2: return EXPORT_MP3;
        case 3: return EXPORT_MPEG;
        case 4: return EXPORT_WMA;
        case 5: return 4;
        case 6: return EXPORT_AIFF;
        case 7: return EXPORT_OGG;
        default: return EXPORT_WAV;
    }
}

// The exporter may be null. Its description, when not empty, takes the place of the kind's plain
// name.
std::string CdImportFormatLine(int32_t kind, const AudioExporter* exporter) {
    std::string name = GetExportKindName(kind);
    if (exporter) {
        const std::string d = exporter->Description();
        if (!d.empty()) name = d;
    }
    return name + "  " +
           (HasAudioReader(kind) ? LoadResString(1077, "(editable)") : LoadResString(1078, "(not editable)"));
}

// Resets the choice, runs the file dialog with the area attached, then derives kind, path and
// exporter from the result. After Cancel the choice holds its defaults, not an earlier result.
bool CFormatCDImportDialog::DoModal(pw::HWND owner, const std::string& folder, const std::string& name) {
    CdImportChoice* const choice = &this->choice;
    *choice = CdImportChoice{};
    CdImportDialogState state;
    state.choice = choice;
    pw::DialogTemplate area;
    plat::res::LoadDialogResource(2138, &area);
    pw::FileDialogRequest req;
    req.save = true;
    req.owner = owner;
    req.title = LoadResString(380, "Import Audio...");
    req.filter = LoadResString(19407, "Wave file (*.wav)|*.wav||");
    req.folder = folder;
    if (req.folder.size() > 1 && req.folder.back() == '\\') req.folder.pop_back();
    req.fileName = name;
    req.filterIndex = 1;
    req.flags = pw::OFN_EXPLORER | pw::OFN_HIDEREADONLY | pw::OFN_ENABLETEMPLATE | pw::OFN_ENABLEHOOK;
    req.childTemplate = &area;
    req.childProc = &CdImportAreaProc;
    req.custData = reinterpret_cast<pw::LPARAM>(&state);
    if (!pw::RunFileDialog(req)) return false;
    choice->kind = CdImportKindOfType(req.filterIndex);
    // The kind's extension, kept as typed when it is that one.
    std::string path = req.path;
    const char* ext = GetExportKindExtension(choice->kind);
    const size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only behind the last separator. In
    // "C:\my.music\song" it belongs to the folder, so the extension is appended and the path is
    // not cut.
    const bool hasDot = dot != std::string::npos && (path.find_last_of("\\/") == std::string::npos || path.find_last_of("\\/") < dot);
    // The comparison ignores case, so "SONG.WAV" stays as typed for a WAV, while "song.mp3" loses
    // its ending first.
    if (!(hasDot && strcasecmp(path.c_str() + dot, ext) == 0)) {
        if (hasDot) path.erase(dot);
        path += ext;
    }
    choice->path = path;
    choice->eachTrack = g_cdEachTrack;
    // An exporter of another kind is not handed on and dies with the state. On a match the choice
    // becomes its owner.
    if (state.exporter && state.exporter->Kind() == choice->kind) choice->exporter = std::move(state.exporter);
    return true;
}

// ---- The sink ----

namespace {
// Shifts write the low byte first on any host: 0x11223344 becomes 44 33 22 11.
void CdPutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void CdPutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// RIFF, an 18-byte "fmt " chunk of 16-bit stereo at 44100 Hz and the "data" chunk header.
void CdWaveHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts all that follows its own field: 4 for "WAVE", 26 for the "fmt " chunk,
    // 8 for the "data" header, the data and a pad byte when odd. Without data it is 38, the 46
    // header bytes less 8.
    CdPutU32(h + 4, 4 + 26 + 8 + dataBytes + (dataBytes & 1));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    CdPutU32(h + 16, 18);
    CdPutU16(h + 20, 1);
    CdPutU16(h + 22, 2);
    CdPutU32(h + 24, 44100);
    // Bytes per second: 44100 frames of 4 bytes. The next field is that frame size.
    CdPutU32(h + 28, 176400);
    CdPutU16(h + 32, 4);
    CdPutU16(h + 34, 16);
    // The length of the extra format data, which the 18-byte chunk has after the 16 bytes of plain
    // PCM.
    CdPutU16(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    CdPutU32(h + 42, dataBytes);
}
constexpr size_t kCdWaveHeaderBytes = 46;
// 16384 frames of 4 bytes. This is a multiple of the 128 frames of a peak block, so only the last
// flush can end in a short block.
constexpr size_t kCdSinkFrames = 65536 / 4;
}  // namespace

// Failures here are kept in error_: Lasterror() reports them and Write() then refuses data.
CFormatSave::CFormatSave(AudioExporter* exporter, const std::string& peakExtension, const std::string& path, bool peaks)
    : exporter_(exporter), path_(path) {
    buffer_.assign(kCdSinkFrames * 2, 0);
    if (!exporter_) {
        // The WAV is written under a temporary name and put in place when complete.
        temp_ = path_ + ".part";
        wav_ = std::fopen(temp_.c_str(), "w+b");
        uint8_t header[kCdWaveHeaderBytes];
        // Reserves the header's 46 bytes with a length of 0. Close() writes the real length over
        // them.
        CdWaveHeader(header, 0);
        if (!wav_ || std::fwrite(header, 1, sizeof header, wav_) != sizeof header) error_ = kDacSinkError;
    }
    if (peaks) {
        peakPath_ = path_;
        const size_t dot = peakPath_.rfind('.');
        // Only a dot in the file name is cut, so a dot in a folder name leaves the path whole.
        if (dot != std::string::npos && peakPath_.find_last_of('/') < dot) peakPath_.erase(dot);
        peakPath_ += peakExtension;
        peak_ = std::fopen(peakPath_.c_str(), "wb");
        if (!peak_) error_ = kDacSinkError;
    }
}

// Close() completes the files when the caller has not done so. temp_ is empty only after a
// successful rename, so a name still in it means an incomplete file to remove.
CFormatSave::~CFormatSave() {
    Close();
    if (wav_) std::fclose(wav_);
    if (peak_) std::fclose(peak_);
    if (!temp_.empty()) std::remove(temp_.c_str());
}

// Collects frames and flushes each time the buffer is full: 20000 frames into an empty buffer
// write 16384 and hold 3616. True means accepted, not yet written, so an error can surface in a
// later call or in Close().
bool CFormatSave::Write(int32_t frames, const int16_t* data) {
    if (error_ || closed_ || frames < 0) return false;
    size_t left = static_cast<size_t>(frames);
    while (left > 0) {
        const size_t n = std::min(left, kCdSinkFrames - held_);
        std::memcpy(buffer_.data() + held_ * 2, data, n * 4);
        held_ += n;
        data += n * 2;
        left -= n;
        if (held_ == kCdSinkFrames && !Flush()) return false;
    }
    return true;
}

// Hands the held frames to the exporter or the WAV file, then to the peak file, and empties the
// buffer even on an error; error_ then stops further writes.
bool CFormatSave::Flush() {
    if (held_ == 0) return true;
    if (exporter_) {
        std::vector<float> values(held_ * 2);
        // Scales to -1.0 up to just below 1.0: -32768 gives exactly -1.0.
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(buffer_[i]) / 32768.0f;
        if (!exporter_->Write(values.data(), static_cast<int32_t>(held_))) error_ = kDacSinkError;
    } else if (wav_) {
        std::vector<uint8_t> bytes(held_ * 4);
        for (size_t i = 0; i < held_ * 2; ++i) CdPutU16(bytes.data() + 2 * i, static_cast<uint16_t>(buffer_[i]));
        if (std::fwrite(bytes.data(), 1, bytes.size(), wav_) != bytes.size()) error_ = kDacSinkError;
    }
    if (peak_ && !error_) {
        // Per 128 frames: left maximum, left minimum, right maximum, right minimum.
        std::vector<uint8_t> out;
        for (size_t at = 0; at < held_; at += 128) {
            const size_t end = std::min(held_, at + 128);
            // Each value starts at the opposite extreme, so the block's first frame replaces all
            // four.
            int16_t v[4] = {-32768, 32767, -32768, 32767};
            for (size_t f = at; f < end; ++f) {
                const int16_t l = buffer_[2 * f], r = buffer_[2 * f + 1];
                v[0] = std::max(v[0], l), v[1] = std::min(v[1], l), v[2] = std::max(v[2], r), v[3] = std::min(v[3], r);
            }
            for (int16_t x : v) {
                out.push_back(static_cast<uint8_t>(x));
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8));
            }
        }
        if (std::fwrite(out.data(), 1, out.size(), peak_) != out.size()) error_ = kDacSinkError;
    }
    frames_ += static_cast<int32_t>(held_);
    bytes_ += static_cast<int64_t>(held_) * 4;
    held_ = 0;
    return error_ == 0;
}

// Can be called again and then repeats its result. The flush comes first so that bytes_ counts the
// last frames before the header is rewritten.
bool CFormatSave::Close() {
    if (closed_) return error_ == 0;
    Flush();
    closed_ = true;
    if (wav_) {
        uint8_t header[kCdWaveHeaderBytes];
        CdWaveHeader(header, static_cast<uint32_t>(bytes_));
        bool ok = error_ == 0 && std::fseek(wav_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, wav_) == sizeof header && std::fflush(wav_) == 0;
        // fclose stands first in the expression so that the file is closed even when an earlier
        // step failed.
        ok = std::fclose(wav_) == 0 && ok;
        wav_ = nullptr;
        // The target is replaced only when header, flush and close all succeeded. Otherwise it
        // stays as it was and the destructor removes the temporary file.
        if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) temp_.clear();
        else error_ = kDacSinkError;
    }
    if (peak_) {
        // Closing writes out buffered data, so a full disk may show up only here.
        if (std::fclose(peak_) != 0) error_ = kDacSinkError;
        peak_ = nullptr;
    }
    return error_ == 0;
}
