/*
 * Chooses a reader object for an audio file by extension and answers small questions about a
 * reader already made. The factory returns an owned raw pointer that is not yet opened; only its
 * WAV-family branch looks into the file. AiffReaderSlots adapts the storage layer's AIFF reader to
 * the same interface, so callers treat all formats alike. The helpers after the factory accept a
 * null reader and work from GetFormat with detail 1.
 */
#include "media/AudioReaders.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "engine/files/Paths.h"
#include "media/ACMReader.h"
#include "media/MP3Reader.h"
#include "media/MPEGReader.h"
#include "media/OGGReader.h"
#include "storage/wave/Aiff.h"

namespace {
bool ExtIs(const std::string& ext, const char* want) { return strcasecmp(ext.c_str(), want) == 0; }
// Compares only the length of `want`, ignoring case, so ".wav" also accepts ".wave", while the
// shorter ".wa" fails.
bool ExtBegins(const std::string& ext, const char* want) { return strncasecmp(ext.c_str(), want, std::strlen(want)) == 0; }

// The AIFF reader of the storage layer behind the reader slots.
class AiffReaderSlots : public AudioReader2 {
public:
    AiffReaderSlots() : aiff_(NewAIFFReader()) {}
    int32_t CanRead(const char* path) override { return aiff_->CanRead(path); }
    int32_t Open(const char* path, const SourceBlock*, uint32_t, WorkSimpleCallback*) override { return aiff_->Open(path); }
    int32_t Close() override { return aiff_->Close(); }
    int32_t GetFormat(StreamInfo* info, int32_t detail) override {
        if (!info) return READER_E_POINTER;
        AiffStreamInfo a{};
        const int32_t r = aiff_->GetFormat(&a, static_cast<uint32_t>(detail));
        if (r != AIFF_S_OK) return r;
        *info = StreamInfo{};
        info->validMask = a.si_Caps;
        info->fileKind = 4;
        info->flags = a.si_Flags;
        info->length = a.si_Frames;
        const AiffWaveFormat& f = a.si_Format;
        info->format = {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, f.cbSize};
        std::memcpy(info->description, a.si_Text, sizeof info->description);
        info->bitrate = static_cast<uint32_t>(a.si_BitRate);
        if (a.si_Source) {
            const AiffWaveFormat& s = *a.si_Source;
            // The source format is packed into a member because extraData points at it after this
            // call returns. The pointer is valid only while this reader lives, and a later
            // GetFormat may overwrite the bytes.
            PackWaveFormat({s.wFormatTag, s.nChannels, s.nSamplesPerSec, s.nAvgBytesPerSec, s.nBlockAlign, s.wBitsPerSample,
                            s.cbSize},
                           source_);
            info->extraKind = 2;
            info->extraSize = 18;
            info->extraData = source_;
        }
        return READER_S_OK;
    }
    int32_t Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t) override {
        if (!bytes) return READER_E_POINTER;
        // The storage reader counts in 64 bits and the slot in 32, so the count passes through a
        // local. It is written back even when the read fails.
        int64_t n = *bytes;
        const int32_t r = aiff_->Read(firstFrame, buffer, &n);
        *bytes = static_cast<int32_t>(n);
        return r;
    }

private:
    std::unique_ptr<CAIFFReader> aiff_;
    uint8_t source_[18] = {};
};
}  // namespace

AudioReader2* CreateAudioReader(const char* path, int32_t* kind, int32_t infoOnly) {
    // This exit leaves *kind untouched; the later ones write it.
    if (!path || !*path) return nullptr;
    int32_t k = 0;
    AudioReader2* reader = nullptr;
    try {
        const std::string ext = GetExtension(path);
        if (ExtBegins(ext, ".wav") || ExtIs(ext, ".avi") || ExtIs(ext, ".bwf")) {
            auto* acm = new CACMReader(infoOnly != 0);
            // A refused ".wav" falls through to the MPEG reader below and reports kind 2. A
            // refused ".avi", ".bwf" or ".wave" has no second candidate and ends as null with kind
            // 0.
            if (acm->CanRead(path) == 0) reader = acm;
            else delete acm;
        }
        // ".mp2" and ".mpa" (MPEG audio files as Linux encoders name them) go to the
        // MPEG audio reader too, as the open dialog's MPEG filter offers them.
        if (!reader && (ExtIs(ext, ".mpg") || ExtIs(ext, ".mpeg") || ExtIs(ext, ".wav") || ExtIs(ext, ".mus") ||
                        ExtIs(ext, ".mp2") || ExtIs(ext, ".mpa"))) {
            k = 2;
            reader = new CMPEGReader(infoOnly != 0);
        } else if (ExtBegins(ext, ".mp3")) {
            delete reader;
            k = 1;
            reader = new CMP3Reader(infoOnly != 0);
        } else if (ExtIs(ext, ".aif") || ExtIs(ext, ".mov") || ExtIs(ext, ".qt") || ExtIs(ext, ".aiff") || ExtIs(ext, ".aifc")) {
            delete reader;
            k = 5;
            reader = new AiffReaderSlots;
        } else if (ExtIs(ext, ".ogg")) {
            delete reader;
            k = 7;
            reader = new COGGReader;
        }
    } catch (const std::exception&) {
        // `k` is set before each constructor runs, so a failed Ogg reader gives null with kind 7.
        if (kind) *kind = k;
        return nullptr;
    }
    // Kind 0 means both ACM and no reader, so callers must test the pointer.
    if (kind) *kind = reader ? k : 0;
    return reader;
}

// Nothing is probed here: a matching extension gets a reader even if the file is unreadable. The
// caller owns the result.
AudioReader2* CreateWaveInfoReader(const char* path, int32_t infoOnly) {
    if (!path) return nullptr;
    const std::string ext = GetExtension(path);
    if (ExtIs(ext, ".wav") || ExtIs(ext, ".wa0") || ExtIs(ext, ".wa1") || ExtIs(ext, ".bwf") || ExtIs(ext, ".avi"))
        return new CACMReader(infoOnly != 0);
    return nullptr;
}

// The position is in frames but the length is in bytes. A failed read returns 0, the same as a
// read that delivered nothing.
int32_t ReadFromReader(AudioReader2* reader, void* buffer, int32_t firstFrame, int32_t bytes) {
    if (!reader) return 0;
    int32_t n = bytes;
    if (reader->Read(firstFrame, buffer, &n, 0) != READER_S_OK) return 0;
    return n;
}

bool IsPcmReader(AudioReader2* reader) {
    StreamInfo info{};
    return reader && reader->GetFormat(&info, 1) == READER_S_OK && (info.flags & STREAM_PCM_DIRECT);
}

bool IsReaderReadOnly(AudioReader2* reader) {
    if (!reader) return false;
    StreamInfo info{};
    // The status is ignored: if a failing call leaves the zeroed struct alone, the writable bit is
    // missing and the answer is true.
    reader->GetFormat(&info, 1);
    return !(info.flags & STREAM_WRITABLE);
}

int32_t GetReaderBitsPerSample(AudioReader2* reader, bool* isFloat) {
    if (isFloat) *isFloat = false;
    if (!reader) return 0;
    StreamInfo info{};
    // The source format is preferred, since the delivered format may differ from what the file
    // stores. Without a complete 18-byte block, GetFileInfo decides.
    if (reader->GetFormat(&info, 1) == READER_S_OK && info.extraKind == 2 && info.extraSize >= 18 && info.extraData) {
        const ReaderWaveFormat f = UnpackWaveFormat(static_cast<const uint8_t*>(info.extraData));
        if (isFloat) *isFloat = f.wFormatTag == 3;
        return f.wBitsPerSample;
    }
    AudioFileInfo fi{};
    fi.size = sizeof fi;
    if (reader->GetFileInfo(&fi) != READER_S_OK) return 0;
    if (isFloat) *isFloat = fi.fileFormat.wFormatTag == 3;
    return fi.fileFormat.wBitsPerSample;
}

int32_t ReaderKindReadable(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 5 || kind == 7; }

// These numbers are not the factory's kinds: AIFF is 4 here but 5 there, and 7 means MPEG here but
// Ogg there.
const char* FileKindName(uint32_t fileKind) {
    switch (fileKind) {
        case 1: return "MPEG Layer 3";
        case 4: return "AIFF";
        case 5: return "Sound Designer II";
        case 6: return "Ogg Vorbis";
        case 7: return "MPEG";
        case 8: return "MPEG 1  Layer 2";
        case 9: return "MPEG 2  Layer 1";
        case 10: return "MPEG 2  Layer 2";
        default: return "Unknown File Type";
    }
}
