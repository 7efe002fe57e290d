// The Ogg Vorbis exporter and its dialog (see OGGExport.h).
#include "media/OGGExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "platform/os/libs/OggApi.h"
#include "platform/os/libs/VorbisApi.h"
#include "platform/os/libs/VorbisEncApi.h"

#include "media/ExportHooks.h"
#include "platform/os/files/Path.h"
#include "platform/os/system/Random.h"
#include "platform/win/backend/Shell.h"

namespace pw = plat::win;

uint8_t OggVariableBitrate = 1;
int32_t OggBitrate = 128000;

ExportDialogHooks& GetExportDialogHooks() {
    static ExportDialogHooks hooks;
    return hooks;
}

namespace {
constexpr int32_t kOggChunk = 1024;
// The value is shifted as unsigned, so negative settings such as -1 keep their bit pattern. 128000
// (0x1F400) is stored as 00 F4 01 00, whatever the byte order of the machine.
void PutLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// The top byte is widened to unsigned before its shift, since a set high bit would not fit a
// signed int. This is the inverse of PutLe32, so -1 comes back as -1.
int32_t GetLe32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24); }
}  // namespace

// The division drops anything below a full kbit/s, and the floor of 0 keeps the root defined for
// bitrates under 46 kbit/s. 128000 gives 82 x 0.002202643 = 0.1806, whose root is about 0.425;
// 500000, the top of the dialog's list, gives about 1.0.
float OggQualityOfBitrate(int32_t bitsPerSecond) {
    const float x = static_cast<float>(bitsPerSecond / 1000 - 46) * 0.002202643f;
    return std::sqrt(std::max(0.0f, x));
}

COGGExport::COGGExport() = default;

// An export still open is finished here, so its last packets reach the file; with none open, Close
// returns at once.
COGGExport::~COGGExport() { Close(nullptr); }

// Quiet calls keep the present settings. OK stores bitrate and mode in the globals, which changes
// them for every Ogg exporter, while the channels belong to this exporter alone. Cancel also
// returns 0, so the answer does not tell whether anything changed.
int32_t COGGExport::Configure(const void*, intptr_t quiet, uint32_t options) {
    if (quiet) return 0;
    CChooseOGGBitrate dialog(OggBitrate / 1000, channels_, OggVariableBitrate != 0, (options & EXPORT_OPT_INFO_EDITOR) != 0);
    if (dialog.DoModal() == pw::IDOK) {
        OggBitrate = dialog.kbits * 1000;
        OggVariableBitrate = dialog.variable ? 1 : 0;
        SetChosenChannels(dialog.channels);
    }
    return 0;
}

int32_t COGGExport::SetFormat(const ReaderWaveFormat* source, uint32_t mode) {
    // The channels follow the source only until a choice was made in the dialog or loaded with the
    // settings; bit 0 of the mode overrides that choice.
    if (source && (!configured_ || (mode & 1))) channels_ = source->nChannels;
    return 0;
}

int32_t COGGExport::GetDescription(StreamInfo* info, ReaderWaveFormat*) {
    if (!info) return 0;
    std::snprintf(info->description, sizeof info->description, "Ogg %d kBit/s %s", OggBitrate / 1000,
                  channels_ > 1 ? "Stereo" : "Mono");
    info->validMask = 0x61;
    info->fileKind = 16;
    info->bitrate = static_cast<uint32_t>(OggBitrate / 1000);
    return 0;
}

// After the first failed write nothing more is written, so no later page can follow a gap. The
// error stays in failed_ until the next Open and is read through WriteFailed().
bool COGGExport::WritePage(const ogg_page& page) {
    if (failed_) return false;
    failed_ = file_.Write(page.header, page.header_len) != page.header_len ||
              file_.Write(page.body, page.body_len) != page.body_len;
    return !failed_;
}

int32_t COGGExport::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    // A previous export must be finished first, because the encoder structures and the file object
    // are used again below. The failure Close reports when nothing was open has no meaning here.
    Close(nullptr);
    if (!source || !path) return READER_E_FAIL;
    fileName_ = path;
    opened_ = false;
    failed_ = false;
    // A width of 32 bits is taken as float; WriteAudio reads every other width as 16-bit integers.
    sourceFloat_ = source->wBitsPerSample == 32;
    sourceMono_ = source->nChannels == 1;
    rate_ = static_cast<int32_t>(source->nSamplesPerSec);
    if (!file_.Open(plat::os::ToLocalPath(fileName_), plat::os::OpenMode::CreateAlways)) return READER_E_FAIL;
    vorbis_info_init(&vi_);
    // Variable mode passes a quality and leaves the bitrate to the encoder. The other mode takes
    // maximum, nominal and minimum in that order, where -1 leaves a limit unset.
    const int rc = OggVariableBitrate
                       ? vorbis_encode_init_vbr(&vi_, channels_, rate_, OggQualityOfBitrate(OggBitrate))
                       : vorbis_encode_init(&vi_, channels_, rate_, maxBitrate_, OggBitrate, minBitrate_);
    if (rc != 0) {
        // The parameters were refused: the file stays as far as it was written.
        vorbis_info_clear(&vi_);
        file_.Close();
        return READER_E_FAIL;
    }
    // The tags are copied into the comment header now, so a SetTag during an export shows only in
    // the next one.
    vorbis_comment_init(&vc_);
    for (size_t i = 0; i < std::min(tagNames_.size(), tagValues_.size()); ++i)
        vorbis_comment_add_tag(&vc_, tagNames_[i].c_str(), tagValues_[i].c_str());
    // The setup builds on itself: the analysis state needs the filled info, and the block needs
    // the analysis state. Close releases them in reverse.
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    plat::os::CRandom random(static_cast<uint32_t>(std::time(nullptr)));
    // Every logical Ogg stream carries a serial number; a random one keeps streams apart when
    // files are chained together.
    ogg_stream_init(&os_, random.Next());
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd_, &vc_, &header, &comments, &codebooks);
    // Vorbis wants its three header packets first and in this order. Flushing them, rather than
    // waiting for full pages, makes the audio begin on a page of its own.
    ogg_stream_packetin(&os_, &header);
    ogg_stream_packetin(&os_, &comments);
    ogg_stream_packetin(&os_, &codebooks);
    while (ogg_stream_flush(&os_, &og_) != 0) WritePage(og_);
    // Set only once all encoder structures exist, because Close tears them down whenever this flag
    // is set.
    opened_ = true;
    return 0;
}

// Moves everything the encoder has ready into the file: blocks become packets, packets gather in
// the Ogg stream, and full pages are written. It has to run after each vorbis_analysis_wrote; a
// partly filled page waits for later packets or the flush in Close.
void COGGExport::Drain() {
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
        vorbis_analysis(&vb_, nullptr);
        vorbis_bitrate_addblock(&vb_);
        while (vorbis_bitrate_flushpacket(&vd_, &op_)) {
            ogg_stream_packetin(&os_, &op_);
            while (ogg_stream_pageout(&os_, &og_) != 0) WritePage(og_);
        }
    }
}

// Splits interleaved input into chunks, maps the channels and drains the encoder after each chunk.
// A call with 2500 frames makes chunks of 1024, 1024 and 452. Write errors end the loop but not
// the return value, which stays 0.
int32_t COGGExport::WriteAudio(uint32_t, int64_t, const void* data, int32_t frames, int32_t*) {
    chunks_.clear();
    if (!opened_ || !data) return 0;
    const int srcChannels = sourceMono_ ? 1 : 2;
    const auto* shorts = static_cast<const int16_t*>(data);
    const auto* floats = static_cast<const float*>(data);
    for (int32_t done = 0; done < frames && !failed_;) {
        const int32_t n = std::min(frames - done, kOggChunk);
        // The buffer is requested anew for each chunk, since libvorbis may move it once samples
        // have been handed over.
        float** buffer = vorbis_analysis_buffer(&vd_, kOggChunk);
        for (int32_t f = 0; f < n; ++f) {
            const int64_t at = static_cast<int64_t>(done + f) * srcChannels;
            float l, r;
            if (sourceFloat_) {
                l = floats[at], r = sourceMono_ ? l : floats[at + 1];
            } else {
                // Dividing by 32768 maps the 16-bit range to -1.0 up to just under 1.0.
                l = shorts[at] / 32768.0f, r = sourceMono_ ? l : shorts[at + 1] / 32768.0f;
            }
            if (channels_ == 1) {
                // Halving the sum keeps two full-scale channels within range.
                buffer[0][f] = sourceMono_ ? l : (l + r) * 0.5f;
            } else {
                buffer[0][f] = l;
                buffer[1][f] = r;
            }
        }
        chunks_.push_back(n);
        // n is at least 1 here, which matters because a count of 0 tells the encoder that the
        // stream ends.
        if (vorbis_analysis_wrote(&vd_, n) != 0) break;
        Drain();
        done += n;
    }
    return 0;
}

// Ends the stream in a fixed order: the count of 0 marks the end, Drain fetches the last blocks,
// and the flush writes the page still being filled. Only then may the structures be cleared. A
// failing file close is recorded in failed_, not returned.
int32_t COGGExport::Close(ProjektInfo*) {
    if (!opened_) return READER_E_FAIL;
    vorbis_analysis_wrote(&vd_, 0);
    Drain();
    while (ogg_stream_flush(&os_, &og_) != 0) WritePage(og_);
    ogg_stream_clear(&os_);
    vorbis_block_clear(&vb_);
    vorbis_dsp_clear(&vd_);
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
    if (!file_.Close()) failed_ = true;
    opened_ = false;
    return 0;
}

int32_t COGGExport::ShowResult() {
    if (!fileName_.empty()) pw::ShellOpen(plat::os::ToLocalPath(fileName_));
    return 0;
}

// Layout: byte 0 variable bitrate, byte 1 configured, then little-endian numbers at 4, 8, 12 and
// 16. The caller gets a pointer to this exporter's own buffer, which the next GetSettings or
// SetSettings overwrites.
int32_t COGGExport::GetSettings(const void** block, int32_t* length) {
    std::memset(settings_, 0, sizeof settings_);
    settings_[0] = OggVariableBitrate;
    settings_[1] = configured_ ? 1 : 0;
    PutLe32(settings_ + 4, channels_);
    PutLe32(settings_ + 8, OggBitrate);
    PutLe32(settings_ + 12, minBitrate_);
    PutLe32(settings_ + 16, maxBitrate_);
    if (block) *block = settings_;
    if (length) *length = kOggSettingsBytes;
    return 0;
}

int32_t COGGExport::SetSettings(const void* block, int32_t length) {
    if (!block) return READER_E_POINTER;
    // Filling the buffer with the current values first lets a shorter block change only what it
    // covers: 8 bytes replace the flags and channels and keep the bitrates.
    GetSettings(nullptr, nullptr);
    std::memcpy(settings_, block, static_cast<size_t>(std::clamp(length, 0, kOggSettingsBytes)));
    OggVariableBitrate = settings_[0] ? 1 : 0;
    configured_ = settings_[1] != 0;
    // Out-of-range values are clamped to what the dialog offers.
    channels_ = std::clamp(GetLe32(settings_ + 4), 1, 2);
    OggBitrate = std::clamp(GetLe32(settings_ + 8), 46000, 500000);
    minBitrate_ = GetLe32(settings_ + 12);
    maxBitrate_ = GetLe32(settings_ + 16);
    return 0;
}

int32_t COGGExport::SetTag(const char* name, const char* value) {
    if (!name || !value) return READER_E_POINTER;
    // Vorbis comment names ignore case, so a repeated name replaces its value and keeps the first
    // spelling.
    for (size_t i = 0; i < tagNames_.size(); ++i)
        if (strcasecmp(tagNames_[i].c_str(), name) == 0) {
            if (i < tagValues_.size()) tagValues_[i] = value;
            return 0;
        }
    tagNames_.emplace_back(name);
    tagValues_.emplace_back(value);
    return 0;
}

// ---- "Format Settings" ----

namespace {
constexpr int kBitrateList = 279, kStereo = 107, kMono = 108, kVariable = 4096, kInfoEditor = 4207;
}

CChooseOGGBitrate::CChooseOGGBitrate(int32_t k, int32_t ch, bool vbr, bool infoEditor, pw::HWND parent)
    : DialogWindow(2200, parent), kbits(k), channels(ch), variable(vbr), infoEditor_(infoEditor) {}

// Rows run from 46 kbit/s in steps of 2, so 128 is row 41, and each row carries its bitrate as
// item data. A value not in the list, such as 320 after a change to mono, selects the first row.
void CChooseOGGBitrate::FillBitrates(bool mono, int32_t keep) {
    const pw::HWND h = Handle();
    pw::SendDlgItemMessage(h, kBitrateList, pw::LB_RESETCONTENT, 0, 0);
    int selected = 0;
    for (int32_t k = 46, row = 0; k <= (mono ? 240 : 500); k += 2, ++row) {
        char text[32];
        std::snprintf(text, sizeof text, " %3d  kBit/s", k);
        pw::SendDlgItemMessage(h, kBitrateList, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
        pw::SendDlgItemMessage(h, kBitrateList, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(row), k);
        if (k == keep) selected = row;
    }
    pw::SendDlgItemMessage(h, kBitrateList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
}

bool CChooseOGGBitrate::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    FillBitrates(false, kbits);
    pw::CheckDlgButton(h, kStereo, channels == 2 ? 1 : 0);
    pw::CheckDlgButton(h, kMono, channels == 1 ? 1 : 0);
    pw::CheckDlgButton(h, kVariable, variable ? 1 : 0);
    pw::ShowWindow(Item(kInfoEditor), infoEditor_ ? pw::SW_SHOW : pw::SW_HIDE);
    return true;
}

bool CChooseOGGBitrate::OnCommand(int id, int code, pw::HWND control) {
    const pw::HWND h = Handle();
    if ((id == kStereo || id == kMono) && code == pw::BN_CLICKED) {
        pw::CheckDlgButton(h, kStereo, id == kStereo ? 1 : 0);
        pw::CheckDlgButton(h, kMono, id == kMono ? 1 : 0);
        const int row = static_cast<int>(pw::SendDlgItemMessage(h, kBitrateList, pw::LB_GETCURSEL, 0, 0));
        // The bitrate is read before the refill empties the list. Without a selection, 0 matches
        // no row and the first one is taken.
        const int32_t keep = row >= 0 ? static_cast<int32_t>(pw::SendDlgItemMessage(h, kBitrateList, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0)) : 0;
        FillBitrates(id == kMono, keep);
        return true;
    }
    if (id == kInfoEditor && code == pw::BN_CLICKED) {
        if (GetExportDialogHooks().infoTextEditor) GetExportDialogHooks().infoTextEditor();
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

// The fields are filled before the base class ends the dialog, because Configure reads them once
// DoModal returns.
void CChooseOGGBitrate::OnOK() {
    const pw::HWND h = Handle();
    const int row = static_cast<int>(pw::SendDlgItemMessage(h, kBitrateList, pw::LB_GETCURSEL, 0, 0));
    if (row >= 0) kbits = static_cast<int32_t>(pw::SendDlgItemMessage(h, kBitrateList, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0));
    channels = pw::IsDlgButtonChecked(h, kMono) ? 1 : 2;
    variable = pw::IsDlgButtonChecked(h, kVariable) != 0;
    DialogWindow::OnOK();
}
