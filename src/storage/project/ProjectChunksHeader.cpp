// The chunks that describe a project as a whole: the 336-byte and 824-byte headers,
// the project information "PROI" with "pcdt", LIST "INFO", "broa", "lwav" and the
// sample data "data" of a RAM project.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/memory/Memory.h"
#include "engine/samples/Samples.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/timeline/TempoMap.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/project/ProjectChunks.h"

// ---------------------------------------------------------------------------
// The 336-byte header ("SVIP", "SOBJ", "SMIX", "TMIX")

int WriteVipHeader(ProjectWriter& w, ProjektInfo* pi, uint32_t id, const std::string& path) {
    // The record maps fixed byte offsets to fields, so each offset here must match the one
    // ReadVipHeader uses. The path fills bytes 76 to 335, which ends the 336-byte layout exactly.
    ChunkRecord r(kVipHeaderBytes);
    r.PutI64(0, pi->pi_Length);
    r.PutI32(8, pi->pi_Mode);
    r.PutI32(12, pi->pi_TemplateIndex);
    r.PutI32(16, pi->pi_SampleRate);
    r.PutI32(20, kProjectHeaderVersion);
    // Without a getWindowRect hook the header still gets defined values: an empty rectangle and
    // show command 5, the same default ReadVipHeader uses.
    int32_t rect[4] = {};
    int32_t show = 5;
    if (GetLoadSaveHooks().getWindowRect) GetLoadSaveHooks().getWindowRect(pi, rect, &show);
    for (int i = 0; i < 4; ++i) r.PutI32(24 + 4 * i, rect[i]);
    for (int i = 0; i < 3; ++i) {
        r.PutI32(40 + 4 * i, pi->pi_VisibleStartChannels[i]);
        r.PutI32(52 + 4 * i, pi->pi_VisibleEndChannels[i]);
    }
    r.PutI32(64, pi->pi_RangeInfo.ri_Left);
    r.PutI32(68, pi->pi_RangeInfo.ri_Right);
    r.PutI32(72, show);
    r.PutText(76, 260, path.c_str());
    return WriteRecordChunk(w, id, r);
}

int ReadVipHeader(ProjectLoad& ld, const RiffChunk& c, VipHeader* hd) {
    // Defaults go into the record before the read, so they stand wherever ReadRecord leaves bytes
    // untouched: length and rate 44100, two tracks, template 9, show command 5.
    ChunkRecord r(kVipHeaderBytes);
    r.PutI64(0, 44100);
    r.PutI32(8, 2);
    r.PutI32(12, 9);
    r.PutI32(16, 44100);
    r.PutI32(72, 5);
    // On failure the caller's VipHeader is left as it was; it is filled only after the whole
    // record has been read.
    if (!ReadRecord(ld, c, r)) return 0;
    hd->length = r.GetI64(0);
    hd->tracks = r.GetI32(8);
    hd->templateIndex = r.GetI32(12);
    hd->sampleRate = CheckedSampleRate(r.GetI32(16), ld.path);
    hd->version = r.GetI32(20);
    for (int i = 0; i < 4; ++i) hd->rect[i] = r.GetI32(24 + 4 * i);
    for (int i = 0; i < 3; ++i) {
        hd->visibleStart[i] = r.GetI32(40 + 4 * i);
        hd->visibleEnd[i] = r.GetI32(52 + 4 * i);
    }
    hd->rangeLeft = r.GetI32(64);
    hd->rangeRight = r.GetI32(68);
    hd->showCommand = r.GetI32(72);
    hd->path = r.GetText(76, 260);
    return 1;
}

// ---------------------------------------------------------------------------
// The 824-byte header of wave projects ("SHDP", "SRAP")

int WriteWaveHeader824(ProjectWriter& w, ProjektInfo* pi, uint32_t id) {
    // The format fields come from the first track alone, so a project without tracks cannot be
    // described and the write fails.
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return 0;
    ChunkRecord r(kWaveHeaderBytes);
    r.PutI64(0, pi->pi_Length);
    r.PutI32(8, pi->pi_Mode);
    // The word at 12 holds 24 for a 32-bit track, while the true width goes to offset 32. A 16-bit
    // track stores 16 in both places.
    r.PutI32(12, first->si_Bits == 32 ? 24 : first->si_Bits);
    r.PutI32(16, first->si_ElementBytes);
    r.PutI32(24, pi->pi_SampleRate);
    uint32_t flags = pi->pi_SampleFlags;
    // These three bits depend on the project flags and the first track's wave file, and go only
    // into the SHDP form. SRAP carries pi_SampleFlags unchanged.
    if (id == ck::SHDP) {
        if (pi->pi_Flags & 0x10000000) flags |= 0x1000000;
        SampleExtension* se = first->si_Extension;
        if ((first->si_Flags & SF_READER) && se && se->se_Reader && se->se_Reader->IsReadOnly()) flags |= 0x40000000;
        // Marks a wave spread over more than one part; WriteLargeWaveTables uses the same limit of
        // two parts when it decides whether to write a table.
        if (se && se->LargeWaveCount > 1) flags |= 0x4000;
    }
    r.PutU32(28, flags);
    r.PutI32(32, first->si_Bits);
    if (first->si_Extension) r.PutText(40, 260, first->si_Extension->se_FileName);
    r.PutI32(820, kProjectHeaderVersion);
    return WriteRecordChunk(w, id, r);
}

int ReadWaveHeader824(ProjectLoad& ld, const RiffChunk& c, WaveHeader* hd) {
    ChunkRecord r(kWaveHeaderBytes);
    r.PutI64(0, 44100);
    r.PutI32(8, 1);
    r.PutI32(20, 9);
    r.PutI32(24, 44100);
    if (!ReadRecord(ld, c, r)) return 0;
    hd->length = r.GetI64(0);
    hd->channels = r.GetI32(8);
    hd->legacyBits = r.GetI32(12);
    hd->elementBytes = r.GetI32(16);
    hd->sampleRate = CheckedSampleRate(r.GetI32(24), ld.path);
    hd->sampleFlags = r.GetU32(28);
    hd->bits = r.GetI32(32);
    // The file name is taken only from a chunk of exactly the full header size. With any other
    // size dataFile is empty, so callers must expect that.
    hd->dataFile = c.cksize == static_cast<uint32_t>(kWaveHeaderBytes) ? r.GetText(40, 260) : std::string();
    hd->version = r.GetI32(820);
    return 1;
}

// ---------------------------------------------------------------------------
// "PROI"

namespace {
// Three display sections of 32 bytes start here, at 0x058, 0x078 and 0x098. Each uses 24 bytes:
// top and bottom as 32-bit words, then visible start and end as 64-bit words.
constexpr size_t kSectionsAt = 0x058;
// Bits of the second project flags word kept in the header's word at 0x0c0: 0x40000000
// the master limiter slot uses the advanced dynamics, 0x2 latency compensation off.
constexpr uint32_t kMixerSetupFlags2 = 0x40000000u | 0x2u;

// Fills the record from the project without changing the project. ReadProjectInfo reads the same
// offsets, so a field moved here has to move there too.
void FillProjectInfo(ChunkRecord& r, ProjektInfo* pi) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const BusRecord& bus = MasterBusOf(pi);
    r.PutI32(0x000, pi->pi_Displays);
    r.PutI32(0x004, pi->pi_CurrentDisplay);
    r.PutI32(0x008, pi->pi_DrawMode);
    r.PutI32(0x00c, pi->pi_ViewWord);
    r.PutI32(0x010, pi->pi_RangeFullHeight);
    r.PutI32(0x014, pi->pi_SampleRate);
    r.PutI32(0x018, pi->pi_MeterNumerator);
    r.PutI32(0x01c, pi->pi_MeterDenominator);
    r.PutF32(0x020, static_cast<float>(pi->pi_Tempo));
    r.PutI32(0x024, pi->pi_Resolution);
    // A rounded-down copy for the integer field, saturated so that a huge value cannot wrap. The
    // exact double follows at 0x448, and ReadProjectInfo prefers it when it is above zero.
    r.PutI32(0x028, SaturatedInt(pi->pi_SamplesPerQuarter));
    r.PutI32(0x02c, pi->pi_ViewWords[0]);
    r.PutI16(0x030, static_cast<int16_t>(pi->pi_ViewWords[3]));
    r.PutI16(0x032, static_cast<int16_t>(pi->pi_ViewWords[4]));
    r.PutI32(0x034, pi->pi_ViewWords[5]);
    // Time formats 12 to 16 are not stored as such but become 3: format 14 is saved as 3, format
    // 11 stays 11.
    r.PutI32(0x038, pi->pi_TimeFormat >= 12 && pi->pi_TimeFormat <= 16 ? 3 : pi->pi_TimeFormat);
    r.PutI32(0x054, pi->pi_DisplayStateWords[0]);
    // Only the first track's display ranges are saved; ReadProjectInfo hands them to all tracks.
    if (first) {
        for (int j = 0; j < 3; ++j) {
            const TrackDisplay& d = first->si_Displays[j];
            const size_t o = kSectionsAt + 32 * j;
            r.PutI32(o, SaturatedInt(d.td_TopValue));
            r.PutI32(o + 4, SaturatedInt(d.td_BottomValue));
            r.PutI64(o + 8, d.td_VisibleStart);
            r.PutI64(o + 16, d.td_VisibleEnd);
        }
    }
    // Bit 0x20000 stays out of the file, and the mask in ReadProjectInfo clears it again on load.
    r.PutU32(0x0bc, pi->pi_Flags & ~0x20000u);
    // The mixer setup's choices of the second flags word: the master limiter's
    // flavour and automatic latency compensation switched off.
    r.PutU32(0x0c0, pi->pi_Flags2 & kMixerSetupFlags2);
    r.PutI32(0x0c4, pi->pi_ViewWords[2]);
    r.PutText(0x0c8, 260, pi->pi_LinkFile);
    r.PutU32(0x1cc, pi->pi_LinkFlags & ~0x4u);
    r.PutI32(0x1d0, pi->pi_LinkOffset);
    r.PutF64(0x1d8, pi->pi_LinkRatio);
    r.PutU32(0x1e0, static_cast<uint32_t>(pi->pi_CreationTime));
    // WriteProjectInfo records the file position of this word in saveTimeAt, so its offset 0x1e4
    // is repeated there and must stay the same.
    r.PutI32(0x1e4, static_cast<int32_t>(plat::os::CurrentCTime()));
    r.PutI32(0x1e8, pi->pi_Headroom);
    r.PutI32(0x1ec, pi->pi_OutputMode);
    r.PutI32(0x1f0, pi->pi_CrossfadeOption);
    // Bit 0x20000000 of the bus flags is not saved. ApplyMasterBusPart keeps the bit of the bus in
    // memory instead.
    r.PutU32(0x1f4, bus.bus_Channel.mc_Flags & ~0x20000000u);
    r.PutI32(0x1f8, bus.bus_Word2);
    r.PutI32(0x1fc, bus.bus_Word3);
    // The master's left and right volumes (dB) between fixed words.
    const float fixed[6] = {90.0f, 90.0f, bus.bus_Float4, bus.bus_Float5, -100.0f, -100.0f};
    for (int i = 0; i < 6; ++i) r.PutF32(0x200 + 4 * i, fixed[i]);
    r.PutI32(0x218, pi->pi_CdWord);
    r.PutText(0x21c, 16, pi->pi_CdTexts[0]);
    r.PutText(0x22c, 128, pi->pi_CdTitle);
    for (int i = 0; i < 20; ++i) r.PutI32(0x2ac + 4 * i, pi->pi_ChunkWords[i]);
    // pi_LastFolder is an untyped pointer that holds a std::string; ReadProjectInfo allocates it
    // as one, so the cast must stay in step with that.
    if (pi->pi_LastFolder) r.PutText(0x30c, 260, static_cast<std::string*>(pi->pi_LastFolder)->c_str());
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) r.PutI32(0x418 + 16 * k + 4 * i, pi->pi_ViewWordArrays[k][i]);
    r.PutI32(0x438, pi->pi_ViewWords[1]);
    r.PutI32(0x43c, kProjectFileVersion);
    r.PutI32(0x440, bus.bus_Output);
    r.PutF64(0x448, pi->pi_SamplesPerQuarter);
    // The hook updates a copy, so saving records the current main window without altering the
    // placement kept in the project. Without a hook the project's own placement is written.
    WindowPlacement wp = pi->pi_WindowPlacement;
    if (GetLoadSaveHooks().getMainWindowPlacement) GetLoadSaveHooks().getMainWindowPlacement(&wp);
    const int32_t place[11] = {static_cast<int32_t>(wp.length), static_cast<int32_t>(wp.flags),
                               static_cast<int32_t>(wp.showCmd), wp.minX, wp.minY, wp.maxX, wp.maxY,
                               wp.normalLeft, wp.normalTop, wp.normalRight, wp.normalBottom};
    // Eleven words from 0x450 to 0x478, in the order in which ReadProjectInfo takes them back into
    // pi_WindowPlacement.
    for (int i = 0; i < 11; ++i) r.PutI32(0x450 + 4 * i, place[i]);
    for (int i = 0; i < 3; ++i) r.PutI32(0x484 + 4 * i, pi->pi_Extra[i]);
    r.PutI32(0x490, pi->pi_SelectedSnapshot);
    r.PutI32(0x494, pi->pi_SnapshotOption);
    r.PutI32(0x498, pi->pi_DisplayStateWords[1]);
    r.PutF32(0x4c8, pi->pi_TuningFrequency);
}

// Applies the master bus fields of a project record. It is used both for full loads and for
// presets, and reads pi_OutputMode, which must therefore be set before the call.
void ApplyMasterBusPart(ProjectLoad& ld, const ChunkRecord& r) {
    const int32_t out = r.GetI32(0x440);
    LoadSaveHooks& hk = GetLoadSaveHooks();
    int32_t output;
    // An output of -1 names no device, and is also what ReadProjectInfo preloads. In output mode 1
    // it becomes the default device, or 0 without a hook; in other modes it becomes -2.
    if (out == -1) {
        if (ld.pi->pi_OutputMode == 1)
            output = hk.defaultOutputDevice ? hk.defaultOutputDevice() : 0;
        else
            output = -2;
    } else {
        output = ClampDevice(out, hk.numOutputDevices);
    }
    // A wave project that has no master bus yet gets one only when the file's part
    // differs from a new bus (of the words at 0x200-0x214 only the master volumes at
    // 0x208 and 0x20c are read): a file opened as a source of a mix, of which a mix
    // may open hundreds, costs no bus.
    BusRecord* bus = ld.master ? ld.master : __atomic_load_n(&ld.pi->pi_MasterBus, __ATOMIC_ACQUIRE);
    if (!bus) {
        // Called with a null pointer, MasterBusOf supplies the values of a new bus to compare
        // with.
        const BusRecord& fresh = MasterBusOf(nullptr);
        // The unsaved bit is borrowed from the new bus on both sides of the comparison, so it can
        // never count as a difference and cause a bus to be created.
        const uint32_t flags = (r.GetU32(0x1f4) & ~0x20000000u) | (fresh.bus_Channel.mc_Flags & 0x20000000u);
        if (flags == fresh.bus_Channel.mc_Flags && r.GetI32(0x1f8) == fresh.bus_Word2 &&
            r.GetI32(0x1fc) == fresh.bus_Word3 && output == fresh.bus_Output && r.GetF32(0x208) == fresh.bus_Float4 &&
            r.GetF32(0x20c) == fresh.bus_Float5)
            return;
        bus = ProjektMasterBus(ld.pi);
        // If no bus can be had, the master settings are dropped and the load goes on; this
        // function reports no failure.
        if (!bus) return;
    }
    // Takes all flag bits from the file except 0x20000000, which keeps its present state on the
    // bus.
    bus->bus_Channel.mc_Flags = (r.GetU32(0x1f4) & ~0x20000000u) | (bus->bus_Channel.mc_Flags & 0x20000000u);
    bus->bus_Word2 = r.GetI32(0x1f8);
    bus->bus_Word3 = r.GetI32(0x1fc);
    bus->bus_Float4 = r.GetF32(0x208);
    bus->bus_Float5 = r.GetF32(0x20c);
    bus->bus_Float6 = r.GetF32(0x214);
    bus->bus_Output = output;
}

// The folder of the project when it was saved, rebased onto its present folder.
std::string RebaseFolder(ProjektInfo* pi, const std::string& stored) {
    // With a stored folder of "C:\Old\" and a present one of "D:\New\", the path "c:\old\Takes"
    // becomes "D:\New\Takes". Paths outside the stored folder come back unchanged.
    const std::string was = pi->pi_StoredFolder;
    const std::string now = ProjectFolderOf(pi);
    // This length test comes first because a path shorter than the old folder cannot lie inside
    // it, and an empty old folder would match everything.
    if (was.empty() || stored.size() < was.size()) return stored;
    if (!plat::os::EqualsNoCase(stored.substr(0, was.size()), was)) return stored;
    if (plat::os::EqualsNoCase(was, now)) return stored;
    return now + stored.substr(was.size());
}
}  // namespace

int WriteProjectInfo(ProjectWriter& w, ProjektInfo* pi) {
    ChunkRecord r(kProjectInfoBytes);
    FillProjectInfo(r, pi);
    // Offset 0 from the current position just asks where the chunk will begin; it has to be taken
    // before the chunk is written.
    const int64_t chunkAt = plat::os::MmioSeek(w.h, 0, 1);
    if (!WriteRecordChunk(w, ck::PROI, r)) return 0;
    // Eight bytes of chunk id and size precede the record. A chunk at 1000 puts the save time at
    // 1000 + 8 + 484 = 1492. If the position was unknown, saveTimeAt is left alone.
    if (chunkAt >= 0) w.saveTimeAt = chunkAt + 8 + 0x1e4;
    if (pi->pi_CdInfo && !WriteRecordChunk(w, ck::pcdt, pi->pi_CdInfo, kProjectCdTextBytes)) return 0;
    return 1;
}

// Restores the project from the record in an order that matters: flags before the track loop that
// tests them, and output mode before the master bus. With no project to fill, the chunk counts as
// handled.
int ReadProjectInfo(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    if (!pi) return 1;
    ChunkRecord r(kProjectInfoBytes);
    LoadSaveHooks& hk = GetLoadSaveHooks();
    int32_t sync[20] = {};
    // The current sync settings serve as defaults for the twenty words at 0x2ac, so a record that
    // does not supply them keeps what is set now.
    if (hk.getSyncSettings) hk.getSyncSettings(sync);
    sync[19] = 0;  // the word at 0x2f8
    for (int i = 0; i < 20; ++i) r.PutI32(0x2ac + 4 * i, sync[i]);
    r.PutI32(0x218, 1);
    // The values -1 and -1.0 mark fields the file did not supply: the output then falls back to a
    // default, and the samples per quarter to the integer at 0x028.
    r.PutI32(0x440, -1);
    r.PutF64(0x448, -1.0);
    if (!ReadRecord(ld, c, r)) return 0;

    // A preset touches nothing of the project but its master bus. Equal creation times show that
    // the preset came from this same project, which LF_SAMEPROJECT passes on.
    if (ld.flags & LF_PRESET) {
        ApplyMasterBusPart(ld, r);
        if (r.GetU32(0x1e0) == static_cast<uint32_t>(pi->pi_CreationTime)) ld.flags |= LF_SAMEPROJECT;
        return 1;
    }
    const bool isVirtual = pi->pi_Kind == 2;
    pi->pi_Displays = r.GetI32(0x000);
    pi->pi_CurrentDisplay = r.GetI32(0x004);
    pi->pi_DrawMode = r.GetI32(0x008);
    pi->pi_ViewWord = r.GetI32(0x00c);
    pi->pi_RangeFullHeight = r.GetI32(0x010);
    // The information record repeats the header's rate; one out of range keeps it.
    if (isVirtual && !(pi->pi_Flags & PF_ONEWAVEVIEW) && IsValidSampleRate(r.GetI32(0x014)))
        pi->pi_SampleRate = r.GetI32(0x014);
    pi->pi_MeterNumerator = r.GetI32(0x018);
    pi->pi_MeterDenominator = r.GetI32(0x01c);
    pi->pi_Tempo = r.GetF32(0x020);
    pi->pi_Resolution = r.GetI32(0x024);
    pi->pi_ViewWords[0] = r.GetI32(0x02c);
    pi->pi_ViewWords[3] = r.GetI16(0x030);
    pi->pi_ViewWords[4] = r.GetI16(0x032);
    pi->pi_ViewWords[5] = r.GetI32(0x034);
    pi->pi_ViewWords[2] = r.GetI32(0x0c4);
    pi->pi_ViewWords[1] = r.GetI32(0x438);
    pi->pi_SamplesPerQuarter = r.GetI32(0x028);
    // The exact value replaces the integer one only when positive, so the preloaded -1.0 leaves
    // the integer in place.
    if (r.GetF64(0x448) > 0.0) pi->pi_SamplesPerQuarter = r.GetF64(0x448);
    uint32_t fileFlags = r.GetU32(0x0bc);
    if (ld.kind == FT_SHDP || ld.kind == FT_SRAP) {
        // Wave headers of another version carry flags of another meaning in the high bits.
        if (ld.headerVersion != kProjectHeaderVersion) fileFlags &= 0x037fffffu;
    }
    // The two bits 0x30 come only from the project in memory, never from the file; 0x20000000
    // stays set if either side has it. The last mask clears 0x04060000. File flags 0x31 with 0x10
    // in memory give 0x11.
    pi->pi_Flags = ((fileFlags & ~0x30u) | (pi->pi_Flags & 0x20000030u)) & 0xfbf9ffffu;
    // Only the two mixer setup bits are replaced; the other bits of the second flags word keep
    // their values in memory.
    if (isVirtual) pi->pi_Flags2 = (pi->pi_Flags2 & ~kMixerSetupFlags2) | (r.GetU32(0x0c0) & kMixerSetupFlags2);
    pi->pi_DisplayStateWords[0] = r.GetI32(0x054);
    pi->pi_DisplayStateWords[1] = r.GetI32(0x498);
    // Every track gets the same three sections, since the file holds those of one track only.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        for (int j = 0; j < 3; ++j) {
            const size_t o = kSectionsAt + 32 * j;
            TrackDisplay& d = t->si_Displays[j];
            d.td_VisibleStart = static_cast<int32_t>(r.GetI64(o + 8));
            d.td_VisibleEnd = static_cast<int32_t>(r.GetI64(o + 16));
            const int32_t top = r.GetI32(o), bottom = r.GetI32(o + 4);
            // A value range is accepted only if top lies above bottom. A record with 0 and 0
            // leaves the track's own range as it is.
            if (top > bottom) {
                d.td_TopValue = static_cast<float>(top);
                d.td_BottomValue = static_cast<float>(bottom);
            }
            d.td_Section = j;
        }
        // Either of the 0x30 bits, which survived from memory above, makes all tracks read-only.
        if (pi->pi_Flags & 0x30) t->si_TrackFlags |= TF_READONLY;
    }
    // Zero would be useless as a tempo, resolution or meter, so each zero is replaced: 120 beats
    // per minute, 384 ticks, 4/4.
    if (pi->pi_Tempo == 0.0) pi->pi_Tempo = 120.0;
    if (pi->pi_Resolution == 0) pi->pi_Resolution = 384;
    if (pi->pi_MeterNumerator == 0) pi->pi_MeterNumerator = 4;
    if (pi->pi_MeterDenominator == 0) pi->pi_MeterDenominator = 4;
    // Media link.
    std::string link = r.GetText(0x0c8, 260);
    // A link that no longer exists at its saved path is pointed to the same file name in the
    // project's folder, which helps when a project was moved with its media. The new path is not
    // tested.
    if (!link.empty() && !plat::os::FileExistsWin(link)) {
        std::string name;
        GetNamePart(link, &name);
        link = ProjectFolderOf(pi) + name;
    }
    CopyText(pi->pi_LinkFile, sizeof pi->pi_LinkFile, link);
    pi->pi_LinkFlags = r.GetU32(0x1cc);
    if (pi->pi_LinkFlags & 0x1) pi->pi_ViewOptions |= 0x8;
    pi->pi_LinkOffset = r.GetI32(0x1d0);
    pi->pi_LinkRatio = r.GetF64(0x1d8);
    pi->pi_CreationTime = r.GetU32(0x1e0);
    pi->pi_SaveTime = r.GetI32(0x1e4);
    pi->pi_Headroom = r.GetI32(0x1e8);
    // Headroom has the range 0 to 3; anything else, such as 7, resets to 0.
    if (pi->pi_Headroom < 0 || pi->pi_Headroom > 3) pi->pi_Headroom = 0;
    // Only a virtual project takes its output mode from the file. Other kinds get mode 1, which
    // makes ApplyMasterBusPart choose the default device when the output is -1.
    if (isVirtual) {
        pi->pi_OutputMode = r.GetI32(0x1ec);
        if (pi->pi_OutputMode > 1) pi->pi_OutputFlagWords[0] |= 1;
        if (pi->pi_Flags & 0x400) pi->pi_OutputFlagWords[1] |= 1;
    } else {
        pi->pi_OutputMode = 1;
    }
    pi->pi_CrossfadeOption = r.GetI32(0x1f0);
    if (pi->pi_CrossfadeOption > 1) pi->pi_CrossfadeOption = 0;
    // Runs after tempo, meter, resolution and samples per quarter have received their final
    // values.
    ResetTempoStart(pi);
    for (int i = 0; i < 20; ++i) pi->pi_ChunkWords[i] = r.GetI32(0x2ac + 4 * i);
    // All kinds of project keep the sync words, but only a virtual one passes them on to the
    // program's settings.
    if (isVirtual && hk.applySyncSettings) hk.applySyncSettings(pi, pi->pi_ChunkWords);
    pi->pi_CdWord = r.GetI32(0x218);
    CopyText(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0], r.GetText(0x21c, 16));
    CopyText(pi->pi_CdTitle, sizeof pi->pi_CdTitle, r.GetText(0x22c, 128));
    for (int i = 0; i < 3; ++i) pi->pi_Extra[i] = r.GetI32(0x484 + 4 * i);
    WindowPlacement& wp = pi->pi_WindowPlacement;
    wp.length = r.GetU32(0x450);
    wp.flags = r.GetU32(0x454);
    wp.showCmd = r.GetU32(0x458);
    wp.minX = r.GetI32(0x45c);
    wp.minY = r.GetI32(0x460);
    wp.maxX = r.GetI32(0x464);
    wp.maxY = r.GetI32(0x468);
    wp.normalLeft = r.GetI32(0x46c);
    wp.normalTop = r.GetI32(0x470);
    wp.normalRight = r.GetI32(0x474);
    wp.normalBottom = r.GetI32(0x478);
    // Clamping keeps the number usable as a snapshot index: -1 becomes 0 and too large a value
    // becomes the last snapshot.
    pi->pi_SelectedSnapshot = std::clamp(r.GetI32(0x490), 0, kMixerSnapshots - 1);
    pi->pi_SnapshotOption = r.GetI32(0x494);
    const std::string lastFolder = r.GetText(0x30c, 260);
    // A string is allocated only when there is a folder to keep. One that already exists is
    // overwritten below, even by an empty folder.
    if (!pi->pi_LastFolder && !lastFolder.empty()) pi->pi_LastFolder = new std::string();
    if (pi->pi_LastFolder) *static_cast<std::string*>(pi->pi_LastFolder) = RebaseFolder(pi, lastFolder);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) pi->pi_ViewWordArrays[k][i] = r.GetI32(0x418 + 16 * k + 4 * i);
    pi->pi_TimeFormat = r.GetI32(0x038);
    ld.fileVersion = r.GetI32(0x43c);
    pi->pi_FileVersion = ld.fileVersion;
    ApplyMasterBusPart(ld, r);
    pi->pi_TuningFrequency = r.GetF32(0x4c8);
    // Written as a negated comparison so that NaN fails it too, along with zero and negative
    // values; all of them become 440 Hz.
    if (!(pi->pi_TuningFrequency >= 1.0f)) pi->pi_TuningFrequency = 440.0f;
    return 1;
}

int ReadProjectCdText(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    if (!pi || (ld.flags & LF_PRESET)) return 1;
    ChunkRecord r(kProjectCdTextBytes);
    if (!ReadRecord(ld, c, r)) return 0;
    // The buffer is allocated once and reused by a later chunk. If memory runs out the CD text is
    // lost, but the load still succeeds.
    if (!pi->pi_CdInfo) pi->pi_CdInfo = MyGlobalAlloc(kProjectCdTextBytes, 7);
    if (!pi->pi_CdInfo) return 1;
    std::memcpy(pi->pi_CdInfo, r.Data(), kProjectCdTextBytes);
    return 1;
}

// ---------------------------------------------------------------------------
// LIST "INFO", "broa"

namespace {
// The position in this table is the index given to getInfoText and setInfoText, so the order must
// not change. INAM is 0 and IART is 8.
const uint32_t kInfoIds[9] = {FourCC("INAM"), FourCC("ICMT"), FourCC("ISBJ"), FourCC("IKEY"), FourCC("ISFT"),
                              FourCC("IENG"), FourCC("ITCH"), FourCC("ICOP"), FourCC("IART")};
}

// Walks the children of the list and passes each known, non-empty text to the hook. Unknown ids
// are skipped, but a failed read marks the chunk damaged and ends the load of the list.
int ReadInfoList(ProjectLoad& ld, const RiffChunk& list) {
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        int index = -1;
        for (int i = 0; i < 9; ++i)
            if (c.ckid == kInfoIds[i]) index = i;
        if (index >= 0 && c.cksize > 0) {
            ChunkRecord r(400);
            if (ReadChunkRecord(ld.h, c, r.Data(), std::min<int64_t>(c.cksize, 400)) < 0) {
                MarkDamaged(ld, c);
                return 0;
            }
            // The last byte is forced to zero because a text of 400 bytes or more fills the record
            // without a terminator. At most 399 characters survive.
            r.PutU8(399, 0);
            if (ld.pi && GetLoadSaveHooks().setInfoText)
                GetLoadSaveHooks().setInfoText(ld.pi, index, r.GetText(0, 400).c_str());
        }
        // Moves past the whole child whatever was read of it, so a text longer than 400 bytes
        // cannot throw off the search for the next one.
        SkipChunk(ld.h, &c);
    }
    return 1;
}

int WriteInfoList(ProjectWriter& w, ProjektInfo* pi) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (!hk.getInfoText) return 1;
    // A first pass looks for any text at all, so that a project without information gets no empty
    // list.
    bool any = false;
    for (int i = 0; i < 9; ++i) {
        const char* t = hk.getInfoText(pi, i);
        if (t && *t) any = true;
    }
    if (!any) return 1;
    RiffChunk list;
    if (!CreateListChunk(w, &list, ck::INFO)) return 0;
    for (int i = 0; i < 9; ++i) {
        const char* t = hk.getInfoText(pi, i);
        if (!t || !*t) continue;
        // Cut to 399 characters so that, with the terminating zero, the chunk fits the 400-byte
        // record of ReadInfoList.
        const std::string text(t, std::min<size_t>(std::strlen(t), 399));
        if (!WriteRecordChunk(w, kInfoIds[i], text.c_str(), static_cast<int64_t>(text.size()) + 1)) return 0;
    }
    return AscendChunk(w, &list);
}

int ReadBroadcastBlock(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    // The first block wins: once pi_BwfInfo is set, later ones are ignored. Presets never bring
    // one in.
    if (!pi || pi->pi_BwfInfo || (ld.flags & LF_PRESET)) return 1;
    ChunkRecord r(kBextFixedSize);
    // Reading comes before the allocation, so a failed read leaves pi_BwfInfo null.
    if (!ReadRecord(ld, c, r)) return 0;
    pi->pi_BwfInfo = MyGlobalAlloc(kBextFixedSize, 7);
    if (pi->pi_BwfInfo) std::memcpy(pi->pi_BwfInfo, r.Data(), kBextFixedSize);
    return 1;
}

int WriteBroadcastBlock(ProjectWriter& w, ProjektInfo* pi) {
    if (!pi->pi_BwfInfo) return 1;
    return WriteRecordChunk(w, ck::broa, pi->pi_BwfInfo, kBextFixedSize);
}

// ---------------------------------------------------------------------------
// "lwav": the part table of a channel whose wave file goes beyond 2 GB.

int WriteLargeWaveTables(ProjectWriter& w, ProjektInfo* pi) {
    if (pi->pi_SampleFlags & SF_MIDI) return 1;
    int32_t index = 0;
    // The index counts every track, including those skipped for having fewer than two parts,
    // because ReadLargeWaveTable uses it to find the track by position.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        SampleExtension* se = t->si_Extension;
        if (!se || se->LargeWaveCount < 2) continue;
        // Room for the track index, the part count and sixteen part lengths of four bytes: 8 + 16
        // * 4 = 72.
        ChunkRecord r(72);
        const int32_t n = std::min(se->LargeWaveCount, kLargeWaveParts);
        r.PutI32(0, index);
        r.PutI32(4, n);
        // Only lengths are stored, which keeps each entry to 32 bits. Parts 0 to 2000 and 2000 to
        // 3500 are written as 2000 and 1500, and the reader adds them up again.
        for (int i = 0; i < n; ++i)
            r.PutI32(8 + 4 * i, static_cast<int32_t>(se->se_LargeWave[i].lw_End - se->se_LargeWave[i].lw_Start));
        if (!WriteRecordChunk(w, ck::lwav, r)) return 0;
    }
    return 1;
}

int ReadLargeWaveTable(ProjectLoad& ld, const RiffChunk& c) {
    ChunkRecord r(72);
    if (!ReadRecord(ld, c, r)) return 0;
    SampleInfo* t = GetTrackAt(ld.pi, r.GetI32(0));
    const int32_t n = r.GetI32(4);
    // A table that fits no track, or whose count is out of range, is ignored without failing the
    // load. The count check also keeps the loop within se_LargeWave.
    if (!t || !t->si_Extension || n < 1 || n > kLargeWaveParts) return 1;
    SampleExtension* se = t->si_Extension;
    int64_t at = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t bytes = r.GetI32(8 + 4 * i);
        if (bytes <= 0) return 1;  // an incomplete table: the continuation files are scanned instead
        se->se_LargeWave[i].lw_Start = at;
        se->se_LargeWave[i].lw_End = at + bytes;
        at += bytes;
    }
    // Set last, so a table given up halfway leaves the old part count in force.
    se->LargeWaveCount = n;
    return 1;
}

// ---------------------------------------------------------------------------
// "data": the samples of a RAM project, channel after channel.

namespace {
// Walks the bytes of a RAM sample block by block.
template <class Fn>
bool ForEachRamBlock(SampleInfo* t, int64_t bytes, Fn fn) {
    // The final block is cut to what remains: 10000 bytes over blocks of 4096 give calls of 4096,
    // 4096 and 1808. The callback returns false to stop the walk.
    for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be && bytes > 0; be = NextOf(be)) {
        const int64_t n = std::min<int64_t>(be->be_Bytes, bytes);
        // Blocks without memory are passed over and not counted, so their bytes must come from
        // later blocks or the walk ends short.
        if (!be->be_Memory || n <= 0) continue;
        if (!fn(be->be_Memory, n)) return false;
        bytes -= n;
    }
    // True only if the blocks covered every byte asked for; a block list that is too short counts
    // as failure.
    return bytes == 0;
}

// Widened to 64 bits before multiplying, so long projects do not overflow. A channel count of 0
// counts as 1: length 44100 with 2 channels of 2-byte elements gives 176400 bytes.
int64_t ChannelBytes(ProjektInfo* pi, SampleInfo* t) {
    return static_cast<int64_t>(pi->pi_Length) * std::max(1, t->si_Channels) * t->si_ElementBytes;
}
}  // namespace

int WriteRamData(ProjectWriter& w, ProjektInfo* pi) {
    RiffChunk c;
    if (!CreatePlainChunk(w, &c, ck::data, 0)) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Each track is first brought to the project length, counted in elements and not bytes.
        // Otherwise its blocks might not supply the bytes ChannelBytes asks for, and the channels
        // behind it would start at the wrong place.
        if (t->si_Size != static_cast<int64_t>(pi->pi_Length) * std::max(1, t->si_Channels) &&
            !SetSampleSize(t, static_cast<int64_t>(pi->pi_Length) * std::max(1, t->si_Channels), 1, 1))
            return 0;
        if (!ForEachRamBlock(t, ChannelBytes(pi, t), [&](uint8_t* mem, int64_t n) {
                return WriteChunkBytes(w, mem, n) == 1;
            }))
            return 0;
    }
    return AscendChunk(w, &c);
}

// Fills the blocks the tracks already have, so the tracks, their formats and the project length
// must be set up before this chunk is read. Only projects of kind 1 take the data.
int ReadRamData(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    if (!pi || pi->pi_Kind != 1) return 1;
    int64_t total = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) total += ChannelBytes(pi, t);
    // Checked before any sample memory is written: the tracks' total must fit both the size the
    // chunk declares and the bytes the file really holds. A longer chunk is accepted and its
    // surplus left unread.
    if (total > static_cast<int64_t>(c.cksize) || total > ChunkBytesInFile(ld.h, c) || IsCutChunk(c)) {
        MarkDamaged(ld, c);
        return 0;
    }
    plat::os::MmioSeek(ld.h, ChunkContentStart(c), 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // The channels lie back to back without headers, so reading them in list order, as
        // WriteRamData wrote them, is what assigns the data to the right track. A short read marks
        // the chunk damaged.
        if (!ForEachRamBlock(t, ChannelBytes(pi, t), [&](uint8_t* mem, int64_t n) {
                return plat::os::MmioRead(ld.h, mem, n) == n;
            })) {
            MarkDamaged(ld, c);
            return 0;
        }
    }
    return 1;
}
