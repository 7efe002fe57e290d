// The MPEG audio exporters (see MPEGExport.h).
#include "media/MPEGExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/base/Messages.h"
#include "media/ChooseBitrate.h"
#include "platform/codec/EncoderLibraries.h"
#include "platform/codec/MpegEncoders.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"

// Exporters keep a pointer to one of these and no copy, so a change made through one exporter also
// reaches those of the same kind that already exist.
int32_t Mp2Bitrate = 256;
int32_t Mp3Bitrate = 128;

namespace {
// The position in this table is the bitrate index that goes into the low four bits of the
// parameter word. Index 0 is the free-format rate, which mase_init refuses.
constexpr int32_t kMp2Bitrates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// Writes the low byte first whatever the machine's byte order, so 256 is stored as 0, 1, 0, 0.
void MpegPut32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// The top byte is made unsigned before the shift because a value of 128 or more shifted by 24 does
// not fit a signed int.
int32_t MpegGet32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24); }

// The library of an encoder is missing: the message names it, and no exporter is made.
[[noreturn]] void MissingLibrary(const char* soname) {
    char text[300];
    std::snprintf(text, sizeof text, "Cannot find '%s' !", soname);
    ShowMessage(text, 0);
    // Thrown from an exporter's constructor, this means the object never comes into being and its
    // own destructor does not run.
    throw std::bad_alloc();
}
}  // namespace

int32_t Mp2BitrateIndex(int32_t kbits) {
    // 256 gives 12. A rate that only layer III has, such as 40, gives -1, and CMP2Export::Open
    // then fails.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMp2Bitrates)); ++i)
        if (kMp2Bitrates[i] == kbits) return i;
    return -1;
}

// ---- the layer II encoder ----

struct MaseEncoder {
    plat::codec::Mp2Encoder encoder;
    MaseOutput output = nullptr;
    void* context = nullptr;
    std::vector<uint8_t> bytes;

    // Hands the encoded bytes to the output: 0, or -13 when it did not take them all.
    int32_t Hand() {
        // An encode call may produce no bytes yet; that counts as success and the output is not
        // called.
        if (bytes.empty()) return 0;
        int32_t count = static_cast<int32_t>(bytes.size());
        const int32_t expected = count;
        const int32_t r = output(context, bytes.data(), &count);
        // Cleared before the result is judged, so refused bytes are not offered again with the
        // next frame.
        bytes.clear();
        return r == 0 && count == expected ? 0 : -13;
    }
};

int32_t mase_init(MaseOutput output, void* context, uint32_t word, int32_t* samplesPerFrame, MaseEncoder** handle) {
    if (!handle) return -1;
    *handle = nullptr;
    if (!output || !samplesPerFrame) return -1;
    // The stream's parameters are all unpacked from the word here: bitrate index in bits 0-3, mode
    // in bits 10-11, rate index in bits 14-15.
    const int32_t kbits = kMp2Bitrates[word & 0xFu];
    const int32_t mode = static_cast<int32_t>((word >> 10) & 3u);
    const uint32_t rateIndex = (word >> 14) & 3u;
    if (kbits == 0 || rateIndex > 2) return -1;
    // Bit 7: MPEG-1 at its three rates, else MPEG-2 at the half rates.
    static constexpr int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    const int32_t rate = kRates[(word & 0x80u) ? 1 : 0][rateIndex];
    auto encoder = std::make_unique<MaseEncoder>();
    // Until release() below, the unique_ptr owns the encoder, so a refused Open frees it and the
    // caller's handle stays null.
    if (!encoder->encoder.Open({mode == 3 ? 1 : 2, rate, kbits, mode})) return -1;
    encoder->output = output;
    encoder->context = context;
    *samplesPerFrame = 1152;
    *handle = encoder.release();
    return 0;
}

// The word is not used here, since the stream's parameters were fixed by mase_init.
int32_t mase_encode(uint32_t, const MaseSamples* samples, MaseEncoder* handle) {
    if (!handle || !samples || !samples->samples || samples->samplesPerFrame <= 0) return -1;
    if (!handle->encoder.Encode(samples->samples, samples->samplesPerFrame, &handle->bytes)) return -1;
    return handle->Hand();
}

// The flush still calls the output, so the context and its file must be usable until this returns.
// The encoder is freed even when the flush or the output fails; the result only reports it. An
// empty handle gives -1 and changes nothing.
int32_t mase_close(MaseEncoder** handle) {
    if (!handle || !*handle) return -1;
    MaseEncoder* e = *handle;
    *handle = nullptr;
    const int32_t r = e->encoder.Flush(&e->bytes) ? e->Hand() : -1;
    delete e;
    return r;
}

// ---- shared ----

int32_t CMpegAudioExport::GetDescription(StreamInfo* info, ReaderWaveFormat*) {
    if (!info) return 0;
    const char* mode = mode_ == 1 ? " JS" : mode_ == 3 ? "Mono" : "Stereo";
    // Both kinds share this method, so the object's dynamic type selects the name, as in "MP3 128
    // kBit/s Stereo". Mode 2 (dual channel) is also shown as stereo.
    std::snprintf(info->description, sizeof info->description, "%s %d kBit/s %s",
                  dynamic_cast<CMP3Export*>(this) ? "MP3" : "MPEG", *bitrate_, mode);
    info->validMask = 0x61;
    info->fileKind = 3;
    info->bitrate = static_cast<uint32_t>(*bitrate_);
    return 0;
}

int32_t CMpegAudioExport::ShowResult() {
    // The name outlives Close, so the finished file can be shown afterwards; before the first Open
    // there is none and nothing happens.
    if (!fileName_.empty()) plat::win::ShellOpen(plat::os::ToLocalPath(fileName_));
    return 0;
}

// The block is rebuilt from the current values at each call and belongs to the exporter: the
// pointer is valid as long as the object, and the next GetSettings or SetSettings rewrites its
// contents. Either argument may be null.
int32_t CMpegAudioExport::GetSettings(const void** block, int32_t* length) {
    MpegPut32(settings_, *bitrate_);
    MpegPut32(settings_ + 4, mode_);
    MpegPut32(settings_ + 8, 1);
    if (block) *block = settings_;
    if (length) *length = kMpegSettingsBytes;
    return 0;
}

int32_t CMpegAudioExport::SetSettings(const void* block, int32_t length) {
    if (!block) return READER_E_POINTER;
    // Filling the block with the current values first lets a short block change only what it
    // contains: with a length of 4 the bitrate is replaced and the mode stays.
    GetSettings(nullptr, nullptr);
    // At most 8 bytes are taken, so the marker in the last four is not overwritten by the
    // caller's; a negative length copies nothing.
    std::memcpy(settings_, block, static_cast<size_t>(std::clamp(length, 0, 8)));
    // A bitrate outside the encoders' range is clamped; the mode keeps its two bits.
    *bitrate_ = std::clamp(MpegGet32(settings_), 32, 384);
    mode_ = MpegGet32(settings_ + 4) & 3;
    return 0;
}

// A failure is sticky: after one short write nothing more goes to the file until Open resets the
// flag. The buffer is emptied in either case, ready for the next encode call.
bool CMpegAudioExport::WriteBytes(std::vector<uint8_t>* bytes) {
    if (!bytes->empty() && !failed_)
        failed_ = file_.Write(bytes->data(), static_cast<int64_t>(bytes->size())) != static_cast<int64_t>(bytes->size());
    bytes->clear();
    return !failed_;
}

// ---- layer II ----

CMP2Export::CMP2Export() : CMpegAudioExport(&Mp2Bitrate) {
    if (!plat::codec::Mp2Encoder::Available()) MissingLibrary(plat::lib::kTwoLameLibrary);
}

CMP2Export::~CMP2Export() {
    // Closing has to happen in this destructor, because the base class can no longer reach the
    // encoder and frame buffer once this part is gone.
    Close(nullptr);
    word_ = 0x40D0;
}

int32_t CMpegAudioExport::ChooseSettings(const int32_t* table, int32_t count, intptr_t quiet) {
    if (quiet) return 0;
    BitrateChoice choice;
    // The present mode is put in beforehand because SetMode below stores whatever the choice holds
    // afterwards.
    choice.stereoMode = mode_;
    *bitrate_ = ChooseBitrate(table, count, *bitrate_, false, &choice, 0);
    SetMode(choice.stereoMode);  // Cancel leaves the choice as it came
    return 0;
}

// Layer II: the ten bitrates its chooser offers.
int32_t CMP2Export::Configure(const void*, intptr_t quiet, uint32_t) {
    // Each entry is also in kMp2Bitrates, so a bitrate picked here has an index when Open looks it
    // up.
    static constexpr int32_t kChoices[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    return ChooseSettings(kChoices, static_cast<int32_t>(std::size(kChoices)), quiet);
}

int32_t CMP2Export::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    // Ends a stream that is still open; without one the call only returns an error, which is
    // ignored.
    Close(nullptr);
    if (!source || !path) return READER_E_FAIL;
    if (source->wBitsPerSample != 16) return READER_E_INVALIDARG;
    // A mono stream (the mode, or a mono source) carries at most 192 kbit/s.
    if ((mode_ == 3 || source->nChannels == 1) && Mp2Bitrate > 192) Mp2Bitrate = 192;
    const uint32_t rate = source->nSamplesPerSec;
    if (source->nChannels != 1 && source->nChannels != 2) return READER_E_FAIL;
    int32_t rateIndex = -1;
    switch (rate) {
        case 44100: case 22050: rateIndex = 0; break;
        case 48000: case 24000: rateIndex = 1; break;
        case 32000: case 16000: rateIndex = 2; break;
        default: return READER_E_FAIL;
    }
    const int32_t bitrateIndex = Mp2BitrateIndex(Mp2Bitrate);
    if (bitrateIndex < 0) return READER_E_FAIL;
    fileName_ = path;
    failed_ = false;
    // CreateAlways empties an existing file, so the source's format and the bitrate are checked
    // before this point.
    if (!file_.Open(plat::os::ToLocalPath(fileName_), plat::os::OpenMode::CreateAlways)) return READER_E_FAIL;
    int32_t mode = mode_;
    downmix_ = false;
    if (source->nChannels == 1) {
        // A mono source forces mode 3 for this stream alone; the exporter's own mode_ is kept.
        mode = 3, inputChannels_ = 1;
    } else if (mode_ == 3) {
        // Two source channels become one before encoding, which matches the single channel
        // mase_init opens for mode 3.
        downmix_ = true, inputChannels_ = 1;
    } else {
        inputChannels_ = 2;
    }
    // The mask leaves 0x50 of the start value. Stereo at 44100 Hz and 256 kbit/s adds index 12 and
    // the MPEG-1 bit, giving 0xDC; joint stereo at 48000 Hz and 192 kbit/s gives 0x44DA.
    word_ = 0x40D0 & ~(0xFu | 0x80u | 0xC00u | 0xC000u);
    word_ |= 0x50u | static_cast<uint32_t>(bitrateIndex) | (rate >= 32000 ? 0x80u : 0u) |
             (static_cast<uint32_t>(mode) << 10) | (static_cast<uint32_t>(rateIndex) << 14);
    auto fail = [&] {
        // The encoder goes before the file because its flush may still write. If mase_init failed,
        // the handle is null and this call does nothing.
        mase_close(&encoder_);
        file_.Close();
        return READER_E_FAIL;
    };
    if (mase_init(&CMP2Export::WriteEncoded, this, word_, &samplesPerFrame_, &encoder_) != 0) return fail();
    // The stream starts with one frame of silence.
    frameValues_ = samplesPerFrame_ * inputChannels_;
    frame_.assign(static_cast<size_t>(frameValues_), 0);
    if (!EncodeFrame()) return fail();
    free_ = frameValues_;
    open_ = true;
    return 0;
}

int32_t CMP2Export::WriteEncoded(void* context, const uint8_t* data, int32_t* count) {
    auto* self = static_cast<CMP2Export*>(context);
    if (!count) return -13;
    if (!self || !data || *count <= 0 || self->failed_) {
        *count = 0;
        return -13;
    }
    const int64_t written = self->file_.Write(data, *count);
    // The count handed back is what was really written, and the flag makes later calls refuse
    // their data at once.
    if (written != *count) self->failed_ = true;
    *count = static_cast<int32_t>(std::max<int64_t>(written, 0));
    return self->failed_ ? -13 : 0;
}

bool CMP2Export::EncodeFrame() {
    const MaseSamples samples{inputChannels_, samplesPerFrame_, frame_.data()};
    const bool ok = mase_encode(word_, &samples, encoder_) == 0;
    // The buffer counts as empty even after a failure, so free_ is above 0 whenever the copy loop
    // in WriteAudio starts a pass. The old samples stay in it until overwritten.
    free_ = frameValues_;
    return ok;
}

int32_t CMP2Export::WriteAudio(uint32_t, int64_t, const void* data, int32_t frames, int32_t* bytesTaken) {
    if (bytesTaken) *bytesTaken = 0;
    if (!open_ || !data || frames <= 0) return open_ ? 0 : READER_E_FAIL;
    const auto* in = static_cast<const int16_t*>(data);
    const int32_t sourceStep = downmix_ ? 2 : 1;  // source values per value put in the frame buffer
    int64_t values = static_cast<int64_t>(frames) * inputChannels_;
    int64_t taken = 0;
    // With an empty buffer, 1500 mono frames fill it with 1152 values, which are encoded; the
    // other 348 wait and leave 804 free.
    while (values > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(values, free_));
        int16_t* at = frame_.data() + (frameValues_ - free_);
        for (int32_t i = 0; i < n; ++i, in += sourceStep)
            at[i] = downmix_ ? static_cast<int16_t>((in[0] + in[1]) / 2) : in[0];
        free_ -= n;
        values -= n;
        // Counts source bytes, not encoder input: 1000 stereo frames mixed down to mono are 1000
        // values but 4000 bytes.
        taken += static_cast<int64_t>(n) * 2 * sourceStep;
        if (free_ == 0 && !EncodeFrame()) {
            if (bytesTaken) *bytesTaken = static_cast<int32_t>(taken);
            return READER_E_FAIL;
        }
    }
    if (bytesTaken) *bytesTaken = static_cast<int32_t>(taken);
    return 0;
}

int32_t CMP2Export::Close(ProjektInfo*) {
    if (!open_) return READER_E_FAIL;
    // The samples that do not fill a frame are encoded with silence after them.
    if (free_ < frameValues_) {
        // The free part is at the end and may hold samples of the previous frame, so it is
        // overwritten with zeros before encoding.
        std::fill(frame_.end() - free_, frame_.end(), int16_t{0});
        EncodeFrame();
    }
    // Must come before the file is closed, since the encoder's last bytes go out through
    // WriteEncoded. Write errors are kept in failed_ for WriteFailed(); the return value stays 0.
    if (mase_close(&encoder_) != 0) failed_ = true;
    if (!file_.Close()) failed_ = true;
    frame_.clear();
    open_ = false;
    return 0;
}

// ---- layer III ----

CMP3Export::CMP3Export() : CMpegAudioExport(&Mp3Bitrate) {
    if (!plat::codec::Mp3Encoder::Available()) MissingLibrary(plat::lib::kLameLibrary);
}

CMP3Export::~CMP3Export() { Close(nullptr); }

// Layer III: the MPEG-1 bitrates.
int32_t CMP3Export::Configure(const void*, intptr_t quiet, uint32_t) {
    static constexpr int32_t kChoices[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return ChooseSettings(kChoices, static_cast<int32_t>(std::size(kChoices)), quiet);
}

int32_t CMP3Export::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    Close(nullptr);
    if (!source || !path) return READER_E_FAIL;
    // Format tag 3 is IEEE float; 32-bit integer samples are refused.
    if (source->wBitsPerSample != 16 && !(source->wBitsPerSample == 32 && source->wFormatTag == 3)) return READER_E_INVALIDARG;
    if (source->nChannels != 1 && source->nChannels != 2) return READER_E_FAIL;
    sourceFloat_ = source->wBitsPerSample == 32;
    channels_ = source->nChannels;
    fileName_ = path;
    failed_ = false;
    if (!file_.Open(plat::os::ToLocalPath(fileName_), plat::os::OpenMode::CreateAlways)) return READER_E_FAIL;
    encoder_ = new plat::codec::Mp3Encoder;
    // A stereo source with mode 3 is not mixed down here: the encoder receives both channels
    // together with the mono mode.
    const int mode = channels_ == 1 ? 3 : mode_;
    if (!encoder_->Open({channels_, static_cast<int>(source->nSamplesPerSec), Mp3Bitrate, mode})) {
        delete encoder_;
        encoder_ = nullptr;
        file_.Close();
        return READER_E_FAIL;
    }
    open_ = true;
    return 0;
}

int32_t CMP3Export::WriteAudio(uint32_t, int64_t, const void* data, int32_t frames, int32_t* bytesTaken) {
    if (bytesTaken) *bytesTaken = 0;
    if (!open_) return READER_E_FAIL;
    if (!data || frames <= 0) return 0;
    const bool ok = sourceFloat_ ? encoder_->EncodeFloat(static_cast<const float*>(data), frames, &out_)
                                 : encoder_->Encode(static_cast<const int16_t*>(data), frames, &out_);
    if (!ok || !WriteBytes(&out_)) return READER_E_FAIL;
    // Set only after everything was encoded and written, so a failed call reports 0 bytes taken.
    // 1152 stereo float frames count as 1152 * 2 * 4 = 9216 bytes.
    if (bytesTaken) *bytesTaken = frames * channels_ * (sourceFloat_ ? 4 : 2);
    return 0;
}

int32_t CMP3Export::Close(ProjektInfo*) {
    if (!open_) return READER_E_FAIL;
    // The encoder's remaining bytes are appended first, while the file position is still at the
    // end; only then may the seek to the start follow.
    encoder_->Flush(&out_);
    WriteBytes(&out_);
    // The information frame (the stream's length) goes over the first frame.
    const std::vector<uint8_t> info = encoder_->InfoFrame();
    // After an earlier write failure the first frame is left alone.
    if (!info.empty() && !failed_ && file_.Seek(0, plat::os::SeekOrigin::Begin) == 0)
        failed_ = file_.Write(info.data(), static_cast<int64_t>(info.size())) != static_cast<int64_t>(info.size());
    delete encoder_;
    encoder_ = nullptr;
    if (!file_.Close()) failed_ = true;
    open_ = false;
    return 0;
}
