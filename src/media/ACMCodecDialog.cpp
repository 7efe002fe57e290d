// The "Choose Wave Codec" dialog (see ACMCodecDialog.h).
#include "media/ACMCodecDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Messages.h"
#include "media/DitherDialog.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/WaveCodecEncoder.h"

namespace pw = plat::win;
using plat::codec::WaveCodecEncoder;

namespace {
// Lets the user choose a codec and one of its formats, or plain PCM, for a wave export.
// OnInitDialog lists the codecs with a usable format, FillFormats rebuilds the format list for the
// chosen codec, and OnOK turns the selected rows into the exporter's target format and driver.
// Rows carry their meaning as item data: an index into pairs_ or rowFormats_, or packed PCM flags.
// The selected rows are kept for the next time the dialog opens.
constexpr int kCodecBox = 483, kFormatList = 565, kRateBox = 3816, kRateLabel = 3996, kDriverText = 252,
              kDescriptionText = 102, kDithering = 3;
constexpr const char* kRates[] = {"192000 Hz", "  96000 Hz", "  88200 Hz", "  48000 Hz",
                                  "  44100 Hz", "  32000 Hz", "  22050 Hz", "  11025 Hz"};

// The caller picks the message for a combo or a list box. A negative result covers both the "No
// compression" row, stored as -1, and a row that does not exist, so both lead to the uncompressed
// branch.
intptr_t ItemData(pw::HWND dlg, int id, pw::UINT getData, intptr_t row) {
    return static_cast<intptr_t>(pw::SendDlgItemMessage(dlg, id, getData, static_cast<pw::WPARAM>(row), 0));
}
int AddRow(pw::HWND dlg, int id, bool combo, const std::string& text, intptr_t data) {
    const int row = static_cast<int>(pw::SendDlgItemMessage(dlg, id, combo ? pw::CB_ADDSTRING : pw::LB_ADDSTRING, 0,
                                                            reinterpret_cast<pw::LPARAM>(text.c_str())));
    // The data goes to the row number the box returned, so it stays with its text even if the box
    // sorts its entries.
    pw::SendDlgItemMessage(dlg, id, combo ? pw::CB_SETITEMDATA : pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(row),
                           static_cast<pw::LPARAM>(data));
    return row;
}
void PackInto(uint8_t* area, const ReaderWaveFormat& f) { PackWaveFormat(f, area); }
}  // namespace

// strtol skips leading blanks and stops at the unit, so "  44100 Hz" gives 44100. Text such as
// "44.1 kHz" reads as 44, falls outside 101 to 999999 and gives 0, meaning no usable rate.
int32_t AcmRateFromText(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v > 100 && v < 1000000 ? static_cast<int32_t>(v) : 0;
}

// The exporter's Configure runs this: 0 OK with a codec, 1 OK "No compression", -1 Cancel.
int RunAcmCodecDialog(CACMExport* exporter) {
    CACMCodec dialog(exporter);
    if (dialog.DoModal() != pw::IDOK) return -1;
    return dialog.NoCompression() ? 1 : 0;
}

CACMCodec::CACMCodec(CACMExport* exporter, pw::HWND parent) : DialogWindow(505, parent), exporter_(exporter) {}

bool CACMCodec::FormatPasses(const std::vector<uint8_t>& packed) const {
    // The codec suggests 16-bit PCM of the format's rate and channels (the source's
    // tag kept); the format counts when a stream from there to it opens.
    const ReaderWaveFormat target = UnpackWaveFormat(packed.data());
    // A source without a format tag counts as PCM, tag 1.
    ReaderWaveFormat pcm{exporter_->Source().wFormatTag ? exporter_->Source().wFormatTag : uint16_t{1}, target.nChannels,
                         target.nSamplesPerSec, 0, static_cast<uint16_t>(target.nChannels * 2), 16, 0};
    // Needs the block size set above: 44100 Hz stereo has 4 bytes per frame and so 176400 bytes
    // per second.
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    uint8_t from[18];
    PackWaveFormat(pcm, from);
    return WaveCodecEncoder::CanConvert(from, packed.data(), -1);
}

bool CACMCodec::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    for (const char* r : kRates) pw::SendDlgItemMessage(h, kRateBox, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    // Added first, and its -1 can never be an index into pairs_.
    AddRow(h, kCodecBox, true, LoadResString(1076, "No compression"), -1);
    for (int driver = 0; driver < static_cast<int>(plat::codec::Codec::Count); ++driver) {
        bool added = false;
        // The second pass runs only for a driver that added no row in the first, and only then may
        // its PCM tag appear.
        for (int pass = 0; pass < 2 && !added; ++pass) {
            for (uint16_t tag : WaveCodecEncoder::Tags(driver)) {
                if (tag == 1 && pass == 0) continue;  // PCM only from a driver that offers nothing else
                int count = 0;
                for (const plat::codec::EncoderFormat& f : WaveCodecEncoder::Formats(driver, tag))
                    if (FormatPasses(f.packed)) ++count;
                // A tag without a single passing format would open an empty list, so it gets no
                // row.
                if (count == 0) continue;
                // The row stores the pair's index, so pairs_ must keep its order while the dialog
                // is open.
                pairs_.push_back({driver, tag});
                AddRow(h, kCodecBox, true, plat::codec::WaveCodecName(tag), static_cast<intptr_t>(pairs_.size() - 1));
                added = true;
            }
        }
    }
    int row = AcmLastCodecRow;
    // With no remembered row the box's own selection is tried; a row outside the list falls back
    // to "No compression".
    if (row < 0) row = static_cast<int>(pw::SendDlgItemMessage(h, kCodecBox, pw::CB_GETCURSEL, 0, 0));
    if (row < 0 || row >= static_cast<int>(pw::SendDlgItemMessage(h, kCodecBox, pw::CB_GETCOUNT, 0, 0))) row = 0;
    pw::SendDlgItemMessage(h, kCodecBox, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
    AcmLastCodecRow = row;
    FillFormats(row, true);
    // Must follow FillFormats, which empties the list and makes a selection of its own.
    if (AcmLastFormatRow >= 0) pw::SendDlgItemMessage(h, kFormatList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(AcmLastFormatRow), 0);
    return true;
}

// Rebuilds the format list and the texts around it for one codec row. takeSource puts the target
// back to the source format in the uncompressed case; OnRateChange passes false so that the rate
// it has just stored survives.
void CACMCodec::FillFormats(int codecRow, bool takeSource) {
    const pw::HWND h = Handle();
    pw::SendDlgItemMessage(h, kFormatList, pw::LB_RESETCONTENT, 0, 0);
    // Emptied together with the list, because the codec rows hold indexes into it.
    rowFormats_.clear();
    const intptr_t value = ItemData(h, kCodecBox, pw::CB_GETITEMDATA, codecRow);
    const ReaderWaveFormat& source = exporter_->Source();
    if (value < 0 || value >= static_cast<intptr_t>(pairs_.size())) {
        if (takeSource) PackInto(exporter_->target_, source);
        const bool rates = exporter_->RateChoice();
        // The rate controls and the driver text are shown in turn, never together.
        for (int id : {kRateBox, kRateLabel}) pw::ShowWindow(Item(id), rates ? pw::SW_SHOW : pw::SW_HIDE);
        pw::ShowWindow(Item(kDriverText), rates ? pw::SW_HIDE : pw::SW_SHOW);
        pw::SetDlgItemText(h, kDriverText, "");
        pw::SetDlgItemText(h, kDescriptionText, "");
        if (exporter_->PcmListSuppressed()) return;
        const ReaderWaveFormat t = exporter_->Target();
        char text[96];
        if (rates) {
            std::snprintf(text, sizeof text, "%u Hz", t.nSamplesPerSec);
            pw::SetDlgItemText(h, kRateBox, text);
            int selected = -1;
            auto add = [&](const char* form, int bits, intptr_t data, bool match) {
                // The float forms have no place for bits; printf-style functions ignore surplus
                // arguments.
                std::snprintf(text, sizeof text, form, t.nSamplesPerSec, bits);
                const int row = AddRow(h, kFormatList, false, text, data);
                // The row that matches the current target is remembered and selected after the
                // list is filled.
                if (match) selected = row;
            };
            for (int bits : {8, 16, 24, 32}) {
                add("%u Hz;  %2d Bit;  Mono", bits, bits, t.wFormatTag == 1 && t.nChannels == 1 && t.wBitsPerSample == bits);
                // The low 16 bits hold the sample size and 0x10000 marks stereo, so 24-bit stereo
                // is 0x10018. OnOK takes the value apart again.
                add("%u Hz;  %2d Bit;  Stereo", bits, bits + 0x10000, t.wFormatTag == 1 && t.nChannels == 2 && t.wBitsPerSample == bits);
            }
            // 0x20000 marks float, and the low part 0x20 is 32 bits; the stereo row adds 0x10000.
            add("%u Hz;  32 Bit Float;  Mono", 0, 0x20020, t.wFormatTag == 3 && t.nChannels == 1);
            add("%u Hz;  32 Bit Float;  Stereo", 0, 0x30020, t.wFormatTag == 3 && t.nChannels == 2);
            if (selected >= 0) pw::SendDlgItemMessage(h, kFormatList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
        } else if (source.nSamplesPerSec && source.wBitsPerSample) {
            std::snprintf(text, sizeof text, "%u Hz; %d Bit; %s", source.nSamplesPerSec, source.wBitsPerSample,
                          source.nChannels == 1 ? "Mono" : "Stereo");
            AddRow(h, kFormatList, false, text, 0);
            pw::SendDlgItemMessage(h, kFormatList, pw::LB_SETCURSEL, 0, 0);
        }
        return;
    }
    const Pair pair = pairs_[static_cast<size_t>(value)];
    for (int id : {kRateBox, kRateLabel}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    pw::ShowWindow(Item(kDriverText), pw::SW_SHOW);
    uint8_t from[18];
    PackWaveFormat(source, from);
    int selected = -1;
    // PCM formats under a non-PCM tag are held back and offered only if the first pass found
    // nothing else.
    for (int pass = 0; pass < 2 && rowFormats_.empty(); ++pass) {
        for (const plat::codec::EncoderFormat& f : WaveCodecEncoder::Formats(pair.driver, pair.tag)) {
            const bool pcm = UnpackWaveFormat(f.packed.data()).wFormatTag == 1;
            if ((pcm && pass == 0 && pair.tag != 1) || !FormatPasses(f.packed)) continue;
            // The size before push_back is the index the format is about to get, so the row must
            // be added first.
            const int row = AddRow(h, kFormatList, false, f.name, static_cast<intptr_t>(rowFormats_.size()));
            rowFormats_.push_back(f.packed);
            // Preselects the first format this driver can make directly from the source; if there
            // is none, the first row is selected below.
            if (selected < 0 && WaveCodecEncoder::CanConvert(from, f.packed.data(), pair.driver)) selected = row;
        }
    }
    pw::SendDlgItemMessage(h, kFormatList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected < 0 ? 0 : selected), 0);
    const plat::codec::CodecDriverDetails d = WaveCodecEncoder::Details(pair.driver);
    char details[512];
    std::snprintf(details, sizeof details, "%s\nVersion %d.%02d.%03d\n\n%s", d.longName.c_str(),
                  static_cast<int>(d.version >> 24), static_cast<int>((d.version >> 16) & 0xFF),
                  static_cast<int>(d.version & 0xFFFF), d.copyright.c_str());
    pw::SetDlgItemText(h, kDriverText, details);
    pw::SetDlgItemText(h, kDescriptionText, d.features.c_str());
}

// Puts the rate from the box into the target and rebuilds the list, whose rows name the rate.
void CACMCodec::OnRateChange() {
    const pw::HWND h = Handle();
    const int sel = static_cast<int>(pw::SendDlgItemMessage(h, kRateBox, pw::CB_GETCURSEL, 0, 0));
    std::string text = pw::GetDlgItemString(h, kRateBox);
    if (sel >= 0 && sel < static_cast<int>(std::size(kRates)) && text.empty()) text = kRates[sel];
    // Unusable text leaves the target as it was; the refill below then writes the old rate back
    // into the box.
    if (const int32_t rate = AcmRateFromText(text)) {
        ReaderWaveFormat t = exporter_->Target();
        t.nSamplesPerSec = static_cast<uint32_t>(rate);
        // The byte rate follows the sample rate: 48000 Hz with 4 bytes per frame gives 192000.
        t.nAvgBytesPerSec = t.nSamplesPerSec * t.nBlockAlign;
        uint8_t packed[18];
        PackWaveFormat(t, packed);
        std::memcpy(exporter_->target_, packed, 16);  // the head; the extra size stays
    }
    // Read before the refill empties the list. The PCM rows come in the same order at every rate,
    // so row 3 is 16-bit stereo before and after.
    const int formatRow = static_cast<int>(pw::SendDlgItemMessage(h, kFormatList, pw::LB_GETCURSEL, 0, 0));
    FillFormats(static_cast<int>(pw::SendDlgItemMessage(h, kCodecBox, pw::CB_GETCURSEL, 0, 0)), false);
    if (formatRow >= 0) pw::SendDlgItemMessage(h, kFormatList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(formatRow), 0);
}

bool CACMCodec::OnCommand(int id, int code, pw::HWND control) {
    if (id == kCodecBox && code == pw::CBN_SELCHANGE) {
        const int row = static_cast<int>(pw::SendDlgItemMessage(Handle(), kCodecBox, pw::CB_GETCURSEL, 0, 0));
        // Another codec starts from the source format again, without a rate chosen earlier.
        FillFormats(row, true);
        return true;
    }
    // A picked entry counts at once, a typed rate only when the box loses the focus.
    if (id == kRateBox && (code == pw::CBN_SELCHANGE || code == pw::CBN_KILLFOCUS)) {
        if (code == pw::CBN_SELCHANGE) {
            const int sel = static_cast<int>(pw::SendDlgItemMessage(Handle(), kRateBox, pw::CB_GETCURSEL, 0, 0));
            // At this notification the edit field still holds the old text, which OnRateChange
            // would read, so the new entry is written there first.
            if (sel >= 0 && sel < static_cast<int>(std::size(kRates))) pw::SetDlgItemText(Handle(), kRateBox, kRates[sel]);
        }
        OnRateChange();
        return true;
    }
    if (id == kDithering && code == pw::BN_CLICKED) {
        ShowDitherDialog(Handle());
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CACMCodec::OnOK() {
    const pw::HWND h = Handle();
    const int codecRow = static_cast<int>(pw::SendDlgItemMessage(h, kCodecBox, pw::CB_GETCURSEL, 0, 0));
    const int formatRow = static_cast<int>(pw::SendDlgItemMessage(h, kFormatList, pw::LB_GETCURSEL, 0, 0));
    AcmLastCodecRow = codecRow;
    AcmLastFormatRow = formatRow;
    // 0 stands for no codec driver and remains so unless a codec row is chosen below.
    exporter_->SetCodecDriver(0);
    const intptr_t value = ItemData(h, kCodecBox, pw::CB_GETITEMDATA, codecRow);
    if (value < 0 || value >= static_cast<intptr_t>(pairs_.size())) {
        noCompression_ = true;
        // With no format row selected the target keeps its present format.
        if (exporter_->RateChoice() && formatRow >= 0) {
            const intptr_t item = ItemData(h, kFormatList, pw::LB_GETITEMDATA, formatRow);
            ReaderWaveFormat t = exporter_->Target();
            // Undoes the packing of FillFormats: 0x10018 gives 24 bits, two channels and PCM, so 6
            // bytes per frame and 288000 bytes per second at 48000 Hz.
            t.wBitsPerSample = static_cast<uint16_t>(item & 0xFFFF);
            t.nChannels = (item & 0x10000) ? 2 : 1;
            t.wFormatTag = (item & 0x20000) ? 3 : 1;
            t.nBlockAlign = static_cast<uint16_t>(t.nChannels * t.wBitsPerSample / 8);
            t.nAvgBytesPerSec = t.nBlockAlign * t.nSamplesPerSec;
            t.cbSize = 0;
            uint8_t packed[18];
            PackWaveFormat(t, packed);
            exporter_->SetTarget(packed);
        }
    } else {
        noCompression_ = false;
        const Pair pair = pairs_[static_cast<size_t>(value)];
        // Drivers count from 0, so they are passed one higher to stay apart from the 0 for none.
        exporter_->SetCodecDriver(pair.driver + 1);
        // Without a selected row the index becomes -1 and the target is left unchanged.
        const intptr_t item = formatRow >= 0 ? ItemData(h, kFormatList, pw::LB_GETITEMDATA, formatRow) : -1;
        if (item >= 0 && item < static_cast<intptr_t>(rowFormats_.size()))
            exporter_->SetTarget(rowFormats_[static_cast<size_t>(item)].data());
    }
    // Comes last, when the exporter already holds the chosen format and noCompression_ is set for
    // RunAcmCodecDialog to read.
    DialogWindow::OnOK();
}
