// The WAV exporter (see ACMExport.h).
#include "media/ACMExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/devices/Converters.h"
#include "engine/base/Messages.h"
#include "engine/samples/SampleStorage.h"
#include "engine/files/WaveFile.h"
#include "media/CompressedFiles.h"
#include "media/ExportDithers.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/WaveCodecEncoder.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"

// Turns a mix into WAV files along one of two paths that Open chooses from the target format. PCM
// targets of 17 to 32 bits are converted here and written at the position of their frame, running
// on into further parts. Other targets pass through one or two codec streams, whose output is
// appended to the first part. Open writes provisional headers to learn where the data begins,
// WriteAudio adds blocks, and Close drains the streams and rewrites the headers with the final
// counts. The target, both driver numbers and the dialog rows last between exports and travel
// through GetSettings and SetSettings.
int32_t AcmLastCodecRow = -1, AcmLastFormatRow = -1;

// The dialog (ACMCodecDialog.cpp): 0 OK with a codec, 1 OK "No compression", -1 Cancel.
int RunAcmCodecDialog(CACMExport* exporter);

namespace {
// The direct path's largest pass, 65536 values of 4 bytes, fills the first size exactly.
constexpr int32_t kBufferAB = 262144, kBufferCD = 49152;
int64_t g_partBytesForTest = 0;

// Byte by byte, so the file and settings layout is little-endian whatever the host's order.
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The size of a packed format: its 18-byte head plus the extra size in bytes 16 and 17. Extra
// bytes of 32 give 50.
int32_t PackedBytes(const uint8_t* packed) { return 18 + (packed[16] | packed[17] << 8); }

std::string PartName(const std::string& name, int index) {
    return index == 0 ? name : ContinuationFileName(name, index);
}
}  // namespace

std::string AcmDescriptionName(const std::string& tagName) {
    if (tagName.size() >= 11 && strncasecmp(tagName.c_str(), "Lernout & H", 11) == 0) return tagName.substr(0, 11) + ".";
    return tagName;
}

void CACMExport::SetPartBytesForTest(int64_t bytes) { g_partBytesForTest = bytes; }
// The override is shared by all exporters in the process; zero or a negative value selects the
// normal limit.
int64_t CACMExport::PartBytes() const { return g_partBytesForTest > 0 ? g_partBytesForTest : kAcmPartBytes; }

CACMExport::CACMExport() {
    // Until configured the target is 16-bit stereo PCM at 44100 Hz.
    const ReaderWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
    PackWaveFormat(f, target_);
}

// An export still open is finished here without a project, so its headers are completed but no
// marker or history chunks are added.
CACMExport::~CACMExport() {
    Close(nullptr);
    codecDriver_ = pcmDriver_ = 0;
}

bool CACMExport::SetTarget(const uint8_t* packed) {
    if (!packed) return false;
    // The length is checked before the target is touched, so a refused format leaves the old one
    // whole.
    const int32_t bytes = PackedBytes(packed);
    if (bytes > kAcmTargetBytes) return false;  // a larger codec format does not fit the target area
    // Clearing first keeps extra bytes of a longer, earlier format out of the area, which
    // GetSettings copies in full.
    std::memset(target_, 0, sizeof target_);
    std::memcpy(target_, packed, static_cast<size_t>(bytes));
    return true;
}

// A quiet call returns before the preset is looked at, so it changes nothing. Otherwise a preset
// replaces the target without a dialog, and without one the dialog decides: 0 for a codec, 1 for
// "No compression", an error on Cancel.
int32_t CACMExport::Configure(const void* preset, intptr_t quiet, uint32_t options) {
    if (quiet) return 0;
    if (preset) {
        if (!SetTarget(static_cast<const uint8_t*>(preset))) return READER_E_INVALIDARG;
        // The preset carries only a format, so a codec chosen earlier must not stay attached to
        // it.
        codecDriver_ = 0;
        return 0;
    }
    rateChoice_ = (options & EXPORT_OPT_RATE_CHOICE) != 0;
    noPcmList_ = (options & EXPORT_OPT_NO_PCM_LIST) != 0;
    const int r = RunAcmCodecDialog(this);
    if (r < 0) return READER_E_FAIL;
    if (r == 1) return 1;
    // Driver numbers are table indices plus 1, since 0 means none. Open needs this one when the
    // source must first be converted to 16-bit PCM.
    if (!pcmDriver_) pcmDriver_ = static_cast<int32_t>(plat::codec::Codec::Pcm) + 1;
    return 0;
}

int32_t CACMExport::SetFormat(const ReaderWaveFormat* source, uint32_t) {
    if (!source) return 0;
    source_ = *source;
    // Only the 18-byte head is kept and later packed for the codec, so the extra size must not
    // promise bytes that are not there.
    source_.cbSize = 0;
    return 0;
}

int32_t CACMExport::GetDescription(StreamInfo* info, ReaderWaveFormat* format) {
    const ReaderWaveFormat t = Target();
    if (info) {
        if (codecDriver_) {
            // Whole kilobits, rounded down: 176400 bytes per second give 1411.
            const uint32_t kbs = t.nAvgBytesPerSec * 8u / 1000u;
            std::snprintf(info->description, sizeof info->description, "%s  %ukbs",
                          AcmDescriptionName(plat::codec::WaveCodecName(t.wFormatTag)).c_str(), kbs);
            info->bitrate = kbs;
            info->validMask = 0x60;
        } else {
            std::snprintf(info->description, sizeof info->description, "%s", LoadResString(1076, "No compression"));
            info->validMask = 0x20;
        }
    }
    if (format) *format = t;
    return 0;
}

// Parts are made on demand, and an open one is reused. A failed creation is remembered in
// writeFailed_, as there is no handle to carry the error.
bool CACMExport::OpenPart(int index) {
    if (parts_[index]) return true;
    const std::string name = PartName(fileName_, index);
    parts_[index] = OpenWaveFile(name, MMIO_CREATE | MMIO_READWRITE, 1);
    if (!parts_[index]) return writeFailed_ = true, false;
    partsUsed_ = std::max(partsUsed_, index + 1);
    return true;
}

// Joins the remembered failure with the flags of the open handles. Close copies those flags before
// it lets the handles go, so the answer still holds afterwards.
bool CACMExport::WriteFailed() const {
    if (writeFailed_) return true;
    for (MmioHandle h : parts_)
        if (h && h->writeFailed) return true;
    return false;
}

int CACMExport::PartsUsed() const { return partsUsed_; }

int32_t CACMExport::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    // Finishing the previous export comes before the resets, because Close still uses its
    // counters, file name and failure flag.
    Close(nullptr);
    frameTotal_ = 0;
    pending_ = 0;
    position_ = 0;
    partsUsed_ = 0;
    writeFailed_ = false;
    try {
        // Not cleared: each buffer is written before it is read, and the pages a
        // short export never reaches are never made.
        if (!bufA_) bufA_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferAB);
        if (!bufB_) bufB_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferAB);
    } catch (...) {
        return READER_E_OUTOFMEMORY;
    }
    // The source must be known before the path is chosen below, since its bit depth decides
    // whether the direct path can take it.
    if (source) SetFormat(source, 0);
    if (!path || !*path) return READER_E_FAIL;
    fileName_ = path;
    if (!OpenPart(0)) return READER_E_FAIL;
    const ReaderWaveFormat t = Target();
    direct_ = false;
    // 16-bit PCM lies outside this range, so it takes the codec path even when no codec driver is
    // set.
    if (t.wFormatTag == 1 && t.wBitsPerSample >= 17 && t.wBitsPerSample <= 32) {
        // An unfit source leaves the created file as an empty WAV file of the target.
        if (source_.wBitsPerSample != 16 && source_.wBitsPerSample != 32) {
            CloseWaveFile(parts_[0]);
            parts_[0] = nullptr;
            CreateEmptyWaveFile(fileName_.c_str(), t.wBitsPerSample, t.nChannels, static_cast<int32_t>(t.nSamplesPerSec));
            return READER_E_INVALIDARG;
        }
        direct_ = true;
    }
    // The frame count is still 0 here. This pass is needed for dataOffset_, which every later
    // write position is based on.
    WriteHeaders(nullptr);
    if (direct_) {
        CreateExportDithers(t.wBitsPerSample, static_cast<int32_t>(t.nSamplesPerSec), &dither_[0],
                            t.nChannels >= 2 ? &dither_[1] : nullptr);
        return 0;
    }
    // The file is closed before it is deleted, so a failed start leaves no header-only file
    // behind.
    auto fail = [&] {
        Close(nullptr);
        DeleteWaveFile(fileName_, 0);
        return READER_E_FAIL;
    };
    if (source_.wBitsPerSample != 16) return fail();
    uint8_t from[18];
    PackWaveFormat(source_, from);
    const int driver = codecDriver_ - 1;
    // The codec is first asked to take the source as it is. Only when that fails are the two
    // smaller buffers and the intermediate stage made.
    mainStream_ = plat::codec::WaveCodecEncoder::Open(from, target_, driver);
    if (mainStream_) return 0;
    try {
        if (!bufC_) bufC_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferCD);
        if (!bufD_) bufD_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferCD);
    } catch (...) {
        Close(nullptr);
        DeleteWaveFile(fileName_, 0);
        return READER_E_OUTOFMEMORY;
    }
    // The intermediate: the source as 16-bit PCM at the target's rate and channels
    // (the format the codec suggests for its target).
    intermediate_ = source_;
    intermediate_.wFormatTag = 1;
    intermediate_.wBitsPerSample = 16;
    intermediate_.nChannels = t.nChannels;
    intermediate_.nSamplesPerSec = t.nSamplesPerSec;
    // Rate and block size are derived anew from the target: 44100 Hz stereo gives 2 x 2 = 4 bytes
    // a frame and 176400 bytes per second.
    intermediate_.nBlockAlign = static_cast<uint16_t>(intermediate_.nChannels * 2);
    intermediate_.nAvgBytesPerSec = intermediate_.nSamplesPerSec * intermediate_.nBlockAlign;
    intermediate_.cbSize = 0;
    uint8_t mid[18];
    PackWaveFormat(intermediate_, mid);
    preStream_ = plat::codec::WaveCodecEncoder::Open(from, mid, pcmDriver_ - 1);
    if (!preStream_) return fail();
    mainStream_ = plat::codec::WaveCodecEncoder::Open(mid, target_, driver);
    if (!mainStream_) return fail();
    return 0;
}

// Splits a run of bytes at the part limits. With 96 bytes left in part 0, a run of 196 puts 96
// there and the other 100 at the start of part 1's data.
void CACMExport::WriteParted(const uint8_t* bytes, int64_t count) {
    const int64_t partBytes = PartBytes();
    while (count > 0) {
        const int64_t part = position_ / partBytes;
        if (part >= kAcmParts) return;  // beyond the last part nothing is written
        const int index = static_cast<int>(part);
        if (!OpenPart(index)) return;
        const int64_t inPart = position_ - part * partBytes;
        const int64_t n = std::min(count, partBytes - inPart);
        // The first part's data offset serves for all parts because their headers are equally
        // long. A later part's header space stays open until Close fills it.
        SeekWaveFile(parts_[index], dataOffset_ + inPart, 1);
        WriteWaveFile(parts_[index], bytes, n, PartName(fileName_, index), 1);
        position_ += n;
        bytes += n;
        count -= n;
    }
}

// Only the frame count is set; the write position comes from the firstFrame of the next
// WriteAudio. A start exactly at the part limit is still accepted.
bool CACMExport::ContinueAt(int64_t frame) {
    if (!direct_ || !parts_[0] || frame < 0 || frame > 0xFFFFFFFFLL) return false;
    if (frame * Target().nBlockAlign > PartBytes()) return false;
    frameTotal_ = static_cast<uint32_t>(frame);
    return true;
}

int32_t CACMExport::WriteAudio(uint32_t kind, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) {
    if (kind != ExportBlockKind || !parts_[0]) return READER_E_FAIL;
    const int64_t sourceBytes = static_cast<int64_t>(source_.nBlockAlign) * std::max(frames, 0);
    // The whole block is reported as taken before any work is done, so the value is set even for
    // an empty block or a later failure.
    if (bytesTaken) *bytesTaken = static_cast<int32_t>(sourceBytes);
    if (frames <= 0 || !data) return 0;
    if (direct_) {
        const ReaderWaveFormat t = Target();
        // Values are single samples across all channels: 512 stereo float frames are 4096 bytes,
        // or 1024 values.
        const int64_t values = sourceBytes / (source_.wBitsPerSample / 8);
        // The position follows from the frame number, not from earlier calls: frame 1000 of a
        // 24-bit stereo target starts at data byte 6000.
        position_ = static_cast<int64_t>(t.nBlockAlign) * firstFrame;
        const bool packed24 = t.wBitsPerSample <= 24;
        // Passes fill at most one buffer (87381 x 3 or 65536 x 4 bytes); stereo
        // passes stay whole frames for the two channel dithers.
        int64_t pass = packed24 ? 87381 : 65536;
        // 87381 is odd and becomes 87380, while 65536 stays. An odd pass would swap the channels,
        // and so the dithers, in the next one.
        if (source_.nChannels == 2) pass &= ~int64_t{1};
        for (int64_t done = 0; done < values;) {
            const int32_t n = static_cast<int32_t>(std::min(pass, values - done));
            uint8_t* out = bufB_.get();
            if (source_.wBitsPerSample == 16) {
                const int16_t* s = static_cast<const int16_t*>(data) + done;
                for (int32_t i = 0; i < n; ++i) {
                    // The 16 bits become the top of the wider sample with zeros below: 0x1234 is
                    // stored as 00 34 12 in 24 bits and 00 00 34 12 in 32. Going through an
                    // unsigned type avoids sign extension.
                    const uint16_t v = static_cast<uint16_t>(s[i]);
                    if (packed24) out[3 * i] = 0, out[3 * i + 1] = static_cast<uint8_t>(v), out[3 * i + 2] = static_cast<uint8_t>(v >> 8);
                    else Put32(out + 4 * i, static_cast<uint32_t>(v) << 16);
                }
            } else {
                const float* s = static_cast<const float*>(data) + done;
                if (packed24) {
                    ConvertFloatBlockForOutput(out, s, 0, 0, n, dither_[0], dither_[1], 0);
                } else {
                    FloatToInt32Dither(reinterpret_cast<int32_t*>(out), s, 0, 0, n, dither_[0], dither_[1], 0);
                    for (int32_t i = 0; i < n; ++i) {  // little-endian in the file
                        int32_t v;
                        // Each value is read out whole before its bytes are overwritten, because
                        // the reordering happens in place.
                        std::memcpy(&v, out + 4 * i, 4);
                        Put32(out + 4 * i, static_cast<uint32_t>(v));
                    }
                }
            }
            WriteParted(out, static_cast<int64_t>(n) * (packed24 ? 3 : 4));
            done += n;
        }
        frameTotal_ += static_cast<uint32_t>(frames);
        return 0;
    }
    // The codec path appends in call order.
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int64_t left = sourceBytes;
    const ReaderWaveFormat t = Target();
    while (left > 0) {
        int32_t taken = 0;
        // Frames are counted in the format that enters the main stream: the source here, or the
        // intermediate format when the first stage runs.
        int32_t frameSize = source_.nBlockAlign;
        uint32_t countRate = source_.nSamplesPerSec;
        int32_t added = 0;
        if (preStream_) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kBufferCD));
            std::memcpy(bufC_.get(), in, static_cast<size_t>(n));
            const int32_t made = preStream_->Convert(bufC_.get(), n, bufD_.get(), kBufferCD, &taken, false);
            // The converted bytes go behind those the codec left over last time, limited to the
            // room that remains in the buffer.
            added = std::min(made, kBufferAB - pending_);
            std::memcpy(bufA_.get() + pending_, bufD_.get(), static_cast<size_t>(added));
            frameSize = intermediate_.nBlockAlign;
            countRate = intermediate_.nSamplesPerSec;
        } else {
            taken = static_cast<int32_t>(std::min<int64_t>(left, kBufferAB - pending_));
            std::memcpy(bufA_.get() + pending_, in, static_cast<size_t>(taken));
            added = taken;
        }
        // Without this check, a stage that takes no input would keep the loop running forever.
        if (taken <= 0) return READER_E_FAIL;
        in += taken;
        left -= taken;
        const int32_t have = pending_ + added;
        int32_t used = 0;
        const int32_t made = mainStream_->Convert(bufA_.get(), have, bufB_.get(), kBufferAB, &used, false);
        position_ = static_cast<int64_t>(SeekWaveFile(parts_[0], 0, 3)) - dataOffset_;
        WriteWaveFile(parts_[0], bufB_.get(), made, fileName_, 1);
        // A codec may consume only whole blocks of its own. The rest moves to the front for the
        // next round: of 5000 bytes with 4096 used, 904 stay pending.
        std::memmove(bufA_.get(), bufA_.get() + used, static_cast<size_t>(have - used));
        pending_ = have - used;
        // Consumed frames are scaled to the target rate: 4096 bytes of 4-byte frames are 1024
        // frames, which from 48000 to 44100 Hz count as 940.
        if (frameSize > 0 && countRate > 0)
            frameTotal_ += static_cast<uint32_t>(static_cast<int64_t>(used / frameSize) * t.nSamplesPerSec / countRate);
    }
    return 0;
}

// Runs over every open part from byte 0, once in Open and again in Close, so both passes must
// produce the same layout up to the data.
void CACMExport::WriteHeaders(ProjektInfo* project) {
    for (int i = 0; i < kAcmParts; ++i) {
        MmioHandle h = parts_[i];
        if (!h) continue;
        const std::string name = PartName(fileName_, i);
        SeekWaveFile(h, 0, 1);
        RiffChunk riff{}, fmt{}, fact{}, dataCk{};
        riff.fccType = plat::os::FourCC("WAVE");
        if (plat::os::MmioCreateChunk(h, &riff, plat::os::MMIO_CREATERIFF) != 0) return;
        fmt.ckid = plat::os::FourCC("fmt ");
        plat::os::MmioCreateChunk(h, &fmt, 0);
        // The direct path writes the plain 16-byte PCM format without the extra size field; a
        // codec format needs that field and its extra bytes.
        const int32_t fmtBytes = direct_ ? 16 : PackedBytes(target_);
        if (WriteWaveFile(h, target_, fmtBytes, name, 1) != fmtBytes) return;
        plat::os::MmioAscend(h, &fmt);
        fact.ckid = plat::os::FourCC("fact");
        plat::os::MmioCreateChunk(h, &fact, 0);
        uint8_t total[4];
        // Each part gets the total of the whole export, not its own share.
        Put32(total, frameTotal_);
        WriteWaveFile(h, total, 4, name, 1);
        plat::os::MmioAscend(h, &fact);
        dataCk.ckid = plat::os::FourCC("data");
        plat::os::MmioCreateChunk(h, &dataCk, 0);
        if (i == 0) dataOffset_ = dataCk.dwDataOffset;
        // Ascending takes the chunk's size from the current file position, so the position must
        // first be at the end of the data already written.
        SeekWaveFile(h, 0, 3);
        plat::os::MmioAscend(h, &dataCk);
        // These chunks follow the data and must come before the RIFF chunk is closed, so that its
        // size includes them. Open passes no project, so they are written only at the end.
        if (project) {
            SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
            SampleFileHooks& hooks = GetSampleFileHooks();
            if (si && hooks.writeMarkerChunks) hooks.writeMarkerChunks(si, project, h);
            if (si && si->si_Extension && si->si_Extension->se_CodingHistory && hooks.writeBextChunk)
                hooks.writeBextChunk(si, project, h);
        }
        plat::os::MmioAscend(h, &riff);
    }
}

void CACMExport::CloseStreams() {
    delete preStream_;
    delete mainStream_;
    // Cleared pointers let Close run again, from Open or the destructor, without draining or
    // deleting a stream twice.
    preStream_ = mainStream_ = nullptr;
}

// The order matters: the first stage drains into the codec's input, the codec drains into the
// file, and only then are the headers written with the final count. With nothing open it just
// resets and frees.
int32_t CACMExport::Close(ProjektInfo* project) {
    if (preStream_ && mainStream_ && parts_[0]) {
        // The rate stage still holds the end of the mix: it goes to the codec as well.
        int32_t taken = 0;
        const int32_t made = preStream_->Convert(bufC_.get(), 0, bufD_.get(), kBufferCD, &taken, true);
        const int32_t added = std::min(made, kBufferAB - pending_);
        if (added > 0) std::memcpy(bufA_.get() + pending_, bufD_.get(), static_cast<size_t>(added));
        pending_ += std::max(added, 0);
    }
    // The codec is told the end even with nothing left over: a rate converter or an
    // encoder still holds the last frames.
    if (mainStream_ && parts_[0]) {
        int32_t used = 0;
        const int32_t made = mainStream_->Convert(bufA_.get(), pending_, bufB_.get(), kBufferAB, &used, true);
        SeekWaveFile(parts_[0], 0, 3);
        WriteWaveFile(parts_[0], bufB_.get(), made, fileName_, 1);
        const ReaderWaveFormat& counted = preStream_ ? intermediate_ : source_;
        if (counted.nBlockAlign && counted.nSamplesPerSec)
            frameTotal_ += static_cast<uint32_t>(static_cast<int64_t>(used / counted.nBlockAlign) *
                                                 Target().nSamplesPerSec / counted.nSamplesPerSec);
    }
    pending_ = 0;
    if (parts_[0]) {
        // A virtual project is treated like none: the file is finished, but gets no marker or
        // history chunks.
        const bool valid = project && !(project->pi_Flags & PF_VIRTUAL);
        WriteHeaders(valid ? project : nullptr);
        for (MmioHandle& h : parts_) {
            if (!h) continue;
            // The flag lives in the handle, so it has to be saved before the handle is closed.
            if (h->writeFailed) writeFailed_ = true;
            CloseWaveFile(h);
            h = nullptr;
        }
    }
    CloseStreams();
    FreeExportDithers(&dither_[0], &dither_[1]);
    return 0;
}

int32_t CACMExport::ShowResult() {
    if (!fileName_.empty()) plat::win::ShellOpen(plat::os::ToLocalPath(fileName_));
    return 0;
}

int32_t CACMExport::SetSettings(const void* block, int32_t length) {
    if (!block) return READER_E_POINTER;
    Close(nullptr);
    const void* unused;
    // Refreshes settings_ with the current state first, so a block shorter than the full size
    // replaces only its leading bytes. A length of 272 changes the target and keeps the rest.
    GetSettings(&unused, nullptr);
    std::memcpy(settings_, block, static_cast<size_t>(std::clamp(length, 0, kAcmSettingsBytes)));
    std::memcpy(target_, settings_, kAcmTargetBytes);
    reserved_ = static_cast<uint16_t>(settings_[272] | settings_[273] << 8);
    const uint32_t codecId = Get32(settings_ + 276), pcmId = Get32(settings_ + 280);
    // The identifiers are the table's indices + 1: one that names no usable entry
    // leaves the role without a driver.
    auto usable = [](uint32_t id) {
        return id > 0 && id <= static_cast<uint32_t>(plat::codec::Codec::Count) &&
               plat::codec::IsCodecUsable(static_cast<plat::codec::Codec>(id - 1));
    };
    codecDriver_ = 0;
    if (codecId) {
        if (usable(codecId)) codecDriver_ = static_cast<int32_t>(codecId);
        // The remembered rows are restored whenever the block names a codec, even if that codec
        // cannot be used here.
        AcmLastCodecRow = static_cast<int32_t>(Get32(settings_ + 284));
        AcmLastFormatRow = static_cast<int32_t>(Get32(settings_ + 288));
    }
    // A PCM driver already set wins over the stored one.
    if (!pcmDriver_ && usable(pcmId)) pcmDriver_ = static_cast<int32_t>(pcmId);
    return 0;
}

// Layout: target at 0, reserved word at 272, two zero bytes at 274, then the codec driver, PCM
// driver, codec row and format row as 4-byte values from 276, 292 bytes in all. The caller gets a
// pointer into this object, valid while it lives and overwritten by the next call.
int32_t CACMExport::GetSettings(const void** block, int32_t* length) {
    std::memcpy(settings_, target_, kAcmTargetBytes);
    Put16(settings_ + 272, reserved_);
    Put16(settings_ + 274, 0);
    Put32(settings_ + 276, static_cast<uint32_t>(codecDriver_));
    Put32(settings_ + 280, static_cast<uint32_t>(pcmDriver_));
    Put32(settings_ + 284, static_cast<uint32_t>(AcmLastCodecRow));
    Put32(settings_ + 288, static_cast<uint32_t>(AcmLastFormatRow));
    if (block) *block = settings_;
    if (length) *length = kAcmSettingsBytes;
    return 0;
}
