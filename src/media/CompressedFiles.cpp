#include "media/CompressedFiles.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/devices/Converters.h"
#include "audio/play/PlayCache.h"
#include "audio/render/ObjectRender.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"
#include "engine/base/Progress.h"
#include "engine/samples/SampleStorage.h"
#include "media/ACMReader.h"
#include "media/AudioReaders.h"
#include "platform/os/files/File.h"
#include "platform/audio/WavHeader.h"
#include "platform/codec/ByteWindow.h"
#include "platform/codec/MediaStreamDecoder.h"
#include "platform/codec/OggVorbisDecoder.h"
#include "media/ExportDithers.h"
#include "media/OGGReader.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/FileIdentify.h"
#include "storage/project/ProjectFile.h"
#include "storage/wave/StorageReaders.h"

namespace {
constexpr uint32_t kKindFlags = SF_MP3 | SF_READER | SF_AIFF | SF_OGG | SF_MPEG;

uint32_t KindFlag(int32_t kind, const char* path) {
    switch (kind) {
        case 1: return SF_MP3;
        case 5: return SF_AIFF;
        case 7: return SF_OGG;
        case 2: return strcasecmp(GetExtension(path).c_str(), ".wav") == 0 ? 0u : SF_MPEG;
        default: return 0;
    }
}

// Message 1093 with the path; a reader that knows why adds a line with the reason.
void ShowOpenFailed(const char* path, AudioReader2* reader) {
    const char* text = LoadResString(1093, "Open failed:\n\"%s\"\n\nCan't initialize media driver for this audio format.");
    std::vector<char> message(std::strlen(text) + std::strlen(path) + 16);
    std::snprintf(message.data(), message.size(), text, path);
    std::string shown = message.data();
    // What the file's structure shows is damaged, then what the reader found.
    const std::string damage = CompressedFileDamage(path);
    if (!damage.empty()) shown += "\n\n" + plat::os::ToLocalPath(path) + " is " + damage + ".";
    if (auto* ogg = dynamic_cast<COGGReader*>(reader); ogg && !ogg->Error().empty())
        shown += "\n\n" + plat::os::ToLocalPath(path) + ": cannot read the " +
                 plat::codec::OggVorbisDecoder::KindOf(plat::os::ToLocalPath(path)) + " file: " + ogg->Error() + ".";
    else if (const std::string cut = damage.empty() ? CompressedFileCut(path) : std::string(); !cut.empty())
        shown += "\n\n" + plat::os::ToLocalPath(path) + " is cut short: " + cut + ".";
    ShowMessage(shown, MB_OK | MB_ICONEXCLAMATION);
}

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

uint32_t Le32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void Put32At(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Files the storage layer reads itself: WAVE integer PCM of more than 16 bits (it
// writes them back for their own wave project) and AIFF.
bool StorageReadsBest(AudioReader2* reader, int32_t kind, const char* path, bool owner = false) {
    if (kind == 5) return true;
    if (kind != 0 || !reader) return false;
    StreamInfo info{};
    if (reader->GetFormat(&info, 1) != READER_S_OK || !(info.flags & STREAM_PCM_DIRECT)) return false;
    if (info.extraKind != 2 || info.extraSize < 18 || !info.extraData) return false;
    const ReaderWaveFormat f = UnpackWaveFormat(static_cast<const uint8_t*>(info.extraData));
    if (f.wFormatTag != 1) return false;
    // The storage writes back packed 24-bit values only: the WAV-family reader writes
    // the other widths of a file its wave project owns.
    if (owner && f.wBitsPerSample != 24) return false;
    // Data continued in .W01.. parts (more than the main file holds) are read across
    // the parts by the WAV-family reader.
    return !(path && info.length * f.nBlockAlign > GetFileSize64(path));
}

bool ProbeHook(const char* path) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(path, &kind, 0));
    if (!reader || StorageReadsBest(reader.get(), kind, path)) return ProbeStorageReaders(path);
    reader.reset();
    if (GetCompressedFileFormat(path)) return true;
    // A file that its extension names as compressed goes on to the open, which
    // tells what failed; the rest may still be one the storage reads by content.
    if (kind == 1 || kind == 7 || (kind == 2 && strcasecmp(GetExtension(path).c_str(), ".wav") != 0)) {
        DetectedFileFormat& df = GetDetectedFileFormat();
        df = DetectedFileFormat{};
        df.df_Type = FT_COMPRESSED;
        return true;
    }
    return ProbeStorageReaders(path);
}

// The reader of a 24-bit WAV file that its wave project owns: edits are written back
// with the program's dither (the POW-r objects made for the file's bits and rate, or
// the noise of the rectangular and triangular modes). Frames already on the file's
// 24-bit grid (unchanged by an edit, moved, inverted, or given back by an undo) are
// written as they are: dither hides the error of a rounding, and they need none, so a
// page written back, or an edit undone, leaves the file's bytes as they were.
class OwnedPcmWaveReader : public PcmWaveReader {
public:
    ~OwnedPcmWaveReader() override { FreeExportDithers(&dither_[0], &dither_[1]); }
    bool Open(const std::string& path, bool writable) override {
        FreeExportDithers(&dither_[0], &dither_[1]);
        if (!PcmWaveReader::Open(path, writable)) return false;
        const WaveFileFormat& f = Format();
        CreateExportDithers(f.wf_Bits, static_cast<int32_t>(std::min<uint32_t>(f.wf_Rate, INT32_MAX)), &dither_[0],
                            f.wf_Channels > 1 ? &dither_[1] : nullptr);
        return true;
    }

protected:
    void PackForWrite(uint8_t* out, const float* in, int64_t values) override {
        // Runs of whole frames, each on the grid or off it (stereo dither objects take
        // frame pairs); a run is at most a block the converter takes at once.
        constexpr int64_t kRun = 1 << 20;
        const int64_t ch = std::max<int64_t>(1, Format().wf_Channels);
        const int64_t frames = values / ch;
        const auto onGrid = [&](int64_t frame) {
            for (int64_t c = 0; c < ch; ++c) {
                const double v = static_cast<double>(in[frame * ch + c]) * 8388608.0;
                if (!(v >= -8388608.0 && v <= 8388607.0) || v != std::nearbyint(v)) return false;
            }
            return true;
        };
        for (int64_t f = 0; f < frames;) {
            const bool exact = onGrid(f);
            int64_t end = f + 1;
            while (end < frames && (end - f) * ch < kRun && onGrid(end) == exact) ++end;
            const int64_t n = (end - f) * ch;
            if (exact)
                PcmWaveReader::PackForWrite(out + 3 * f * ch, in + f * ch, n);
            else
                ConvertFloatBlockForOutput(out + 3 * f * ch, in + f * ch, 0, 0, static_cast<int32_t>(n), dither_[0],
                                           dither_[1], 0);
            f = end;
        }
        if (values > frames * ch) PcmWaveReader::PackForWrite(out + 3 * frames * ch, in + frames * ch, values - frames * ch);
    }

private:
    CPOWrDither* dither_[2] = {nullptr, nullptr};
};

bool OpenHook(const char* path, AudioReader** out, int32_t* kind, bool owner) {
    if (!path || !out || !kind) return false;
    *out = nullptr;
    {
        int32_t k = 0;
        std::unique_ptr<AudioReader2> probe(CreateAudioReader(path, &k, 0));
        if (!probe || StorageReadsBest(probe.get(), k, path, owner))
            return OpenStorageReaders(path, out, kind, owner ? new OwnedPcmWaveReader : nullptr);
    }
    AudioReader2* reader = nullptr;
    if (!OpenCompressedFile(path, &reader, kind, owner)) {
        delete reader;
        return false;
    }
    *out = reader;
    return true;
}

void DeleteReader(AudioReader* reader) { delete reader; }
}  // namespace

// ---------------------------------------------------------------------------

int32_t QorUI::Begin(const char* text, int32_t, int32_t, uint32_t totalLow, uint32_t totalHigh, int32_t) {
    EscapePressed();  // forget an earlier press
    active_ = IsMainThread();
    if (!active_) return READER_S_OK;
    total_ = static_cast<int64_t>(totalHigh) << 32 | totalLow;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total_, INT32_MAX)), 21319, 0, 0);
    if (text) PostStatusText(text);
    return READER_S_OK;
}

int32_t QorUI::Step(uint32_t positionLow, uint32_t positionHigh) {
    if (active_ && EscapePressed()) return READER_E_FAIL;
    if (active_) SetProgress(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(positionHigh) << 32 | positionLow,
                                                                   INT32_MAX)),
                             1);
    return READER_S_OK;
}

int32_t QorUI::End() {
    if (active_) EndProgress();
    active_ = false;
    return READER_S_OK;
}

bool OpenCompressedFile(const char* path, AudioReader2** reader, int32_t* kind, bool owner) {
    if (reader) *reader = nullptr;
    if (!path || !reader) return false;
    int32_t k = 0;
    AudioReader2* r = CreateAudioReader(path, &k, 0);
    if (!r) return false;
    *reader = r;
    if (kind) *kind = k;
    QorUI ui;
    StreamInfo info{};
    if (r->CanRead(path) != 0 || r->Open(path, nullptr, owner ? READER_OPEN_WRITABLE : 0, &ui) != READER_S_OK ||
        r->GetFormat(&info, 0) != READER_S_OK || info.format.nChannels == 0 || info.format.nBlockAlign == 0) {
        ShowOpenFailed(path, r);
        return false;
    }
    DetectedFileFormat& df = GetDetectedFileFormat();
    df.df_Type = FT_COMPRESSED;
    df.df_Bits = info.format.wBitsPerSample;
    df.df_Bytes = info.format.nBlockAlign / info.format.nChannels;
    df.df_Channels = info.format.nChannels;
    df.df_Flags = (info.format.nChannels == 1 ? 0x20000060u : 0x200000A0u) | KindFlag(k, path);
    df.df_Rate = static_cast<int32_t>(std::min<uint32_t>(info.format.nSamplesPerSec, INT32_MAX));
    // The engine holds at most 0x78000000 frames.
    df.df_Length = static_cast<int32_t>(std::clamp<int64_t>(info.length, 0, 0x78000000));
    return true;
}

int GetCompressedFileFormat(const char* path) {
    int32_t k = 0;
    std::unique_ptr<AudioReader2> r(path ? CreateAudioReader(path, &k, 0) : nullptr);
    if (!r) return 0;
    StreamInfo info{};
    if (r->CanRead(path) != 0) return 0;
    // Readers that learn the format only by opening are opened for the question.
    if (r->GetFormat(&info, 0) != READER_S_OK || info.format.nChannels == 0) {
        if (r->Open(path, nullptr, 0, nullptr) != READER_S_OK || r->GetFormat(&info, 0) != READER_S_OK ||
            info.format.nChannels == 0)
            return 0;
    }
    DetectedFileFormat& df = GetDetectedFileFormat();
    df.df_Type = FT_COMPRESSED;
    df.df_Bits = info.format.wBitsPerSample;
    df.df_Bytes = info.format.nBlockAlign / info.format.nChannels;
    df.df_Channels = info.format.nChannels;
    df.df_Flags = 0x200000A0u | KindFlag(k, path);
    df.df_Rate = static_cast<int32_t>(std::min<uint32_t>(info.format.nSamplesPerSec, INT32_MAX));
    df.df_Length = 0;
    return 1;
}

int AttachSampleReader(ProjektInfo* pi, SampleInfo* si, const char* path, const SourceBlock* hint, int resize) {
    if (!si || !si->si_Extension || !path) return 0;
    DetachSampleReader(si);
    int32_t kind = 0;
    AudioReader2* reader = CreateAudioReader(path, &kind, 0);
    QorUI ui;
    if (!reader || reader->Open(path, hint, 0, &ui) != READER_S_OK) {
        delete reader;
        return 0;
    }
    if (!pi) pi = FindProjektOfSample(si);
    StreamInfo info{};
    if (reader->GetFormat(&info, 0) == READER_S_OK && (info.flags & STREAM_WRITABLE) && resize && pi &&
        pi->pi_Length != info.length)
        pi->pi_Length = static_cast<int32_t>(std::clamp<int64_t>(info.length, 0, 0x78000000));
    reader->Prepare(0, 0);
    KeepSampleReader(pi, si, reader, kind);
    const uint32_t bits = SF_READER | KindFlag(kind, path);
    si->si_Flags = (si->si_Flags & ~kKindFlags) | bits;
    if (pi) pi->pi_SampleFlags = (pi->pi_SampleFlags & ~kKindFlags) | bits;
    return 1;
}

void DetachSampleReader(SampleInfo* si) {
    if (!si || !si->si_Extension || !si->si_Extension->se_Reader) return;
    if (auto* r2 = dynamic_cast<AudioReader2*>(si->si_Extension->se_Reader)) {
        r2->Unprepare();
        r2->Close();
    }
    delete si->si_Extension->se_Reader;
    si->si_Extension->se_Reader = nullptr;
}

int GiveObjectPrivateReader(PlayListEntry* o) {
    SampleInfo* si = o ? o->ple_Sample : nullptr;
    if (!si || !si->si_Extension) return 0;
    if (o->ple_Reader) return 1;
    const char* path = si->si_Extension->se_FileName;
    int32_t kind = 0;
    AudioReader2* reader = CreateAudioReader(path, &kind, 0);
    if (!reader || reader->Open(path, nullptr, 0, nullptr) != READER_S_OK) {
        delete reader;
        return 0;
    }
    reader->Prepare(0, 0);
    AudioReader* before = nullptr;
    if (!ExchangeObjectReader(o, reader, &before)) {
        delete reader;  // the read-ahead is reading: the next block tries again
        return 0;
    }
    delete before;
    return 1;
}

void UpdateObjectReaders(ProjektInfo* pi, PlayListEntry* o, int64_t from, int64_t to) {
    if (!pi || !o || !o->ple_Sample) return;
    const SampleExtension* se = o->ple_Sample->si_Extension;
    // Only codec files read through a media reader of kind 0 (24-bit PCM files are read
    // by the storage's own reader from where they lie).
    if (!se || se->se_ReaderKind != 0 || !dynamic_cast<AudioReader2*>(se->se_Reader)) return;
    const auto outside = [&](const PlayListEntry* x) { return x->ple_EndZeit <= from || x->ple_StartZeit >= to; };
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) {
            if (x == o || x->ple_Kind != PLE_OBJECT) continue;
            if (x->ple_Reader && outside(x)) {
                AudioReader* gone = nullptr;
                if (ExchangeObjectReader(x, nullptr, &gone)) delete gone;
                continue;
            }
            if (x->ple_Sample != o->ple_Sample || x->ple_Reader || o->ple_Reader) continue;
            const bool together = x->ple_StartZeit < o->ple_EndZeit && o->ple_StartZeit < x->ple_EndZeit;
            if (together && !outside(x)) {
                GiveObjectPrivateReader(o);
                return;
            }
        }
    }
}

AudioReader2* GetProjectSourceReader(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    return si && si->si_Extension ? dynamic_cast<AudioReader2*>(si->si_Extension->se_Reader) : nullptr;
}

int32_t GetProjectSourceKind(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    return si && si->si_Extension && si->si_Extension->se_Reader ? si->si_Extension->se_ReaderKind : 0;
}

int HasSeekTableReader(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || !GetProjectSourceReader(pi)) return 0;
    const int32_t kind = GetProjectSourceKind(pi);
    return kind == 1 || kind == 2;
}

int GetSampleBitsPerSample(SampleInfo* si, bool* isFloat) {
    if (isFloat) *isFloat = false;
    if (!si) return 0;
    int bits = si->si_Bits;
    if (isFloat) *isFloat = bits == 32;
    AudioReader* r = si->si_Extension ? si->si_Extension->se_Reader : nullptr;
    if (auto* r2 = dynamic_cast<AudioReader2*>(r); r2 && IsPcmReader(r2)) {
        bool f = false;
        const int b = GetReaderBitsPerSample(r2, &f);
        if (b > 0) {
            if (isFloat) *isFloat = f;
            return b;
        }
    } else if (auto* pcm = dynamic_cast<PcmWaveReader*>(r)) {
        if (isFloat) *isFloat = pcm->Format().wf_Tag == 3;
        return pcm->Format().wf_Bits;
    } else if (!r && (si->si_Flags & SF_READER) && (si->si_Flags & SF_PCM24READER)) {
        if (isFloat) *isFloat = false;
        return 24;
    }
    return bits;
}

int GetProjectBitsPerSample(ProjektInfo* pi, bool* isFloat) { return GetSampleBitsPerSample(FirstTrack(pi), isFloat); }

int HasCompressedKindFlag(uint32_t flags) { return (flags & (SF_MP3 | SF_AIFF | SF_OGG | SF_MPEG)) != 0; }

// ---------------------------------------------------------------------------
// The "mp3t" chunk

bool SeekTableFitsSource(const uint8_t* header, int64_t chunkBytes, const std::string& sourcePath) {
    if (!header || chunkBytes < kSeekTableHeaderBytes) return false;
    const uint32_t blockSize = Le32At(header + 4);
    if (Le32At(header) != 1 || blockSize < 12 || chunkBytes < kSeekTableHeaderBytes + static_cast<int64_t>(blockSize))
        return false;
    const std::string local = plat::os::ToLocalPath(sourcePath);
    plat::os::File f;
    const int64_t size = f.Open(local, plat::os::OpenMode::Read) ? f.Size() : -1;
    const uint32_t storedLow = Le32At(header + 8), storedHigh = Le32At(header + 12);
    if (!(storedLow == 0 && storedHigh == 0) && (storedHigh != 0 || size != storedLow)) return false;
    // The whole last-write time must match: a file rewritten within the same ~7 minutes
    // keeps the high half.
    const int64_t stored = static_cast<int64_t>(static_cast<uint64_t>(Le32At(header + 20)) << 32 | Le32At(header + 16));
    const int64_t now = plat::os::LastWriteTimeWin(local);
    return stored == 0 || now == stored;
}

int WriteSeekTableChunk(ProjektInfo* pi, ProjectWriter* w) {
    if (!w || !HasSeekTableReader(pi)) return 1;
    AudioReader2* reader = GetProjectSourceReader(pi);
    StreamInfo info{};
    if (reader->GetFormat(&info, 0) != READER_S_OK || !info.extraData || info.extraSize == 0 || info.extraKind != 1) return 1;
    SampleInfo* si = FirstTrack(pi);
    const std::string local = plat::os::ToLocalPath(si->si_Extension->se_FileName);
    uint8_t header[kSeekTableHeaderBytes] = {};
    Put32At(header, info.extraKind);
    Put32At(header + 4, info.extraSize);
    plat::os::File f;
    if (f.Open(local, plat::os::OpenMode::Read)) {
        Put32At(header + 8, static_cast<uint32_t>(std::min<int64_t>(f.Size(), UINT32_MAX)));
        const int64_t t = plat::os::LastWriteTimeWin(local);
        if (t > 0) {
            Put32At(header + 16, static_cast<uint32_t>(t));
            Put32At(header + 20, static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32));
        }
    }
    RiffChunk ck{};
    if (!CreatePlainChunk(*w, &ck, plat::os::FourCC("mp3t"), 0)) return 0;
    if (!WriteChunkBytes(*w, header, sizeof header)) return 0;
    if (!WriteChunkBytes(*w, info.extraData, info.extraSize)) return 0;
    return AscendChunk(*w, &ck);
}

int ReadSeekTableChunk(ProjektInfo* pi, const uint8_t* data, int64_t bytes, const char*) {
    if (!pi || pi->pi_Kind != 1) return 0;
    SampleInfo* si = FirstTrack(pi);
    if (!si || !si->si_Extension || si->si_Extension->se_Reader) return 1;
    const char* source = si->si_Extension->se_FileName;
    if (!*source) return 1;
    if (data && SeekTableFitsSource(data, bytes, source)) {
        const uint32_t size = Le32At(data + 4);
        std::vector<uint8_t> table(data + kSeekTableHeaderBytes, data + kSeekTableHeaderBytes + size);
        const SourceBlock hint{1, size, table.data()};
        return AttachSampleReader(pi, si, source, &hint, 1);
    }
    return AttachSampleReader(pi, si, source, nullptr, 1);
}

int CreateEmptyWaveFile(const char* path, int32_t bits, int32_t channels, int32_t rate) {
    if (!path || !path[0] || bits <= 0 || channels <= 0 || rate <= 0) return 0;
    const uint32_t align = static_cast<uint32_t>(channels * ((bits + 7) / 8));
    std::vector<uint8_t> b;
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    // RIFF, "fmt " of 16 bytes (PCM), "fact" holding 0 frames, an empty "data" chunk.
    tag("RIFF");
    u32(4 + 8 + 16 + 8 + 4 + 8);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * align);
    u16(align);
    u16(static_cast<uint32_t>(bits));
    tag("fact");
    u32(4);
    u32(0);
    tag("data");
    u32(0);
    FILE* f = std::fopen(plat::os::ToLocalPath(path).c_str(), "wb");
    if (!f) return 0;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

bool IsSoundDesignerFile(const char* path) {
    if (!path) return false;
    const std::string p = path;
    const size_t slash = p.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return true;
    const std::string ext = name.substr(dot);
    return strcasecmp(ext.c_str(), ".L") == 0 || strcasecmp(ext.c_str(), ".R") == 0 || strcasecmp(ext.c_str(), ".sd2") == 0;
}

bool IsMediaReaderFile(const char* path) {
    // A WAV file of integer PCM or of float below 64 bits is played by the WAV readers
    // whatever the codecs can do (when the WAV reader of this subsystem takes it, it
    // takes it as PCM; when not, no other reader does). Its header decides, so a start
    // on such a file loads no codec library. 64-bit float and every other format tag ask
    // the readers and their codecs below.
    const std::string ext = path ? GetExtension(path) : std::string();
    if (strncasecmp(ext.c_str(), ".wav", 4) == 0 || strcasecmp(ext.c_str(), ".bwf") == 0 ||
        strcasecmp(ext.c_str(), ".avi") == 0) {
        ReaderWaveFormat f{};
        if (CACMReader(false).ReadWaveHeader(path, &f) &&
            (f.wFormatTag == 1 || (f.wFormatTag == 3 && f.wBitsPerSample != 64)))
            return false;
    }
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(path ? CreateAudioReader(path, &kind, 0) : nullptr);
    if (!reader) return false;
    // MP3, Ogg and MPEG files by their extension (a damaged one is named by the open).
    if (kind == 1 || kind == 7 || (kind == 2 && strcasecmp(ext.c_str(), ".wav") != 0)) return true;
    // A WAV file the WAV readers refused, or one of a codec: only when its reader can
    // deliver it (else the plain WAV reader says what is wrong with it).
    if (reader->Open(path, nullptr, 0, nullptr) != READER_S_OK) return false;
    if (kind == 2) return true;
    if (kind != 0) return false;
    StreamInfo info{};
    if (reader->GetFormat(&info, 1) != READER_S_OK || info.extraKind != 2 || !info.extraData) return false;
    const ReaderWaveFormat f = UnpackWaveFormat(static_cast<const uint8_t*>(info.extraData));
    if (info.flags & STREAM_PCM_DIRECT) return f.wFormatTag == 3;
    AudioFileInfo file{};
    file.size = sizeof file;
    if (reader->GetFileInfo(&file) == READER_S_OK && std::strstr(file.typeName, "AVI")) return true;
    return !(f.wFormatTag == 1 || (f.wFormatTag == 3 && f.wBitsPerSample == 32));
}

void InstallCompressedFileHooks() {
    AudioFileHooks& af = GetAudioFileHooks();
    af.probeCompressedFile = ProbeHook;
    af.openCompressedFile = OpenHook;
    GetObjectReleaseHooks().deleteReader = DeleteReader;
    GetObjectRenderHooks().PrepareDecodedRange = UpdateObjectReaders;
}

namespace {

// The MPEG audio frames of a file, walked from the first (after an ID3v2 tag) by their
// headers: where the walk ends early and why.
struct MpegWalk {
    std::string cut;     // the last frame is cut by the end of the file, or frames are missing
    std::string damage;  // a frame does not start where the one before ends
};

// The length in bytes of the frame whose header is `h`, 0 when `h` is no header (or of
// the free format, which states no length).
int MpegFrameBytes(const unsigned char* h, uint32_t* kind) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rateIndex = (h[2] >> 2) & 3, bitIndex = h[2] >> 4;
    if (version == 1 || layer == 0 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15) return 0;
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool v1 = version == 3;
    const int layerIndex = 3 - layer;  // 0 layer I, 1 layer II, 2 layer III
    const int bitrate = kBitrates[v1 ? 0 : 1][layerIndex][bitIndex] * 1000;
    const int rate = kRates[rateIndex] >> (v1 ? 0 : version == 2 ? 1 : 2);
    const int pad = (h[2] >> 1) & 1;
    if (kind) *kind = static_cast<uint32_t>(h[1] & 0xFE) << 8 | (h[2] & 0x0C) | (h[3] >> 6 == 3 ? 1 : 0);
    if (layerIndex == 0) return (12 * bitrate / rate + pad) * 4;
    if (layerIndex == 2 && !v1) return 72 * bitrate / rate + pad;
    return 144 * bitrate / rate + pad;
}

MpegWalk WalkMpegFrames(plat::os::File& file) {
    MpegWalk w;
    plat::codec::ByteWindow f(file);
    const int64_t size = f.Size();
    unsigned char h[10];
    int64_t at = 0;
    if (f.ReadAt(0, h, 10) == 10 && std::memcmp(h, "ID3", 3) == 0)
        at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F)) + ((h[5] & 0x10) ? 10 : 0);
    uint32_t firstKind = 0;
    int64_t frames = 0, stated = 0;
    while (at + 4 <= size) {
        if (f.ReadAt(at, h, 4) != 4) return w;
        uint32_t kind = 0;
        const int bytes = MpegFrameBytes(h, &kind);
        if (bytes <= 0 || (frames > 0 && kind != firstKind)) {
            // Tags after the audio end it; anything else is damage (no walk without a first frame).
            char tag[9] = {};
            f.ReadAt(at, tag, 8);
            if (frames == 0 || std::memcmp(tag, "TAG", 3) == 0 || std::memcmp(tag, "APETAGEX", 8) == 0 ||
                std::memcmp(tag, "LYRICS", 6) == 0)
                break;
            char bytesText[16];
            std::snprintf(bytesText, sizeof bytesText, "%02x %02x %02x %02x", h[0], h[1], h[2], h[3]);
            w.damage = "damaged at byte " + std::to_string(at) + ": no MPEG frame starts where frame " +
                       std::to_string(frames) + " ends (its bytes are " + bytesText + ")";
            return w;
        }
        if (frames == 0) {
            firstKind = kind;
            // A "Xing" or "Info" frame of an encoder states the frames of the file.
            std::vector<unsigned char> first(static_cast<size_t>(std::min<int64_t>(bytes, size - at)));
            f.ReadAt(at, first.data(), static_cast<int64_t>(first.size()));
            for (size_t i = 4; i + 12 <= first.size() && i < 64; ++i)
                if ((std::memcmp(first.data() + i, "Xing", 4) == 0 || std::memcmp(first.data() + i, "Info", 4) == 0) &&
                    (first[i + 7] & 1)) {
                    stated = static_cast<int64_t>(first[i + 8]) << 24 | first[i + 9] << 16 | first[i + 10] << 8 | first[i + 11];
                    break;
                }
        }
        if (at + bytes > size) {
            w.cut = "its MPEG frame " + std::to_string(frames) + " (at byte " + std::to_string(at) + ") needs " +
                    std::to_string(bytes) + " bytes; the file ends at byte " + std::to_string(size);
            return w;
        }
        at += bytes;
        ++frames;
    }
    // The encoder's frame count includes its own frame.
    if (stated > 0 && frames < stated)
        w.cut = "it ends at byte " + std::to_string(size) + " after " + std::to_string(frames) + " MPEG frames; its header states " +
                std::to_string(stated);
    return w;
}

bool IsMpegAudio(plat::os::File& f) {
    unsigned char h[4] = {};
    if (f.ReadAt(0, h, 4) != 4) return false;
    if (std::memcmp(h, "ID3", 3) == 0) return true;
    return MpegFrameBytes(h, nullptr) > 0;
}

// The block headers of an IMA ADPCM (tag 0x11) or MS ADPCM (tag 2) WAV file.
std::string AdpcmBlockDamage(plat::os::File& file, const plat::audio::WavLayout& w) {
    plat::codec::ByteWindow f(file);
    if ((w.storedTag != 0x11 && w.storedTag != 2) || w.blockAlign < 4 * w.channels || w.channels == 0) return {};
    int numCoef = 7;
    if (w.storedTag == 2 && w.fmtSize >= 22) {
        unsigned char ext[6];
        if (f.ReadAt(w.fmtOffset + 16, ext, 6) == 6) numCoef = ext[4] | ext[5] << 8;
    }
    if (w.dataOffset <= 0) return {};
    const int64_t end = w.dataStated == 0 || w.dataStated == 0xFFFFFFFFu
                            ? w.fileSize
                            : std::min<int64_t>(w.fileSize, w.dataOffset + static_cast<int64_t>(w.dataStated));
    std::vector<unsigned char> block(w.blockAlign);
    for (int64_t at = w.dataOffset, n = 0; at + 4 * w.channels <= end; at += w.blockAlign, ++n) {
        const int64_t got = f.ReadAt(at, block.data(), w.blockAlign);
        if (got < 4 * w.channels) break;
        for (int c = 0; c < w.channels; ++c) {
            if (w.storedTag == 0x11) {
                const int step = block[static_cast<size_t>(4 * c + 2)], reserved = block[static_cast<size_t>(4 * c + 3)];
                if (step > 88 || reserved != 0)
                    return "damaged at byte " + std::to_string(at + 4 * c) + ": the header of IMA ADPCM block " +
                           std::to_string(n) + (step > 88 ? " states step index " + std::to_string(step) + " (at most 88)"
                                                          : " has " + std::to_string(reserved) + " in its reserved byte");
            } else {
                const int predictor = block[static_cast<size_t>(c)];
                if (predictor >= numCoef)
                    return "damaged at byte " + std::to_string(at + c) + ": MS ADPCM block " + std::to_string(n) +
                           " names predictor " + std::to_string(predictor) + " (the file has " + std::to_string(numCoef) + ")";
            }
        }
    }
    return {};
}

}  // namespace

std::string CompressedFileDamage(const std::string& windowsPath) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    plat::os::File f;
    if (!f.Open(local, plat::os::OpenMode::Read)) return {};
    unsigned char head[4] = {};
    f.ReadAt(0, head, 4);
    if (std::memcmp(head, "OggS", 4) == 0) {
        f.Close();
        const std::string d = plat::codec::MediaStreamDecoder::HeaderDamage(local);
        return d.compare(0, 7, "damaged") == 0 ? d : std::string();
    }
    if (std::memcmp(head, "RIFF", 4) == 0) {
        plat::audio::WavLayout w;
        const plat::audio::WavProblem p = plat::audio::ReadWavLayout(f, &w);
        if (p != plat::audio::WavProblem::None && p != plat::audio::WavProblem::Unsupported) return {};
        return AdpcmBlockDamage(f, w);
    }
    if (IsMpegAudio(f)) return WalkMpegFrames(f).damage;
    return {};
}

std::string CompressedFileCut(const std::string& windowsPath) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    if (plat::codec::OggVorbisDecoder::IsOggFile(local)) return plat::codec::OggVorbisDecoder::CutShort(local);
    plat::os::File f;
    plat::audio::WavLayout w;
    if (!f.Open(local, plat::os::OpenMode::Read)) return {};
    if (IsMpegAudio(f)) return WalkMpegFrames(f).cut;
    const plat::audio::WavProblem p = plat::audio::ReadWavLayout(f, &w);
    if (p != plat::audio::WavProblem::None && p != plat::audio::WavProblem::Unsupported) return {};
    if (w.dataOffset <= 0 || w.dataStated == 0 || w.dataStated == 0xFFFFFFFFu) return {};
    const int64_t present = std::max<int64_t>(0, w.fileSize - w.dataOffset);
    if (static_cast<int64_t>(w.dataStated) <= present) return {};
    return "its data chunk states " + std::to_string(w.dataStated) + " bytes, " + std::to_string(present) +
           " are in the file";
}

