// The bounce's exporters: WAV through the bounce's own RIFF writer or the WAV
// exporter's direct path, AIFF through the AIFF exporter of the file layer, the
// compressed kinds through their exporters of the media layer.
#include "edit/bounce/Exporters.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>


#include "edit/bounce/BounceWav.h"
#include "audio/devices/Converters.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/OpenFailure.h"
#include "engine/files/WaveFile.h"
#include "media/ACMExport.h"
#include "media/Exporters.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"
#include "media/WMVExport.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Aiff.h"

namespace {

// WAV: 8, 16, 24, 32-bit integers or 32-bit floats. 24 and 32-bit integers of one
// or two channels go through the WAV exporter's direct path (POW-r dithers, parts
// above 2 GB in .W01 files); the others through the bounce's own RIFF writer.
class WavExporter : public AudioExporter {
public:
    WavExporter() : AudioExporter(EXPORT_WAV) {}
    ~WavExporter() override { Discard(); }
    // Null leaves the current format as it is and counts as success; 1 means refused, again with
    // nothing stored. Tag 3 (float) is accepted only with 32 bits, other tags with 8, 16, 24 or
    // 32. Of what is stored here, Open keeps the tag and bits but replaces channels and rate by
    // those of its input.
    int32_t Configure(const ExportFormat* f) override {
        if (!f) return 0;
        const bool ok = f->tag == 3 ? f->bits == 32 : (f->bits == 8 || f->bits == 16 || f->bits == 24 || f->bits == 32);
        if (!ok || f->channels < 1 || f->channels > 64) return 1;
        format_ = *f;
        configured_ = true;
        return 0;
    }
    std::string Description() const override {
        char t[64];
        std::snprintf(t, sizeof t, "Wave %d Bit%s", format_.bits, format_.tag == 3 ? " Float" : "");
        return t;
    }
    std::vector<uint8_t> GetSettings() const override { return {}; }
    bool SetSettings(const uint8_t*, size_t) override { return true; }
    size_t SettingsSize() const override { return 0; }
    // Picks one of two writers and records the choice in acm_: while it is set, the other methods
    // work on it, otherwise on sink_. An unfinished file from an earlier Open is dropped first, so
    // one exporter can write several files in turn.
    int32_t Open(const std::string& path, const ExportFormat& input) override {
        Discard();
        ExportFormat f = configured_ ? format_ : input;
        f.channels = input.channels;
        f.rate = input.rate;
        format_ = f;
        // For example, 24-bit stereo integers go on to the direct path below, while 24-bit with
        // six channels, 16-bit and floats end here in sink_.
        if (f.tag == 3 || (f.bits != 24 && f.bits != 32) || f.channels > 2)
            return sink_.Open(path, f.channels, f.rate, f.bits, f.tag == 3) ? 0 : -1;
        target_ = path;
        // The direct path writes under this name and Close renames it, so the target name appears
        // only once the data is complete.
        temp_ = path + ".part";
        acm_ = std::make_unique<CACMExport>();
        // Bytes per frame: 24-bit stereo gives 2 * 24 / 8 = 6, which at 44100 Hz makes 264600
        // bytes per second in the header packed below.
        const uint16_t align = static_cast<uint16_t>(f.channels * f.bits / 8);
        uint8_t packed[18];
        PackWaveFormat({1, static_cast<uint16_t>(f.channels), static_cast<uint32_t>(f.rate),
                        static_cast<uint32_t>(f.rate) * align, align, static_cast<uint16_t>(f.bits), 0}, packed);
        acm_->Configure(packed, 0, 0);
        // The source stays interleaved 32-bit float (tag 3) whatever the target is, 8 bytes per
        // stereo frame; the exporter does the conversion to the integer format packed above.
        const ReaderWaveFormat source{3, static_cast<uint16_t>(f.channels), static_cast<uint32_t>(f.rate),
                                      static_cast<uint32_t>(f.rate * f.channels * 4), static_cast<uint16_t>(f.channels * 4), 32, 0};
        if (acm_->Open(temp_.c_str(), 0, 0, 0, &source, 0) != 0) {
            // acm_ is already set at this point, so Discard takes its direct branch: it closes the
            // exporter, deletes the partial file and clears acm_.
            Discard();
            return -1;
        }
        return 0;
    }
    // The sink counts single values, the direct exporter counts frames, hence the multiplication
    // only in the first call. On the direct path a block starts at the frame total reached so far,
    // and it counts as written only if the call returns 0 and no write failure is recorded.
    bool Write(const float* v, int32_t frames) override {
        if (!acm_) return sink_.WriteFloats(v, frames * format_.channels);
        return acm_->WriteAudio(ExportBlockKind, acm_->FrameTotal(), v, frames, nullptr) == 0 && !acm_->WriteFailed();
    }
    // Finishes the file and puts it in place. On the direct path each part is renamed from its
    // temporary to its final name, part 0 under the plain name and later ones under their
    // continuation names; the first failed rename ends the loop, and the temporary files still
    // there are deleted.
    bool Close() override {
        if (!acm_) return sink_.Finish();
        acm_->Close(nullptr);
        // Asked after closing, so that a write that fails while the exporter finishes the file
        // counts too.
        bool ok = !acm_->WriteFailed();
        // The part count has to be read before the reset below, which destroys the exporter and
        // ends the direct path's state; a later Discard then goes to the sink.
        const int parts = acm_->PartsUsed();
        acm_.reset();
        for (int i = 0; i < parts && ok; ++i) {
            const std::string from = i ? ContinuationFileName(temp_, i) : temp_;
            ok = plat::os::RenameWin(from, i ? ContinuationFileName(target_, i) : target_, true);
        }
        if (!ok) RemoveParts(parts);
        return ok;
    }
    // Also run by Open and the destructor, so it has to work when nothing is open. On the direct
    // path the exporter is closed before its temporary files are deleted.
    void Discard() override {
        if (!acm_) {
            sink_.Discard();
            return;
        }
        acm_->Close(nullptr);
        const int parts = acm_->PartsUsed();
        acm_.reset();
        RemoveParts(parts);
    }
    int64_t Frames() const override { return acm_ ? acm_->FrameTotal() : sink_.Frames(); }
    bool ContinueAt(int64_t frame) override { return acm_ ? acm_->ContinueAt(frame) : sink_.ContinueAt(frame); }
    // Tells whether moreFrames more would pass what the file can hold, so it has to be asked
    // before writing them.
    bool Full(int32_t moreFrames) const override {
        if (!acm_) return sink_.Full(moreFrames * format_.channels);
        // The 32-bit frame total of the header, and six parts of data.
        const int64_t frames = static_cast<int64_t>(acm_->FrameTotal()) + moreFrames;
        return frames > 0xFFFFFFFFLL || frames * acm_->Target().nBlockAlign > kAcmParts * kAcmPartBytes;
    }

private:
    // Removes temporary names only. The count is raised to at least 1, so the first file is
    // deleted even when the exporter reports no part, as it may after a failed Open.
    void RemoveParts(int parts) {
        for (int i = 0; i < std::max(parts, 1); ++i) plat::os::DeleteFileWin(i ? ContinuationFileName(temp_, i) : temp_);
    }
    WavSink sink_;
    // Set from Open to Close or Discard when the direct path is in use, null otherwise; this is
    // the switch between the two writers.
    std::unique_ptr<CACMExport> acm_;
    std::string target_, temp_;
};

// AIFF: 16, 24 or 32-bit integers, or 32-bit floats (AIFC "fl32").
class AiffExporter : public AudioExporter {
public:
    AiffExporter() : AudioExporter(EXPORT_AIFF) {}
    // Works like the WAV variant, but 8-bit integers are refused. A refused format leaves the
    // earlier one in force.
    int32_t Configure(const ExportFormat* f) override {
        if (!f) return 0;
        const bool ok = f->tag == 3 ? f->bits == 32 : (f->bits == 16 || f->bits == 24 || f->bits == 32);
        if (!ok || f->channels < 1 || f->channels > 64) return 1;
        format_ = *f;
        configured_ = true;
        return 0;
    }
    std::string Description() const override {
        char t[64];
        std::snprintf(t, sizeof t, "AIFF %d Bit%s", format_.bits, format_.tag == 3 ? " Float" : "");
        return t;
    }
    // Packs bits and sample type into one word: 24-bit integers give 0x00000018, 32-bit floats
    // 0x80000020. SetSettings reads the same layout, so the two have to change together.
    std::vector<uint8_t> GetSettings() const override {
        std::vector<uint8_t> b(4);
        const uint32_t word = static_cast<uint32_t>(format_.bits) | (format_.tag == 3 ? 0x80000000u : 0u);
        std::memcpy(b.data(), &word, 4);
        return b;
    }
    bool SetSettings(const uint8_t* data, size_t size) override {
        if (!data || size != 4) return false;
        // The block: the bits, 0x80000000 added for floats.
        uint32_t word;
        // Copied rather than read through a cast pointer, since the caller's bytes need not be
        // aligned for a 32-bit word.
        std::memcpy(&word, data, 4);
        ExportFormat f = format_;
        f.bits = static_cast<int32_t>(word & 0xFFFFu);
        f.tag = (word & 0x80000000u) ? 3 : 1;
        // Goes through Configure so that a block with unsupported bits is refused and changes
        // nothing. Channels and rate come from the current format, as the block does not hold
        // them.
        return Configure(&f) == 0;
    }
    size_t SettingsSize() const override { return 4; }
    int32_t Open(const std::string& path, const ExportFormat& input) override {
        ExportFormat f = configured_ ? format_ : input;
        // Without a configured format, integer input is written with 16 bits unless it has 24; a
        // 32-bit integer input thus becomes a 16-bit file, while float input stays float.
        if (!configured_ && f.tag != 3 && f.bits != 24) f.bits = 16;
        f.channels = input.channels;
        f.rate = input.rate;
        format_ = f;
        target_ = path;
        temp_ = path + ".part";
        // The source is always interleaved 32-bit float; the writer converts it.
        AiffWaveFormat source{};
        source.wFormatTag = 3;
        source.nChannels = static_cast<uint16_t>(f.channels);
        source.nSamplesPerSec = static_cast<uint32_t>(f.rate);
        source.wBitsPerSample = 32;
        source.nBlockAlign = static_cast<uint16_t>(4 * f.channels);
        source.nAvgBytesPerSec = source.nSamplesPerSec * source.nBlockAlign;
        // Integers: the writer is told its target bits before the (float) source,
        // which would otherwise make it write floats.
        writer_ = std::make_unique<CAIFFExport>();
        if (f.tag != 3) {
            const uint32_t bits = static_cast<uint32_t>(f.bits);
            writer_->SetSettings(&bits, 4);
        }
        writer_->SetFormat(source);
        // The writer gets a converted local path, whereas RenameWin and DeleteFileWin are given
        // the unconverted name.
        if (writer_->Open(plat::os::ToLocalPath(temp_).c_str(), &source) != 0) return -1;
        open_ = true;
        return 0;
    }
    bool Write(const float* v, int32_t frames) override {
        if (!open_) return false;
        // Cleared first, so that the code passed on after a failure is not left over from some
        // earlier call.
        errno = 0;
        if (writer_->WriteAudio(v, frames) == 0) return true;
        // Reported under the final name, the one the user knows, not the temporary one.
        NoteWriteFailure(plat::os::ToLocalPath(target_), errno);
        return false;
    }
    // open_ is cleared before anything else, so a second Close returns false and a Discard after
    // it does nothing. If the rename fails, the temporary file is removed. The writer object is
    // kept, so Frames can still be asked afterwards.
    bool Close() override {
        if (!open_) return false;
        open_ = false;
        writer_->Close();
        if (plat::os::RenameWin(temp_, target_, true)) return true;
        plat::os::DeleteFileWin(temp_);
        return false;
    }
    void Discard() override {
        if (!open_) return;
        open_ = false;
        writer_->Close();
        plat::os::DeleteFileWin(temp_);
    }
    // Derived from the data bytes written: 24-bit stereo has 6 bytes a frame, so 600 bytes are 100
    // frames. A format without channels or a missing writer gives 0, which also avoids a division
    // by zero.
    int64_t Frames() const override {
        const int32_t bytes = format_.channels * (format_.tag == 3 ? 4 : format_.bits / 8);
        return bytes > 0 && writer_ ? writer_->DataBytes() / bytes : 0;
    }
    bool Full(int32_t moreFrames) const override {
        const int64_t bytes = static_cast<int64_t>(moreFrames) * format_.channels * (format_.tag == 3 ? 4 : format_.bits / 8);
        // AIFF stores its sizes in 32 bits; the limit stays 256 bytes short of 4 GiB.
        return (writer_ ? writer_->DataBytes() : 0) + bytes > 0xFFFFFF00LL;
    }

private:
    std::unique_ptr<CAIFFExport> writer_;
    std::string target_, temp_;
    bool open_ = false;
};

// The compressed kinds (Ogg Vorbis, MP3, MPEG audio layer II, Windows Media) through
// their exporters of the media layer: float blocks in, the exporter's own settings
// block kept in bounce presets; the file is written under a temporary name and put
// in place when it is complete.
class InterfaceExporter : public AudioExporter {
public:
    // The WAV exporter's codec path and the MPEG audio exporter take 16-bit sources.
    InterfaceExporter(int32_t kind, VideoExport2* e)
        : AudioExporter(kind), e_(e), sourceBits_(kind == EXPORT_WAV || kind == EXPORT_MPEG ? 16 : 32) {
        // Describes the blocks Write receives, which are floats even when the wrapped exporter
        // takes 16-bit samples; that is decided by sourceBits_ alone.
        format_.tag = 3, format_.bits = 32;
    }
    ~InterfaceExporter() override { Discard(); }
    // Takes over only channels (1 or 2) and rate; tag and bits are ignored, because the coding
    // parameters travel in the exporter's own settings block.
    int32_t Configure(const ExportFormat* f) override {
        if (!f) return 0;
        if (f->channels < 1 || f->channels > 2 || f->rate < 1) return 1;
        format_.channels = f->channels;
        format_.rate = f->rate;
        return 0;
    }
    bool RunSettingsDialog() override { return e_->Configure(nullptr, 0, EXPORT_OPT_INFO_EDITOR) >= 0; }
    // The wrapped exporter is given the current source format before it is asked. The info starts
    // zeroed, so if no description is filled in, the kind's name is returned instead.
    std::string Description() const override {
        StreamInfo info{};
        const ReaderWaveFormat source = Source();
        e_->SetFormat(&source, 0);
        e_->GetDescription(&info, nullptr);
        return info.description[0] ? info.description : GetExportKindName(kind_);
    }
    std::vector<uint8_t> GetSettings() const override {
        const void* block = nullptr;
        int32_t length = 0;
        e_->GetSettings(&block, &length);
        const auto* p = static_cast<const uint8_t*>(block);
        // Copied out, so the result does not depend on how long the exporter keeps its block.
        return p && length > 0 ? std::vector<uint8_t>(p, p + length) : std::vector<uint8_t>{};
    }
    // A block of another length than the exporter's own belongs to another kind: refused.
    bool SetSettings(const uint8_t* data, size_t size) override {
        if (!data || size != SettingsSize()) return false;
        return e_->SetSettings(data, static_cast<int32_t>(size)) == 0;
    }
    // Passing no block pointer asks for the length alone; a negative length counts as 0.
    size_t SettingsSize() const override {
        int32_t length = 0;
        e_->GetSettings(nullptr, &length);
        return static_cast<size_t>(std::max(length, 0));
    }
    int32_t Open(const std::string& path, const ExportFormat& input) override {
        Discard();
        format_.channels = input.channels;
        format_.rate = input.rate;
        target_ = path;
        temp_ = path + ".part";
        const ReaderWaveFormat source = Source();
        e_->SetFormat(&source, 0);
        // The Windows Media playlists and pages name the file as it is called at the end.
        if (auto* wmv = dynamic_cast<CWMVExport*>(e_.get())) wmv->finalPath = path;
        // open_ is still false here, so Discard would skip the temporary file; it is deleted
        // directly.
        if (e_->Open(temp_.c_str(), 0, 0, 0, &source, 0) != 0) {
            plat::os::DeleteFileWin(temp_);
            return -1;
        }
        open_ = true;
        frames_ = 0;
        return 0;
    }
    // Hands one block to the wrapped exporter, with frames_ as its start position. frames_
    // advances only after success, so it counts accepted frames.
    bool Write(const float* v, int32_t frames) override {
        if (!open_) return false;
        const void* data = v;
        if (sourceBits_ == 16) {
            // Sized in values, not frames: 1024 stereo frames need 2048 shorts. The buffer is a
            // member so that its memory is reused from block to block.
            shorts_.resize(static_cast<size_t>(frames) * static_cast<size_t>(format_.channels));
            FloatToShortDither(shorts_.data(), v, static_cast<int32_t>(shorts_.size()), nullptr, nullptr);
            data = shorts_.data();
        }
        if (e_->WriteAudio(ExportBlockKind, frames_, data, frames, nullptr) < 0 || Failed()) {
            NoteWriteFailure(plat::os::ToLocalPath(target_), errno);
            return false;
        }
        frames_ += frames;
        return true;
    }
    bool Close() override {
        if (!open_) return false;
        open_ = false;
        // Failed() is evaluated after Close, so errors met while the encoder writes its last data
        // keep the file from being put in place.
        const bool ok = e_->Close(nullptr) == 0 && !Failed();
        if (ok && plat::os::RenameWin(temp_, target_, true)) return true;
        // Reached when either finishing or renaming failed; in both cases no partial file is left
        // under the temporary name.
        plat::os::DeleteFileWin(temp_);
        return false;
    }
    void Discard() override {
        if (!open_) return;
        open_ = false;
        e_->Close(nullptr);
        plat::os::DeleteFileWin(temp_);
    }
    int64_t Frames() const override { return frames_; }

private:
    // The format announced to the wrapped exporter, which has to match the data Write passes. At
    // 44100 Hz stereo, a 16-bit source has tag 1, 4 bytes a frame and 176400 bytes per second; a
    // float source has tag 3 and 8 bytes a frame.
    ReaderWaveFormat Source() const {
        const uint16_t ch = static_cast<uint16_t>(format_.channels);
        const uint16_t width = static_cast<uint16_t>(sourceBits_ / 8);
        return {static_cast<uint16_t>(sourceBits_ == 32 ? 3 : 1), ch, static_cast<uint32_t>(format_.rate),
                static_cast<uint32_t>(format_.rate) * ch * width, static_cast<uint16_t>(ch * width),
                static_cast<uint16_t>(sourceBits_), 0};
    }
    // The Ogg and MPEG audio exporters keep a write failure as a flag of their own, which is read
    // here; for other kinds the return codes of the calls have to do.
    bool Failed() const {
        if (const auto* ogg = dynamic_cast<const COGGExport*>(e_.get())) return ogg->WriteFailed();
        if (const auto* mpeg = dynamic_cast<const CMpegAudioExport*>(e_.get())) return mpeg->WriteFailed();
        return false;
    }
    // Owned: the exporter passed to the constructor is deleted with this object.
    std::unique_ptr<VideoExport2> e_;
    int32_t sourceBits_;
    std::vector<int16_t> shorts_;
    std::string target_, temp_;
    bool open_ = false;
    int64_t frames_ = 0;
};

}  // namespace

// The caller owns the result. Null comes back for kinds without a case here, EXPORT_REAL among
// them, and when the media layer supplies no exporter.
AudioExporter* CreateBounceExporter(int32_t kind) {
    switch (kind) {
        case EXPORT_WAV: return new WavExporter;
        case EXPORT_AIFF: return new AiffExporter;
        case EXPORT_OGG:
        case EXPORT_MP3:
        case EXPORT_MPEG:
        case EXPORT_WMA: {
            VideoExport2* e = CreateExporter(static_cast<uint32_t>(kind));
            return e ? new InterfaceExporter(kind, e) : nullptr;
        }
        default: return nullptr;
    }
}

// Takes ownership of the given exporter. Unlike CreateBounceExporter, EXPORT_WAV here leads to the
// wrapped exporter, fed with 16-bit samples, and not to the WAV writer above.
AudioExporter* WrapExporter(int32_t kind, VideoExport2* exporter) {
    return exporter ? new InterfaceExporter(kind, exporter) : nullptr;
}

int32_t ExporterOpen(AudioExporter* e, const std::string& path, const ExportFormat& format) {
    return e ? e->Open(path, format) : -1;
}

// Returns 1 for success, unlike ExporterOpen, where 0 is success. Without an exporter the block
// counts as written.
int ExporterWriteBlock(AudioExporter* e, int32_t, const float* buffer, int64_t, int32_t values) {
    if (!e) return 1;
    // The buffer length comes in values and Write wants frames: 2048 values in stereo are 1024
    // frames. At least one channel is assumed, so the division cannot be by zero.
    const int32_t ch = std::max(1, e->Format().channels);
    return e->Write(buffer, values / ch) ? 1 : 0;
}

const char* GetExportKindExtension(int32_t kind) {
    switch (kind) {
        case EXPORT_WAV: return ".WAV";
        case EXPORT_MP3: return ".MP3";
        case EXPORT_MPEG: return ".MPG";
        case EXPORT_WMA: return ".WMA";
        case EXPORT_REAL: return ".RA";
        case EXPORT_AIFF: return ".AIF";
        case EXPORT_OGG: return ".OGG";
        default: return "WAV";
    }
}

// Also the fallback text when a wrapped exporter gives no description. EXPORT_WAV has no case of
// its own and shares the default with unknown kinds.
const char* GetExportKindName(int32_t kind) {
    switch (kind) {
        case EXPORT_MP3: return "MP3";
        case EXPORT_MPEG: return "MPEG";
        case EXPORT_WMA: return "Windows Media";
        case EXPORT_REAL: return "Real Audio";
        case EXPORT_AIFF: return "AIFF";
        case EXPORT_OGG: return "OGG Vorbis";
        default: return "Wave";
    }
}

int32_t GetExportKindNameId(int32_t kind) {
    switch (kind) {
        case EXPORT_MP3: return 672;
        case EXPORT_MPEG: return 21432;
        case EXPORT_WMA: return 19402;
        case EXPORT_REAL: return 19406;
        case EXPORT_AIFF: return 19403;
        case EXPORT_OGG: return 19410;
        default: return 21265;
    }
}

// The kinds whose files a reader opens again: WAV, MP3, MPEG audio, AIFF, Ogg Vorbis.
int HasAudioReader(int32_t kind) {
    return kind == EXPORT_WAV || kind == EXPORT_MP3 || kind == EXPORT_MPEG || kind == EXPORT_AIFF || kind == EXPORT_OGG;
}

// Only AIFF and Ogg endings are told apart, ignoring case; any other name, ".mp3" included, gives
// EXPORT_WAV.
int32_t ExportKindOfPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "mix.ogg/take" has no extension and gives
    // EXPORT_WAV.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return EXPORT_WAV;
    const char* ext = path.c_str() + dot;
    if (strcasecmp(ext, ".aif") == 0 || strcasecmp(ext, ".aiff") == 0 || strcasecmp(ext, ".aifc") == 0) return EXPORT_AIFF;
    if (strcasecmp(ext, ".ogg") == 0) return EXPORT_OGG;
    return EXPORT_WAV;
}

void FillExportFormat(ProjektInfo* pi, ExportFormat* f, int mono) {
    if (!f) return;
    *f = ExportFormat{};
    // 44100 Hz stands in when there is no project or its rate is not positive.
    f->rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    f->channels = mono ? 1 : 2;
    // With bit 0x40 of the engine flags clear, the format becomes 32-bit float; with it set, the
    // defaults of ExportFormat stay.
    if (!(GetEngineSettings().Flags & 0x40u)) f->tag = 3, f->bits = 32;
}

std::string WithExportExtension(const std::string& path, int32_t kind) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // A name that already ends in the kind's extension keeps the user's spelling of it
    // (".aif", ".aiff", ".aifc" alike for AIFF): on this file system case matters.
    if (has) {
        const char* ext = path.c_str() + dot;
        if (strcasecmp(ext, GetExportKindExtension(kind)) == 0) return path;
        if (kind == EXPORT_AIFF && (strcasecmp(ext, ".aiff") == 0 || strcasecmp(ext, ".aifc") == 0)) return path;
        if (kind == EXPORT_MPEG && strcasecmp(ext, ".mpeg") == 0) return path;
    }
    // Only the part from the last dot on is replaced: "take.ogg" becomes "take.WAV" for
    // EXPORT_WAV, while "mix.v2/take", whose dot is in the folder name, becomes "mix.v2/take.WAV".
    return (has ? path.substr(0, dot) : path) + GetExportKindExtension(kind);
}
