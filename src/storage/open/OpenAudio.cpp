// Opening audio files as wave projects and importing them with conversion.
#include "storage/open/OpenAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/base/Unattended.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"
#include "platform/codec/OggVorbisDecoder.h"
#include "storage/open/AiffImport.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/wave/ChunkIo.h"
#include "storage/wave/Interleave.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/StorageReaders.h"
#include "storage/wave/WaveMarkers.h"

using namespace plat::os;

namespace {
// Size of one copy round in the read and import loops below. ImportPacked24 reads only three
// quarters of it, so that the values widened to 4 bytes fill one page.
constexpr int32_t kPage = kCachePageSize;

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

// A zero `show` keeps the failure silent. OpenWaveProjekt hands its own showErrors through here,
// while BuildWaveProjekt and ImportAudioFile pass 1.
void WrongFormat(int show) {
    if (show) ShowMessage(LoadResString(21270, "Wrong file format!"), MB_OK | MB_ICONEXCLAMATION);
}

// Answers from the code alone, so it covers the codes that name a channel layout. FT_WAVE and
// FT_COMPRESSED carry none and give false, which is why ImportAudioFile also tests its channel
// count.
bool IsTwoChannelCode(FileTypeCode c) {
    switch (c) {
        case FT_RAW16_STEREO: case FT_RAW8S_STEREO: case FT_RAW16BE_STEREO: case FT_RAW8U_STEREO: case FT_RAWFLOAT_STEREO:
        case FT_WAVE24_STEREO: case FT_WAVE20_STEREO: case FT_WAVE32_STEREO: case FT_RAW24BE_STEREO:
            return true;
        default:
            return false;
    }
}

// An empty project is passed over, since there is no stretch from 0 to pi_Length to compute peaks
// for.
void ComputeAllPeaks(ProjektInfo* pi) {
    if (pi && pi->pi_Length > 0) CalcAllPeaks(pi, 0, pi->pi_Length);
}

// Runs after the project is open, because the chunks are stored in the extension of its first
// track. A null project or a track without an extension is left as it is.
void ReadBwfAndTrailing(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || !first->si_Extension) return;
    ReadBwfChunks(pi, first, nullptr);
    ReadTrailingChunks(first, nullptr);
}

// `checkPeaks` is false for RAM projects loaded from their own file; the save hook still runs for
// them. The hook comes last, so it sees the project with its chunks and peaks already in place.
void AfterOpen(ProjektInfo* pi, bool checkPeaks) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    // A mixdown that only reads its sources neither shows nor rebuilds their peak
    // files: the look for them (stats of both peak-file names a source) is left out.
    if (checkPeaks && !WaveProjectsReadOnly()) {
        SampleInfo* first = FirstTrack(pi);
        CheckPeakData(pi, nullptr, first && first->si_Extension ? first->si_Extension->se_FileName : nullptr, 0);
    }
    if (hooks.saveWaveProjectIfModified) hooks.saveWaveProjectIfModified(pi);
}

// The folder and name parts of a path, kept alive for a request.
struct PathParts {
    // The request structures hold plain pointers (sr_Name, sr_Folder) into these strings, so the
    // object has to outlive the OpenRequestedProject call. sr_SourceName needs no such care, as it
    // is an array filled by snprintf.
    std::string folder, name;
    explicit PathParts(const std::string& path) { SplitFolderAndName(path, &folder, &name); }
};

}  // namespace

// The source's own folder wins when it can be written to; a path without a folder part, or one on
// a read-only medium, falls back to the user's projects folder. The test needs the local form of
// the path, the result stays in Windows form.
std::string ConversionFolderFor(const std::string& source) {
    std::string folder;
    GetFolderPart(source, &folder);
    if (folder.empty() || !plat::os::FolderWritable(plat::os::ToLocalPath(folder))) folder = plat::os::UserProjectsFolderWin();
    return folder;
}

// Returns the path of the wave file to create, or an empty string when the dialog is cancelled or
// no round yields a usable name. With a dialog, each refused name asks again; without one, each
// round tries the next number. Callers have to take the empty string as "stop", not as a path.
std::string ChooseImportTarget(const std::string& source, int kind, bool numbered) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    // The copy goes beside the source: the dialog proposes that folder (the user's
    // music folder or home when the source's folder takes no files); without a dialog
    // it is a side file of the source, beside it or in the cache folder.
    std::string folder;
    if (hooks.askFileName) folder = ConversionFolderFor(source);
    else GetFolderPart(source, &folder);
    std::string stem;
    GetNamePart(source, &stem);
    SetFileExtension(&stem, "", 1);
    std::string target;
    JoinPath(folder, stem + ".WAV", &target);
    // A wave source beside its copy would be proposed as its own target: the dialog then
    // suggests the first free numbered name, as for `numbered`.
    if (hooks.askFileName && (numbered || EqualsNoCase(target, source))) {
        std::string name = stem + ".WAV";  // the stem keeps any dots of its own
        MakeUniqueFileName(nullptr, &name, folder, ".WAV", 1);
        JoinPath(folder, name, &target);
    }
    // One counter serves both ways: it numbers the names when there is no dialog and limits how
    // often the dialog comes back. The bound makes the loop end even when no candidate is
    // accepted.
    for (int round = 0; round < 10000; ++round) {
        if (hooks.askFileName) {
            if (!hooks.askFileName(LoadResString(1089, "Format Conversion to Wave Project..."),
                                   LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 1, &target))
                return "";
        } else {
            // The name is built from the stem anew each round, so the numbers don't pile up: for
            // "Hall.mp3" the rounds give "Hall.WAV", "Hall1.WAV", "Hall2.WAV". SideFileLocation
            // may then move the candidate to another folder, so the checks below look at the moved
            // path.
            JoinPath(folder, stem + (round > 0 ? std::to_string(round) : std::string()) + ".WAV", &target);
            target = SideFileLocation(target);
        }
        std::string tf, tn;
        SplitFolderAndName(target, &tf, &tn);
        // This test and the one for an open project must stay ahead of the overwrite question
        // below. Accepting that question deletes the target, which would otherwise be the very
        // file about to be imported, or one that an open project is using.
        if (EqualsNoCase(target, source)) {
            if (hooks.askFileName)
                ShowMessage(LoadResString(1564, "Can't import a wave file as HD-project with the same path and file name! \n"
                                                "Please use menu \"File->Open..->Wave\" or \nselect another file name!"),
                            MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (FindProjekt(tn.c_str(), 1, 0, tf.c_str())) {
            if (hooks.askFileName)
                ShowMessage(LoadResString(26615, "A project with this name is already open.\nCan't open HD-project twice"),
                            MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        std::string header = target;
        SetExtensionHDP(&header, 1);
        // Without a dialog there is nobody to ask about overwriting, so an existing wave file, an
        // existing project header of the same name or a place that can't take the file moves on to
        // the next number.
        if (!hooks.askFileName && (PathExists(target) || PathExists(header) || !SideFileProblem(LocalFormOf(target)).empty()))
            continue;
        if (FileExistsWin(target)) {
            char text[700];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), target.c_str());
            if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) continue;
            std::string hdp = target;
            // The header of the old project goes together with its wave file. Left behind, it
            // would describe audio that is no longer there and would be found beside the new file
            // on the next open.
            SetExtensionHDP(&hdp, 1);
            DeleteFileWin(target);
            DeleteFileWin(hdp);
        }
        if (hooks.rememberFolder) hooks.rememberFolder(kind, tf);
        return target;
    }
    return "";
}

namespace {

// Copies a reader's output into the first track (file representation bytes).
int CopyFromReader(SampleInfo* si, AudioReader* reader, int32_t frameBytes) {
    // The caller looks at KeepRunning afterwards, since a cancelled copy ends the loop without
    // clearing `ok`. A reader that ends early isn't an error either: what was copied so far stays.
    const int64_t total = SampleDataBytes(si);
    // Rounded down to whole frames, because each read is addressed by frame number (at /
    // frameBytes). With a page of 100 bytes and 8-byte frames the buffer would be 96 bytes; a full
    // 100 would make the next read start at frame 12 and shift the data by 4 bytes.
    std::vector<uint8_t> buf(static_cast<size_t>(kPage - kPage % std::max(1, frameBytes)));
    // Progress takes 32-bit values while the byte count is 64-bit. Both the range and the position
    // are capped at INT32_MAX, so a longer copy shows a full bar for its remainder instead of a
    // negative number.
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), 21319, 0, 0);
    int ok = 1;
    for (int64_t at = 0; at < total && KeepRunning;) {
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf.size()), total - at);
        const int64_t got = reader->ReadFrames(at / frameBytes, buf.data(), want);
        if (got <= 0) break;
        if (!WriteSampleBytes(si, at, buf.data(), got)) {
            ok = 0;
            break;
        }
        at += got;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
    }
    EndProgress();
    return ok;
}
}  // namespace

// Callers run ReadBwfChunks first, as the range is only made for a track with TF2_BWF set and
// takes its time from the bext bytes in the extension. The range spans the whole project; flag
// 0x200 is the same one that old files' ranges named "Take..." receive in
// ReadOldRangeAndMarkerLists.
void AddTakeRange(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || !first->si_Extension || !(first->si_TrackFlags2 & TF2_BWF)) return;
    MarkerListEntry* r = AddProjektRange(pi, 0, pi->pi_Length, "Take1");
    if (!r) return;
    r->mle_Time = static_cast<int64_t>(GetLe64(first->si_Extension->se_Bext + BEXT_TIMEREF));
    r->mle_Flags |= 0x200;
}

// ---------------------------------------------------------------------------
// Sample data from files

int ReadSampleData(ProjektInfo* pi, SampleInfo* si, MmioHandle h, const char* path, int conversion) {
    (void)pi;
    (void)path;
    // Reads on from where the handle stands, so the caller has to place it at the first data byte.
    // The amount comes from the track, not the file. The result is 0 on a read error, a failed
    // write or a cancel; a file that ends early still counts as read.
    if (!si || !h) return 0;
    const int64_t total = SampleDataBytes(si);
    std::vector<uint8_t> buf(kPage);
    int ok = 1;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), 21319, 0, 0);
    for (int64_t at = 0; at < total && KeepRunning;) {
        const int64_t want = std::min<int64_t>(kPage, total - at);
        const int64_t got = MmioRead(h, buf.data(), want);
        if (got <= 0) {
            // Zero bytes means the end of the file and keeps the result so far; a negative count
            // is a read error and fails the call.
            ok = got == 0 ? ok : 0;
            break;
        }
        const int64_t n = got;
        // Conversions work in place on the buffer, before the bytes reach the track.
        // CONV_UNSIGNED8 has no branch here, so the unsigned 8-bit codes that ReadProjektData
        // sends with it are written unchanged, while one-byte data sent as CONV_AS_STORED goes
        // through this step.
        if (si->si_ElementBytes == 1 && conversion == CONV_AS_STORED) Unsigned8ToSigned(buf.data(), n);
        if (conversion == CONV_SWAP16) SwapBytes16(buf.data(), n / 2);
        if (conversion == CONV_INT32) {
            for (int64_t i = 0; i + 4 <= n; i += 4) {
                // Maps the full 32-bit integer range to -1.0 up to 1.0: 1073741824 becomes 0.5 and
                // -2147483648 becomes -1.0. The product is formed in double and rounded once to
                // float. Both types take 4 bytes, so the result replaces its source, and memcpy
                // avoids any demand on alignment.
                const float f = static_cast<float>(static_cast<int32_t>(GetLe32(buf.data() + i)) * (1.0 / 2147483648.0));
                std::memcpy(buf.data() + i, &f, 4);
            }
        }
        if (!WriteSampleBytes(si, at, buf.data(), n)) {
            ok = 0;
            break;
        }
        at += n;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
        // A short read may end in the middle of a value, and the next round would then convert
        // from the wrong byte. It is taken as the end of the file.
        if (n < want) break;
    }
    EndProgress();
    return ok && KeepRunning;
}

// Turns 3-byte integers into 4-byte floats, which is why the track must have 4-byte elements.
// Positions count values across all channels, not bytes or frames: 1000 values are 3000 bytes read
// and 4000 bytes written. Data is read from the handle's present position, and the result is 0 on
// a failed write or a cancel.
int ImportPacked24(SampleInfo* si, MmioHandle h, const char* path, int bits, int littleEndian) {
    (void)path;
    if (!si || !h || si->si_ElementBytes != 4) return 0;
    const int64_t totalValues = si->si_Size;
    const int64_t step = kPage / 4;  // values per round: three quarters of a page read
    std::vector<uint8_t> in(static_cast<size_t>(step * 3));
    std::vector<float> out(static_cast<size_t>(step));
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(totalValues, INT32_MAX)), 21319, 0, 0);
    int ok = 1;
    for (int64_t at = 0; at < totalValues && KeepRunning;) {
        const int64_t want = std::min(step, totalValues - at);
        const int64_t got = MmioRead(h, in.data(), want * 3);
        // Only whole values count: 3001 bytes give 1000 values, and the odd byte is dropped
        // because the short round ends the loop. An end of file or a read error at the start of a
        // round gives 0 values and stops with `ok` unchanged.
        const int64_t values = got > 0 ? got / 3 : 0;
        if (values == 0) break;
        Packed24ToFloat(out.data(), in.data(), values, !littleEndian);
        // Reached through the 20-bit codes of ReadProjektData. ImportAudioFile turns those codes
        // into the 24-bit ones beforehand, because its values are left-aligned, so its imports
        // skip this scaling.
        if (bits == 20) ScaleBy16(out.data(), values);
        if (!WriteSampleBytes(si, at * 4, out.data(), values * 4)) {
            ok = 0;
            break;
        }
        at += values;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
        if (values < want) break;
    }
    EndProgress();
    return ok && KeepRunning;
}

// Picks the conversion by code and fills the first track from the handle's present position.
// FT_WAVE itself isn't a case: a caller has to translate it into the raw code of the same layout
// first, as ImportAudioFile does. Codes without a case show a message and return 0.
int ReadProjektData(ProjektInfo* pi, MmioHandle h, FileTypeCode code, const char* path) {
    SampleInfo* si = FirstTrack(pi);
    if (!si) return 0;
    switch (code) {
        case FT_RAW16_STEREO: case FT_RAW16_MONO: case FT_RAW8S_STEREO: case FT_RAW8S_MONO:
        case FT_RAWFLOAT_STEREO: case FT_RAWFLOAT_MONO:
            return ReadSampleData(pi, si, h, path, CONV_AS_STORED);
        case FT_RAW16BE_STEREO: case FT_RAW16BE_MONO:
            return ReadSampleData(pi, si, h, path, CONV_SWAP16);
        case FT_RAW8U_STEREO: case FT_RAW8U_MONO:
            return ReadSampleData(pi, si, h, path, CONV_UNSIGNED8);
        case FT_WAVE24_STEREO: case FT_WAVE24_MONO:
            return ImportPacked24(si, h, path, 24, 1);
        case FT_WAVE20_STEREO: case FT_WAVE20_MONO:
            return ImportPacked24(si, h, path, 20, 1);
        case FT_WAVE32_STEREO: case FT_WAVE32_MONO:
            return ReadSampleData(pi, si, h, path, CONV_INT32);
        case FT_RAW24BE_STEREO: case FT_RAW24BE_MONO:
            return ImportPacked24(si, h, path, 24, 0);
        default:
            ShowMessage(LoadResString(26601, "Modus nicht implementiert"), MB_OK | MB_ICONEXCLAMATION);
            return 0;
    }
}

// The handle must stand at the first of three lists that follow one another, each a 32-bit count
// and then its records: ranges of 62 bytes, records of 64 bytes that are skipped, and markers of
// 50 bytes. A damaged or cut list returns 0, but the ranges and markers added up to that point
// stay in the project.
int ReadOldRangeAndMarkerLists(ProjektInfo* pi, MmioHandle h) {
    if (!pi || !h) return 0;
    const int64_t fileSize = FileSizeOf(h);
    // Reads a count and checks it against the bytes left after it, so that a damaged number can't
    // start a huge loop. With 100 bytes left, one 62-byte range passes and a count of 2 (124
    // bytes) is refused. The product is 64-bit and can't overflow for a 32-bit count.
    auto count = [&](int64_t recordBytes, uint32_t* n) {
        uint8_t b[4];
        if (MmioRead(h, b, 4) != 4) return false;
        *n = GetLe32(b);
        // A count beyond what the file holds is damaged.
        return static_cast<int64_t>(*n) * recordBytes <= fileSize - h->pos;
    };
    uint32_t n = 0;
    if (!count(62, &n)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t r[62];
        if (MmioRead(h, r, 62) != 62) return 0;
        char name[31];
        std::memcpy(name, r + 32, 30);
        // The 30 bytes in the record need not end in a zero, so the buffer has one byte more and
        // is closed here. The marker names below are treated the same way.
        name[30] = 0;
        MarkerListEntry* e = AddProjektRange(pi, static_cast<int32_t>(GetLe32(r)), static_cast<int32_t>(GetLe32(r + 4)), name);
        if (!e) return 0;
        e->mle_Bottom = static_cast<int32_t>(GetLe32(r + 8));
        e->mle_Top = static_cast<int32_t>(GetLe32(r + 12));
        if (std::strncmp(name, "Take", 4) == 0) e->mle_Flags |= 0x200;
    }
    if (!count(64, &n)) return 0;
    if (MmioSeek(h, static_cast<int64_t>(n) * 64, 1) < 0) return 0;
    if (!count(50, &n)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t r[50];
        if (MmioRead(h, r, 50) != 50) return 0;
        char name[31];
        std::memcpy(name, r + 20, 30);
        name[30] = 0;
        MarkerListEntry* m = AddProjektMarker(pi, static_cast<int32_t>(GetLe32(r)), name);
        if (!m) return 0;
        m->mle_Flags = GetLe32(r + 4);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Building wave projects

ProjektInfo* BuildWaveProjekt(ProjektInfo* target, MmioHandle h, void* parent, uint32_t mode, const char* pathIn,
                              ProjektInfo* fill) {
    (void)target;
    (void)parent;
    // Builds in stages: take the detected format, open a reader if needed, turn the format into a
    // request, then either describe it in `fill` or open the project and read its markers and
    // chunks. CheckFile must have run on this file before, as the rate, bits, channels and length
    // come from the shared format record.
    if (!pathIn) return nullptr;
    std::string path = pathIn;
    // A reference to the shared record, not a copy: whatever a call below changes in it is what
    // the later lines see.
    DetectedFileFormat& df = GetDetectedFileFormat();
    AudioReader* reader = nullptr;
    int32_t readerKind = 0;
    // The wave project made here owns its file: a high-resolution PCM file is written
    // back through its reader, unless wave projects are only read in this run. A
    // description of the file (`fill`) only reads it.
    const bool owner = !fill && !WaveProjectsReadOnly();
    if (mode == BUILD_DECODED && !OpenDecodedSource(path.c_str(), &reader, &readerKind, owner)) return nullptr;
    // The reader belongs to this function until the request carries it. Each early return after it
    // was opened has to drop it; the BUILD_WAVE refusal needn't, because only BUILD_DECODED opens
    // one.
    auto dropReader = [&] {
        delete reader;
        reader = nullptr;
    };
    if (df.df_Bits == 0) {
        dropReader();
        WrongFormat(1);
        return nullptr;
    }
    if (mode == BUILD_RAW) {
        dropReader();
        // The arguments mean: don't identify the file, ask the user for its format, and keep it as
        // the project's own wave file where its bytes allow that.
        return ImportAudioFile(nullptr, path.c_str(), 0, nullptr, 0, 1);
    }
    // Zero stands for a channel count that a single track can't hold; BUILD_WAVE and BUILD_DECODED
    // refuse it.
    const uint32_t chan = df.df_Channels == 1 ? SF_SINGLE_CHANNEL : df.df_Channels == 2 ? SF_STEREO : 0;
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = df.df_Length;
    sr.sr_Bits = df.df_Bits;
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    req.pr_SampleRate = df.df_Rate;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    switch (mode) {
        case BUILD_OLD_HD: sr.sr_Flags = (df.df_Flags & 0xE0) | SF_WAVEPROJECT; break;
        case BUILD_OLD_RAM: sr.sr_Flags = (df.df_Flags & 0xE0) | SF_RAM; break;
        case BUILD_WAVE: {
            // One track holds all channels; only one or two channels of 8, 16 or 32 bits
            // can be held by a wave project as it stands in the file.
            if (!chan || (df.df_Bits != 8 && df.df_Bits != 16 && df.df_Bits != 32)) {
                WrongFormat(1);
                return nullptr;
            }
            sr.sr_Flags = (df.df_Flags & 0xAA800026u) | 0x26 | chan;
            const int32_t bytes = (df.df_Bits + 7) / 8;
            // For a wave file the detected length is in bytes and the request wants sample frames:
            // 176400 bytes of 16-bit stereo are 176400 / (2 * 2) = 44100. In BUILD_DECODED the
            // detected length is used as it is.
            sr.sr_Length = df.df_Length / (bytes * df.df_Channels);
            break;
        }
        case BUILD_DECODED:
            if (!chan) {
                dropReader();
                WrongFormat(1);
                return nullptr;
            }
            sr.sr_Flags = (df.df_Flags & (SF_AIFF | SF_OGG | SF_MPEG | SF_MP3)) | SF_READER | 0x26 | chan;
            sr.sr_Reader = reader;
            sr.sr_ReaderKind = readerKind;
            break;
        default:
            sr.sr_Flags = (df.df_Flags & 0xE0) | SF_WAVEPROJECT;
            break;
    }
    if (mode == BUILD_OLD_RAM || mode == BUILD_OLD_HD) {
        // Old headers count values; a two-channel sample holds both.
        if (chan == SF_STEREO) sr.sr_Length /= 2;
    }
    // An old header names its audio by the same stem, so the request gets the .WAV path. `pathIn`
    // still holds the header's own path, which the rename at the end needs.
    if (mode == BUILD_OLD_HD) SetFileExtension(&path, ".WAV", 1);
    PathParts parts(path);
    sr.sr_Name = parts.name.c_str();
    sr.sr_Folder = parts.folder.c_str();
    std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s", path.c_str());

    // Describing mode fills the caller's record and opens no project. The reader goes at once,
    // since no track will take it over, and the returned pointer is the caller's own `fill`.
    if (fill) {
        dropReader();
        fill->pi_Kind = 1;
        fill->pi_Length = static_cast<int32_t>(sr.sr_Length);
        fill->pi_BytesPerSample = BytesPerSample(sr.sr_Bits);
        fill->pi_SampleFlags = sr.sr_Flags;
        std::snprintf(fill->pi_Folder, sizeof fill->pi_Folder, "%s", parts.folder.c_str());
        std::snprintf(fill->pi_Name, sizeof fill->pi_Name, "%s", parts.name.c_str());
        if (h) {
            ReadOldRangeAndMarkerLists(fill, h);
            // The write test is the handle itself: opened for writing or not. Nothing
            // is written back, so the file keeps its bytes and its time.
            if (!h->writable) fill->pi_Flags |= PF_READONLY;
        }
        return fill;
    }

    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) return nullptr;  // the reader went with the failed track or was never attached
    pi->pi_SampleRate = df.df_Rate;
    SampleInfo* first = FirstTrack(pi);
    if (mode == BUILD_WAVE) {
        ReadWaveMarkers(pi, nullptr, path.c_str());
        if (first) ReadBwfChunks(pi, first, nullptr);
        AddTakeRange(pi);
        RememberWaveMarkersAsRead(pi);  // the take range is the file's own, not a change
    } else if (mode == BUILD_OLD_RAM) {
        if (first) ReadSampleData(pi, first, h, path.c_str(), CONV_AS_STORED);
    } else if (mode == BUILD_DECODED) {
        for (SampleInfo* si = first; si; si = NextOf(si)) ReadBwfChunks(pi, si, nullptr);
        AddTakeRange(pi);
        ReadWaveMarkers(pi, nullptr, path.c_str());
    }
    // The lists are read from wherever the handle stands. For a RAM project the sample data comes
    // first in the file, so ReadSampleData above must have run on this handle already; swapping
    // the two would read audio as lists.
    if (mode == BUILD_OLD_RAM || mode == BUILD_OLD_HD) {
        if (h) {
            ReadOldRangeAndMarkerLists(pi, h);
            if (GetAudioFileHooks().readOldHeaderRest) GetAudioFileHooks().readOldHeaderRest(pi, h);
        }
    }
    bool writable = true;
    if (mode == BUILD_OLD_HD && h) {
        writable = h->writable;  // opened for writing: nothing is written to test it
        if (!writable) pi->pi_Flags |= PF_READONLY;
    }
    // Peaks are computed only when the sample data was read to the end; after a cancel the pass
    // would work on incomplete data.
    if (mode == BUILD_OLD_RAM && KeepRunning) ComputeAllPeaks(pi);
    if (mode == BUILD_OLD_HD && writable) {
        char text[1200];
        std::snprintf(text, sizeof text,
                      LoadResString(26611, "The file\n%s\n is a older Version! You can open this file in the new format "
                                           "(the old version will be saved as '.*hdo'), \nopen the file 'read only' or abort the loading."),
                      pathIn);
        // Answer 2 closes the project again, 5 opens it read-only, and any other answer goes on in
        // the new format after moving the old header out of the way.
        const int answer = ThreeChoiceRequester(text, 26612, 21368, 26613, 5);  // unattended: read only
        if (answer == 2) {
            CloseProjekt(pi, 0);
            return nullptr;
        }
        if (answer == 5) {
            for (SampleInfo* si = first; si; si = NextOf(si)) si->si_TrackFlags |= TF_READONLY;
            pi->pi_Flags |= PF_READONLY;
        } else {
            std::string old = pathIn;
            if (!old.empty()) {
                std::string renamed = old;
                // Only the last character changes, so "SONG.HDP" becomes "SONG.HDO". This leaves
                // the .HDP name free while the old header survives under the new one.
                renamed.back() = 'O';
                RenameWin(old, renamed, false);
            }
        }
    }
    return pi;
}

// ---------------------------------------------------------------------------
// Opening

namespace {
// OpenHDWaveProjekt with the header record already read from the file (or null).
ProjektInfo* OpenHDWaveProjektWith(ProjektInfo* target, std::string* path, MmioHandle* handle, void* parent,
                                   const char* sourcePath, const WaveProjektHeaderInfo* known);
}  // namespace

// Identifies the file first and then lets the pair of file code and openKind choose the way to
// open it; a pair without a branch counts as a wrong format. Branches that work by path close the
// handle and set it to null first, the old formats read on from it, and whatever is still open is
// closed once at the end.
ProjektInfo* OpenWaveProjekt(const char* pathIn, void* parent, int openKind, int showErrors, ProjektInfo* fill,
                             ProjektInfo* target, const char* sourcePath, int insert) {
    if (!pathIn) return nullptr;
    // Only a virtual project (kind 2) that isn't a single-wave view can receive the file. For any
    // other target the file is opened on its own, and clearing `target` also switches off the
    // insertion at the end.
    if (target && (target->pi_Kind != 2 || (target->pi_Flags & PF_ONEWAVEVIEW))) {
        target = nullptr;
        parent = nullptr;
    }
    std::string path = pathIn;
    // A run that only reads its wave files (a mixdown) never opens one for writing.
    // An Ogg Vorbis file is only ever decoded: it is opened for reading alone.
    const bool rw = (openKind == OPEN_HD || openKind == OPEN_AUDIO) && !WaveProjectsReadOnly() &&
                    !plat::codec::OggVorbisDecoder::IsOggFile(plat::os::ToLocalPath(path));
    // The first attempt is silent, because failing to open for writing is normal for a read-only
    // file. The second asks for reading alone and is the one that reports, so the user sees at
    // most one message.
    MmioHandle h = OpenWaveFile(path, rw ? MMIO_READWRITE : MMIO_READ, 0);
    if (!h) h = OpenWaveFile(path, MMIO_READ, showErrors);
    if (!h) return nullptr;
    // The shared cancel flag is set again before any work: the copy loops stop as soon as it is 0,
    // so a cancel left from an earlier operation would end this one at once.
    KeepRunning = 1;
    FileTypeCode code = CheckFile(&h, path.c_str(), 1);
    // Packed 24- and 20-bit files go the way of decoded audio and are read through a reader
    // instead of being held as they stand. The comparison relies on these codes lying next to each
    // other in the enumeration, from FT_WAVE24_STEREO to FT_WAVE20_MONO.
    if (code >= FT_WAVE24_STEREO && code <= FT_WAVE20_MONO) code = FT_COMPRESSED;
    AudioFileHooks& hooks = GetAudioFileHooks();
    // The header record of the wave project found beside the file, read once.
    WaveProjektHeaderInfo header{};
    bool haveHeader = false;
    if (code == FT_WAVE || code == FT_COMPRESSED) {
        std::string project = path;
        SetProjektExtension(&project, GetDetectedFileFormat().df_Flags | SF_FILE);
        if (!EqualsNoCase(project, path) && FileExistsWin(project)) {
            MmioHandle ph = OpenWaveFile(project, MMIO_READ, 0);
            // CheckFile writes its findings for the header into the same shared record that still
            // describes the audio file. The copy must be taken before that call; it is put back
            // below when the header isn't used, or the audio would be opened with the header's
            // format.
            const DetectedFileFormat keep = GetDetectedFileFormat();
            const FileTypeCode pc = ph ? CheckFile(&ph, project.c_str(), 1) : 0;
            if (ph) CloseWaveFile(ph);
            // A header left from an earlier file of this name (another rate or channel
            // count) does not describe the audio file: the audio file is opened anew.
            // The header counts tracks; a stereo track holds two channels.
            haveHeader = pc == FT_HDP && hooks.readWaveProjektHeader &&
                         hooks.readWaveProjektHeader(project.c_str(), &header);
            // A header with one stereo track counts as two channels, so it fits a stereo file and
            // is stale beside a mono one; 44100 against 48000 is stale as well. When the header
            // can't be read through the hook there is nothing to compare, and the project file is
            // used if its type is right.
            const bool stale = haveHeader &&
                               (header.rate != keep.df_Rate ||
                                header.channels * ((header.sampleFlags & SF_STEREO) ? 2 : 1) != keep.df_Channels);
            if (pc == FT_HDP && !stale) {
                if (h) CloseWaveFile(h);
                h = nullptr;
                path = project;
                code = FT_HDP;
                // The caller may have asked for OPEN_AUDIO; without this change the FT_HDP branch
                // below would not match and the file would be refused.
                openKind = OPEN_HD;
            } else {
                GetDetectedFileFormat() = keep;
            }
        }
    }
    ProjektInfo* pi = nullptr;
    if (code == FT_OLD_HDP && openKind == OPEN_HD) {
        pi = BuildWaveProjekt(target, h, parent, BUILD_OLD_HD, path.c_str(), fill);
        if (pi) ReadBwfAndTrailing(pi);
    } else if (code == FT_OLD_RAP && openKind == OPEN_RAM) {
        pi = BuildWaveProjekt(target, h, parent, BUILD_OLD_RAM, path.c_str(), fill);
    } else if ((code == FT_WAVE || code == FT_COMPRESSED) && (openKind == OPEN_HD || openKind == OPEN_AUDIO)) {
        if (h) CloseWaveFile(h);
        h = nullptr;
        pi = BuildWaveProjekt(target, nullptr, parent, code == FT_WAVE ? BUILD_WAVE : BUILD_DECODED, path.c_str(), fill);
        if (pi) {
            ReadBwfAndTrailing(pi);
            AfterOpen(pi, true);
        }
    } else if (code == FT_RAW && openKind == OPEN_AUDIO) {
        if (h) CloseWaveFile(h);
        h = nullptr;
        // Headerless audio needs its format from the user, and with keepSource 0 it is copied into
        // a new wave file rather than used in place.
        pi = ImportAudioFile(target, path.c_str(), 0, nullptr, 0, 0);
    } else if (code == FT_SYNTH && openKind == OPEN_AUDIO) {
        if (h) CloseWaveFile(h);
        h = nullptr;
        pi = hooks.openSynthesizer ? hooks.openSynthesizer(path.c_str()) : nullptr;
    } else if (code == FT_MIDI && (openKind == OPEN_AUDIO || openKind == OPEN_MIDI)) {
        if (h) CloseWaveFile(h);
        h = nullptr;
        pi = hooks.importMidiFile ? hooks.importMidiFile(path.c_str(), target) : nullptr;
    } else if (code == FT_HDP && openKind == OPEN_HD) {
        // Takes the handle by address, closes it and sets it to null, so the common close at the
        // end passes over it. The header read above is handed on to save a second read.
        pi = OpenHDWaveProjektWith(target, &path, &h, parent, sourcePath, haveHeader ? &header : nullptr);
        if (pi) {
            ReadBwfAndTrailing(pi);
            AfterOpen(pi, true);
        }
    } else if (code == FT_RAP && openKind == OPEN_RAM) {
        if (h) CloseWaveFile(h);
        h = nullptr;
        pi = hooks.loadProjektFile ? hooks.loadProjektFile(path.c_str(), 1, fill) : nullptr;
        if (pi) AfterOpen(pi, false);
    } else {
        WrongFormat(showErrors);
    }
    if (h) CloseWaveFile(h);
    // `target` may have been cleared at the top, in which case the project stays open by itself.
    // The code handed on decides whether broadcast information is copied to the virtual project.
    if (pi && insert && target) InsertWaveIntoVirtualProjekt(pi, target, parent, code, 0);
    if (pi && hooks.redrawProject) hooks.redrawProject(pi, 0);
    return pi;
}

namespace {
// The state of one channel file as OpenHDWaveProjekt checks it. The check only
// reads: a damaged file is never mended where it lies.
struct ChannelCheck {
    bool damaged = false;
    bool badHeader = false;
    bool isHeader = false;  // the data file is the project's header file itself
    bool text = false;      // the data file holds text, not audio
    std::string file;       // the damaged data file
};

// True when the first bytes of the file are text (letters, digits, punctuation,
// blanks and line ends; UTF-8 sequences count as text).
bool LooksLikeText(MmioHandle h) {
    // Looks at the first 512 bytes at most. One control byte other than tab, line feed, carriage
    // return or form feed rules text out, so a single zero byte, common in PCM data, is enough. An
    // empty or unreadable file isn't text.
    uint8_t b[512];
    const int64_t n = h->file.ReadAt(0, b, sizeof b);
    if (n <= 0) return false;
    for (int64_t i = 0; i < n; ++i)
        if (b[i] < 0x20 && b[i] != '\t' && b[i] != '\n' && b[i] != '\r' && b[i] != '\f') return false;
    return true;
}

// The two damage flags lead to different repairs in OpenHDWaveProjektWith: `badHeader` has the
// file rebuilt with a new header, `damaged` alone has it imported through its existing one. A file
// that can't be opened comes back undamaged, which leaves the decision to the normal load.
ChannelCheck CheckChannelFile(const std::string& file, const std::string& headerPath) {
    ChannelCheck c;
    c.file = file;
    struct stat a{}, b{};
    // Compares device and inode instead of names, so the header is recognised as its own audio
    // file even under another spelling or through a link.
    if (StatWin(file, &a) && StatWin(headerPath, &b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        c.damaged = c.badHeader = c.isHeader = true;
        return c;
    }
    MmioHandle h = OpenWaveFile(file, MMIO_READ, 0);
    if (!h) return c;  // passed over
    const int64_t size = FileSizeOf(h);
    int64_t body = 0, end = 0;
    ChunkRef fmt{}, data{};
    bool haveFmt = false, haveData = false;
    const bool riff = FindRiffForm(h, FourCC("WAVE"), &body, &end);
    if (riff) {
        // A data chunk counts only after a format chunk, because its bytes can't be interpreted
        // without one. Returning false ends the walk at the first such data chunk; the first
        // format chunk is the one kept.
        WalkChunks(h, body, end, 1 << 16, [&](const ChunkRef& ck) {
            if (ck.id == FourCC("fmt ") && !haveFmt) {
                fmt = ck;
                haveFmt = true;
            } else if (ck.id == FourCC("data") && haveFmt) {
                data = ck;
                haveData = true;
                return false;
            }
            return true;
        });
    }
    std::vector<uint8_t> f;
    if (!haveFmt || !haveData || fmt.size < 16 || !ReadChunkData(h, fmt, 16, &f) || f.size() < 16) {
        c.damaged = c.badHeader = true;
        c.text = !riff && LooksLikeText(h);
    } else {
        // Offsets in the PCM format chunk: channels at 2, rate at 4, block align at 12, bits at
        // 14, each little-endian. This is why at least 16 bytes are demanded above.
        const int channels = GetLe16(f.data() + 2), bits = GetLe16(f.data() + 14), align = GetLe16(f.data() + 12);
        const uint32_t rate = GetLe32(f.data() + 4);
        if (bits < 8 || bits > 32 || channels < 1 || channels > 2 || rate < 1 || rate > 1000000) {
            c.damaged = c.badHeader = true;
        } else if (align == 0 || static_cast<int64_t>(data.size) > data.available) {
            c.damaged = true;  // a data chunk that claims more than the file holds
        }
    }
    // Files of nearly 2 GiB and more are sent to the rebuild even when their chunks look right;
    // RepairIntoNewFiles limits its copy to a size below this bound.
    if (size > 0x7FFFFFF0LL) c.damaged = c.badHeader = true;
    CloseWaveFile(h);
    return c;
}

// A new file for the repaired copy of `file`: "<name>_Repaired.WAV" (or with a
// number) in the same folder, else in the cache folder; never an existing name.
std::string RepairedFileName(const std::string& file) {
    // For "Hall.wav" the candidates are "Hall_Repaired.WAV", "Hall_Repaired1.WAV" and so on. The
    // existence test is made on the path SideFileLocation returns, as that is where the file will
    // be created. An empty result means none of the 1000 names was usable.
    std::string stem = file;
    SetFileExtension(&stem, "", 1);
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = stem + "_Repaired" + (n ? std::to_string(n) : std::string()) + ".WAV";
        candidate = SideFileLocation(candidate);
        if (!PathExists(candidate) && SideFileProblem(LocalFormOf(candidate)).empty()) return candidate;
    }
    return "";
}
}  // namespace

namespace {
// RepairChannelFileHeaders; `repaired` receives the first new file.
int RepairIntoNewFiles(const char* headerPath, const WaveProjektHeaderInfo& header, std::string* repaired) {
    // A failed channel file doesn't stop the loop: the others are still rebuilt, and the result is
    // 1 only when each one succeeded. `repaired` names the first good copy and is empty when there
    // is none.
    if (!headerPath) return 0;
    // The asker keeps what it last held where the old header's values are implausible.
    WaveFormatChoice choice{};
    choice.rate = header.rate;
    choice.bits = header.bits;
    choice.channels = (header.sampleFlags & SF_STEREO) ? 2 : 1;
    AudioFileHooks& hooks = GetAudioFileHooks();
    // A refused dialog may already have changed `choice`, so the header's values are set again
    // before going on. The plausibility test after it applies to both sources.
    if (!hooks.askWaveFormat || !hooks.askWaveFormat(headerPath, &choice)) {
        choice.rate = header.rate;
        choice.bits = header.bits;
        choice.channels = (header.sampleFlags & SF_STEREO) ? 2 : 1;
    }
    if (choice.bits < 8 || choice.bits > 32 || choice.rate <= 0) return 0;
    std::string folder, name;
    SplitFolderAndName(headerPath, &folder, &name);
    const int32_t channelsFiles = std::clamp(header.channels, 1, 2);
    int ok = 1;
    if (repaired) repaired->clear();
    for (int32_t i = 0; i < channelsFiles; ++i) {
        std::string file = header.dataFile;
        if (file.empty())
            BuildTrackFileName(folder, name, i, &file, header.sampleFlags | SF_RIFF, header.channels, nullptr, nullptr);
        // The damaged file is only read: the repair writes a new file with a new
        // header and the bytes that followed the old one.
        MmioHandle in = OpenWaveFile(file, MMIO_READ, 1);
        if (!in) {
            ok = 0;
            continue;
        }
        const std::string target = RepairedFileName(file);
        MmioHandle out = target.empty() ? nullptr : OpenWaveFile(target, MMIO_CREATE | MMIO_READWRITE | MMIO_SIDEFILE, 1);
        if (!out) {
            CloseWaveFile(in);
            ok = 0;
            continue;
        }
        const int64_t size = FileSizeOf(in);
        // The first 44 bytes are taken to be the old header, whatever they hold: a file of 1044
        // bytes has a body of 1000, one of 30 bytes has a body of 0. The upper bound keeps the new
        // file within signed 32-bit sizes.
        const int64_t body = std::min<int64_t>(std::max<int64_t>(0, size - 44), 0x7FFF0000LL - 44);
        // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate written
        // below is 176400.
        const auto blockAlign = static_cast<uint16_t>(choice.channels * choice.bits / 8);
        uint8_t hdr[44];
        std::memcpy(hdr, "RIFF", 4);
        std::memcpy(hdr + 8, "WAVEfmt ", 8);
        PutLe32(hdr + 16, 16);
        PutLe16(hdr + 20, 1);
        PutLe16(hdr + 22, static_cast<uint16_t>(choice.channels));
        PutLe32(hdr + 24, static_cast<uint32_t>(choice.rate));
        PutLe32(hdr + 28, static_cast<uint32_t>(blockAlign) * static_cast<uint32_t>(choice.rate));
        PutLe16(hdr + 32, blockAlign);
        PutLe16(hdr + 34, static_cast<uint16_t>(choice.bits));
        std::memcpy(hdr + 36, "data", 4);
        PutLe32(hdr + 40, static_cast<uint32_t>(body));
        // The RIFF size leaves out the first 8 bytes of the file, so it is the body plus the
        // remaining 36 bytes of the header: 1036 for a body of 1000.
        PutLe32(hdr + 4, static_cast<uint32_t>(body + 36));
        bool written = out->file.WriteAt(0, hdr, 44) == 44;
        std::vector<uint8_t> buf(1 << 20);
        for (int64_t at = 0; written && at < body;) {
            const int64_t n = in->file.ReadAt(44 + at, buf.data(), std::min<int64_t>(static_cast<int64_t>(buf.size()), body - at));
            if (n <= 0) break;
            written = out->file.WriteAt(44 + at, buf.data(), n) == n;
            at += n;
        }
        CloseWaveFile(in);
        // Closing can still report a failed write, so its result counts too. A copy that isn't
        // complete is deleted, so that it can't be mistaken for a repaired file.
        if (CloseWaveFile(out) != MMSYSERR_NOERROR) written = false;
        if (!written) {
            DeleteFileWin(target);
            ok = 0;
            continue;
        }
        if (repaired && repaired->empty()) *repaired = target;
    }
    return ok;
}

}  // namespace

// The damaged channel files are only read: each is rebuilt as a new WAV file (a new
// header and the bytes that followed the old one) beside it, else in the cache folder.
int RepairChannelFileHeaders(const char* headerPath, const WaveProjektHeaderInfo& header) {
    return RepairIntoNewFiles(headerPath, header, nullptr);
}

ProjektInfo* OpenHDWaveProjekt(ProjektInfo* target, std::string* path, MmioHandle* handle, void* parent,
                               const char* sourcePath) {
    return OpenHDWaveProjektWith(target, path, handle, parent, sourcePath, nullptr);
}

namespace {
// Ends in one of four ways: the project loads normally, another source is opened in its place, the
// user has the damaged audio rebuilt or imported, or null comes back after a refusal. An
// unreadable header doesn't count as damage here: no channel file is checked and the load hook
// gets the path.
ProjektInfo* OpenHDWaveProjektWith(ProjektInfo* target, std::string* path, MmioHandle* handle, void* parent,
                                   const char* sourcePath, const WaveProjektHeaderInfo* known) {
    if (!path) return nullptr;
    // The project is read again by path from here on, so the caller's handle is closed first and
    // set to null, which keeps the caller from closing it a second time.
    if (handle && *handle) {
        CloseWaveFile(*handle);
        *handle = nullptr;
    }
    if (GetExtension(*path).empty()) SetExtensionHDP(path, 1);
    AudioFileHooks& hooks = GetAudioFileHooks();
    WaveProjektHeaderInfo header{};
    if (known) header = *known;
    const bool haveHeader = known || (hooks.readWaveProjektHeader && hooks.readWaveProjektHeader(path->c_str(), &header));
    // A header beside the source can belong to other audio. Only the stems are compared: a header
    // naming "Hall.wav" fits the source "Hall.mp3" but not "Room.mp3". On a mismatch the peak file
    // built for the other audio is deleted and the source is opened through a reader.
    if (haveHeader && !header.dataFile.empty() && sourcePath && *sourcePath && !IsWaveProjektFile(sourcePath)) {
        std::string a, b;
        GetNamePart(header.dataFile, &a);
        GetNamePart(sourcePath, &b);
        SetFileExtension(&a, "", 1);
        SetFileExtension(&b, "", 1);
        if (!EqualsNoCase(a, b)) {
            std::string folder, name, peak;
            SplitFolderAndName(*path, &folder, &name);
            BuildPeakFileName(folder, name, 0, &peak, header.sampleFlags);
            DeletePeakFile(peak);
            return BuildWaveProjekt(target, nullptr, parent, BUILD_DECODED, sourcePath, nullptr);
        }
    }
    ChannelCheck last;
    bool decoded = haveHeader && (header.sampleFlags & SF_READER);
    if (haveHeader && header.channels > 2) {
        last.damaged = true;
    } else if (haveHeader && !decoded) {
        std::string folder, name;
        SplitFolderAndName(*path, &folder, &name);
        // Two files are checked only for two channels kept as separate mono tracks; a stereo track
        // has both channels in one file. A count of 0 still checks one file.
        for (int32_t i = 0; i < std::max(1, header.channels == 2 && !(header.sampleFlags & SF_STEREO) ? 2 : 1); ++i) {
            std::string file = header.dataFile;
            if (file.empty())
                BuildTrackFileName(folder, name, i, &file, header.sampleFlags, header.channels, nullptr, nullptr);
            const ChannelCheck one = CheckChannelFile(file, *path);
            // Damage is never covered up by a later good file: damaged then good keeps the first
            // result, good then damaged takes the second. If both are damaged, the message names
            // the second.
            if (one.damaged || !last.damaged) last = one;
        }
    }
    auto load = [&]() -> ProjektInfo* { return hooks.loadProjektFile ? hooks.loadProjektFile(path->c_str(), 2, nullptr) : nullptr; };
    if (!last.damaged) return load();
    std::string audio = sourcePath && *sourcePath ? sourcePath : header.dataFile;
    if (audio.empty()) {
        audio = *path;
        SetFileExtension(&audio, ".WAV", 1);
    }
    char text[1400];
    if (last.isHeader || last.text) {
        // Nothing to rebuild from: the project names itself, or text, as its audio.
        std::snprintf(text, sizeof text, "The project \"%s\" is damaged: its audio file \"%s\" %s.\nNothing was changed.",
                      path->c_str(), last.file.c_str(),
                      last.isHeader ? "is the project file itself" : "holds text, not audio");
        ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    std::snprintf(text, sizeof text,
                  LoadResString(26608, "The project \"%s\" is damaged.\nWould you like to import the audio file \"%s\" and "
                                       "rebuild the project files ?\n\nPlease backup this file first !"),
                  path->c_str(), audio.c_str());
    // Answer 2 gives up, 5 loads the project as it is, and anything else goes on to rebuild it.
    const int answer = ThreeChoiceRequester(text, 26609, 21368, 26610);
    if (answer == 2) return nullptr;
    if (answer == 5) return load();
    // Channel files of a decoded project aren't checked above, so it arrives here only through a
    // header with more than two channels. Its audio is then opened afresh through a reader.
    if (decoded) return BuildWaveProjekt(target, nullptr, parent, BUILD_DECODED, audio.c_str(), nullptr);
    // The repair and the import write new files; the damaged ones keep their bytes.
    if (last.badHeader) {
        std::string repaired;
        if (!RepairIntoNewFiles(path->c_str(), header, &repaired) || repaired.empty()) return nullptr;
        // The repaired file is opened like any other audio file, with insertion switched off; a
        // caller that wants the project inserted does that itself with the result.
        return OpenWaveProjekt(repaired.c_str(), parent, OPEN_AUDIO, 1, nullptr, target, nullptr, 0);
    }
    std::string wav = *path;
    SetFileExtension(&wav, ".WAV", 1);
    return ImportAudioFile(target, wav.c_str(), 0, nullptr, 1, 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// Import

ProjektInfo* ImportAudioFile(ProjektInfo* target, const char* pathIn, int askStorage, ProjektInfo* view, int identify,
                             int keepSource) {
    // Settles the file's layout, then where the data goes, then opens the project and fills it.
    // With `identify` 0 the file is taken as raw and its format is asked for; `keepSource` lets
    // the project use the file itself when no conversion is needed. The returned project is
    // complete, with markers and peaks; a cancel deletes it again.
    if (!pathIn) return nullptr;
    const std::string path = pathIn;
    AudioFileHooks& hooks = GetAudioFileHooks();
    DetectedFileFormat& df = GetDetectedFileFormat();
    // The shared record may still describe an earlier file, and CheckFile doesn't run when
    // `identify` is 0, so it starts from plain defaults such as 44100 Hz.
    df = DetectedFileFormat{0, 8, 1, 1, 0, 44100, 0};
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 1);
    if (!h) return nullptr;
    const int64_t fileSize = FileSizeOf(h);
    KeepRunning = 1;
    FileTypeCode code = identify ? CheckFile(&h, path.c_str(), 0) : FT_RAW;
    if (code == FT_COMPRESSED && (df.df_Flags & SF_AIFF)) code = FT_AIFF;
    const std::string ext = GetExtension(path);
    // These names override what CheckFile found: the user is asked for the format even if the
    // contents were recognised.
    if (ext.empty() || EqualsNoCase(ext, ".L") || EqualsNoCase(ext, ".R") || EqualsNoCase(ext, ".sd2")) code = FT_RAW;
    auto closeHandle = [&] {
        if (h) CloseWaveFile(h);
        h = nullptr;
    };
    int32_t bits = 16, bytesPerValue = 2, channels = 1;
    int64_t length = 0;
    uint32_t ramChoice = 0;
    bool decoded = false;
    switch (code) {
        case FT_RAW: {
            closeHandle();
            ImportFormatChoice choice{};
            if (!hooks.askImportFormat || !hooks.askImportFormat(path.c_str(), &choice)) return nullptr;
            // Indexed by the dialog's format number, so the order of the rows is fixed by it and
            // the range check below must match their number. `bits` is the width in the project,
            // `bytes` the width in the file: packed 24-bit audio takes 3 bytes in the file and
            // becomes 32-bit.
            static const struct {
                FileTypeCode mono, stereo;
                int32_t bits, bytes;
            } kFormats[] = {{FT_RAW16_MONO, FT_RAW16_STEREO, 16, 2},   {FT_RAW16BE_MONO, FT_RAW16BE_STEREO, 16, 2},
                            {FT_RAW8U_MONO, FT_RAW8U_STEREO, 8, 1},    {FT_RAW8S_MONO, FT_RAW8S_STEREO, 8, 1},
                            {FT_RAWFLOAT_MONO, FT_RAWFLOAT_STEREO, 32, 4}, {FT_WAVE24_MONO, FT_WAVE24_STEREO, 32, 3},
                            {FT_RAW24BE_MONO, FT_RAW24BE_STEREO, 32, 3}, {FT_WAVE32_MONO, FT_WAVE32_STEREO, 32, 4}};
            if (choice.format < 0 || choice.format > 7) return nullptr;
            const auto& f = kFormats[choice.format];
            const bool two = choice.flags & 0x8000;
            code = two ? f.stereo : f.mono;
            channels = two ? 2 : 1;
            bits = f.bits;
            bytesPerValue = bits == 8 ? 1 : bits == 16 ? 2 : 4;
            const int64_t header = std::clamp<int64_t>(choice.headerBytes, 0, fileSize);
            // Uses the width in the file, not in the project. A 24-bit stereo file of 600044 bytes
            // with a 44-byte header gives 600000 / (3 * 2) = 100000 frames; an incomplete last
            // frame is cut off by the division.
            length = (fileSize - header) / (f.bytes * channels);
            df.df_Rate = choice.rate >= 8000 && choice.rate <= 1000000 ? choice.rate : 44100;
            ramChoice = choice.flags & 0x4000;
            h = OpenWaveFile(path, MMIO_READ, 1);
            if (!h || MmioSeek(h, header, 0) != header) {
                closeHandle();
                return nullptr;
            }
            break;
        }
        case FT_WAVE24_STEREO: case FT_WAVE24_MONO: case FT_WAVE20_STEREO: case FT_WAVE20_MONO:
            channels = df.df_Channels;
            bits = 32;
            bytesPerValue = 4;
            // From bytes to frames at 3 bytes a value: 264600 bytes of stereo are 132300 per
            // channel and 44100 frames.
            length = df.df_Length / std::max(1, channels) / 3;
            // 20-bit WAVE values are left-aligned in their 3 bytes like 24-bit ones.
            if (code == FT_WAVE20_STEREO) code = FT_WAVE24_STEREO;
            if (code == FT_WAVE20_MONO) code = FT_WAVE24_MONO;
            break;
        case FT_WAVE: {
            channels = df.df_Channels;
            bytesPerValue = df.df_Bits == 8 ? 1 : df.df_Bits == 16 ? 2 : df.df_Bits == 32 ? 4 : 0;
            if (!bytesPerValue || channels < 1 || channels > 2) {
                closeHandle();
                WrongFormat(1);
                return nullptr;
            }
            bits = df.df_Bits;
            length = df.df_Length / channels / bytesPerValue;
            const bool two = channels == 2;
            // Past its header a PCM wave file is the same as raw data of that width, so it takes
            // the raw code and shares its reading path. 32-bit data gets the float code and is
            // therefore copied without conversion.
            code = bytesPerValue == 1 ? (two ? FT_RAW8U_STEREO : FT_RAW8U_MONO)
                   : bytesPerValue == 2 ? (two ? FT_RAW16_STEREO : FT_RAW16_MONO)
                                        : (two ? FT_RAWFLOAT_STEREO : FT_RAWFLOAT_MONO);
            break;
        }
        case FT_AIFF:
            closeHandle();
            return ImportAiffFile(target, path.c_str());
        case FT_MIDI:
            closeHandle();
            return hooks.importMidiFile ? hooks.importMidiFile(path.c_str(), target) : nullptr;
        case FT_SYNTH:
            closeHandle();
            return hooks.openSynthesizer ? hooks.openSynthesizer(path.c_str()) : nullptr;
        case FT_COMPRESSED:
        case FT_MEDIA:
            closeHandle();
            if (EqualsNoCase(ext, ".mus")) return hooks.openFileByType ? hooks.openFileByType(path.c_str(), 0) : nullptr;
            // A media import hook, when set, takes over the whole job, and only the markers are
            // added here. Without it, compressed audio can still go through the storage's readers,
            // while FT_MEDIA has no such way and ends with null.
            if (hooks.importMediaStreamFile) {
                ProjektInfo* pi = hooks.importMediaStreamFile(target, path.c_str(), view);
                if (pi) ReadWaveMarkers(pi, nullptr, path.c_str());
                return pi;
            }
            if (code == FT_MEDIA) return nullptr;
            // Without the media subsystem, the storage's own readers decode the file.
            decoded = true;
            channels = df.df_Channels;
            bits = df.df_Bytes == 4 ? 32 : df.df_Bits;
            bytesPerValue = df.df_Bytes;
            if (channels < 1 || channels > 2 || (bytesPerValue != 1 && bytesPerValue != 2 && bytesPerValue != 4)) {
                WrongFormat(1);
                return nullptr;
            }
            break;
        default:
            closeHandle();
            if (code != 0 && code != FT_OLD_PLAY) WrongFormat(1);
            return nullptr;
    }

    // Storage: a RAM project or a hard-disk project with its own wave file.
    bool ram = false;
    if (askStorage) {
        ram = ramChoice ? true
                        : TwoChoiceRequester(LoadResString(26605, "Which Project Type?"), 26606, 26607, nullptr, 0, 1) == 0;
    }
    std::string projectPath;
    uint32_t flags;
    if (ram) {
        flags = SF_RAM;
        projectPath = path;
        SetExtensionRAP(&projectPath, 1);
    } else {
        flags = 0x22;
        // The source can serve as the project's wave file only if its bytes are already in the
        // project's representation. In other cases keepSource is cleared, and the steps below
        // depend on that: they fill the new file and set the changed mark by it.
        if (keepSource && !decoded && (code == FT_RAW16_MONO || code == FT_RAW16_STEREO || code == FT_RAW8U_MONO ||
                                       code == FT_RAW8U_STEREO || code == FT_RAWFLOAT_MONO || code == FT_RAWFLOAT_STEREO)) {
            projectPath = path;
            flags |= SF_EXISTS | SF_KEEPTIME;
        } else {
            keepSource = 0;
            projectPath = ChooseImportTarget(path, 19);
            if (projectPath.empty()) {
                closeHandle();
                return nullptr;
            }
        }
    }
    if (IsTwoChannelCode(code) || channels == 2) flags |= 0xA0;
    else if (!ram) flags |= SF_SINGLE_CHANNEL;

    AudioReader* reader = nullptr;
    int32_t readerKind = 0;
    // Opened only after the target is settled, so a cancelled file dialog has no reader to free.
    // The length is read after this call.
    if (decoded && !OpenDecodedSource(path.c_str(), &reader, &readerKind)) return nullptr;
    if (decoded) length = df.df_Length;

    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    PathParts parts(projectPath);
    sr.sr_Length = length;
    sr.sr_Bits = bits == 24 ? 32 : bits;
    sr.sr_Flags = flags;
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    sr.sr_Name = parts.name.c_str();
    sr.sr_Folder = parts.folder.c_str();
    if (!ram) std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s", projectPath.c_str());
    req.pr_SampleRate = df.df_Rate;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) {
        // The reader isn't put into the request here, so it stays with this function and is
        // deleted both on failure and after the copy.
        delete reader;
        closeHandle();
        return nullptr;
    }
    SampleInfo* first = FirstTrack(pi);
    if (!keepSource) {
        if (decoded)
            CopyFromReader(first, reader, std::max(1, bytesPerValue * channels));
        else
            ReadProjektData(pi, h, code, path.c_str());
    }
    delete reader;
    // Decoded files closed their handle earlier and skip this step. The take range needs the
    // broadcast chunk, so it is added only when ReadBwfChunks reports one.
    if (identify && h) {
        ReadWaveMarkers(pi, h, path.c_str());
        if (first && first->si_Extension && ReadBwfChunks(pi, first, h)) {
            AddTakeRange(pi);
            RememberWaveMarkersAsRead(pi);  // the take range is the file's own, not a change
        }
    }
    closeHandle();
    // After these two lines a new RAM project is marked changed, while a hard-disk import isn't,
    // as its audio already stands in its wave file.
    pi->pi_Changed = keepSource ? 0 : 1;
    if (!ram && !keepSource) pi->pi_Changed = 0;
    // Tested before the peaks are computed: a cancelled import has only part of its audio, so the
    // project is removed together with its files.
    if (!KeepRunning) {
        CloseAndDeleteProjekt(pi);
        return nullptr;
    }
    ComputeAllPeaks(pi);
    if (hooks.redrawProject) hooks.redrawProject(pi, 0);
    return pi;
}

// ---------------------------------------------------------------------------

PlayListEntry* InsertWaveIntoVirtualProjekt(ProjektInfo* wave, ProjektInfo* vip, void* caller, FileTypeCode code,
                                            uint32_t flags) {
    (void)caller;
    (void)flags;  // copying the object's markers and the recording position belong to object editing
    // Places the whole wave as one object at the virtual project's cursor and track, or behind the
    // last object if that place is taken. It also changes both projects: the wave gets the time
    // format and a full range, and the virtual project's cursor may move. Null is returned for an
    // empty wave or an unsuitable target.
    if (!wave || !vip || wave->pi_Length <= 0 || vip->pi_Kind != 2 || (vip->pi_Flags & PF_ONEWAVEVIEW)) return nullptr;
    SampleInfo* waveFirst = FirstTrack(wave);
    SampleInfo* vipFirst = FirstTrack(vip);
    if (waveFirst && waveFirst->si_Channels == 2 && wave->pi_Mode == 1) {
        if (!vipFirst || vipFirst->si_Channels != 2) return nullptr;
    }
    wave->pi_TimeFormat = vip->pi_TimeFormat;
    if (GI) GI->gi_CurrentProject = wave;
    int32_t track = std::max(0, vip->pi_RangeInfo.ri_StartChannel);
    int32_t position = vip->pi_RangeInfo.ri_Left;
    SampleInfo* t = FirstTrack(vip);
    // If the track number lies beyond the list, `t` ends as null; the search for occupied space is
    // then skipped and the number goes to the insert hook unchanged.
    for (int32_t i = 0; t && i < track; ++i) t = NextOf(t);
    if (t) {
        // Looks ahead by the wave's length, but by one second at most: at 44100 Hz a wave of
        // 200000 frames checks only the first 44100 after the cursor. A later object doesn't count
        // as being in the way.
        const int32_t span = std::min(vip->pi_SampleRate, wave->pi_Length);
        int32_t end = 0;
        bool covered = false;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            end = std::max(end, o->ple_EndZeit);
            if (o->ple_StartZeit < position + span && o->ple_EndZeit > position) covered = true;
        }
        if (covered) {
            // One second after the end of the track's last object: with the end at 500000 and a
            // rate of 44100 the wave goes to 544100.
            position = end + vip->pi_SampleRate;
            vip->pi_RangeInfo.ri_Left = position;  // the cursor follows
        }
    }
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    wave->pi_CurrentRange = nullptr;  // the whole project is inserted
    // While a playlist import inserts its files one after another, the range moves
    // on by the wave length (in the virtual project's rate) so that the next follows.
    const EngineSettings& settings = GetEngineSettings();
    if ((vip->pi_State & 0x10) && !(settings.Flags5 & 0x10) && wave->pi_SampleRate > 0) {
        // The product is formed in 64 bits before dividing, since it soon exceeds 32: 96000 frames
        // at 48000 Hz in a 44100 Hz project move the cursor by 96000 * 44100 / 48000 = 88200.
        // `position` itself keeps the place for the present wave.
        const int64_t advance = static_cast<int64_t>(wave->pi_Length) * vip->pi_SampleRate / wave->pi_SampleRate;
        vip->pi_RangeInfo.ri_Left = static_cast<int32_t>(std::min<int64_t>(position + advance, INT32_MAX));
        vip->pi_RangeInfo.ri_Right = vip->pi_RangeInfo.ri_Left;
    }
    // The object flags handed on are the program's, not the caller's option bits.
    PlayListEntry* obj = GetAudioFileHooks().insertWaveObject
                             ? GetAudioFileHooks().insertWaveObject(vip, wave, position, track,
                                                                    settings.Flags5 & 0x80000000u)
                             : nullptr;
    // Only project files pass on their broadcast information here, and only while the virtual
    // project has none, so a later insertion doesn't replace what an earlier one brought.
    if ((code == FT_OLD_HDP || code == FT_HDP) && waveFirst && waveFirst->si_Extension &&
        (waveFirst->si_TrackFlags2 & TF2_BWF) && !vip->pi_BwfInfo)
        CopyBwfInfo(wave, vip);
    return obj;
}
