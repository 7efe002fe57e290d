// The files of file-based samples: opening or creating them, their WAV headers,
// finishing (final header, kept chunks), reopening, resizing and release.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/files/AudioReader2.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/files/ReaderAccess.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/system/System.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"

using namespace plat::os;

namespace {
// Each callback is optional and its pointer is tested before the call. A missing
// markerChunksChanged counts as "changed", so marker chunks are then written whenever the project
// has PS_WRITECHUNKS set.
SampleFileHooks g_fileHooks;

const uint32_t kWave = FourCC("WAVE"), kFmt = FourCC("fmt "), kData = FourCC("data"), kFact = FourCC("fact");

// Bytes are stored one at a time, so the file is little-endian on any host and the target needs no
// alignment.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is cast before its shift because a byte of 0x80 or more, promoted to int, would not
// fit a signed 32-bit value when shifted by 24.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Fills exactly the 16 bytes of a plain "fmt " body. WriteWaveHeader creates its chunk with that
// size, so FinishSampleFile can later overwrite the body in place without moving the audio.
void EncodeFormat(const PcmFormat& f, uint8_t out[16]) {
    PutLe16(out, f.wFormatTag);
    PutLe16(out + 2, f.nChannels);
    PutLe32(out + 4, f.nSamplesPerSec);
    PutLe32(out + 8, f.nAvgBytesPerSec);
    PutLe16(out + 12, f.nBlockAlign);
    PutLe16(out + 14, f.wBitsPerSample);
}

// Frees the record and the two buffers it owns, passing the byte counts stored beside them, so a
// count must change together with its buffer. The file handle and the reader are not touched:
// callers close or delete them first, or the pointers are lost with the record.
void FreeExtension(SampleInfo* si) {
    SampleExtension* se = si->si_Extension;
    if (!se) return;
    if (se->se_CodingHistory) MyGlobalFree(se->se_CodingHistory, se->se_CodingHistoryBytes, 9);
    if (se->se_KeptChunks) MyGlobalFree(se->se_KeptChunks, se->se_KeptChunkBytes, 9);
    FreeRecord(se, 9);
    si->si_Extension = nullptr;
}
// Undoes a failed open: closes the files, drops the blocks and the extension.
void AbandonSampleFile(SampleInfo* si) {
    // The reader is not deleted here. A failed open leaves it with whoever passed it in the
    // request; only a successful open hands it over to the extension.
    SampleExtension* se = si->si_Extension;
    if (se->se_File) CloseWaveFile(se->se_File);
    se->se_File = nullptr;
    CloseContinuationFiles(si);
    FreeBlockEntries(&si->si_BlockList, &si->si_Blocks);
    si->si_Size = 0;
    FreeExtension(si);
}
}  // namespace

// Returns the table itself, not a copy, so a callback assigned through the reference is used from
// the next open or finish on.
SampleFileHooks& GetSampleFileHooks() { return g_fileHooks; }

namespace {
// A name that does not fit the record's name field is refused with a message; it is
// never cut, since a cut name may name another, existing file.
bool FitsNameField(const char* fileName) {
    // The strict comparison keeps one byte for the terminator, so the copy into se_FileName made
    // by the openers is never shortened.
    if (std::strlen(fileName) < sizeof(SampleExtension::se_FileName)) return true;
    ShowMessage(std::string(fileName) + ":\nname too long (" + std::to_string(std::strlen(fileName)) + " bytes, at most " +
                    std::to_string(sizeof(SampleExtension::se_FileName) - 1) + ")",
                MB_OK | MB_ICONSTOP);
    return false;
}
}  // namespace

// Writes the RIFF, "fmt " and "data" headers at the handle's position and leaves the RIFF and
// "data" chunks open; their sizes are filled in when FinishSampleFile ascends from them. At the
// start of a file the audio begins at 12 + 8 + 16 + 8 = 44. Returns 0 for reader samples, which
// have no file of their own to write, and on any failed step.
int WriteWaveHeader(SampleInfo* si, MmioHandle h) {
    if (!si || !si->si_Extension || !h || (si->si_Flags & SF_READER)) return 0;
    SampleExtension* se = si->si_Extension;
    se->se_RiffChunk = MmChunk{};
    se->se_RiffChunk.fccType = kWave;
    if (MmioCreateChunk(h, &se->se_RiffChunk, MMIO_CREATERIFF) != 0) return 0;
    se->se_FmtChunk = MmChunk{};
    se->se_FmtChunk.ckid = kFmt;
    se->se_FmtChunk.cksize = 16;
    if (MmioCreateChunk(h, &se->se_FmtChunk, 0) != 0) return 0;
    const uint16_t channels = (si->si_Flags & SF_STEREO) ? 2 : (si->si_Flags & SF_SINGLE_CHANNEL) ? 1 : 0;
    PcmFormat& f = se->se_Format;
    // These values are provisional: FinishSampleFile writes the block again from si_Channels and
    // si_Bits, with another tag for 32-bit values. For 16-bit stereo at 44100 Hz with 2-byte
    // elements, the block align is 4 and the byte rate 176400.
    f.wFormatTag = 1;
    f.nChannels = channels;
    f.nSamplesPerSec = static_cast<uint32_t>(si->si_Rate);
    f.nAvgBytesPerSec = static_cast<uint32_t>(channels * si->si_Rate * si->si_FileElementBytes);
    f.nBlockAlign = static_cast<uint16_t>(channels * si->si_FileElementBytes);
    f.wBitsPerSample = static_cast<uint16_t>(si->si_Bits);
    uint8_t fmt[16];
    EncodeFormat(f, fmt);
    if (MmioWrite(h, fmt, 16) != 16) return 0;
    if (MmioAscend(h, &se->se_FmtChunk) != 0) return 0;
    se->se_DataChunk = MmChunk{};
    se->se_DataChunk.ckid = kData;
    if (MmioCreateChunk(h, &se->se_DataChunk, 0) != 0) return 0;
    // All later length calculations start from this offset, so it has to be the first audio byte.
    se->se_DataOffset = se->se_DataChunk.dwDataOffset;
    se->se_ReopenWord = 0;
    return 1;
}

// Parses the header and fills the same chunk records WriteWaveHeader would have filled, so
// FinishSampleFile can treat opened and created files alike. On a problem it returns 0 before
// changing any record, with a message only if `report` is set. On success the handle stands on the
// first audio byte.
int ReadWaveHeader(SampleInfo* si, MmioHandle h, int report) {
    if (!si || !si->si_Extension || !h) return 0;
    SampleExtension* se = si->si_Extension;
    plat::audio::WavLayout w;
    const plat::audio::WavProblem p = plat::audio::ReadWavLayout(h, &w);
    if (p != plat::audio::WavProblem::None) {
        if (report) {
            const int id = p == plat::audio::WavProblem::Unsupported ? 21315
                           : p == plat::audio::WavProblem::NoData    ? 21391
                           : p == plat::audio::WavProblem::FormatCut ? 21392
                                                                     : 21232;
            ShowMessage(std::string(se->se_FileName) + ":\n" + plat::audio::WavProblemText(p, w) + "\n\n" +
                            LoadResString(id, "The wave file is defective!"),
                        MB_OK | MB_ICONSTOP);
        }
        return 0;
    }
    // The chunk records as a descend would leave them, with the sizes the file holds.
    se->se_RiffChunk = MmChunk{};
    se->se_RiffChunk.ckid = FourCC("RIFF");
    se->se_RiffChunk.fccType = kWave;
    // A RIFF size leaves out the 8 bytes of its own id and size field: a chunk ending at 1044 has
    // size 1036. The field is 32 bits wide, so larger values are held at its maximum instead of
    // wrapping.
    se->se_RiffChunk.cksize = static_cast<uint32_t>(std::min<int64_t>(w.riffEnd - 8, 0xFFFFFFFFLL));
    se->se_RiffChunk.dwDataOffset = 8;
    se->se_FmtChunk = MmChunk{};
    se->se_FmtChunk.ckid = kFmt;
    se->se_FmtChunk.cksize = w.fmtSize;
    se->se_FmtChunk.dwDataOffset = static_cast<uint32_t>(w.fmtOffset);
    se->se_DataChunk = MmChunk{};
    se->se_DataChunk.ckid = kData;
    se->se_DataChunk.cksize = static_cast<uint32_t>(std::min<int64_t>(w.dataBytes, 0xFFFFFFFFLL));
    se->se_DataChunk.dwDataOffset = static_cast<uint32_t>(w.dataOffset);
    PcmFormat& f = se->se_Format;
    f.wFormatTag = w.tag;
    f.nChannels = w.channels;
    f.nSamplesPerSec = w.rate;
    f.nAvgBytesPerSec = w.byteRate;
    f.nBlockAlign = w.blockAlign;
    f.wBitsPerSample = w.bits;
    se->se_DataOffset = w.dataOffset;
    MmioSeek(h, w.dataOffset, 0);
    return 1;
}

// Removes from the kept copy of foreign chunks the kinds the engine writes itself, so they do not
// appear twice in the file. Mask bit 4 selects marker and text chunks, 2 the level chunk, 1 the
// "bext" and "cont" chunks. The other chunks keep their order and bytes.
void StripKeptChunks(SampleInfo* si, uint32_t mask) {
    if (!si || !si->si_Extension || !si->si_Extension->se_KeptChunks) return;
    SampleExtension* se = si->si_Extension;
    const uint8_t* in = se->se_KeptChunks;
    const int32_t total = se->se_KeptChunkBytes;
    std::vector<uint8_t> out;
    auto engineWrites = [&](uint32_t id, uint32_t type) {
        // Empty ids and "JUNK" padding are dropped whatever the mask says.
        if (id == 0 || id == FourCC("JUNK")) return true;
        static const char* const kMarker[] = {"cue ", "rgn ", "IENG", "ITCH", "ISBJ", "INAM", "ICOP", "ISFT",
                                              "ICMT", "IART", "IKEY", "vrek", "labl", "smpl", "chrp", "ltxt"};
        if (mask & 4) {
            for (const char* m : kMarker)
                if (id == MakeFourCC(m[0], m[1], m[2], m[3])) return true;
            // A "LIST" is judged by its type: only "INFO" and "adtl" lists go, any other list is
            // kept.
            if (id == FourCC("LIST") && (type == FourCC("INFO") || type == FourCC("adtl"))) return true;
        }
        if ((mask & 2) && (id == FourCC("LEVL") || id == FourCC("levl"))) return true;
        if ((mask & 1) && (id == FourCC("BEXT") || id == FourCC("bext") || id == FourCC("cont"))) return true;
        return false;
    };
    // Steps from chunk to chunk by 8 header bytes, the data, and a pad byte after odd data: a size
    // of 5 at offset 0 leads to offset 14. The sum is 64 bits wide because a damaged size can be
    // near 4 GB. A last chunk that claims more than the buffer holds is taken up to the buffer's
    // end, and a rest under 8 bytes is dropped.
    for (int32_t at = 0; at + 8 <= total;) {
        const uint32_t id = Le32(in + at), size = Le32(in + at + 4);
        const int64_t chunkEnd = static_cast<int64_t>(at) + 8 + size + (size & 1);
        const int64_t end = std::min<int64_t>(chunkEnd, total);
        // The list type is read only when the chunk claims 4 data bytes and the buffer really has
        // them; otherwise 0 stands for "no type" and matches no list.
        const uint32_t type = (size >= 4 && at + 12 <= total) ? Le32(in + at + 8) : 0;
        if (!engineWrites(id, type)) out.insert(out.end(), in + at, in + end);
        if (chunkEnd <= at) break;
        at = static_cast<int32_t>(end);
    }
    // `in` points into this buffer, so it may be released only now that the chunks to keep have
    // been copied to `out`. Pointer and count are cleared together, which leaves a consistent
    // empty state if the new allocation fails or nothing is left.
    MyGlobalFree(se->se_KeptChunks, se->se_KeptChunkBytes, 9);
    se->se_KeptChunks = nullptr;
    se->se_KeptChunkBytes = 0;
    if (out.size() >= 8) {
        se->se_KeptChunks = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(out.size()), 9));
        if (se->se_KeptChunks) {
            std::memcpy(se->se_KeptChunks, out.data(), out.size());
            se->se_KeptChunkBytes = static_cast<int32_t>(out.size());
        }
    }
}

namespace {
// Where a run of whole chunks starting at `from` ends, when it ends exactly at the
// end of the file (each with a four-character id of printable bytes and a size that
// fits); `from` when there is none or the run does not reach the end whole.
int64_t TrailingChunksEnd(MmioHandle h, int64_t from) {
    const int64_t size = h->file.Size();
    int64_t at = from;
    while (at + 8 <= size) {
        uint8_t head[8];
        if (MmioReadAt(h, at, head, 8) != 8) return from;
        // Leftover audio or other data after the sound seldom looks like four printable
        // characters, so this test keeps it from being taken for a chunk.
        for (int k = 0; k < 4; ++k)
            if (head[k] < 0x20 || head[k] > 0x7E) return from;
        const int64_t bytes = Le32(head + 4);
        const int64_t next = at + 8 + bytes + (bytes & 1);
        // A missing pad byte at the very end of the file is accepted. With a file of 1013 bytes
        // and a chunk at 1000 holding 5 bytes, `next` is 1014, one past the end; it passes, and
        // `at` is set back to 1013.
        if (next > size + (bytes & 1)) return from;
        at = std::min(next, size);
    }
    // One to seven stray bytes after the last chunk leave `at` short of the size, and the whole
    // run is then rejected.
    return at == size && at > from ? at : from;
}

// Whether a "bext" chunk is among the whole chunks in [from, end).
bool HoldsBext(MmioHandle h, int64_t from, int64_t end) {
    // An empty range, which is what TrailingChunksEnd gives for a broken run, ends the loop at
    // once and counts as "no bext".
    for (int64_t at = from; at + 8 <= end;) {
        uint8_t head[8];
        if (MmioReadAt(h, at, head, 8) != 8) return false;
        if (std::memcmp(head, "bext", 4) == 0 || std::memcmp(head, "BEXT", 4) == 0) return true;
        const int64_t bytes = Le32(head + 4);
        at += 8 + bytes + (bytes & 1);
    }
    return false;
}

// Rewrites the chunks that follow the audio whole at `from` without their "bext"
// chunks; the handle stands after them then. The others keep their bytes and order.
void DropTrailingBext(MmioHandle h, int64_t from) {
    // The run is read into memory as a whole before anything is written, because the kept chunks
    // go back to the same place, closer together.
    const int64_t end = TrailingChunksEnd(h, from);
    std::vector<uint8_t> kept;
    if (end > from) {
        std::vector<uint8_t> all(static_cast<size_t>(end - from));
        if (MmioReadAt(h, from, all.data(), end - from) != end - from) all.clear();
        for (size_t at = 0; at + 8 <= all.size();) {
            const size_t bytes = Le32(&all[at + 4]);
            const size_t next = std::min(all.size(), at + 8 + bytes + (bytes & 1));
            if (std::memcmp(&all[at], "bext", 4) != 0 && std::memcmp(&all[at], "BEXT", 4) != 0)
                kept.insert(kept.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(next));
            at = next;
        }
    }
    // The file's length is not changed here. The caller appends the new "bext" at the handle's
    // position and afterwards cuts the file where the RIFF chunk ends, which removes the tail of a
    // longer old run.
    MmioSeek(h, from, 0);
    if (!kept.empty()) MmioWrite(h, kept.data(), static_cast<int64_t>(kept.size()));
}
}  // namespace

// Brings sizes, trailing chunks and format block up to date with the sample. A writable source
// behind a reader is opened a second time by name; other samples use their own handle. Sizes come
// from the handle's position when a chunk is ascended from, so the order is fixed: audio end, data
// chunk, extra chunks, RIFF chunk. Returns 1 also when nothing had to be written; a negative
// lengthLimit means no explicit limit.
int FinishSampleFile(SampleInfo* si, ProjektInfo* pi, int64_t lengthLimit, int flag) {
    (void)flag;
    if (!si) return 0;
    if (pi && pi->pi_Kind == 2) return 0;
    SampleExtension* se = si->si_Extension;
    if (!(si->si_Flags & SF_RIFF) || (si->si_TrackFlags & TF_READONLY) || !se || GetEngineSettings().NoWriteMode)
        return 1;
    // Marker chunks are stored when asked for and when they are not the ones the file
    // already holds: a file that was only opened, viewed or had a dialog cancelled
    // keeps its bytes.
    const bool writeChunks = pi && (pi->pi_State & PS_WRITECHUNKS) &&
                             (!g_fileHooks.markerChunksChanged || g_fileHooks.markerChunksChanged(pi));
    // Only the Broadcast Wave data changed (an edit gave it a history line, or its undo
    // took the line back): "bext" alone is rewritten, the other chunks stay as they are.
    const bool writeBext = !writeChunks && (si->si_TrackFlags2 & TF2_BEXTCHANGED) && !(si->si_Flags & SF_READER);
    // A file that was opened as it stood (its header read, not made here) and never
    // written keeps its bytes: its header is not "repaired" to the opened sizes.
    if (se->se_LastWriteSaved && !writeChunks && !writeBext && !(se->se_DataChunk.dwFlags & MMIO_DIRTY)) return 1;
    // Taken only when there is something to write, and held to the end of the function.
    // ReOpenSampleFile, called below, constructs another one meanwhile, so nesting on one thread
    // has to work.
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    int64_t dataBytes = static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size;
    // Only the share of the first file counts here. With continuation files that is the end of
    // part 0, otherwise at most the split size; ReleaseSampleFile deals with the continuation
    // files separately.
    if (lengthLimit >= 0)
        dataBytes = std::min(dataBytes, lengthLimit);
    else if (se->LargeWaveCount > 1)
        dataBytes = std::min(dataBytes, se->se_LargeWave[0].lw_End);
    else
        dataBytes = std::min<int64_t>(dataBytes, LargeWaveSplitSize);

    if ((si->si_Flags & SF_READER) && se->se_ReaderKind == 0) {
        // Only a source that its reader writes belongs to the project; a read-only
        // source is never opened for writing.
        if (!se->se_Reader || se->se_Reader->IsReadOnly()) return 1;
        // An owned source opened and closed unedited keeps its bytes and its time.
        if (!se->se_Reader->Written() && !writeChunks) return 1;
        MmioHandle h = OpenWaveFile(se->se_FileName, MMIO_READWRITE, 0);
        if (!h) return 0;
        MmChunk riff{};
        riff.fccType = kWave;
        if (MmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == 0) {
            const bool pcm24 = si->si_Flags & SF_PCM24READER;
            // The bytes of one value in the source (8 for 64-bit float), not in the
            // float values the reader delivers.
            int64_t valueBytes = pcm24 ? 3 : 0;
            // Block align divided by channels gives the width stored in the source: 16 / 2 = 8
            // bytes for 64-bit stereo. If the reader cannot tell, valueBytes stays 0; the "fact"
            // chunk is then left alone and the data size falls back on dataBytes.
            if (auto* r2 = dynamic_cast<AudioReader2*>(se->se_Reader); r2 && !pcm24) {
                AudioFileInfo info{};
                info.size = sizeof info;
                if (r2->GetFileInfo(&info) == READER_S_OK && info.fileFormat.nChannels > 0)
                    valueBytes = info.fileFormat.nBlockAlign / info.fileFormat.nChannels;
            }
            // Remembers where the first chunk after "WAVE" starts. The search for "fact" moves the
            // handle, possibly past "data", so the search for "data" has to begin here again.
            const int64_t riffData = MmioSeek(h, 0, 1);
            MmChunk fact{};
            fact.ckid = kFact;
            if ((pcm24 || valueBytes > 0) && pi && MmioDescend(h, &fact, &riff, MMIO_FINDCHUNK) == 0) {
                uint8_t b[4];
                // The "fact" chunk counts frames, not single values: 88200 stereo values are 44100
                // frames. For the 24-bit reader a non-zero pi_Length takes precedence.
                const int64_t frames = si->si_Size / std::max(1, si->si_Channels);
                PutLe32(b, static_cast<uint32_t>(pcm24 && pi->pi_Length ? pi->pi_Length : frames));
                MmioWrite(h, b, 4);
            }
            MmioSeek(h, riffData, 0);
            MmChunk data{};
            data.ckid = kData;
            if (MmioDescend(h, &data, &riff, MMIO_FINDCHUNK) == 0) {
                const int64_t bytes = valueBytes > 0 ? si->si_Size * valueBytes : dataBytes;
                // The data chunk ends at the data written, never past the end of the file.
                const int64_t end = std::min<int64_t>(static_cast<int64_t>(data.dwDataOffset) + bytes, h->file.Size());
                // More than 8 bytes behind the computed audio end mean that something else stands
                // there, and writing chunks would overwrite it. The case is logged and both the
                // data chunk and the extra chunks are left unwritten.
                if (MmioSeek(h, 0, 2) > end + 8 && writeChunks) {
                    WriteCrashLog("Wrong Seek Pos for MultiFormat Chunk Writer", true);
                } else {
                    MmioSeek(h, end, 0);
                    data.dwFlags |= MMIO_DIRTY;
                    MmioAscend(h, &data);
                    if (writeChunks) {
                        if (g_fileHooks.writeMarkerChunks) g_fileHooks.writeMarkerChunks(si, pi, h);
                        if ((si->si_TrackFlags2 & TF2_BWF) && g_fileHooks.writeBextChunk)
                            g_fileHooks.writeBextChunk(si, pi, h);
                        si->si_TrackFlags2 &= ~TF2_BEXTCHANGED;
                        if (g_fileHooks.markerChunksStored) g_fileHooks.markerChunksStored(pi);
                        // The hooks have just written the current chunks, so all three groups are
                        // removed from the kept copy before it is appended; otherwise old markers
                        // or an old "bext" would follow the new ones.
                        StripKeptChunks(si, 7);
                        if (se->se_KeptChunks) MmioWrite(h, se->se_KeptChunks, se->se_KeptChunkBytes);
                    }
                }
            }
            riff.dwFlags |= MMIO_DIRTY;
            MmioAscend(h, &riff);
        }
        MmioFlush(h);
        CloseWaveFile(h);
        return 1;
    }

    MmioHandle h = se->se_File;
    // A sample that works only through a reader has no handle of its own, and there is nothing to
    // finish for it.
    if (!h) return 1;
    MmioFlush(h);
    // Ascending takes the data size from this position: with audio at 44 and 1000 values of 2
    // bytes the handle goes to 2044, and the chunk gets size 2000.
    const int64_t want = se->se_DataOffset + dataBytes;
    if (MmioSeek(h, want, 0) != want) {
        if (!GetEngineSettings().ShuttingDown && ReOpenSampleFile(si)) h = se->se_File;
        // If the expected end still cannot be reached, the end of the file is used, so that the
        // stored sizes describe what is there.
        if (MmioSeek(h, want, 0) != want) MmioSeek(h, 0, 2);
    }
    // Without the dirty mark, ascending would only move past the chunk and leave the old size in
    // the header.
    se->se_DataChunk.dwFlags |= MMIO_DIRTY;
    if (se->se_DataChunk.dwDataOffset == 0) se->se_DataChunk.dwDataOffset = static_cast<uint32_t>(se->se_DataOffset);
    int ok = MmioAscend(h, &se->se_DataChunk) == 0;
    if (writeChunks) {
        if (g_fileHooks.writeMarkerChunks) g_fileHooks.writeMarkerChunks(si, pi, h);
        if ((si->si_TrackFlags2 & TF2_BWF) && g_fileHooks.writeBextChunk) g_fileHooks.writeBextChunk(si, pi, h);
        if (g_fileHooks.markerChunksStored) g_fileHooks.markerChunksStored(pi);
        StripKeptChunks(si, 7);
        if (se->se_KeptChunks) MmioWrite(h, se->se_KeptChunks, se->se_KeptChunkBytes);
        // TF2_BEXTAFTER records that a "bext" stands behind the audio. It is cleared first and set
        // again only for Broadcast Wave samples, because the branch for unchanged chunks relies on
        // it to notice a lost "bext".
        si->si_TrackFlags2 &= ~(TF2_BEXTCHANGED | TF2_BEXTAFTER);
        if (si->si_TrackFlags2 & TF2_BWF) si->si_TrackFlags2 |= TF2_BEXTAFTER;
    } else if (writeBext) {
        // The position is read after the ascend, so it already lies behind the pad byte of
        // odd-length audio, where the next chunk has to start.
        DropTrailingBext(h, h->pos);
        if ((si->si_TrackFlags2 & TF2_BWF) && g_fileHooks.writeBextChunk) g_fileHooks.writeBextChunk(si, pi, h);
        si->si_TrackFlags2 &= ~(TF2_BEXTCHANGED | TF2_BEXTAFTER);
        if (si->si_TrackFlags2 & TF2_BWF) si->si_TrackFlags2 |= TF2_BEXTAFTER;
    } else {
        // Chunks an earlier close wrote after the audio stay inside the RIFF chunk
        // when they still follow it whole; anything else there is cut off, so that the
        // file never holds bytes past its RIFF chunk. A "bext" written after the audio
        // that an edit of the length overwrote or left behind is written again.
        const int64_t dataEnd = h->pos;
        const int64_t end = TrailingChunksEnd(h, dataEnd);
        // Both flags are needed: a "bext" that was never written behind the audio, for example one
        // in front of it, is not lost just because none is found here.
        const bool bextLost = (si->si_TrackFlags2 & (TF2_BWF | TF2_BEXTAFTER)) == (TF2_BWF | TF2_BEXTAFTER) &&
                              !HoldsBext(h, dataEnd, end);
        if (end > dataEnd) {
            // Moves behind the surviving chunks so that the RIFF size computed below includes
            // them.
            MmioSeek(h, end, 0);
        } else {
            MmioSeek(h, dataEnd, 0);
            if (h->file.Size() > dataEnd) h->file.SetSize(dataEnd);
        }
        if (bextLost && g_fileHooks.writeBextChunk) {
            g_fileHooks.writeBextChunk(si, pi, h);
            if (h->file.Size() > h->pos) h->file.SetSize(h->pos);
        }
    }
    // Has to come after the last chunk, since everything up to the handle's position becomes part
    // of the RIFF chunk.
    se->se_RiffChunk.dwFlags |= MMIO_DIRTY;
    if (se->se_RiffChunk.dwDataOffset == 0) se->se_RiffChunk.dwDataOffset = 8;
    if (MmioAscend(h, &se->se_RiffChunk) != 0) ok = 0;
    // A new chunk list can be shorter than the old one; the rest of the old list would otherwise
    // remain behind the RIFF chunk.
    if ((writeChunks || writeBext) && h->file.Size() > h->pos) h->file.SetSize(h->pos);
    // The final format block.
    PcmFormat& f = se->se_Format;
    // Depths of 17 to 24 bits are packed in 3 bytes and larger ones take 4; up to 16 bits the
    // sample's own element width applies. 24-bit stereo thus has a block align of 6, or 264600
    // bytes per second at 44100 Hz.
    const int32_t width = si->si_Bits > 16 && si->si_Bits <= 24 ? 3 : si->si_Bits > 24 ? 4 : si->si_FileElementBytes;
    // Tag 3 is the WAV code for IEEE float, used for 32-bit values; tag 1 is integer PCM.
    f.wFormatTag = si->si_Bits == 32 ? 3 : 1;
    f.nChannels = static_cast<uint16_t>(std::max(1, si->si_Channels));
    f.nSamplesPerSec = static_cast<uint32_t>(si->si_Rate);
    f.nBlockAlign = static_cast<uint16_t>(f.nChannels * width);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.wBitsPerSample = static_cast<uint16_t>(si->si_Bits);
    uint8_t fmt[16];
    EncodeFormat(f, fmt);
    // 20 is the place of the format body in a header made by WriteWaveHeader: 12 bytes of RIFF
    // header and 8 of chunk header. Only 16 bytes are replaced, so a longer format chunk keeps its
    // extra bytes.
    const int64_t fmtAt = se->se_FmtChunk.dwDataOffset ? se->se_FmtChunk.dwDataOffset : 20;
    if (h->file.WriteAt(fmtAt, fmt, 16) != 16) ok = 0;
    return ok;
}

// Opens the file again under its stored name, read-only if the track is. The header is not parsed
// again: data offset and chunk records stay as they were, so the file must still have the same
// layout. Returns 1 only when the main file is open.
int ReOpenSampleFile(SampleInfo* si) {
    if (!si) return 0;
    SampleExtension* se = si->si_Extension;
    if (!se) {
        InternalFailure("No SI->si_Extension ReOpenSampleFile", "PRIM", __LINE__, 0);
        return 0;
    }
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    if (se->se_File) CloseWaveFile(se->se_File);
    se->se_File = OpenWaveFile(se->se_FileName, (si->si_TrackFlags & TF_READONLY) ? MMIO_READ : MMIO_READWRITE, 0);
    se->se_ReopenWord = 0;
    // The continuation files are closed and set up again for the sample's current size, so that no
    // handle from before the reopening stays in use.
    if (se->LargeWaveCount > 0) {
        CloseContinuationFiles(si);
        InitLargeWave(si, static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size, 0, 0);
    }
    return se->se_File ? 1 : 0;
}

// Sets the length in single values, not frames, and returns 1 on success. Samples without an
// extension and read-only readers also give 1, although nothing is changed for them.
int SetSampleFileSize(SampleInfo* si, int64_t values) {
    SampleExtension* se = si->si_Extension;
    if (!se) return 1;
    if (si->si_Flags & SF_READER) {
        if (!se->se_Reader || se->se_Reader->IsReadOnly()) return 1;
        std::lock_guard<std::mutex> turn(ReaderAccess(se->se_Reader));
        // The reader counts frames, so 1000 stereo values become 500. The lock keeps other users
        // of the same reader out during the change.
        return se->se_Reader->SetLengthFrames(values / std::max(1, si->si_Channels)) ? 1 : 0;
    }
    const int64_t bytes = values * si->si_FileElementBytes;
    se->se_LastWriteSaved = 0;  // the file changes: its header is written on release
    // A sample already split stays on this path even when it shrinks below the split size, because
    // its further parts must be adjusted too. One that grows past the limit for the first time
    // gets its part table before the length is set.
    if (se->LargeWaveCount > 1 || bytes > LargeWaveSplitSize) {
        if (se->LargeWaveCount == 0) InitLargeWave(si, 0, 0, 0);
        return SetLargeWaveLength(si, bytes);
    }
    const int64_t want = se->se_DataOffset + bytes;
    return SetFileLength(&se->se_File, want, se->se_FileName, 1) == want ? 1 : 0;
}

namespace {
// Opens (or creates) the sample's file; the substitute in the temporary folder when
// it cannot be made where named.
MmioHandle OpenOrCreate(ProjektInfo* pi, SampleInfo* si, char* fileName, uint32_t flags, bool sideFile) {
    SampleExtension* se = si->si_Extension;
    MmioHandle h = nullptr;
    // A side file (peak data) is made anew and never through a link; where it cannot
    // be made, the caller chooses another place.
    if (sideFile) return OpenWaveFile(fileName, MMIO_CREATE | MMIO_READWRITE | plat::os::MMIO_SIDEFILE, 0);
    // The time is read before the file is opened, since creating it would already replace the time
    // that ReleaseSampleFile puts back later.
    if ((flags & SF_KEEPTIME) && (flags & SF_RIFF)) {
        se->se_LastWriteTime = LastWriteTimeWin(fileName);
        se->se_LastWriteSaved = 1;
    }
    // SF_EXISTS first tries to open without emptying the file; only if that fails is it created
    // anew.
    if (flags & SF_EXISTS) h = OpenWaveFile(fileName, MMIO_READWRITE, 0);
    if (!h) h = OpenWaveFile(fileName, MMIO_CREATE | MMIO_READWRITE, 0);
    // Wave files are never moved to a substitute: for them the failure is returned to the caller.
    // Other files may go to another folder, and the project's folder and name then follow.
    if (!h && !(flags & SF_RIFF)) {
        const std::string substitute = SubstituteFileName(fileName);
        h = OpenWaveFile(substitute, MMIO_CREATE | MMIO_READWRITE, 0);
        if (h) {
            // The new name is written back into the caller's buffer, which therefore has to hold
            // at least 260 bytes.
            std::snprintf(fileName, 260, "%s", substitute.c_str());
            std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", substitute.c_str());
            if (pi) {
                std::string folder, name;
                SplitFolderAndName(substitute, &folder, &name);
                SetExtensionHDP(&name, 1);
                std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
                std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
                pi->pi_Flags |= PF_SUBSTITUTE | PF_SIDEFILE;
            }
        }
    }
    return h;
}

// Stores the request's reader in the extension and derives the format flag from its kind. The flag
// is added to the caller's `flags` as well as to the project, so this has to run before those
// flags are copied to si_Flags. Kinds without a case add no flag.
void AttachReader(ProjektInfo* pi, SampleInfo* si, uint32_t* flags, SampleRequest* req, const char* fileName) {
    SampleExtension* se = si->si_Extension;
    if (req->sr_Reader->IsReadOnly()) si->si_TrackFlags |= TF_READONLY;
    se->se_Reader = req->sr_Reader;
    se->se_ReaderKind = req->sr_ReaderKind;
    uint32_t add = 0;
    switch (req->sr_ReaderKind) {
        case 0:
            if (req->sr_Bits == 24) add = SF_PCM24READER;
            break;
        case 1: add = SF_MP3; break;
        case 2:
            // A ".wav" file read through this kind keeps its wave identity and gets no SF_MPEG.
            if (!plat::os::EqualsNoCase(GetExtension(fileName), ".wav")) add = SF_MPEG;
            break;
        case 5: add = SF_AIFF; break;
        case 7: add = SF_OGG; break;
    }
    *flags |= add;
    if (pi) {
        pi->pi_SampleFlags |= add;
        pi->pi_Flags |= PF_SIDEFILE;
    }
}

// The common last part of both openers: memory blocks, sample format, header and, for new files,
// the length. It returns 0 without cleaning up, so the caller has to call AbandonSampleFile.
int FinishOpen(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, uint32_t flags, SampleRequest* req,
               bool header, bool readHeader, int show) {
    SampleExtension* se = si->si_Extension;
    const int32_t fileWidth = BytesPerFileSample(bits);
    int32_t memWidth = BytesPerSample(bits);
    if (!fileWidth) return 0;
    if (!memWidth) memWidth = 2;
    // SF_EXISTS only steers how the file is opened; it does not describe the sample and is not
    // kept.
    si->si_Flags = flags & ~SF_EXISTS;
    si->si_Channels = (flags & SF_STEREO) ? 2 : 1;
    const int64_t byteTotal = static_cast<int64_t>(fileWidth) * length;
    if (!AllocSampleMem(si, memWidth, byteTotal / fileWidth)) return 0;
    SetSampleFormat(si, bits, memWidth);
    se->se_DataOffset = (flags & SF_PCM24READER) ? 56 : 0;
    // Reader samples end here because they have no se_File to position, read or lengthen.
    if (si->si_Flags & SF_READER) return 1;
    MmioSeek(se->se_File, 0, 0);
    // A file without a wave header (a peak file, a work file) holds the values as its
    // pages read and write them, in their in-memory width: a 24-bit value takes 4
    // bytes there, not the 3 of a packed wave file.
    int64_t limit = header ? byteTotal : static_cast<int64_t>(memWidth) * length;
    if (header) {
        if (readHeader) {
            if (!ReadWaveHeader(si, se->se_File, show)) return 0;
        } else {
            WriteWaveHeader(si, se->se_File);
            if (g_fileHooks.fillBextInfo) g_fileHooks.fillBextInfo(si, pi);
        }
        if (byteTotal > LargeWaveSplitSize) {
            // The first file takes only the split size; the rest belongs to continuation files,
            // which are set up as new ones unless an existing file is being opened.
            InitLargeWave(si, byteTotal, !readHeader, 0);
            limit = LargeWaveSplitSize;
        }
    }
    // An opened file keeps its length, and bit 2 of sr_OpenFlags leaves a new one unextended.
    // Otherwise the full length is set now, so a lack of space shows at opening: 1000 24-bit
    // values without a header need 4000 bytes.
    if (!(req->sr_OpenFlags & 2) && !readHeader) {
        const int64_t want = se->se_DataOffset + limit;
        if (SetFileLength(&se->se_File, want, se->se_FileName, 1) != want) return 0;
    }
    return 1;
}
}  // namespace

int FileSampleInfo(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* fileName, uint32_t flags,
                   SampleRequest* req) {
    if (!si || !req || !fileName) return 0;
    // Checked before the file is created, so that an unsupported bit depth does not empty an
    // existing one.
    if (!BytesPerFileSample(bits)) return 0;
    if (!FitsNameField(fileName)) return 0;
    auto* se = AllocRecord<SampleExtension>(9);
    if (!se) {
        InternalFailure("Error in FileSampleInfo", "PRIM", __LINE__, 0);
        return 0;
    }
    si->si_Extension = se;
    std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", fileName);
    if (!(flags & SF_READER)) {
        const bool sideFile = req->sr_OpenFlags & 4;
        se->se_File = OpenOrCreate(pi, si, fileName, flags, sideFile);
        if (!se->se_File) {
            // errno is saved at once, since the calls that follow may change it before the message
            // is chosen.
            const int openError = errno;
            FreeExtension(si);
            char text[800];
            const std::string why = plat::os::SideFileProblem(plat::os::LocalFormOf(fileName));
            // Descriptors used up say so: the folder's write access is not the matter.
            if (openError == EMFILE || openError == ENFILE)
                std::snprintf(text, sizeof text, "Can't create the file:\n%s\n\nThe program has no file descriptor left (%s). %s.",
                              fileName, std::strerror(openError), plat::os::OpenFileLimitSentence().c_str());
            else if (sideFile && !why.empty())
                std::snprintf(text, sizeof text, "Can't create the file:\n%s\n\nIt %s; it was left as it is.", fileName,
                              why.c_str());
            else
                std::snprintf(text, sizeof text, LoadResString(393), fileName);
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            return 0;
        }
    } else if (req->sr_Reader) {
        AttachReader(pi, si, &flags, req, fileName);
    }
    if (!FinishOpen(pi, si, length, bits, flags, req, flags & SF_RIFF, false, 0)) {
        AbandonSampleFile(si);
        return 0;
    }
    return 1;
}

// Opens an existing file and takes its header as it stands. If writing is refused, the file is
// opened for reading and the track marked TF_READONLY, which makes FinishSampleFile leave it
// alone. A file that cannot be opened at all gives 0 without a message here, unlike in
// FileSampleInfo.
int OpenWaveProjektSample(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* fileName,
                          uint32_t flags, SampleRequest* req) {
    if (!si || !req || !fileName) return 0;
    if (!FitsNameField(fileName)) return 0;
    auto* se = AllocRecord<SampleExtension>(9);
    if (!se) {
        InternalFailure("No SI->si_Extension", "PRIM", __LINE__, 0);
        return 0;
    }
    si->si_Extension = se;
    std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", fileName);
    if (!(flags & SF_READER)) {
        if (flags & SF_RIFF) {
            se->se_LastWriteTime = LastWriteTimeWin(fileName);
            se->se_LastWriteSaved = 1;
        }
        if (req->sr_OpenFlags & 1) {
            se->se_File = OpenWaveFile(fileName, MMIO_READ, 0);
            si->si_TrackFlags |= TF_READONLY;
        } else {
            se->se_File = OpenWaveFile(fileName, MMIO_READWRITE, 0);
            if (!se->se_File) {
                se->se_File = OpenWaveFile(fileName, MMIO_READ, 0);
                if (se->se_File) si->si_TrackFlags |= TF_READONLY;
            }
        }
        if (!se->se_File) {
            FreeExtension(si);
            return 0;
        }
    } else if (req->sr_Reader) {
        AttachReader(pi, si, &flags, req, fileName);
    }
    const bool wavHeader = (flags & SF_RIFF) && !(flags & SF_READER);
    if (!FinishOpen(pi, si, length, bits, flags, req, wavHeader, true, 1)) {
        AbandonSampleFile(si);
        return 0;
    }
    return 1;
}

// Gives an open sample a reader, which the extension owns from then on. A different previous
// reader is deleted, so no one may still hold its pointer; passing the same one again only
// refreshes the flags.
void KeepSampleReader(ProjektInfo* pi, SampleInfo* si, AudioReader* reader, int32_t readerKind) {
    if (!si || !si->si_Extension || !reader) return;
    SampleExtension* se = si->si_Extension;
    if (se->se_Reader && se->se_Reader != reader) delete se->se_Reader;
    se->se_Reader = nullptr;
    SampleRequest req{};
    req.sr_Reader = reader;
    req.sr_ReaderKind = readerKind;
    // A 24-bit source may be held as 32-bit values. The request then says 24 again, or
    // AttachReader would not recognise the 24-bit reader.
    req.sr_Bits = si->si_Bits == 32 && (si->si_Flags & SF_PCM24READER) ? 24 : si->si_Bits;
    uint32_t flags = si->si_Flags | SF_READER;
    AttachReader(pi, si, &flags, &req, se->se_FileName);
    if (pi) pi->pi_SampleFlags |= SF_READER;
    si->si_Flags = flags;
}

// Finishes and closes everything behind the sample. The reader completes its output first, then
// headers and chunks are written, then the handles are closed. The old time is restored only after
// that, since a later write would change it again.
void ReleaseSampleFile(SampleInfo* si, ProjektInfo* pi) {
    SampleExtension* se = si->si_Extension;
    if (!se) return;
    if ((si->si_Flags & SF_READER) && se->se_Reader && !se->se_Reader->IsReadOnly()) {
        // Guard and lock end with this block, before FinishSampleFile takes its own guard and
        // before the reader is deleted.
        PageAccess pa(1);
        if (pa.Failed()) return;
        std::lock_guard<std::mutex> turn(ReaderAccess(se->se_Reader));
        se->se_Reader->Finish();
    }
    FinishSampleFile(si, pi, -1, 0);
    UpdateContinuationHeaders(si, pi);
    CloseContinuationFiles(si);
    if (se->se_File) CloseWaveFile(se->se_File);
    se->se_File = nullptr;
    // The file gets back the time it had; a file that still has it (it was only read)
    // is left alone.
    if (se->se_LastWriteSaved && se->se_LastWriteTime > 0 &&
        LastWriteTimeWin(se->se_FileName) != se->se_LastWriteTime)
        SetLastWriteTimeWin(se->se_FileName, se->se_LastWriteTime);
    // The reader may go only now, because FinishSampleFile still asks it whether it is read-only,
    // whether it was written and which format it has.
    if (se->se_Reader) delete se->se_Reader;
    se->se_Reader = nullptr;
    FreeExtension(si);
}
