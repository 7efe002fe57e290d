// AIFF import into hard-disk wave projects and AIFF/AIFC export of wave projects.
#include "storage/open/AiffImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"
#include "storage/wave/Aiff.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/ChunkIo.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

using namespace plat::os;

namespace {
// Counts from zero along the track list; null when there is no project or the list is shorter.
SampleInfo* Track(ProjektInfo* pi, int index) {
    SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    while (si && index-- > 0) si = NextOf(si);
    return si;
}

void ErrorReading() { ShowMessage(LoadResString(251, "Error reading data!"), MB_OK | MB_ICONEXCLAMATION); }

// Writes a WAV file from a reader's PCM or float output.
bool DecodeToWav(CAIFFReader& reader, const std::string& target) {
    AiffStreamInfo info{};
    if (reader.GetFormat(&info, 0) != AIFF_S_OK) return false;
    MmioHandle h = OpenWaveFile(target, MMIO_CREATE | MMIO_READWRITE | MMIO_SIDEFILE, 1);
    if (!h) return false;
    AiffWaveFormat f = info.si_Format;
    // 24-bit samples come from the reader as floats, which hold every 24-bit value
    // exactly: the copy keeps them as 24-bit integers.
    const bool packed24 = f.wFormatTag == 3 && info.si_Source && info.si_Source->wBitsPerSample == 24;
    // Frame size of what the reader delivers, saved before the block size is changed to that of
    // the file. For 24-bit stereo the loop reads 8 bytes a frame and writes 6.
    const int32_t readAlign = f.nBlockAlign;
    if (packed24) {
        f.wFormatTag = 1;
        f.wBitsPerSample = 24;
        f.nBlockAlign = static_cast<uint16_t>(3 * f.nChannels);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    }
    // The sizes at offsets 4 and 40 are not known yet and are written after the loop.
    uint8_t hdr[44];
    std::memcpy(hdr, "RIFF\0\0\0\0WAVEfmt ", 16);
    PutLe32(hdr + 16, 16);
    PutLe16(hdr + 20, f.wFormatTag);
    PutLe16(hdr + 22, f.nChannels);
    PutLe32(hdr + 24, f.nSamplesPerSec);
    PutLe32(hdr + 28, f.nAvgBytesPerSec);
    PutLe16(hdr + 32, f.nBlockAlign);
    PutLe16(hdr + 34, f.wBitsPerSample);
    std::memcpy(hdr + 36, "data", 4);
    bool ok = MmioWrite(h, hdr, 44) == 44;
    // Both buffers hold 16384 frames, each at its own frame size, so a full read always fits the
    // packed buffer.
    std::vector<uint8_t> buf(static_cast<size_t>(readAlign) * 16384), packed;
    if (packed24) packed.resize(static_cast<size_t>(f.nBlockAlign) * 16384);
    int64_t bytes = 0;
    for (int64_t frame = 0; ok;) {
        // Goes in as the room in the buffer and comes back as the bytes delivered.
        int64_t n = static_cast<int64_t>(buf.size());
        if (reader.Read(frame, buf.data(), &n) != AIFF_S_OK || n <= 0) break;
        // Less than a whole frame read: the data ends here (a read that does not
        // advance would repeat for ever).
        const int64_t frames = n / readAlign;
        if (frames <= 0) break;
        const uint8_t* data = buf.data();
        // From here on n counts bytes of the file, no longer bytes of the reader.
        n = frames * f.nBlockAlign;
        if (packed24) {
            for (int64_t i = 0; i < frames * f.nChannels; ++i) {
                float v;
                std::memcpy(&v, buf.data() + 4 * i, 4);
                // Full scale is 2^23. 0.5 becomes 4194304, stored as 00 00 40, and -1.0 becomes
                // -8388608; 1.0 would be 8388608, one more than 24 bits can hold, and is clamped
                // to 8388607.
                const int32_t x = std::clamp(static_cast<int32_t>(std::lround(v * 8388608.0)), -8388608, 8388607);
                packed[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(x);
                packed[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(x >> 8);
                packed[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(x >> 16);
            }
            data = packed.data();
        }
        ok = WriteWaveFile(h, data, n, target, 1) == n;
        bytes += n;
        frame += frames;
    }
    // RIFF chunks start at even offsets. The pad byte is left out of the data size but counts in
    // the RIFF size: five mono 24-bit frames give 15 data bytes, a RIFF size of 36 + 15 + 1 = 52
    // and a file of 60 bytes.
    if (bytes & 1) {
        const uint8_t zero = 0;
        MmioWrite(h, &zero, 1);
    }
    uint8_t b[4];
    PutLe32(b, static_cast<uint32_t>(bytes));
    h->file.WriteAt(40, b, 4);
    PutLe32(b, static_cast<uint32_t>(36 + bytes + (bytes & 1)));
    h->file.WriteAt(4, b, 4);
    CloseWaveFile(h);
    // Set by a failed write of the header or of sample data. The handle is closed first, then the
    // partial file goes.
    if (!ok) DeleteFileWin(target);
    return ok;
}
}  // namespace

// Opens the file by name on a handle of its own, so the handle that CheckFile holds does not move.
// The answer rests on ParseAiffFile alone; ImportAiffByConversion can still refuse the sample
// format later.
int CanImportWithQuickTime(const char* path) {
    if (!path) return 0;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return 0;
    AiffHeader a{};
    const bool ok = ParseAiffFile(h, &a);
    CloseWaveFile(h);
    return ok ? 1 : 0;
}

// Both counts are written only when the file could be opened; on a null path or a failed open they
// keep what the caller put there. 900 frames present of 1000 stated gives true.
bool AiffFileIsCut(const char* path, int64_t* present, int64_t* stated) {
    CAIFFReader reader;
    if (!path || reader.Open(path) != AIFF_S_OK) return false;
    *present = reader.FrameCount();
    *stated = reader.Header().ah_Frames;
    return *present < *stated;
}

// Opens the AIFF with its own reader, writes the WAV copy to `target`, then opens that copy as the
// project. `target` has to be settled beforehand, as nothing here asks about an existing file.
ProjektInfo* ImportAiffByConversion(ProjektInfo* context, const char* path, const std::string& target) {
    (void)context;
    CAIFFReader reader;
    if (!path || reader.Open(path) != AIFF_S_OK || !DecodeToWav(reader, target)) {
        ShowMessage(LoadResString(26617, "Unable to import this AIFF file: its sample format is not supported."),
                    MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    reader.Close();
    AudioFileHooks& hooks = GetAudioFileHooks();
    // The hook takes precedence; the direct call serves when none is installed.
    if (hooks.openFileByType) return hooks.openFileByType(target.c_str(), 0x40000);
    return OpenWaveProjekt(target.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
}

// Works in three stages: check the AIFF and sort its sample kind, settle a target name, then
// either stream the samples into a new project or hand over to ImportAiffByConversion. Cancelling
// a dialogue returns null without a message.
ProjektInfo* ImportAiffFile(ProjektInfo* context, const char* path, AiffImportOptions* options) {
    if (!path) return nullptr;
    // Stands in for missing options. The flags and folder set below are then lost on return, while
    // a caller's own record carries them to its next file.
    AiffImportOptions none;
    AiffImportOptions& opt = options ? *options : none;
    CAIFFReader reader;
    // A readable header with no frames counts as a failure too, as there would be nothing to
    // import.
    if (reader.Open(path) != AIFF_S_OK || reader.FrameCount() == 0) {
        // A header whose fields cannot be used is named with the file, the field and its value.
        const std::string local = LocalFormOf(path);
        if (const std::string damage = AiffHeaderDamage(local); !damage.empty())
            ShowMessage(std::string(LoadResString(251, "Error reading data!")) + "\n" + local + " is " + damage + ".",
                        MB_OK | MB_ICONEXCLAMATION);
        else
            ErrorReading();
        return nullptr;
    }
    const AiffHeader& a = reader.Header();
    int32_t effective = 0;
    int32_t kind = AiffSampleKind(a, &effective);
    // Kinds 7 to 11, 24-bit samples (kept as 24-bit) and more than two channels take
    // the conversion route.
    if (kind > 6 || kind == 4 || kind == 5 || a.ah_Channels > 2) kind = 0;
    AudioFileHooks& hooks = GetAudioFileHooks();
    // The converted copy is a side file of the AIFF: beside it, else in the cache
    // folder; never in the program's folder.
    std::string folder;
    GetFolderPart(path, &folder);
    std::string stem;
    GetNamePart(path, &stem);
    // The sound data end before the frames the header states: the conversion holds
    // the frames present and goes under "<name>.cut.WAV", never under the name a whole
    // conversion takes (which would later open as if whole).
    if (reader.FrameCount() < reader.Header().ah_Frames) stem += ".cut";
    else SetFileExtension(&stem, "", 1);
    std::string target;
    // A name whose copy and wave-project header are both free (no file, no link).
    auto taken = [](const std::string& wav) {
        std::string hdp = wav;
        SetExtensionHDP(&hdp, 1);
        // lstat does not follow links, so a link whose target is gone still makes the name count
        // as taken.
        struct stat st{};
        return ::lstat(LocalFormOf(wav).c_str(), &st) == 0 || ::lstat(LocalFormOf(hdp).c_str(), &st) == 0 ||
               FileExistsWin(wav) || FileExistsWin(hdp);
    };
    // Tries the plain name first, then numbers: with Take.WAV and Take1.WAV taken it gives
    // Take2.WAV. Each candidate goes through SideFileLocation before the test, so the place tested
    // is the one returned. The count ends after 99999.
    auto uniqueIn = [&](const std::string& dir) {
        std::string name;
        JoinPath(dir, stem + ".WAV", &name);
        name = SideFileLocation(name);
        for (int n = 1; taken(name) && n < 100000; ++n) {
            JoinPath(dir, stem + std::to_string(n) + ".WAV", &name);
            name = SideFileLocation(name);
        }
        return name;
    };
    if (opt.flags & (AIFF_IMPORT_FOLDER_CHOSEN | AIFF_IMPORT_OVERWRITE)) {
        target = uniqueIn(opt.folder.empty() ? folder : opt.folder);
    } else if (opt.flags & AIFF_IMPORT_ONE_FOLDER) {
        std::string chosen = folder;
        if (hooks.askFolder && !hooks.askFolder(LoadResString(1089, "Format Conversion to Wave Project..."), &chosen))
            return nullptr;
        // With the flag and folder stored in the options, the next file imported with them takes
        // the branch above and is not asked about again.
        opt.flags |= AIFF_IMPORT_FOLDER_CHOSEN;
        opt.folder = chosen;
        if (hooks.rememberFolder) hooks.rememberFolder(18, chosen);
        target = uniqueIn(chosen);
    } else {
        target = uniqueIn(folder);
    }
    // Repeats until a name is accepted. Without the file name hook a refused name ends the import,
    // since nothing could change it; the round limit bounds the loop otherwise.
    for (int round = 0;; ++round) {
        if (!(opt.flags & (AIFF_IMPORT_FOLDER_CHOSEN | AIFF_IMPORT_OVERWRITE)) && hooks.askFileName &&
            !hooks.askFileName(LoadResString(1089, "Format Conversion to Wave Project..."),
                               LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 1, &target))
            return nullptr;
        // Comes before the comparisons below, so they see the name that will really be written.
        SetFileExtension(&target, ".WAV", 1);
        // The target is deleted before the AIFF is read, so importing a file onto itself would
        // destroy the source. Case is ignored in the comparison.
        if (EqualsNoCase(target, path)) {
            ShowMessage(LoadResString(1564, "Can't import a wave file as HD-project with the same path and file name! \n"
                                            "Please use menu \"File->Open..->Wave\" or \nselect another file name!"),
                        MB_OK | MB_ICONEXCLAMATION);
            if (!hooks.askFileName || round > 1000) return nullptr;
            continue;
        }
        if (FileExistsWin(target) && !(opt.flags & AIFF_IMPORT_OVERWRITE)) {
            char text[700];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), target.c_str());
            if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) {
                if (!hooks.askFileName || round > 1000) return nullptr;
                continue;
            }
        }
        break;
    }
    // The wave-project header beside an old copy describes the old audio, so both go together.
    // They are gone from here on, whatever the later steps return.
    std::string hdp = target;
    SetExtensionHDP(&hdp, 1);
    DeleteFileWin(target);
    DeleteFileWin(hdp);
    std::string targetFolder, targetName;
    SplitFolderAndName(target, &targetFolder, &targetName);
    if (hooks.rememberFolder) hooks.rememberFolder(18, targetFolder);

    const int64_t frames = reader.FrameCount();
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = frames;
    // Kinds 4, 5 and those above 6 were set to 0 earlier, so only kind 6 gets 32 bits here.
    sr.sr_Bits = kind >= 4 ? 32 : 16;
    // The | binds tighter than the ?:, so SF_SINGLE_CHANNEL joins only the mono value 34.
    sr.sr_Flags = a.ah_Channels == 2 ? 162u : 34u | SF_SINGLE_CHANNEL;
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    std::string requestName = targetName;
    SetExtensionHDP(&requestName, 1);
    // The request keeps pointers into requestName and targetFolder, so both strings have to live
    // until OpenRequestedProject has returned. The source name is copied into the request instead.
    sr.sr_Name = requestName.c_str();
    sr.sr_Folder = targetFolder.c_str();
    std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s", target.c_str());
    req.pr_SampleRate = reader.Rate();
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    // Stays 1 without a hook, which means go on. 0 gives up and 2 chooses the conversion route
    // even for a kind that could be streamed.
    int space = 1;
    if (auto check = GetProjektHooks().checkDiskSpace) space = check(&req);
    if (space == 0) return nullptr;
    if (space == 2 || kind == 0) {
        // The conversion opens the AIFF again with a reader of its own.
        reader.Close();
        return ImportAiffByConversion(context, path, target);
    }
    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) return nullptr;
    SampleInfo* si = Track(pi, 0);
    // The amount to fill comes from the storage just created, not from the AIFF header.
    const int64_t total = SampleDataBytes(si);
    const int32_t frameBytes = reader.OutputBlockAlign();
    std::vector<uint8_t> buf(static_cast<size_t>(frameBytes) * 16384);
    int64_t written = 0;
    // Set anew for each import; the copy loop stops as soon as it becomes 0.
    KeepRunning = 1;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), 21319, 0, 0);
    while (written < total && KeepRunning) {
        int64_t n = std::min<int64_t>(static_cast<int64_t>(buf.size()), total - written);
        // The reader counts in frames, the loop in bytes. For 16-bit stereo a full buffer is 65536
        // bytes, so the second read starts at frame 65536 / 4 = 16384.
        if (reader.Read(written / frameBytes, buf.data(), &n) != AIFF_S_OK || n <= 0) break;
        if (!WriteSampleBytes(si, written, buf.data(), n)) break;
        written += n;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX)), 0);
    }
    EndProgress();
    // Reached after a cancel, a failed read or a failed write: the project is kept and shortened
    // to what was stored. 65536 bytes of 16-bit stereo are 32768 values and 16384 frames. The
    // lower bounds of 1 guard the divisions against zero.
    if (written < total) {
        const int64_t values = written / std::max(1, si->si_ElementBytes);
        SetSampleSize(si, values, 1, 0);
        pi->pi_Length = static_cast<int32_t>(values / std::max(1, si->si_Channels));
    }
    // Has to follow the shortening, because the range of the peaks comes from pi_Length.
    CalcAllPeaks(pi, 0, pi->pi_Length);
    pi->pi_Flags &= ~PF_SIDEFILE;
    return pi;
}

// Takes only 3 or 4 bytes per sample and one or two tracks. Returns 0 when the arguments do not
// fit, the file cannot be opened, or reading or writing fails.
int WriteAiffThroughQuickTime(const char* path, ProjektInfo* pi, int32_t bytesPerSample) {
    SampleInfo* first = Track(pi, 0);
    if (!path || !first || (bytesPerSample != 3 && bytesPerSample != 4)) return 0;
    // Stereo comes in two forms: mode 2 with a second track holds one channel in each track,
    // otherwise the first track holds all channels interleaved.
    SampleInfo* second = pi->pi_Mode == 2 ? Track(pi, 1) : nullptr;
    const int32_t channels = second ? 2 : std::max(1, first->si_Channels);
    const int32_t width = first->si_ElementBytes;
    if (width != 1 && width != 2 && width != 4) return 0;
    // Four-byte elements are taken as floats, the narrower ones as integers.
    const bool isFloat = width == 4;
    CAIFFExport exporter;
    // Describes the frames handed to the exporter, not the stored samples: 8-bit projects are
    // declared as 16-bit because the loop widens them. Float stereo has a block of 8 bytes.
    AiffWaveFormat source{static_cast<uint16_t>(isFloat ? 3 : 1), static_cast<uint16_t>(channels),
                          static_cast<uint32_t>(pi->pi_SampleRate), 0, static_cast<uint16_t>(channels * (isFloat ? 4 : 2)),
                          static_cast<uint16_t>(isFloat ? 32 : 16), 0};
    source.nAvgBytesPerSec = source.nSamplesPerSec * source.nBlockAlign;
    exporter.SetFormat(source);
    AiffWaveFormat target = source;
    target.wBitsPerSample = static_cast<uint16_t>(8 * bytesPerSample);
    exporter.Configure(&target, 0);
    if (exporter.Open(path, nullptr) != 0) return 0;
    // A float project louder than full scale is lowered so that its peak reaches it.
    float gain = 1.0f;
    if (isFloat) {
        // The peak is in 24-bit units. A peak of 16777216 is twice full scale and gives a gain of
        // 0.5; quieter projects stay at 1. Both tracks share the louder peak, which keeps their
        // balance.
        double peak = MeasureSamplePeak24(first);
        if (second) peak = std::max(peak, MeasureSamplePeak24(second));
        if (peak > 8388608.0) gain = static_cast<float>(8388608.0 / peak);
    }
    for (SampleInfo* si = first; si; si = NextOf(si)) WriteAllPagesForSI(pi, si, 0);
    // Taken from the first track alone. The second is read at the same offsets, and a failed read
    // there ends the export as well.
    const int64_t perTrack = SampleDataBytes(first);
    const int32_t chunkValues = 4000;
    std::vector<uint8_t> a(static_cast<size_t>(chunkValues) * width), b(a.size());
    // Sized for two tracks at the output width, so a block from a single track fits too; for
    // floats this is 4000 * 2 * 4 = 32000 bytes.
    std::vector<uint8_t> frames(static_cast<size_t>(chunkValues) * 2 * (isFloat ? 4 : 2));
    KeepRunning = 1;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(perTrack, INT32_MAX)), 26603, 0, 0);
    bool ok = true;
    for (int64_t at = 0; at < perTrack && KeepRunning;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(a.size()), perTrack - at);
        if (!ReadSampleBytes(first, at, a.data(), n) || (second && !ReadSampleBytes(second, at, b.data(), n))) {
            ok = false;
            break;
        }
        const int64_t values = n / width;
        const int32_t tracks = second ? 2 : 1;
        for (int64_t i = 0; i < values; ++i) {
            for (int32_t t = 0; t < tracks; ++t) {
                const uint8_t* src = (t == 0 ? a.data() : b.data()) + i * width;
                // Interleaves two tracks: value 5 of the second goes to slot 5 * 2 + 1 = 11. With
                // one track the slot is i, so data already interleaved keep their order.
                const int64_t o = i * tracks + t;
                if (isFloat) {
                    float f;
                    std::memcpy(&f, src, 4);
                    f *= gain;
                    std::memcpy(frames.data() + 4 * o, &f, 4);
                } else {
                    // 8-bit values arrive unsigned; both widths go out as 16-bit.
                    const auto v = width == 1 ? static_cast<int16_t>((src[0] - 128) * 256)
                                              : static_cast<int16_t>(GetLe16(src));
                    std::memcpy(frames.data() + 2 * o, &v, 2);
                }
            }
        }
        // The exporter counts frames. Two tracks of 4000 values make 4000 * 2 / 2 = 4000 frames,
        // while one interleaved stereo track makes 4000 * 1 / 2 = 2000.
        if (exporter.WriteAudio(frames.data(), static_cast<int32_t>(values * tracks / channels)) != 0) {
            ok = false;
            break;
        }
        at += n;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
    }
    EndProgress();
    exporter.Close();
    // A file that could not be read or written completely is not left behind as if it were.
    if (!ok) {
        plat::os::DeleteFileWin(path);
        return 0;
    }
    // A cancelled export also ends here, with its partial file still on disk. The caller has to
    // look at KeepRunning, as ExportProjectAsAiff does.
    return 1;
}

// The result does not prove that a file exists: 1 also follows a cancelled name dialogue or a
// failed write. 0 means no usable project, too many channels, or a declined overwrite.
int ExportProjectAsAiff(ProjektInfo* pi, int32_t bits, const char* name) {
    if (!pi) return 0;
    SampleInfo* first = Track(pi, 0);
    if (!first || (first->si_Bits != 8 && first->si_Bits != 16 && first->si_Bits != 32)) {
        ShowMessage(LoadResString(21219, "Export only allowed with 8 or 16-bit projects"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // The writer joins at most two tracks.
    if (pi->pi_Kind == 1 && pi->pi_Mode > 2) {
        ShowMessage(LoadResString(21220, "Export only allowed with Mono or Stereo projects"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    AudioFileHooks& hooks = GetAudioFileHooks();
    std::string file = name ? name : pi->pi_Name;
    // Replaces the extension of the project or given name for the proposal in the dialogue.
    SetFileExtension(&file, ".AIF", 1);
    std::string target;
    JoinPath(hooks.folderForKind ? hooks.folderForKind(11) : std::string(pi->pi_Folder), file, &target);
    if (hooks.askFileName &&
        !hooks.askFileName(LoadResString(21276, "Export Sample..."),
                           LoadResString(19403, "Macintosh AIFF files (*.aif)|*.aif;*aiff|All Files (*.*)|*.*||"), 1, &target))
        return 1;
    // Only a name typed without an extension gets one; any other extension the user chose stays.
    if (GetExtension(target).empty()) SetFileExtension(&target, ".AIF", 1);
    if (FileExistsWin(target)) {
        char text[700];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), target.c_str());
        if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return 0;
        DeleteFileWin(target);
        // A wave-project header left under this name would describe the file just deleted, so it
        // goes as well.
        std::string hdp = target;
        SetExtensionHDP(&hdp, 1);
        DeleteFileWin(hdp);
    }
    std::string folder;
    GetFolderPart(target, &folder);
    if (hooks.rememberFolder) hooks.rememberFolder(11, folder);
    // The writer counts in bytes: 24 bits become 3 and 32 bits become 4.
    const int ok = WriteAiffThroughQuickTime(target.c_str(), pi, bits / 8);
    // The writer removes its file after an error but not after a cancel, so the partial file is
    // removed here.
    if (!KeepRunning || !ok) DeleteWaveFile(target, 1);
    return 1;
}
