// The older, flat project files that begin with "TRUV" and a kind: play lists
// ("PLAY") and virtual projects ("VIP ", "VIP2", "VIP3"). They are read, never
// written. Every count and record size is checked against the file before use.
#include <algorithm>
#include <cstdio>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TempoMap.h"
#include "platform/os/files/Path.h"
#include "storage/project/ProjectChunks.h"
#include "storage/open/OpenAudio.h"

namespace {
constexpr int32_t kOldTailBytes = 9476, kPlayObjectBytes = 344, kOldObjectBytes = 106, kOldFileBytes = 260;
constexpr int32_t kOldTrackRecordMax = 700;

// Sequential reading with the file's end as the limit.
struct OldReader {
    // The handle's own position is the reading position: Read and Skip move h->pos, and the hooks
    // and ReadTail work on the same handle, so there is no second cursor to keep in step.
    MmioHandle h;
    int64_t end;
    // Once false it stays false and every later Read or Skip refuses, so a caller may make several
    // reads and check only the last one.
    bool ok = true;
    int64_t Left() const { return end - h->pos; }
    // Fills the first n bytes of the record and leaves the rest as the caller prepared it, which
    // is how short records from older files keep zeros or defaults. A request larger than the
    // record or than the bytes left is refused before anything is read.
    bool Read(ChunkRecord& r, int64_t n) {
        if (!ok || n < 0 || n > static_cast<int64_t>(r.Size()) || n > Left()) return ok = false;
        if (plat::os::MmioRead(h, r.Data(), n) != n) return ok = false;
        return true;
    }
    // Gives 0 on a failed read, the same as a stored 0, so callers must look at ok where the two
    // differ.
    int32_t I32() {
        ChunkRecord r(4);
        return Read(r, 4) ? r.GetI32(0) : 0;
    }
    bool Skip(int64_t n) {
        if (!ok || n < 0 || n > Left()) return ok = false;
        h->pos += n;
        return true;
    }
};

// Builds the empty project that the loaders then fill track by track. Tempo 120 and resolution 384
// are the values ApplyOldTail also falls back to when the tail holds 0.
ProjektInfo* MakeOldVirtualProject(const std::string& path, int64_t length, int32_t rate, int32_t tracks,
                                   int32_t templ, int showWindow) {
    std::string name, folder;
    GetNamePart(path, &name);
    GetFolderPart(path, &folder);
    ProjektRequest req{};
    req.pr_Sample.sr_Length = std::clamp<int64_t>(length, 0, INT32_MAX);
    req.pr_Sample.sr_Bits = 16;
    req.pr_Sample.sr_Tracks = tracks;
    req.pr_Sample.sr_Kind = 2;
    req.pr_Sample.sr_Flags = SF_RAM;
    // The request holds bare pointers into name and folder, so both strings must outlive the
    // MakeRequestedProject call.
    req.pr_Sample.sr_Name = name.c_str();
    req.pr_Sample.sr_Folder = folder.c_str();
    req.pr_SampleRate = rate;
    req.pr_VisibleTracks = tracks;
    req.pr_Template = templ;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    return MakeRequestedProject(&req, showWindow);
}

// Answers the fade, or 0 when it is longer than the object; it is dropped, not shortened. With
// position 1000 and end 5000 a fade of 4000 stays and one of 4001 becomes 0, for fade-in and
// fade-out alike. The sums are 64-bit because a large fade from the file could overflow 32 bits.
int32_t CheckedFade(int32_t fade, int32_t position, int32_t end, bool in) {
    fade = std::max(0, fade);
    if (in && static_cast<int64_t>(position) + fade > end) return 0;
    if (!in && static_cast<int64_t>(end) - fade < position) return 0;
    return fade;
}

// Answers nullptr when the object cannot be made; a refused list lock also sets
// ld.lockRefused, and the load then fails rather than answer the track with the
// object missing.
PlayListEntry* MakeOldObject(ProjectLoad& ld, SampleInfo* track, ProjektInfo* src, SampleInfo* srcTrack,
                             const std::string& name) {
    // The lock first: an object made without it would be left out of its track with
    // a use of its source counted.
    ListAccess la(1);
    if (la.Failed()) {
        ld.lockRefused = true;
        return nullptr;
    }
    PlayListEntry* e = CreatePlayListEntry("LoadSave", __LINE__, PLE_OBJECT);
    if (!e) return nullptr;
    e->ple_Source = src;
    e->ple_Sample = srcTrack;
    // The use is counted only after the entry exists, so a failed creation leaves the source's
    // count untouched.
    if (srcTrack) srcTrack->si_Users++;
    e->ple_FadeInShape = e->ple_FadeOutShape = 0.0;
    SetObjectName(e, name.c_str());
    AddTail(&track->si_ObjectList, &e->node, &track->si_Objects);
    return e;
}

std::string BehindText(const std::string& object, int32_t track, int32_t position, ProjektInfo* src) {
    // The format takes two strings, two integers and a string, in that order; a text answered for
    // 29501 must keep this order. Longer results are cut to 2047 characters.
    char text[2048];
    std::snprintf(text, sizeof text,
                  ResText(29501, "%s\n\nObject: \"%s\"   Track: %d   VIP Position: %d\nFile: %s").c_str(),
                  ResText(29500, "Object entry behind physical sample").c_str(), object.c_str(), track, position,
                  (ProjectFolderOf(src) + src->pi_Name).c_str());
    return text;
}

// The old header tail: what "PROI" holds in the RIFF form.
void ApplyOldTail(ProjektInfo* pi, const ChunkRecord& r) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    // Limited to 3 because each track has three display records, filled in the loop below.
    pi->pi_Displays = std::clamp(r.GetI32(0x000), 1, 3);
    pi->pi_CurrentDisplay = r.GetI32(0x004);
    pi->pi_DrawMode = r.GetI32(0x008);
    pi->pi_ViewWord = r.GetI32(0x00c);
    pi->pi_RangeFullHeight = r.GetI32(0x010);
    // A rate of 0 or less keeps the one the loader has already set.
    if (r.GetI32(0x014) > 0) pi->pi_SampleRate = r.GetI32(0x014);
    pi->pi_MeterNumerator = r.GetI32(0x018) ? r.GetI32(0x018) : 4;
    pi->pi_MeterDenominator = r.GetI32(0x01c) ? r.GetI32(0x01c) : 4;
    pi->pi_Tempo = r.GetF32(0x020) != 0.0f ? r.GetF32(0x020) : 120.0;
    pi->pi_Resolution = r.GetI32(0x024) ? r.GetI32(0x024) : 384;
    pi->pi_SamplesPerQuarter = r.GetI32(0x028);
    pi->pi_ViewWords[0] = r.GetI32(0x02c);
    pi->pi_ViewWords[3] = r.GetI16(0x030);
    pi->pi_ViewWords[4] = r.GetI16(0x032);
    pi->pi_ViewWords[5] = r.GetI32(0x034);
    pi->pi_TimeFormat = r.GetI32(0x038);
    pi->pi_DisplayStateWords[0] = r.GetI32(0x054);
    // The tail holds one set of three display records, 36 bytes apart from 0x058 (the third at
    // 0x0a0), and every track gets the same copy.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int j = 0; j < 3; ++j) {
            const size_t o = 0x058 + 36 * j;
            TrackDisplay& d = t->si_Displays[j];
            d.td_TopValue = static_cast<float>(r.GetI32(o));
            d.td_BottomValue = static_cast<float>(r.GetI32(o + 4));
            d.td_VisibleStart = r.GetI32(o + 8);
            d.td_VisibleEnd = r.GetI32(o + 12);
            d.td_Section = j;
        }
    // The mask drops the bits 0x04060030 of the stored word. PF_VIRTUAL is taken from the project
    // as it was made, so a stored word without it cannot turn the project into another sort.
    pi->pi_Flags = (r.GetU32(0x0c8) & 0xfbf9ffcfu) | (pi->pi_Flags & PF_VIRTUAL);
    pi->pi_ViewWords[2] = r.GetI32(0x0d0);
    std::string link = r.GetText(0x0d4, 120);
    // A linked file that is not at its stored path is looked for by name in the project's own
    // folder, as after a move of both together. The new path is not checked for existence here.
    if (!link.empty() && !plat::os::FileExistsWin(link)) {
        std::string name;
        GetNamePart(link, &name);
        link = ProjectFolderOf(pi) + name;
    }
    CopyText(pi->pi_LinkFile, sizeof pi->pi_LinkFile, link);
    pi->pi_LinkFlags = r.GetU32(0x14c);
    if (pi->pi_LinkFlags & 1) pi->pi_ViewOptions |= 0x8;
    pi->pi_LinkOffset = r.GetI32(0x150);
    pi->pi_LinkRatio = 1.0;
    pi->pi_CreationTime = r.GetU32(0x15c);
    pi->pi_SaveTime = r.GetI32(0x160);
    pi->pi_Headroom = r.GetI32(0x164);
    // Out of range means 0, not the nearest limit: a stored 5 becomes 0, unlike the display count
    // above, which is clamped.
    if (pi->pi_Headroom < 0 || pi->pi_Headroom > 3) pi->pi_Headroom = 0;
    if (pi->pi_Kind == 2) {
        pi->pi_OutputMode = r.GetI32(0x168);
        if (pi->pi_OutputMode > 1) pi->pi_OutputFlagWords[0] |= 1;
        // Tests the flags taken from the tail above, so pi_Flags must be set before this point.
        if (pi->pi_Flags & 0x400) pi->pi_OutputFlagWords[1] |= 1;
    } else {
        pi->pi_OutputMode = 1;
    }
    ResetTempoStart(pi);
    BusRecord* master = ProjektMasterBus(pi);
    // Without a master bus the rest of the tail is skipped, but what was applied so far stays and
    // ReadTail still reports success.
    if (!master) return;
    BusRecord& bus = *master;
    bus.bus_Channel.mc_Flags = r.GetU32(0x198) & ~0x20000000u;
    bus.bus_Word2 = r.GetI32(0x19c);
    bus.bus_Word3 = r.GetI32(0x1a0);
    // Three bands of 12 bytes from 0x1c0 end at 0x1e4, where the compressor values begin; the
    // parametric bands are 60 bytes each from 0x24c. The fourth word of an eq band is not in the
    // file and is cleared.
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < 3; ++k) bus.bus_Channel.mc_Eq[b].eb_Words[k] = r.GetU32(0x1c0 + 12 * b + 4 * k);
        bus.bus_Channel.mc_Eq[b].eb_Words[3] = 0;
        for (int k = 0; k < 15; ++k) bus.bus_Channel.mc_ParamEq[b].pb_Words[k] = r.GetU32(0x24c + 60 * b + 4 * k);
    }
    // The mode at 0x200 decides for the whole block: with 0 or less, the compressor keeps all the
    // values the bus already had.
    if (r.GetI32(0x200) > 0) {
        DynamicsBlock& d = bus.bus_Channel.mc_Compressor;
        d.attack = r.GetF32(0x1e4);
        d.release = r.GetF32(0x1e8);
        d.threshold = r.GetF32(0x1ec);
        d.ratio = r.GetF32(0x1f0);
        d.gateThreshold = r.GetF32(0x1f4);
        d.distortionAmount = r.GetI32(0x1f8);
        d.distortionLevel = r.GetI32(0x1fc);
        d.mode = r.GetI32(0x200);
    }
    // The output device does not come from the tail; the one the bus already has is brought into
    // the range of the present devices.
    if (hk.numOutputDevices) bus.bus_Output = ClampDevice(bus.bus_Output, hk.numOutputDevices);
}

// Moves forward to the last 9476 bytes and applies them; answers 1 on success and 0 otherwise. In
// a file of 20000 bytes the tail starts at 10524: from position 9000 the reader jumps there, from
// 11000 it fails, because the records before have run into the tail.
int ReadTail(OldReader& in, ProjektInfo* pi) {
    // The tail is the last record of the file.
    if (in.end < kOldTailBytes) return 0;
    in.h->pos = std::max(in.h->pos, in.end - kOldTailBytes);
    if (in.h->pos != in.end - kOldTailBytes) return 0;
    ChunkRecord r(kOldTailBytes);
    if (!in.Read(r, kOldTailBytes)) return 0;
    ApplyOldTail(pi, r);
    return 1;
}

void ReadOldLists(OldReader& in, ProjektInfo* pi) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    // The hook gets the start of the tail as its limit. Whatever it leaves unread, or everything
    // when no hook is set, is jumped over by ReadTail, so this must run before the tail is read.
    if (hk.readOldLists) hk.readOldLists(pi, in.h, in.end - kOldTailBytes);
}

// Marks the project as changed and makes its undo entry once all its contents are in place. The
// window is refreshed only if the load had to ask about referenced files; a play list passes 0.
void FinishOldProject(ProjektInfo* pi, int asked) {
    pi->pi_Changed = 1;
    CreateUndoProjekt(pi, 0, 0, 562);
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (asked && hk.refreshProjectWindow) hk.refreshProjectWindow(pi);
}

// Counts an object record that asks for more than a project holds (not made).
bool RefuseOldObject(ProjectLoad& refusals, const std::string& name, int32_t track, int32_t position, int32_t end,
                     int32_t start, int32_t stop) {
    // The parameters are the place on the track (position, end) followed by the range in the
    // source (start, stop). The callers' variables are named differently: their stop goes in as
    // end, and their end as stop.
    const std::string problem = ObjectRecordProblem(position, end, start, stop, 1.0f);
    if (problem.empty()) return false;
    // Every refusal is counted, but only the first one is described, for the single report at the
    // end of the load.
    if (refusals.refusedObjects++ == 0)
        refusals.firstRefusal = "the object \"" + name + "\" on track " + std::to_string(track) + ": " + problem;
    return true;
}

// Reads in file order: track count, length, then for each track an object count and its 344-byte
// records, then the sample rate, the old lists and the tail. A damaged count or a short read ends
// the load; an object whose source or range does not fit is only left out.
ProjektInfo* LoadPlayList(const std::string& path, OldReader& in, int showWindow, ProjectLoad& refusals) {
    const int32_t tracks = in.I32();
    if (!in.ok) return nullptr;
    if (tracks >= 1000) {
        ShowLoadMessage(625, "%v supports a maximum of %d tracks!", "", 999, true);
        return nullptr;
    }
    if (tracks < 1) return nullptr;
    const int32_t length = in.I32();
    if (!in.ok || !CheckedProjectLength(length, path)) return nullptr;
    // Track counts 1, 2, 4 and 8 have templates of their own, 0 to 3; any other count, such as 6,
    // takes 9.
    const int32_t templ = tracks == 1 ? 0 : tracks == 2 ? 1 : tracks == 4 ? 2 : tracks == 8 ? 3 : 9;
    // The rate of 22050 only serves until the stored one is read, which comes after all the
    // tracks.
    ProjektInfo* pi = MakeOldVirtualProject(path, length, 22050, tracks, templ, showWindow);
    if (!pi) return nullptr;
    // Noted at once, so that LoadOldProjectFile can close the unfinished project if a list lock is
    // refused later.
    refusals.pi = pi;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    int32_t trackNumber = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++trackNumber) {
        const int32_t n = in.I32();
        // Checks the count against the bytes left before the loop starts. The product is 64-bit:
        // 10,000,000 objects would need 3,440,000,000 bytes, more than an int32_t holds.
        if (!in.ok || n < 0 || static_cast<int64_t>(n) * kPlayObjectBytes > in.Left()) return nullptr;
        for (int32_t i = 0; i < n; ++i) {
            ChunkRecord r(kPlayObjectBytes);
            if (!in.Read(r, kPlayObjectBytes)) return nullptr;
            const std::string folder = r.GetText(84, 130), file = r.GetText(214, 130);
            const uint32_t word = r.GetU32(16);
            ProjektInfo* src = FindProjektByPath(folder, file, &refusals.lockRefused);
            // Must be tested before the null check: a refused lock also gives no project, and
            // would otherwise pass for a file that is not open.
            if (refusals.lockRefused) return nullptr;
            if (!src && hk.openWaveProject) {
                std::string f = folder;
                if (!f.empty() && f.back() != '\\') f += '\\';
                hk.openWaveProject(f + file, (word & 0x8000) ? 0 : 1);
                // The hook's answer is not used; a second search shows whether the file is open
                // now.
                src = FindProjektByPath(folder, file, &refusals.lockRefused);
                if (refusals.lockRefused) return nullptr;
            }
            // The record has been read whole by now, so leaving the object out keeps the reader in
            // step with the next one.
            if (!src) continue;
            const int32_t start = r.GetI32(0), end = r.GetI32(4), position = r.GetI32(8), stop = r.GetI32(12);
            if (RefuseOldObject(refusals, r.GetText(54, 30), trackNumber + 1, position, stop, start, end)) continue;
            // A start beyond the source is refused whatever the flags; an end beyond it only when
            // bit 0x4000 is clear. With a source length of 1000, the range 0 to 1500 passes only
            // with that bit.
            if (start > src->pi_Length || (!(word & 0x4000) && end > src->pi_Length)) {
                ShowMessage(ResText(29500, "Object entry behind physical sample"), MB_OK | MB_ICONEXCLAMATION);
                continue;
            }
            SampleInfo* srcTrack = GetTrackAt(src, r.GetU16(52));
            // Falls back to the source's first track, whereas LoadOldVip drops an object whose
            // channel does not exist.
            if (!srcTrack) srcTrack = HeadOf<SampleInfo>(&src->pi_TrackList);
            PlayListEntry* e = MakeOldObject(refusals, t, src, srcTrack, r.GetText(54, 30));
            // A refused lock ends the whole load; any other failure costs only this object.
            if (!e && refusals.lockRefused) return nullptr;
            if (!e) continue;
            e->ple_SourceStart = start;
            e->ple_SourceEnd = end;
            e->ple_StartZeit = position;
            e->ple_EndZeit = stop;
            e->ple_Word2 = r.GetI32(20);
            e->ple_Flags = r.GetU32(24);
            e->ple_ColourWord = r.GetU32(28);
            e->ple_Group = static_cast<uint16_t>(r.GetI16(32));
            e->ple_Half2 = static_cast<uint16_t>(r.GetI16(34));
            e->ple_Colour = r.GetU32(36);
            e->ple_FadeIn = CheckedFade(r.GetI32(40), position, stop, true);
            e->ple_FadeOut = CheckedFade(r.GetI32(44), position, stop, false);
            e->ple_Words5[0] = r.GetI32(48);
        }
    }
    pi->pi_SampleRate = in.I32();
    if (!in.ok) return nullptr;
    ReadOldLists(in, pi);
    if (!ReadTail(in, pi)) return nullptr;
    FinishOldProject(pi, 0);
    return pi;
}

// Reads in file order: one unused word, a 36-byte head, the 260-byte file entries, then for each
// track its record, objects, volume points and pan points, and last the old lists and the tail.
// Objects name their source by its index in the file entries, so these must be resolved before the
// first track is read.
ProjektInfo* LoadOldVip(const std::string& path, OldReader& in, int showWindow, ProjectLoad& refusals) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    const EngineSettings& es = GetEngineSettings();
    // The result needs no check, since a failed read makes the next Read fail too.
    in.I32();
    ChunkRecord hd(36);
    if (!in.Read(hd, 36)) return nullptr;
    // Record sizes are stored because they grew over time. The least track size accepted, 46, just
    // reaches the end of the 30-byte name at offset 16, and the least point size, 12, holds the
    // three integers of a curve point.
    const int32_t trackSize = hd.GetI32(4), pointSize = hd.GetI32(8), objectSizeStored = hd.GetI32(12);
    const int32_t tracks = hd.GetI32(20), length = hd.GetI32(24), entries = hd.GetI32(28), rate = hd.GetI32(32);
    if (tracks >= 1000) {
        ShowLoadMessage(625, "%v supports a maximum of %d tracks!", "", 999, true);
        return nullptr;
    }
    // Stored sizes below 107 mean the 106-byte record: 0 gives 106, while 120 stays 120.
    const int32_t objectSize = objectSizeStored >= 107 ? objectSizeStored : kOldObjectBytes;
    // Record sizes and counts must fit the records and the file.
    if (tracks < 1 || trackSize < 46 || trackSize > kOldTrackRecordMax || pointSize < 12 || pointSize > 4096 ||
        objectSize > 4096 || entries < 0 || static_cast<int64_t>(entries) * kOldFileBytes > in.Left())
        return nullptr;
    if (!CheckedProjectLength(length, path)) return nullptr;
    ProjektInfo* pi = MakeOldVirtualProject(path, length, rate, tracks, 9, showWindow);
    if (!pi) return nullptr;
    refusals.pi = pi;
    if (GI) {
        ListAccess la(1);
        if (la.Failed()) {
            refusals.lockRefused = true;
            return nullptr;
        }
        // Clears the ids on all wave projects, so that findSource matches only those given an
        // index by this file. An id left from before could otherwise equal an index here and lead
        // objects to the wrong source.
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_ProjectId = -1;
    }
    GetMissingFiles() = MissingFiles();
    int asked = 0;
    for (int32_t i = 0; i < entries; ++i) {
        ChunkRecord r(kOldFileBytes);
        if (!in.Read(r, kOldFileBytes)) return nullptr;
        std::string folder = r.GetText(0, 130);
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        const std::string name = r.GetText(130, 128);
        const int32_t kind = r.GetI16(258);
        ProjektInfo* src = FindProjektByPath(folder, name, &refusals.lockRefused);
        if (!src && !refusals.lockRefused) {
            // A load state of its own for this one entry; its count of questions and its lock
            // refusal are carried back below.
            ProjectLoad ld;
            ld.pi = pi;
            ld.h = in.h;
            src = ResolveReferencedFile(ld, folder, name, kind, std::string(), i);
            asked += ld.askedEntries;
            refusals.lockRefused = ld.lockRefused;
        }
        if (refusals.lockRefused) return nullptr;
        // An entry without a project leaves its index unassigned, and the objects that refer to it
        // are dropped later.
        if (src) src->pi_ProjectId = i;
    }
    auto findSource = [](int32_t index) -> ProjektInfo* {
        if (!GI) return nullptr;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            if (p->pi_ProjectId == index) return p;
        return nullptr;
    };
    int32_t trackNumber = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++trackNumber) {
        // Sized for the longest record accepted and zeroed, so every offset below may be read
        // whatever trackSize is. The two MIDI devices get the global settings first, which a
        // record too short to reach them keeps.
        ChunkRecord tr(kOldTrackRecordMax);
        tr.PutI32(626, es.GlobalMidiRecordDevice);
        tr.PutI32(630, es.GlobalMidiPlayDevice);
        if (!in.Read(tr, trackSize)) return nullptr;
        const int32_t objects = tr.GetI32(0), volumePoints = tr.GetI32(4);
        // The size tests here and below tell which fields a record has: pan from 51, devices from
        // 55, and the mixer and MIDI block from 62.
        const int32_t panPoints = trackSize >= 51 ? tr.GetI32(50) : 0;
        MixChannel& ch = t->si_MixChannel;
        if (trackSize >= 55) {
            t->si_InputDevice = ClampDevice(tr.GetI32(54), hk.numInputDevices);
            t->si_OutputDevice = ClampDevice(tr.GetI32(58), hk.numOutputDevices);
        }
        if (trackSize >= 62) {
            ch.mc_Flags = tr.GetU32(62);
            for (int b = 0; b < 3; ++b) {
                for (int k = 0; k < 3; ++k) ch.mc_Eq[b].eb_Words[k] = tr.GetU32(98 + 12 * b + 4 * k);
                ch.mc_Eq[b].eb_Words[3] = 0;
                // These bands lie 120 bytes apart although only 60 bytes of each are used; three
                // of them from 266 end at 626, where the MIDI devices start.
                for (int k = 0; k < 15; ++k) ch.mc_ParamEq[b].pb_Words[k] = tr.GetU32(266 + 120 * b + 4 * k);
            }
            DelayRecord& d = ch.mc_Delay;
            d = DelayRecord{};
            d.dr_Delay = static_cast<float>(tr.GetI32(238));
            d.dr_Word1 = tr.GetI32(242);
            d.dr_Word2 = tr.GetI32(246);
            d.dr_Mode = tr.GetI32(250);
            d.dr_Word4 = tr.GetI32(254);
            d.dr_Word5 = tr.GetI32(258);
            // The file has no levels, so both are set to -1 before DeriveDelayLevels runs on the
            // filled record.
            d.dr_Level1 = -1;
            d.dr_Level2 = -1;
            DeriveDelayLevels(&d);
            if (tr.GetI32(162) > 0) {
                DynamicsBlock& c = ch.mc_Compressor;
                c.attack = tr.GetF32(134);
                c.release = tr.GetF32(138);
                c.threshold = tr.GetF32(142);
                c.ratio = tr.GetF32(146);
                c.gateThreshold = tr.GetF32(150);
                c.distortionAmount = tr.GetI32(154);
                c.distortionLevel = tr.GetI32(158);
                c.mode = tr.GetI32(162);
            }
            t->si_MidiSettings[0] = std::max(0, ClampDevice(tr.GetI32(626), hk.numMidiInputs));
            t->si_MidiSettings[1] = std::max(0, ClampDevice(tr.GetI32(630), hk.numMidiOutputs));
            t->si_MidiSettings[2] = tr.GetI32(634);
        }
        const uint32_t trackFlags = tr.GetU32(12);
        // Set for now; the local copy is kept because the flags are altered while the curve points
        // are read and rebuilt from it afterwards.
        t->si_TrackFlags = trackFlags;
        ch.mc_Volume = tr.GetI32(8);
        if (trackSize >= 51) ch.mc_Pan = tr.GetI32(46);
        CopyText(t->si_TrackName, sizeof t->si_TrackName, tr.GetText(16, 30));
        if (objects < 0 || static_cast<int64_t>(objects) * objectSize > in.Left()) return nullptr;
        for (int32_t i = 0; i < objects; ++i) {
            ChunkRecord r(std::max(objectSize, kOldObjectBytes));
            if (!in.Read(r, objectSize)) return nullptr;
            ProjektInfo* src = findSource(r.GetU16(30));
            if (!src) continue;
            const int32_t channel = r.GetU16(32);
            if (channel >= src->pi_Mode) continue;
            const int32_t start = r.GetI32(34), end = r.GetI32(38), position = r.GetI32(42), stop = r.GetI32(46);
            const uint32_t flags = r.GetU32(56);
            const std::string name = r.GetText(0, 30);
            if (RefuseOldObject(refusals, name, trackNumber + 1, position, stop, start, end)) continue;
            if (!(flags & 0x40) && (start > src->pi_Length || end > src->pi_Length)) {
                // Answer 2 gives up the whole load; any other answer leaves out this object and
                // goes on.
                const int answer = AskThree(BehindText(name, trackNumber + 1, position, src), 21247, 21368, 21368);
                if (answer == 2) {
                    if (hk.refreshProjectWindow) hk.refreshProjectWindow(pi);
                    return nullptr;
                }
                continue;
            }
            PlayListEntry* e = MakeOldObject(refusals, t, src, GetTrackAt(src, channel), name);
            if (!e && refusals.lockRefused) return nullptr;
            if (!e) continue;
            e->ple_SourceStart = start;
            e->ple_SourceEnd = end;
            e->ple_StartZeit = position;
            e->ple_EndZeit = stop;
            e->ple_Word2 = r.GetI32(52);
            // Bit 0x1000 is a request to name the track and is not kept on the object, so the test
            // below uses the local flags.
            e->ple_Flags = flags & ~0x1000u;
            e->ple_ColourWord = r.GetU32(60);
            e->ple_Colour = r.GetU32(64);
            e->ple_Group = static_cast<uint16_t>(r.GetI16(68));
            e->ple_Half2 = static_cast<uint16_t>(r.GetI16(70));
            e->ple_FadeIn = CheckedFade(r.GetI32(72), position, stop, true);
            e->ple_FadeOut = CheckedFade(r.GetI32(76), position, stop, false);
            e->ple_Words5[0] = r.GetI32(80);
            e->ple_EdgeStart = r.GetI32(88);
            e->ple_EdgeEnd = r.GetI32(92);
            e->ple_Halves[0] = r.GetU8(104);
            e->ple_Halves[1] = r.GetU8(105);
            // The track takes the source's file name without extension, so "Drums.wav" gives
            // "Drums". This replaces the name from the track record, and with several such objects
            // the last one wins.
            if (flags & 0x1000) {
                std::string n = src->pi_Name;
                SetFileExtension(&n, "", 1);
                if (!n.empty() && n.back() == '.') n.pop_back();
                CopyText(t->si_TrackName, sizeof t->si_TrackName, n);
            }
        }
        // Curve points: volume, and from track record size 51 pan.
        t->si_TrackFlags |= 0x44000u;
        // Needed only while the points are set; the flags are rebuilt after the loop.
        if (t->si_BusFlags & 0x800) t->si_TrackFlags |= TF_SURROUNDCURVE;
        for (int slot = 0; slot < (trackSize >= 51 ? 2 : 1); ++slot) {
            const int32_t count = slot == 0 ? volumePoints : panPoints;
            // Checked anew for each curve, because the volume points have already used up part of
            // the bytes left.
            if (count < 0 || static_cast<int64_t>(count) * pointSize > in.Left()) return nullptr;
            for (int32_t i = 0; i < count; ++i) {
                ChunkRecord p(pointSize);
                if (!in.Read(p, pointSize)) return nullptr;
                SetCurvePoint(t, p.GetI32(0), p.GetI32(4), p.GetI32(8), slot, 1);
            }
        }
        // Back to the flags from the file plus 0x44000, so a surround bit added above does not
        // stay unless the file had it.
        t->si_TrackFlags = trackFlags | 0x44000u;
        if (t->si_TrackExt) {
            // The hidden state is held in two places; bit 0 of te_Flags is set or cleared to agree
            // with the track flags.
            if (t->si_TrackFlags & TF_HIDDEN)
                t->si_TrackExt->te_Flags |= 1;
            else
                t->si_TrackExt->te_Flags &= ~1u;
        }
    }
    ReadOldLists(in, pi);
    if (!ReadTail(in, pi)) return nullptr;
    FinishOldProject(pi, asked);
    return pi;
}
}  // namespace

// Picks the loader by type, play list or any of the virtual project kinds, and turns its outcome
// into messages. Answers the project, or nullptr when the load failed.
ProjektInfo* LoadOldProjectFile(const std::string& path, MmioHandle h, int type, int showWindow, uint32_t flags) {
    (void)flags;
    OldReader in{h, h->file.Size()};
    // Skips the four bytes "TRUV" and the four of the kind; both loaders expect to start right
    // behind them.
    plat::os::MmioSeek(h, 8, 0);
    ProjectLoad refusals;
    refusals.path = path;
    ProjektInfo* pi =
        type == FT_PLAY ? LoadPlayList(path, in, showWindow, refusals) : LoadOldVip(path, in, showWindow, refusals);
    // Runs whether or not the load succeeded, so objects left out of a loaded project are reported
    // too.
    ReportRefusedObjects(refusals);
    if (refusals.lockRefused) {
        // Not the file's fault: the refusal was already logged and shown. The part of
        // the project made so far is closed again.
        DropPartlyLoadedProject(refusals.pi);
        return nullptr;
    }
    if (!pi) {
        char log[600];
        std::snprintf(log, sizeof log, "Older project file %s could not be read", path.c_str());
        InternalFailure(log, "LoadSave", __LINE__, 0);
    }
    return pi;
}

// Applies only the tail to a project that already exists. The handle may stand anywhere up to the
// tail's start and is left at the end of the file.
int ReadOldHeaderTail(ProjektInfo* pi, MmioHandle h) {
    if (!pi || !h) return 0;
    OldReader in{h, h->file.Size()};
    return ReadTail(in, pi);
}
