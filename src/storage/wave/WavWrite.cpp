// Writing wave projects as WAV files and exporting float projects at lower resolution.
#include "storage/wave/WavWrite.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/projects/Projekt.h"
#include "engine/base/AppServices.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/samples/SampleStorage.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/wave/ChunkIo.h"
#include "storage/wave/Interleave.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/WaveMarkers.h"

using namespace plat::os;

namespace {
// The conversion buffer holds kStep / 4 floats and is filled with up to kStep bytes, so this must
// stay a multiple of 4.
constexpr int32_t kStep = kCachePageSize;  // bytes moved at a time per track

// Walks the list from its head. A null project, an empty list and an index past the end all give
// null, so callers need to test just the result.
SampleInfo* Track(ProjektInfo* pi, int index) {
    SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    while (si && index-- > 0) si = NextOf(si);
    return si;
}

// WriteWavFile and WriteFloatAsWav call this before they open the output. The writers that take an
// open handle do not, so code calling those directly has to see to the pages itself.
void WriteBackPages(ProjektInfo* pi) {
    for (SampleInfo* si = Track(pi, 0); si; si = NextOf(si)) WriteAllPagesForSI(pi, si, 0);
}

// Returns 1 on success, the reverse of MmioCreateChunk, which gives 0. `type` is the form type and
// matters together with MMIO_CREATERIFF.
int CreateChunk(MmioHandle h, RiffChunk* ck, uint32_t id, uint32_t flags = 0, uint32_t type = 0) {
    *ck = RiffChunk{};
    ck->ckid = id;
    ck->fccType = type;
    return MmioCreateChunk(h, ck, flags) == 0;
}
// The chunk was created with size 0, because the length of its body was not known. The dirty flag
// asks MmioAscend to put the real size into the header.
int Close(MmioHandle h, RiffChunk* ck) {
    ck->dwFlags |= MMIO_DIRTY;
    return MmioAscend(h, ck) == 0;
}

// Writes the basic 16-byte form of the chunk. The byte rate is derived here: 44100 Hz with a block
// align of 4 (16-bit stereo) gives 176400.
int WriteFmt(MmioHandle h, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits) {
    RiffChunk ck;
    if (!CreateChunk(h, &ck, FourCC("fmt "))) return 0;
    uint8_t f[16];
    PutLe16(f, tag);
    PutLe16(f + 2, channels);
    PutLe32(f + 4, rate);
    PutLe32(f + 8, rate * blockAlign);
    PutLe16(f + 12, blockAlign);
    PutLe16(f + 14, bits);
    return MmioWrite(h, f, 16) == 16 && Close(h, &ck);
}

// Stereo comes in two shapes: two tracks (pi_Mode 2), or one track whose two channels are already
// interleaved. Both give 2; a project without tracks gives 0.
int32_t ProjectChannels(ProjektInfo* pi) {
    SampleInfo* first = Track(pi, 0);
    if (!first) return 0;
    return (pi->pi_Mode == 2 || first->si_Channels == 2) ? 2 : 1;
}

// Writes the chunks that follow the audio: markers and, when the first track has
// them, the Broadcast Wave data.
int WriteTrailing(ProjektInfo* pi, MmioHandle h, const char* path) {
    // The last argument asks for the sampler, cue and label chunks as well as the texts and tempo.
    // The marked range is stored as the sampler loop.
    if (!WriteWaveMarkers(pi, h, path, 1)) return 0;
    SampleInfo* first = Track(pi, 0);
    if (first && (first->si_TrackFlags2 & TF2_BWF) && GetBroadcastSettings().NoBWFExport == 0)
        if (!WriteBextChunk(pi, first, h, 1, 0)) return 0;
    return 1;
}
}  // namespace

// The code follows the number of tracks, not of channels: one interleaved stereo track gets a MONO
// code, since its bytes can be copied as they lie. Element sizes other than 1, 2 and 4 have no
// code.
FileTypeCode WaveLayoutCode(ProjektInfo* pi) {
    SampleInfo* first = Track(pi, 0);
    if (!first || pi->pi_Mode < 1 || pi->pi_Mode > 2) return 0;
    const int32_t bytes = first->si_ElementBytes;
    const bool two = pi->pi_Mode == 2;
    if (bytes == 1) return two ? FT_RAW8U_STEREO : FT_RAW8U_MONO;
    if (bytes == 2) return two ? FT_RAW16_STEREO : FT_RAW16_MONO;
    if (bytes == 4) return two ? FT_RAWFLOAT_STEREO : FT_RAWFLOAT_MONO;
    return 0;
}

// Writes sample bytes alone; the caller has the data chunk open around it. When KeepRunning is
// cleared the loop ends early and the result is still 1, so a caller that must tell a cancel from
// a full copy has to look at the flag.
int WriteProjektData(ProjektInfo* pi, MmioHandle h, FileTypeCode code, const char* path) {
    (void)path;
    const bool single = code == FT_RAW16_MONO || code == FT_RAWFLOAT_MONO || code == FT_RAW8U_MONO;
    const bool pair = code == FT_RAW16_STEREO || code == FT_RAW8U_STEREO || code == FT_RAWFLOAT_STEREO;
    if (!single && !pair) {
        ShowMessage(LoadResString(26602, "NOT YET IMPLEMENTED"), MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    SampleInfo* left = Track(pi, 0);
    SampleInfo* right = pair ? Track(pi, 1) : nullptr;
    if (!left || (pair && !right)) return 0;
    const int64_t total = SampleDataBytes(left);
    // The left track sets the length. A longer right track is cut to it, a shorter one is refused
    // because its reads would run past the end.
    if (pair && SampleDataBytes(right) < total) return 0;
    // At least 1, as it divides the byte count below.
    const int32_t width = std::max(1, left->si_ElementBytes);
    std::vector<uint8_t> a(kStep), b(pair ? kStep : 0), out(pair ? 2 * kStep : 0);
    // Progress values are 32-bit, so total and position are both capped at INT32_MAX; beyond that
    // the position stays at the end instead of turning negative.
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), 26603, 0, 0);
    int ok = 1;
    for (int64_t at = 0; at < total && KeepRunning;) {
        const int64_t n = std::min<int64_t>(kStep, total - at);
        if (!ReadSampleBytes(left, at, a.data(), n) || (pair && !ReadSampleBytes(right, at, b.data(), n))) {
            ok = 0;
            break;
        }
        const uint8_t* data = a.data();
        int64_t bytes = n;
        if (pair) {
            // Counts the values of both tracks together: 4096 bytes per track at width 2 give 4096
            // values, 2048 from each side.
            const auto values = static_cast<int32_t>(2 * n / width);
            if (width == 2)
                Interleave16(reinterpret_cast<int16_t*>(out.data()), reinterpret_cast<int16_t*>(a.data()),
                             reinterpret_cast<int16_t*>(b.data()), values);
            else if (width == 4)
                Interleave32(reinterpret_cast<int32_t*>(out.data()), reinterpret_cast<int32_t*>(a.data()),
                             reinterpret_cast<int32_t*>(b.data()), values);
            else
                Interleave8(out.data(), a.data(), b.data(), values);
            data = out.data();
            bytes = 2 * n;
        }
        if (MmioWrite(h, data, bytes) != bytes) {
            ok = 0;
            break;
        }
        at += n;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
    }
    // Failures leave the loop by `break` rather than `return`, so the progress display is ended on
    // those paths too.
    EndProgress();
    return ok;
}

int WriteWaveProjektAsWav(ProjektInfo* pi, MmioHandle h, const char* path) {
    SampleInfo* first = Track(pi, 0);
    if (!pi || !h || !first) return 0;
    const FileTypeCode code = WaveLayoutCode(pi);
    const auto channels = static_cast<uint16_t>(ProjectChannels(pi));
    // The width decides the format: 4 bytes mean float (tag 3), other widths integer PCM (tag 1).
    // Two 16-bit tracks give 2 channels, block align 4 and 16 bits.
    const int32_t width = std::max(1, first->si_ElementBytes);
    const bool isFloat = width == 4;
    RiffChunk riff, data;
    if (!CreateChunk(h, &riff, FourCC("RIFF"), MMIO_CREATERIFF, FourCC("WAVE"))) return 0;
    if (!WriteFmt(h, isFloat ? 3 : 1, channels, static_cast<uint32_t>(first->si_Rate ? first->si_Rate : pi->pi_SampleRate),
                  static_cast<uint16_t>(channels * width), static_cast<uint16_t>(isFloat ? 32 : 8 * width)))
        return 0;
    if (!CreateChunk(h, &data, FourCC("data"))) return 0;
    // The result is held back until the end: after a failed copy the data and RIFF chunks are
    // still closed, so that their sizes match what was written.
    const int written = WriteProjektData(pi, h, code, path);
    if (!Close(h, &data)) return 0;
    if (!WriteTrailing(pi, h, path)) return 0;
    if (!Close(h, &riff)) return 0;
    return written;
}

int WriteWavFile(const char* path, ProjektInfo* pi) {
    if (!path || !pi) return 0;
    WriteBackPages(pi);
    MmioHandle h = OpenWaveFile(path, MMIO_CREATE | MMIO_READWRITE, 1);
    if (!h) return 0;
    const int ok = WriteWaveProjektAsWav(pi, h, path);
    // Closed whatever the result. A partly written file is left in place for the caller to deal
    // with.
    CloseWaveFile(h);
    return ok;
}

// Works in place and does not clamp; ConvertFloatToPcm limits the values afterwards, when it
// rounds them.
void ScaleFloats(float* values, float factor, int64_t count) {
    for (int64_t i = 0; i < count; ++i) values[i] *= factor;
}

// Converts the first track value by value in stored order, so interleaved stereo needs no special
// handling and `channels` is not used. Like WriteProjektData, it returns 1 after a cancel.
int ConvertFloatToPcm(ProjektInfo* pi, MmioHandle h, int32_t bits, int32_t bytesPerValue, int32_t channels,
                      const char* path) {
    (void)channels;
    SampleInfo* si = Track(pi, 0);
    if (!si || si->si_ElementBytes != 4 || (bytesPerValue != 2 && bytesPerValue != 3)) return 0;
    // A float project louder than full scale is lowered so that its peak reaches it.
    const double peak = MeasureSamplePeak24(si);
    // The peak is measured on a 24-bit scale, where full scale is 2^23 = 8388608. A peak of
    // 16777216 gives a gain of 0.5; at or below full scale the samples keep their level.
    const float gain = peak > 8388608.0 ? static_cast<float>(8388608.0 / peak) : 1.0f;
    // 20 bits lie in the upper 20 bits of each 3-byte word, the lowest 4 bits zero.
    const int shift = bytesPerValue == 3 && bits == 20 ? 4 : 0;
    // For 20 bits the scale is 2^19 = 524288 and the top 524287. A sample of 0.5 becomes 262144,
    // and 4194304 after the shift by 4, the same word that 24 bits give.
    const double scale = std::ldexp(1.0, 23 - shift);
    const long top = (1L << (23 - shift)) - 1;
    const int64_t total = SampleDataBytes(si);
    std::vector<float> in(kStep / 4);
    std::vector<uint8_t> out(in.size() * 3);
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), 26603, 0, 0);
    int ok = 1;
    for (int64_t at = 0; at < total && KeepRunning;) {
        const int64_t n = std::min<int64_t>(kStep, total - at);
        if (!ReadSampleBytes(si, at, in.data(), n)) {
            ok = 0;
            break;
        }
        const int64_t values = n / 4;
        if (gain != 1.0f) ScaleFloats(in.data(), gain, values);
        for (int64_t i = 0; i < values; ++i) {
            const double x = in[static_cast<size_t>(i)];
            if (bytesPerValue == 2) {
                // +1.0 rounds to 32768, one more than 16 bits hold, and is clamped to 32767; -1.0
                // fits exactly as -32768.
                PutLe16(out.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lrint(x * 32768.0), -32768L, 32767L))));
            } else {
                // Multiplies instead of shifting left, because `v` may be negative. Clamping comes
                // first, so the product stays within 24 bits.
                const long v = std::clamp(std::lrint(x * scale), -top - 1, top) * (1L << shift);
                // Lowest byte first, as WAVE data requires.
                out[3 * i] = static_cast<uint8_t>(v);
                out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
        }
        const int64_t bytes = values * bytesPerValue;
        if (WriteWaveFile(h, out.data(), bytes, path ? path : "", 1) != bytes) {
            ok = 0;
            break;
        }
        at += n;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
    }
    EndProgress();
    return ok;
}

int WriteFloatWave(ProjektInfo* pi, MmioHandle h, const char* path, int32_t channels, int32_t bits) {
    SampleInfo* si = Track(pi, 0);
    if (!si || !h) return 0;
    // 20-bit samples take 3 bytes like 24-bit ones, while the format chunk still says 20: a 20-bit
    // stereo frame has block align 6.
    const int32_t bytes = bits == 16 ? 2 : 3;
    RiffChunk riff, afra, data;
    if (!CreateChunk(h, &riff, FourCC("RIFF"), MMIO_CREATERIFF, FourCC("WAVE"))) return 0;
    if (!WriteFmt(h, 1, static_cast<uint16_t>(channels), static_cast<uint32_t>(pi->pi_SampleRate),
                  static_cast<uint16_t>(bytes * channels), static_cast<uint16_t>(bits)))
        return 0;
    uint8_t a[12] = {};
    PutLe16(a, 5);
    a[2] = 6;
    a[3] = 0;
    // The size of the audio in bytes, worked out in 64 bits ahead of the conversion: 44100 frames
    // of 16-bit stereo give 176400. The last four bytes of the record stay zero.
    PutLe32(a + 4, static_cast<uint32_t>(static_cast<int64_t>(pi->pi_Length) * bytes * channels));
    if (!CreateChunk(h, &afra, FourCC("Afra")) || MmioWrite(h, a, 12) != 12 || !Close(h, &afra)) return 0;
    if (!CreateChunk(h, &data, FourCC("data"))) return 0;
    const int ok = ConvertFloatToPcm(pi, h, bits, bytes, channels, path);
    if (!Close(h, &data)) return 0;
    if (!WriteTrailing(pi, h, path)) return 0;
    if (!Close(h, &riff)) return 0;
    return ok;
}

int WriteFloatAsWav(const char* path, ProjektInfo* pi, int32_t channels, int32_t bits) {
    if (!path || !pi) return 0;
    WriteBackPages(pi);
    MmioHandle h = OpenWaveFile(path, MMIO_CREATE | MMIO_READWRITE, 1);
    if (!h) return 0;
    const int ok = WriteFloatWave(pi, h, path, channels, bits);
    CloseWaveFile(h);
    // No stale project or peak data may describe the new file.
    std::string side = path;
    // Both extensions are set in turn on the same string. The files go even when the write failed,
    // since the old audio they described has been replaced by then.
    SetFileExtension(&side, ".HDP", 1);
    DeleteFileWin(side);
    SetFileExtension(&side, ".H0", 1);
    DeleteFileWin(side);
    return ok;
}

int ExportFloatAs(ProjektInfo* pi, int32_t bits, const char* name) {
    SampleInfo* si = Track(pi, 0);
    if (!si || (bits != 16 && bits != 20 && bits != 24)) return 0;
    if (si->si_ElementBytes != 4 || si->si_Bits != 32) return 0;
    // ConvertFloatToPcm reads just the first track, so stereo has to be interleaved in that one
    // track; a project of two tracks is turned away.
    if (pi->pi_Mode > 1) {
        ShowMessage(LoadResString(21220, "Export only allowed with Mono or Stereo projects"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const int32_t bytes = bits == 16 ? 2 : 3;
    const int32_t channels = si->si_Channels > 0 ? si->si_Channels : 2;
    // Dividing the limit avoids the overflow that multiplying the length could cause. For 16-bit
    // stereo it allows 536854272 frames.
    if (pi->pi_Length > 0x7FFEFC01 / bytes / channels) {
        ShowMessage(LoadResString(1038, "The resulting file can't have a size larger than 2 GB.\nThe audio length will be truncated."),
                    MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    AudioFileHooks& hooks = GetAudioFileHooks();
    std::string stem = name ? name : pi->pi_Name;
    SetFileExtension(&stem, "", 1);
    char file[300];
    // The bit depth joins the name, so "Song" at 16 bits becomes "Song16.WAV" and exports at
    // different depths do not collide. Too long a name is cut to fit the buffer.
    std::snprintf(file, sizeof file, "%s%ld.WAV", stem.c_str(), static_cast<long>(bits));
    std::string folder = hooks.folderForKind ? hooks.folderForKind(5) : GetAudioFolder();
    // The name dialog opens in the export folder, made when it is not there yet (a
    // missing folder would leave the dialog in whatever folder the process runs in).
    if (!folder.empty()) plat::os::CreateFolderWin(folder);
    std::string target;
    JoinPath(folder, file, &target);
    // The dialog may change `target`. Without the hook the proposed name is used as it stands.
    if (hooks.askFileName &&
        !hooks.askFileName(LoadResString(21276, "Export Sample..."),
                           LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 1, &target))
        return 1;
    // Asked after the dialog, because the name may have changed there, and also when no dialog was
    // shown.
    if (FileExistsWin(target)) {
        char text[700];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), target.c_str());
        if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return 0;
    }
    std::string chosen;
    GetFolderPart(target, &chosen);
    if (hooks.rememberFolder) hooks.rememberFolder(5, chosen);
    // A cancel left over from an earlier operation would otherwise stop the conversion loop before
    // its first block.
    KeepRunning = 1;
    WriteFloatAsWav(target.c_str(), pi, channels, bits);
    // The flag is tested, not the write result, since a cancelled conversion reports success. The
    // incomplete file is removed.
    if (!KeepRunning) DeleteWaveFile(target, 0);
    return 1;
}

int SaveWaveProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    // Nothing is saved while peaks are pending, yet the caller gets success, as it does for a
    // read-only source below and when no save hook is installed.
    if (pi->pi_State & PS_PEAKSPENDING) return 1;
    // A wave project opened only to be read (a mixdown's source) keeps its header.
    if (WaveProjectsReadOnly() && (pi->pi_Flags & PF_READONLY)) return 1;
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    SetProjektExtension(&path, pi->pi_SampleFlags);
    AudioFileHooks& hooks = GetAudioFileHooks();
    const int ok = hooks.saveProjektFile ? hooks.saveProjektFile(pi, path.c_str()) : 1;
    // Announced only after a successful save, and only for projects flagged SF_FILE.
    if (ok && (pi->pi_SampleFlags & SF_FILE) && hooks.announceSavedFile) hooks.announceSavedFile(path.c_str());
    return ok;
}

// ---- can the files be written ----

int WaveFilesWriteError(ProjektInfo* pi, std::string* file) {
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Tracks without a file name have nothing on disk to test.
        if (!t->si_Extension || !t->si_Extension->se_FileName[0]) continue;
        const std::string name = t->si_Extension->se_FileName;
        const std::string local = plat::os::ToLocalPath(name);
        if (!plat::os::PathExists(local)) continue;  // a project in memory only
        // Cleared so that an old error is not reported as the reason. If the test fails without
        // setting errno, EACCES stands in.
        errno = 0;
        const int e = plat::os::IsReadOnlyWin(name) ? EACCES : plat::os::FileWritable(local) ? 0 : errno ? errno : EACCES;
        if (e) {
            if (file) *file = name;
            // The first file that refuses ends the search; later tracks are not tested.
            return e;
        }
    }
    return 0;
}

int NewFileWriteError(const std::string& path) {
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    // A bare file name has no folder part and means the current folder. Only the folder is tested,
    // not a file that may already have this name.
    if (folder.empty()) folder = ".";
    if (plat::os::IsReadOnlyWin(folder)) return EACCES;
    errno = 0;
    return plat::os::FolderWritable(plat::os::ToLocalPath(folder)) ? 0 : errno ? errno : EACCES;
}

std::string WriteErrorText(const std::string& file, int error) {
    return "Can't write the file\n" + file + "\n" + std::strerror(error) + ".";
}
