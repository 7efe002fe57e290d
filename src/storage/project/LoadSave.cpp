// Loading project files: the entry point that dispatches by file type, the walk of
// a RIFF form "TRUV" that builds the project chunk by chunk, the finishing steps of
// a loaded project, the missing-files table and the warnings after a load.
#include "storage/project/LoadSave.h"
#include "storage/project/WaveColors.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/projects/TrackTemplates.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/samples/Samples.h"
#include "engine/timeline/TempoMap.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/FileIdentify.h"
#include "storage/project/ProjectChunks.h"
#include "storage/wave/StorageReaders.h"

using plat::os::EqualsNoCase;

namespace {
// Functions other modules put in through GetLoadSaveHooks. An entry may be unset, so the code here
// tests a hook before calling it and leaves that step out when it is null; keep that test in new
// calls.
LoadSaveHooks g_hooks;
// Belongs to one load at a time: LoadProjektFile and ImportObjectFile start with an empty table,
// and LoadProjektFile puts the outer load's table back after a nested load.
MissingFiles g_missing;
// Holds the bits below while LoadRiffProjekt runs. A value other than 0 on entry to
// LoadProjektFile means that another load is in progress.
uint32_t g_loadingState = 0;
// A copy of ProjectLoad::flags, kept after the load's own ProjectLoad is gone. LoadProjektFile
// decides from it which warnings follow.
uint32_t g_lastLoadFlags = 0;
constexpr uint32_t kLoadingWithFlag = 0x1, kLoadingPlain = 0x2;
// pi_State bit of a virtual project that a mixer preset or object file is read into.
constexpr uint32_t kStateReceiving = 0x4000000;

// The ids are the file indexes of one load, so numbers left by an earlier file would match the
// wrong sources. -1 marks a project that has no index in the file being read. If the list lock is
// refused, the old ids stay.
void ResetProjectIds() {
    if (!GI) return;
    ListAccess la(1);
    if (la.Failed()) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_ProjectId = -1;
}

// The whole load failed at a damaged chunk: the user is told, and the crash log
// keeps the file and the chunk as a damaged input (the user's file, no fault of the
// program: no "Internal Failure" block).
void ReportDamagedFile(const ProjectLoad& ld) {
    char text[1024];
    // The text from the resources serves as the format string, so a translation must keep two %s
    // in this order: path, then chunk. Longer output is cut to the buffer.
    std::snprintf(text, sizeof text,
                  ResText(29513, "The project file \"%s\" is damaged: the chunk \"%s\" ends before its data.\n"
                                 "The project was loaded up to that chunk.")
                      .c_str(),
                  ld.path.c_str(), ld.damagedChunk.c_str());
    char log[1200];
    std::snprintf(log, sizeof log, "Damaged project file %s at chunk %s: the chunk ends before its data; loaded up to it",
                  ld.path.c_str(), ld.damagedChunk.c_str());
    WriteCrashLog(log, true);
    ShowMessage(text, MB_OK | MB_ICONSTOP);
}

// The folder gets a closing backslash so that a file name can be appended directly; an empty
// folder stays empty instead of turning into the root "\".
std::string FolderOfPath(const std::string& path) {
    std::string folder;
    GetFolderPart(path, &folder);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}
std::string NameOfPath(const std::string& path) {
    std::string name;
    GetNamePart(path, &name);
    return name;
}

// "SVIP": makes the virtual project from the header.
int MakeVirtualProject(ProjectLoad& ld, const RiffChunk& c) {
    // Returns the codes of ReadTopChunk: 0 for a header that cannot be read, -1 when no project
    // can be made, 1 to go on. The checks up to the request run before anything is created, so
    // those returns have nothing to undo.
    VipHeader hd;
    if (!ReadVipHeader(ld, c, &hd)) return 0;
    int32_t tracks = hd.tracks;
    // 999 tracks pass silently, while a header with 1200 shows the message and goes on with 999.
    // The track lists beyond that find no track later and are skipped in ReadTopChunk. A count of
    // 0 or less becomes one track.
    if (tracks >= 1000) {
        ShowLoadMessage(625, "%v supports a maximum of %d tracks!", "", 999, true);
        tracks = 999;
    }
    if (tracks < 1) tracks = 1;
    if (hd.version == 1) {
        ShowLoadMessage(29507, "This is not a %s file!", ProductName(), 0, false);
        return -1;
    }
    if (!CheckedProjectLength(hd.length, ld.path)) return -1;
    const std::string name = NameOfPath(ld.path), folder = FolderOfPath(ld.path);
    ProjektRequest req{};
    // The header's length is handled in 64 bits but the project counts in 32, so it is limited
    // here: a negative length becomes 0, a larger one INT32_MAX.
    req.pr_Sample.sr_Length = std::clamp<int64_t>(hd.length, 0, INT32_MAX);
    req.pr_Sample.sr_Bits = 16;
    req.pr_Sample.sr_Tracks = tracks;
    req.pr_Sample.sr_Kind = 2;
    req.pr_Sample.sr_Flags = SF_RAM;
    req.pr_Sample.sr_Name = name.c_str();
    req.pr_Sample.sr_Folder = folder.c_str();
    req.pr_SampleRate = hd.sampleRate;
    req.pr_VisibleTracks = tracks | 0x10000;
    // A project made with a layout of stereo tracks gets its stereo tracks back (two
    // channels each), and one of mono pairs its pairs (the left and right member of
    // each), so that it plays, pans and takes objects as it did before it was saved;
    // other projects keep the plain tracks of layout 9.
    // (Layout 0, a single mono track, makes no pair.)
    const uint32_t firstKind = GetLayoutTrackKind(hd.templateIndex, 0);
    const bool stereoLayout =
        firstKind == (SF_STEREO | SF_RAM) || (firstKind == (SF_LEFT | SF_RAM) && hd.templateIndex != 0);
    req.pr_Template = stereoLayout ? hd.templateIndex : 9;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    req.pr_Options = 0x20 | (stereoLayout ? PR_LAYOUT_TRACKS : 0u) | ((ld.flags & LF_NOWAIT) ? 8 : 0);
    ProjektInfo* pi = MakeRequestedProject(&req, ld.showWindow);
    if (!pi) return -1;
    // From here on ReadTopChunk accepts the LIST chunks and ignores a further project header,
    // since both depend on ld.pi being set.
    ld.pi = pi;
    ld.master = ProjektMasterBus(pi);
    ld.kind = FT_SVIP;
    pi->pi_Displays = 1;
    pi->pi_ViewWord = 0;
    pi->pi_CurrentDisplay = 0;
    // The folder written in the header, not the one the file was opened from. The warning about a
    // moved project in LoadProjektFile shows this text.
    CopyText(pi->pi_StoredFolder, sizeof pi->pi_StoredFolder, FolderOfPath(hd.path));
    if (hd.rect[2] >= 1 && pi->pi_Window && g_hooks.placeWindow) g_hooks.placeWindow(pi, hd.rect, hd.showCommand);
    for (int i = 0; i < 3; ++i) {
        // The saved view may name tracks that the project does not have, for instance after the
        // limit above. The start is an index and stops at tracks - 1, the end may equal tracks:
        // with 5 tracks, a saved 7 to 9 becomes 4 to 5.
        pi->pi_VisibleStartChannels[i] = std::clamp(hd.visibleStart[i], 0, tracks - 1);
        pi->pi_VisibleEndChannels[i] = std::clamp(hd.visibleEnd[i], 0, tracks);
    }
    pi->pi_RangeInfo.ri_Left = hd.rangeLeft;
    pi->pi_RangeInfo.ri_Right = hd.rangeRight;
    return 1;
}

// "SHDP", "SRAP": makes the wave project from the header (or finds it open).
int MakeWaveProject(ProjectLoad& ld, const RiffChunk& c) {
    // Uses the same return codes as MakeVirtualProject, plus 2 when the sound file already belongs
    // to an open project. A RAM project has no data file, so the search for an open one is left
    // out for it.
    WaveHeader hd;
    if (!ReadWaveHeader824(ld, c, &hd)) return 0;
    if (!CheckedProjectLength(hd.length, ld.path)) return -1;
    ld.headerVersion = hd.version;
    const bool ram = c.ckid == ck::SRAP;
    const std::string name = NameOfPath(ld.path), folder = FolderOfPath(ld.path);
    std::string dataFile;
    if (!ram) {
        // A sound file beside the project file, with the same base name and the header's
        // extension, wins over the path in the header, so a pair of files moved together still
        // loads. Example: C:\New\take with header path D:\Old\take.wav uses C:\New\take.wav if it
        // exists, otherwise D:\Old\take.wav. A header path without extension counts as .WAV.
        std::string ext = GetExtension(hd.dataFile);
        if (ext.empty()) ext = ".WAV";
        std::string own = ld.path;
        SetFileExtension(&own, ext.c_str(), 1);
        dataFile = plat::os::FileExistsWin(own) ? own : hd.dataFile;
        if (GI) {
            ListAccess la(1);
            if (la.Failed()) return 0;
            // Two projects are the same when the first track's file name equals the data file,
            // compared without regard to case as Windows file names are. Loading it again would
            // put two projects on one sound file.
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
                SampleInfo* first = HeadOf<SampleInfo>(&p->pi_TrackList);
                if (first && first->si_Extension && EqualsNoCase(first->si_Extension->se_FileName, dataFile)) {
                    ld.pi = p;
                    ld.kind = FT_SHDP;
                    return 2;  // already open: shown, not loaded again
                }
            }
        }
    }
    const int32_t channels = std::clamp(hd.channels, 1, kMaxTracks);
    if (ram) {
        // The samples of a RAM project are made in memory before its "data" chunk is
        // read: the file must hold them.
        const int64_t keep = ld.h->pos;
        // -1 stands for no "data" chunk found and counts as 0 bytes below. The search starts again
        // at the head of the file, and the old position is put back afterwards because the
        // caller's walk continues from there.
        int64_t held = -1;
        RiffChunk form{}, d;
        plat::os::MmioSeek(ld.h, 0, 0);
        form.fccType = ck::TRUV;
        if (plat::os::MmioDescend(ld.h, &form, nullptr, plat::os::MMIO_FINDRIFF) == plat::os::MMSYSERR_NOERROR)
            while (held < 0 && NextChildChunk(ld.h, &d, &form)) {
                if (d.ckid == ck::data) held = ChunkBytesInFile(ld.h, d);
                SkipChunk(ld.h, &d);
            }
        ld.h->pos = keep;
        // Worked out in 64 bits so that a large header cannot overflow. 1000 samples on 2 channels
        // at two bytes each need 4000 bytes; if the file holds 3000, the load ends as damaged
        // before memory is requested. A length of 0 needs nothing and passes even without a "data"
        // chunk.
        const int64_t needed = std::max<int64_t>(hd.length, 0) * channels * BytesPerSample(std::clamp(hd.Bits(), 8, 32));
        if (needed > std::max<int64_t>(held, 0)) {
            MarkDamaged(ld, c);
            return 0;
        }
    }
    ProjektRequest req{};
    req.pr_Sample.sr_Length = std::clamp<int64_t>(hd.length, 0, INT32_MAX);
    req.pr_Sample.sr_Bits = std::clamp(hd.Bits(), 8, 32);
    req.pr_Sample.sr_Tracks = channels;
    req.pr_Sample.sr_Kind = 1;
    // For a RAM project a fixed set of the saved flags is kept, and the lowest four bits are
    // replaced by SF_RAM. CheckWavesOutsideFolder compares those four bits to recognise such
    // projects.
    req.pr_Sample.sr_Flags = ram ? ((hd.sampleFlags & 0xaa8100e0u) & ~0xFu) | SF_RAM : hd.UsedFlags();
    req.pr_Sample.sr_Name = name.c_str();
    req.pr_Sample.sr_Folder = folder.c_str();
    CopyText(req.pr_Sample.sr_SourceName, sizeof req.pr_Sample.sr_SourceName, dataFile);
    req.pr_SampleRate = hd.sampleRate;
    req.pr_VisibleTracks = channels;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    if (ld.flags & LF_WAVEINVIP) req.pr_Options |= 1;
    // A wave project saved with a writable reader owns its decoded file (a high-resolution
    // PCM WAV): its reader is opened for writing again. Header flag 0x40000000 marks a
    // reader that was read-only; the source of a virtual project's objects only reads.
    AudioReader* reader = nullptr;
    if (!ram && (hd.sampleFlags & SF_READER) && !(hd.sampleFlags & 0x40000000u) && !(ld.flags & LF_WAVEINVIP) &&
        !WaveProjectsReadOnly() && !dataFile.empty()) {
        // GetDetectedFileFormat gives a reference to shared data, which is read below for the file
        // just opened. The earlier contents are copied first and put back at the end, so this
        // probe leaves no trace for other users of it.
        const DetectedFileFormat saved = GetDetectedFileFormat();
        int32_t kind = 0;
        if (OpenDecodedSource(dataFile.c_str(), &reader, &kind, true) && reader && !reader->IsReadOnly()) {
            const DetectedFileFormat& found = GetDetectedFileFormat();
            // Only a file that still has the project's channels and rate.
            if (found.df_Channels == channels * ((hd.sampleFlags & SF_STEREO) ? 2 : 1) && found.df_Rate == hd.sampleRate) {
                req.pr_Sample.sr_Reader = reader;
                req.pr_Sample.sr_ReaderKind = kind;
                req.pr_Sample.sr_Bits = found.df_Bits;  // 24: the track holds floats of a packed file
            }
        }
        // A reader that was opened but not accepted still belongs to this function and is deleted
        // here; deleting null does nothing. An accepted one passes to the request and must not be
        // deleted here.
        if (!req.pr_Sample.sr_Reader) {
            delete reader;
            reader = nullptr;
        }
        GetDetectedFileFormat() = saved;
    }
    ProjektInfo* pi = MakeRequestedProject(&req, ld.showWindow);
    if (!pi) return -1;  // the reader went with the failed track or was never attached
    ld.pi = pi;
    ld.kind = ram ? FT_SRAP : FT_SHDP;
    return 1;
}

// The chunks that decide what a file is. The first three create a project, the last three (SOBJ,
// SMIX, TMIX) fill one that is already open.
int IsKnownHeader(uint32_t id) {
    return id == ck::SVIP || id == ck::SHDP || id == ck::SRAP || id == ck::SOBJ || id == ck::SMIX || id == ck::TMIX;
}

// Reads one top-level chunk. 1 go on, 0 damaged (short read), -1 the load fails,
// 2 stop with the project found open.
int ReadTopChunk(ProjectLoad& ld, RiffChunk& c) {
    const uint32_t id = c.ckid;
    if (IsKnownHeader(id)) {
        // The first project header wins: another SVIP, SHDP or SRAP after it is skipped, so ld.pi
        // is not replaced halfway through the file.
        if (ld.pi && id != ck::SOBJ && id != ck::SMIX && id != ck::TMIX) return 1;
        if (id == ck::SVIP) return MakeVirtualProject(ld, c);
        if (id == ck::SHDP || id == ck::SRAP) return MakeWaveProject(ld, c);
        // Object files and presets go into an open project.
        if (!ld.target) return -1;
        // The target takes the place of a newly made project, so the chunks that follow are read
        // into it by the same code. It belongs to the caller and is not closed when the load
        // fails.
        ld.pi = ld.target;
        ld.kind = id == ck::SOBJ ? FT_SOBJ : id == ck::SMIX ? FT_SMIX : FT_TMIX;
        if (id != ck::TMIX) {
            ld.master = ProjektMasterBus(ld.target);
            // Set for object files and mixer presets, not for track presets. The later exits of
            // LoadRiffProjekt clear it again; a new early return there must do the same, or the
            // target stays in this state.
            if (ld.target->pi_Kind == 2) ld.target->pi_State |= kStateReceiving;
        }
        return 1;
    }
    // A list needs a project to go into, so one before the header makes the load fail. Other
    // chunks before the header are just skipped.
    if (id == ck::LIST && !ld.pi) return -1;
    ProjektInfo* pi = ld.pi;
    if (!pi) return 1;
    ChunkOwner project;
    project.place = ChunkPlace::Project;
    project.project = pi;
    if (id == ck::LIST) {
        const uint32_t type = c.fccType;
        if (type == ck::rngs) return ReadRangeList(ld, c);
        if (type == ck::crss) return ReadMarkerList(ld, c, 0);
        if (type == ck::crsd) return ReadMarkerList(ld, c, 1);
        if (type == ck::stvl) return ReadViewList(ld, c);
        if (type == ck::INFO) return ReadInfoList(ld, c);
        if (type == ck::phys) return ReadFileList(ld, c);
        if (type == ck::AUFX) {
            // Remembered so that FinishVirtualProject does not put the default master chain over
            // the effects read here.
            ld.masterEffectList = true;
            ChunkOwner m;
            m.place = ChunkPlace::Master;
            m.project = pi;
            return ReadForeignChunk(ld, m, c);
        }
        if (type == FourCC("spnl") || type == FourCC("mdrl")) return ReadForeignChunk(ld, project, c);
        if (type == ck::trks) {
            RiffChunk t;
            while (NextChildChunk(ld.h, &t, &c)) {
                if (t.ckid == ck::LIST && t.fccType == ck::trck) {
                    // Track lists carry no index here: the first fills track 0, the second track
                    // 1, and so on. The counter lives in ld and moves on even when no track is
                    // found, so a skipped list does not shift the ones after it. With LF_ONETRACK
                    // the list goes to the chosen track instead.
                    SampleInfo* track = (ld.flags & LF_ONETRACK) ? GetTrackAt(pi, ld.targetTrackIndex)
                                                                 : GetTrackAt(pi, ld.nextTrack);
                    ld.nextTrack++;
                    if (track) ReadTrackList(ld, t, track, 0);
                    // Both cases return 0; LoadRiffProjekt tests lockRefused first, so a refused
                    // lock is not reported as a damaged file.
                    if (ld.damaged || ld.lockRefused) return 0;
                }
                SkipChunk(ld.h, &t);
            }
            return 1;
        }
        if (type == ck::objs) {
            // Objects go to the track the caller named, otherwise to the first track of the
            // selected range, otherwise to the project's first track. The position falls back in
            // the same way, from insertPosition to the left edge of the range.
            SampleInfo* track = ld.insertTrack;
            if (!track) {
                const int32_t first = std::max(0, pi->pi_RangeInfo.ri_StartChannel);
                track = GetTrackAt(pi, first);
                if (!track) track = HeadOf<SampleInfo>(&pi->pi_TrackList);
            }
            const int32_t at = ld.insertPosition >= 0 ? ld.insertPosition : pi->pi_RangeInfo.ri_Left;
            return ReadObjectList(ld, c, track, at, 1);
        }
        return 1;
    }
    if (id == ck::PROI) {
        if (!ReadProjectInfo(ld, c)) return 0;
        // Reading a preset leaves the project's changed mark as it was.
        if (!(ld.flags & LF_PRESET)) pi->pi_Changed = 1;
        return 1;
    }
    if (id == ck::pcdt) return ReadProjectCdText(ld, c);
    if (id == ck::broa) return ReadBroadcastBlock(ld, c);
    if (id == ck::lwav) return ReadLargeWaveTable(ld, c);
    if (id == ck::data) {
        if (!ReadRamData(ld, c)) return 0;
        // The peaks are computed from the samples, so this has to follow the reading of the whole
        // chunk.
        CalcAllPeaks(pi, 0, pi->pi_Length);
        return 1;
    }
    if (id == ck::mpli) return ReadMidiProjects(ld, c);
    if (id == FourCC("nsml") || id == FourCC("mix1") || id == FourCC("mipl")) {
        // FinishVirtualProject hands this on to the projectLoaded hook as flag 0x80000000. An
        // empty chunk does not count.
        if (id == FourCC("nsml") && c.cksize > 0) ld.stripNames = true;
        return ReadForeignChunk(ld, project, c);
    }
    if (id == FourCC("cson")) {
        // Colour waveforms of a track; a chunk that does not fit is dropped.
        std::vector<uint8_t> data;
        // The size is checked before memory is taken: at least 12 bytes, at most 2^28 (256 MiB),
        // and wholly inside the file. The sum is made in 64 bits because offset plus size could
        // wrap in 32. A failure here costs just the colours, so the load goes on with 1.
        if (c.cksize >= 12 && c.cksize <= (1u << 28) && static_cast<int64_t>(c.dwDataOffset) + c.cksize <= ld.h->file.Size()) {
            data.resize(c.cksize);
            plat::os::MmioSeek(ld.h, c.dwDataOffset, 0);
            if (plat::os::MmioRead(ld.h, data.data(), c.cksize) == static_cast<int64_t>(c.cksize))
                ReadWaveColorChunk(pi, data.data(), c.cksize);
        }
        return 1;
    }
    if (id == FourCC("vsti") || id == FourCC("mp3t") || id == FourCC("bext"))
        return ReadForeignChunk(ld, project, c);
    // The readers are tried in turn: handled tells whether the first one knew the chunk, and what
    // is left goes to the master reader.
    int handled = 0;
    if (!ReadDxTextOrWord(ld, c, &handled)) return 0;
    if (handled) return 1;
    const int r = ReadMasterChunk(ld, c);
    // A negative result does not end the load here: it becomes 1, the chunk is skipped and the
    // walk goes on. 0 still means damage.
    return r < 0 ? 1 : r;
}

// Finishing steps of a loaded virtual project.
void FinishVirtualProject(ProjectLoad& ld) {
    // Runs once the chunks are read, because the steps compare tracks with each other and with the
    // master. Presets leave out the steps that would change the rest of the open project, such as
    // the output device and the curve ends.
    ProjektInfo* pi = ld.pi;
    const bool preset = ld.flags & LF_PRESET;
    if (!preset && pi->pi_OutputMode == 1 && g_hooks.defaultOutputDevice) {
        const int32_t def = g_hooks.defaultOutputDevice();
        bool changed = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            // Bit 0 marks a track that plays into a bus, so it has no output device of its own to
            // change.
            if (t->si_BusFlags & 1) continue;
            // Tracks that used the saved master output follow it to the default device, others
            // keep their own choice. With master output 3 and default 0, a track on 3 moves to 0
            // and a track on 5 stays. LF_OLDTRACK moves them all.
            if ((ld.flags & LF_OLDTRACK) || t->si_OutputDevice == MasterBusOf(pi).bus_Output) {
                if (t->si_OutputDevice != def) changed = true;
                t->si_OutputDevice = def;
            }
        }
        // Changed after the loop on purpose: the loop compares the tracks with the old master
        // output, and changing it earlier would make the later tracks miss the match.
        if (changed && ProjektMasterBus(pi)) ProjektMasterBus(pi)->bus_Output = def;
    }
    // Submix and AUX buses beyond the limit become plain tracks.
    int32_t submix = 0, aux = 0;
    bool submixWarned = false, auxWarned = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t->si_BusFlags & 2) {
            // The first 999 in track order stay buses; from the 1000th on the bit is removed. The
            // message appears once per load, however many are affected. AUX buses below are
            // counted separately in the same way.
            if (++submix >= 1000) {
                t->si_BusFlags &= ~2u;
                if (!submixWarned)
                    ShowLoadMessage(906, "This version of %v allows only a maximal number of %d Submix Busses.", "",
                                    999, true);
                submixWarned = true;
            }
        }
        if (t->si_BusFlags & 4) {
            if (++aux >= 1000) {
                t->si_BusFlags &= ~4u;
                if (!auxWarned)
                    ShowLoadMessage(907, "This version of %v allows only a maximal number of %d AUX Busses.", "", 999,
                                    true);
                auxWarned = true;
            }
        }
    }
    // A project saved with its surround bus mixes in surround again: the bus (a bus track
    // with extra channels) is read from the file, not inserted, so nothing else switches it on.
    if (!preset) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if ((t->si_BusFlags & 2) && t->si_ChannelCount > 0) {
                if (SurroundSetup* s = ProjektSurround(pi)) s->SurroundOn = 1;
                break;
            }
    }
    // Routing of a track preset from the same project.
    if (ld.flags & LF_SAMEPROJECT) {
        const int32_t count = static_cast<int32_t>(ld.notes.size());
        int32_t position = 0;
        // Notes are matched by the track's place in the list, counted from 0. A track without a
        // note keeps its routing.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++position) {
            const RoutingNote* note = nullptr;
            for (const RoutingNote& n : ld.notes)
                if (n.rn_TrackPosition == position) {
                    note = &n;
                    break;
                }
            if (!note) continue;
            if (note->rn_BusFlags & 1) {
                // For a track that plays into a bus, rn_Output is an index into the notes, not a
                // track number. With rn_Output 2 and notes[2].rn_TrackPosition 6, the bus is track
                // 6. An index outside the notes gives -1 and so no bus.
                const int32_t order = note->rn_Output;
                const int32_t m = order >= 0 && order < count ? ld.notes[order].rn_TrackPosition : -1;
                // A bus has to lie after the tracks that feed it, so a position at or before this
                // track is not used as a target.
                SampleInfo* target = m > position ? GetTrackAt(pi, m) : nullptr;
                if (target) {
                    const RoutingNote& own = ld.notes[std::min(m, count - 1)];
                    target->si_BusFlags = (target->si_BusFlags & ~6u) | (own.rn_BusFlags & 6u);
                    if (target->si_BusFlags & 2) {
                        t->si_BusFlags = (t->si_BusFlags & ~7u) | (note->rn_BusFlags & 7u);
                        t->si_OutputTarget = m;
                        continue;
                    }
                }
                // No usable bus was found: the submix and AUX bits are restored, but the track's
                // present routing bit and target stay as they are.
                t->si_BusFlags = (t->si_BusFlags & ~6u) | (note->rn_BusFlags & 6u);
            } else {
                // Playback is stopped before the output changes under it, and just when something
                // really changes: the track leaves a bus or gets another device.
                if (g_hooks.isPlaying && g_hooks.isPlaying() &&
                    ((t->si_BusFlags & 1) || t->si_OutputDevice != note->rn_Output) && g_hooks.stopPlay)
                    g_hooks.stopPlay(1);
                t->si_BusFlags = (t->si_BusFlags & ~7u) | (note->rn_BusFlags & 7u);
                t->si_OutputDevice = note->rn_Output;
            }
        }
    }
    if (ld.kind == FT_SVIP && !ld.masterEffectList) ApplyMasterChainDefaults(pi);
    // Files before version 7005: active volume, pan and slot-19 curves reach from 0 to the end.
    if (!preset && ld.fileVersion < 7005) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            for (int32_t slot : {0, 1, 19}) {
                TrackCurve& c = t->si_Curves[slot];
                // Empty and inactive curves stay as they are. With length 1000 and points from 200
                // to 800, points with the default value are added at 0 and 1000; a point already
                // at 0 or at the end gets no double.
                if (!c.tc_PointCount || !IsCurveActive(t, &t->si_TrackFlags, slot)) continue;
                RubberListEntry* first = HeadOf<RubberListEntry>(&c.tc_Points);
                RubberListEntry* last = TailOf<RubberListEntry>(&c.tc_Points);
                const int32_t def = GetCurveDefault(t, slot);
                if (first && first->rle_Position > 0) SetCurvePoint(t, 0, def, 0, slot, 1);
                if (last && last->rle_Position < pi->pi_Length) SetCurvePoint(t, pi->pi_Length, def, 0, slot, 1);
            }
        }
    }
    if ((ld.flags & LF_OLDTRACK) && !preset && ld.secondSendsRead && g_hooks.insertAuxBusTracks)
        g_hooks.insertAuxBusTracks(pi);
    if (g_hooks.setSurroundChainCurve && (ld.surroundCurve || ld.surroundCompressors))
        g_hooks.setSurroundChainCurve(pi, ld.sbfiCurve.data(), static_cast<int32_t>(ld.sbfiCurve.size()), ld.sdhsFloat,
                                      ld.surroundCompressors ? 1 : 0);
    if (g_hooks.validateEffectReferences) g_hooks.validateEffectReferences(pi);
    if (!preset && g_hooks.renumberCdMarkers) g_hooks.renumberCdMarkers(pi);
    if (g_hooks.projectLoaded) g_hooks.projectLoaded(pi, ld.flags | (ld.stripNames ? 0x80000000u : 0));
    // The undo step comes last, after the corrections above, so that they belong to the loaded
    // state. Presets and loads with LF_NOUNDO make none here.
    if (!(ld.flags & (LF_PRESET | LF_NOUNDO))) CreateUndoProjekt(pi, 0, 0, 562);
}

// Called after a complete load only; the damaged, refused and already-open cases return before it.
// ld.pi must be set.
void FinishProject(ProjectLoad& ld) {
    ProjektInfo* pi = ld.pi;
    if (ld.askedEntries > 0 && g_hooks.refreshProjectWindow) g_hooks.refreshProjectWindow(pi);
    if (pi->pi_Kind == 2) FinishVirtualProject(ld);
    if (pi->pi_Kind == 1 && (pi->pi_Flags & PF_SIDEFILE) && GetProjektHooks().buildPeaksInBackground)
        GetProjektHooks().buildPeaksInBackground(pi, HeadOf<SampleInfo>(&pi->pi_TrackList));
    if (ld.target) ld.target->pi_State &= ~kStateReceiving;
}
}  // namespace

LoadSaveHooks& GetLoadSaveHooks() { return g_hooks; }

// Accepts null. Depending on whether a window exists, the project is closed or deleted, so the
// caller must not use the pointer afterwards.
void DropPartlyLoadedProject(ProjektInfo* pi) {
    if (!pi) return;
    // Nothing of it is saved: the file keeps the whole project.
    pi->pi_Changed = 0;
    if (pi->pi_Window) CloseProjekt(pi, 0);
    else DeleteProjekt(pi);
}
MissingFiles& GetMissingFiles() { return g_missing; }
uint32_t GetLoadingState() { return g_loadingState; }
uint32_t GetLastLoadFlags() { return g_lastLoadFlags; }

// Walks the chunks of the form and judges the result. Returns the project, or null on failure.
// After damage the part read so far is not closed, as the message to the user says, although null
// is returned. The handle stays with the caller, who closes it.
ProjektInfo* LoadRiffProjekt(const std::string& path, MmioHandle h, int showWindow, ProjektInfo* target,
                             int32_t trackIndex, int32_t insertPosition, uint32_t loadFlags) {
    if (!h) return nullptr;
    ProjectLoad ld;
    ld.h = h;
    ld.path = path;
    ld.target = target;
    ld.flags = loadFlags;
    ld.showWindow = showWindow;
    ld.targetTrackIndex = trackIndex;
    ld.insertPosition = insertPosition;
    ld.insertTrack = (loadFlags & LF_PRESET) ? nullptr : GetTrackAt(target, trackIndex);
    // A negative index means that the caller named no track; ReadTopChunk then picks one from the
    // selected range.
    if (target && trackIndex < 0) ld.insertTrack = nullptr;
    const uint32_t state = (loadFlags & LF_LOADING) ? kLoadingWithFlag : kLoadingPlain;
    g_loadingState |= state;
    // Clears the bit on all return paths. A nested load that uses the same bit clears it for the
    // outer one too, which is why LoadProjektFile puts the outer state back.
    struct StateGuard {
        uint32_t bit;
        ~StateGuard() { g_loadingState &= ~bit; }
    } guard{state};
    plat::os::MmioSeek(h, 0, 0);
    RiffChunk form{};
    form.fccType = ck::TRUV;
    if (plat::os::MmioDescend(h, &form, nullptr, plat::os::MMIO_FINDRIFF) != plat::os::MMSYSERR_NOERROR) return nullptr;
    int result = 1;
    RiffChunk c;
    while (NextChildChunk(h, &c, &form)) {
        // After a break, c still describes the chunk that stopped the walk, and the damage message
        // below takes its name from it. SkipChunk moves to the chunk's end wherever its reader
        // stopped, so a reader need not use up all the data.
        result = ReadTopChunk(ld, c);
        if (result != 1) break;
        SkipChunk(h, &c);
    }
    g_lastLoadFlags = ld.flags;
    ReportRefusedObjects(ld);
    // Tested before the damage checks: the rest of the file was not read, and the open project
    // needs no finishing steps.
    if (result == 2) return ld.pi;
    if (ld.lockRefused) {
        // Not the file's fault: no damage message, the refusal was already shown. A
        // project this load made is closed again, unsaved, so that no part of the file
        // stays open as if it were the whole project.
        if (ld.target) ld.target->pi_State &= ~kStateReceiving;
        else DropPartlyLoadedProject(ld.pi);
        return nullptr;
    }
    // The chunks may all have been readable and yet some be lost. If the form should end at byte
    // 5000 and the file has 4200, the load counts as damaged under the name "RIFF".
    if (result == 1 && ld.pi && ChunkDataEnd(form) > h->file.Size()) {
        // The form ends beyond the file: the file was cut.
        ld.damaged = true;
        if (ld.damagedChunk.empty()) ld.damagedChunk = "RIFF";
        result = 0;
    }
    if (result == 0 || ld.damaged) {
        if (!ld.damaged) {
            ld.damaged = true;
            ld.damagedChunk = ChunkIdText(c.ckid);
        }
        ReportDamagedFile(ld);
        if (ld.target) ld.target->pi_State &= ~kStateReceiving;
        return nullptr;
    }
    if (result < 0 || !ld.pi) {
        if (ld.target) ld.target->pi_State &= ~kStateReceiving;
        return nullptr;
    }
    FinishProject(ld);
    // Stored again because a load started from one of the finishing hooks would have replaced the
    // value.
    g_lastLoadFlags = ld.flags;
    return ld.pi;
}

// Loads a virtual project or one of the older formats from a path and makes it the current
// project. Returns null if the file cannot be opened, has another type or fails to load. finish
// asks for a window refresh after a RIFF project.
ProjektInfo* LoadProjektFile(const std::string& path, int showWindow, int addToRecent, int finish,
                             uint32_t loadFlags) {
    (void)addToRecent;
    MmioHandle h = OpenWaveFile(path, (loadFlags & LF_READWRITE) ? MMIO_READWRITE : MMIO_READ, 0);
    if (!h) return nullptr;
    const int type = GetProjectFileType(h);
    ProjektInfo* pi = nullptr;
    // A project loaded while another load runs (a freeze project read for the project
    // being loaded) gets its own file indexes and missing list; the outer load's are
    // put back afterwards, so that its objects still find their sources.
    const uint32_t outerState = g_loadingState;
    const MissingFiles outerMissing = outerState ? g_missing : MissingFiles();
    std::vector<std::pair<ProjektInfo*, int32_t>> outerIds;
    if (outerState && GI) {
        ListAccess la(1);
        if (la.Failed()) return nullptr;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            outerIds.emplace_back(p, p->pi_ProjectId);
    }
    // Puts the outer load's data back when this function returns. It holds references to
    // outerMissing and outerIds, so it must be declared after them: locals are destroyed in
    // reverse order, and they still exist when it runs.
    struct OuterLoad {
        uint32_t state;
        const MissingFiles& missing;
        const std::vector<std::pair<ProjektInfo*, int32_t>>& ids;
        ~OuterLoad() {
            if (!state) return;
            g_loadingState = state;
            g_missing = missing;
            // Clearing first gives projects opened by the inner load -1, so they cannot be taken
            // for a source of the outer file. The saved pointers are merely compared with the
            // projects still in the list, so one closed meanwhile is not touched.
            ResetProjectIds();
            if (!GI) return;
            ListAccess la(1);
            if (la.Failed()) return;
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
                for (const auto& [q, id] : ids)
                    if (q == p) p->pi_ProjectId = id;
        }
    } outer{outerState, outerMissing, outerIds};
    // Must follow the copies made above, or the outer load's table and indexes would be lost.
    g_missing = MissingFiles();
    ResetProjectIds();
    if (type == FT_PLAY || type == FT_VIP1 || type == FT_VIP2 || type == FT_VIP3) {
        pi = LoadOldProjectFile(path, h, type, showWindow, loadFlags | LF_LOADING);
    } else if (type == FT_SVIP) {
        uint32_t flags = loadFlags | LF_LOADING;
        // LF_NOWAIT loads without a window. Otherwise a showWindow of 0 becomes 1 and other values
        // pass unchanged.
        pi = LoadRiffProjekt(path, h, (flags & LF_NOWAIT) ? 0 : (showWindow ? showWindow : 1), nullptr, -1, -1, flags);
        if (pi && finish && g_hooks.refreshProjectWindow) g_hooks.refreshProjectWindow(pi);
    } else {
        ShowMessage(ResText(21270, "Wrong file format!"), MB_OK | MB_ICONSTOP);
    }
    if (pi) {
        // During playback the current project stays the one it was.
        if (GI && !(g_hooks.isPlaying && g_hooks.isPlaying())) GI->gi_CurrentProject = pi;
        ResetTempoStart(pi);
        if (g_hooks.updateTempoMap) g_hooks.updateTempoMap(pi);
        if (g_hooks.notifyProjectEvent) g_hooks.notifyProjectEvent(pi, 1);
        // The flags the load ended with, not the ones passed in: the readers get ld by reference,
        // and LF_MOVED is looked for in its flags.
        const uint32_t flags = g_lastLoadFlags;
        if ((flags & LF_MOVED) && g_hooks.warningEnabled && g_hooks.warningEnabled(0)) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          ResText(29508, "Attention:  The location of the project\n\"%s\"\nwas changed manually.\n\nAlle "
                                         "references to wave files in the same folder have been changed to the new "
                                         "location !")
                              .c_str(),
                          pi->pi_StoredFolder);
            ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
        }
        if (flags & LF_OUTSIDECHECK) CheckWavesOutsideFolder(pi, 0);
    }
    CloseWaveFile(h);
    return pi;
}

// Reads the objects of a file into target and returns target itself on success. The file type is
// checked first, so a wrong file leaves the missing-files table and the project ids alone.
ProjektInfo* ImportObjectFile(ProjektInfo* target, const std::string& path) {
    if (!target) return nullptr;
    if (GetProjectFileTypeOf(path) != FT_SOBJ) {
        ShowMessage(ResText(21270, "Wrong file format!"), MB_OK | MB_ICONSTOP);
        return nullptr;
    }
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return nullptr;
    g_missing = MissingFiles();
    ResetProjectIds();
    // With -1 for track and position, the objects land on the first track of the selected range,
    // at its left edge.
    ProjektInfo* pi = LoadRiffProjekt(path, h, 0, target, -1, -1, LF_LOADING);
    CloseWaveFile(h);
    return pi;
}

// Reads the header alone and creates no project. item 0 gives channels or tracks, 1 the bits (0
// for a virtual project), other values the length; -1 means that nothing could be read. dataFile
// is emptied for a RAM project and left unchanged for a virtual project or a failure.
int64_t ReadProjektFileInfo(const std::string& path, int item, std::string* dataFile) {
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return -1;
    int64_t result = -1;
    RiffChunk form{};
    form.fccType = ck::TRUV;
    if (plat::os::MmioDescend(h, &form, nullptr, plat::os::MMIO_FINDRIFF) == plat::os::MMSYSERR_NOERROR) {
        ProjectLoad ld;
        ld.h = h;
        RiffChunk c;
        while (result < 0 && NextChildChunk(h, &c, &form)) {
            if (c.ckid == ck::SHDP || c.ckid == ck::SRAP) {
                WaveHeader hd;
                if (ReadWaveHeader824(ld, c, &hd)) {
                    result = item == 0 ? hd.channels : item == 1 ? hd.legacyBits : hd.length;
                    if (dataFile) *dataFile = c.ckid == ck::SHDP ? hd.dataFile : std::string();
                }
                // The first project header decides, even if it could not be read; the chunks after
                // it are not looked at.
                break;
            }
            if (c.ckid == ck::SVIP) {
                VipHeader hd;
                if (ReadVipHeader(ld, c, &hd)) result = item == 0 ? hd.tracks : item == 1 ? 0 : hd.length;
                break;
            }
            SkipChunk(h, &c);
        }
    }
    CloseWaveFile(h);
    return result;
}

// Returns how many different wave projects used by pi lie outside its folder, and warns if there
// are some. 0 also comes back when the warning is switched off or no hook is set, so it does not
// prove that all files are inside.
int CheckWavesOutsideFolder(ProjektInfo* pi, int saving) {
    if (!pi) return 0;
    if (g_hooks.warningEnabled && !g_hooks.warningEnabled(saving ? 2 : 1)) return 0;
    if (!g_hooks.warningEnabled) return 0;
    // The bit is set below at the first check made while saving, whatever it finds, so later saves
    // of the open project do not repeat the search.
    if (saving && (pi->pi_State & 0x800000)) return 0;
    const std::string folder = ProjectFolderOf(pi);
    std::vector<ProjektInfo*> seen;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) {
            ProjektInfo* s = e->ple_Source;
            // A source used by many objects counts once. The list holds just those found outside,
            // so a source inside the folder is tested again for its next object.
            if (!s || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
            SampleInfo* first = HeadOf<SampleInfo>(&s->pi_TrackList);
            // Sources without tracks, those read through a reader, and RAM projects are left out
            // of the count.
            if (!first || (first->si_Flags & SF_READER) || (s->pi_SampleFlags & 0xF) == SF_RAM) continue;
            const std::string f = ProjectFolderOf(s);
            if (f.size() >= folder.size() && EqualsNoCase(f.substr(0, folder.size()), folder)) continue;
            seen.push_back(s);
        }
    const int count = static_cast<int>(seen.size());
    if (saving) pi->pi_State |= 0x800000;
    if (count == 1)
        ShowMessage(ResText(29509, "Attentions:  A wave project is stored outside of the project folder.\n\nFor optimal "
                                   "data security it is recommended, to collect all audio data in one folder."),
                    MB_OK | MB_ICONEXCLAMATION);
    else if (count > 1)
        ShowLoadMessage(29510,
                        "Attention:  %d wave projects are stored outside of the project folder.\n\nFor optimal data "
                        "security it is recommended, to collect all audio data in one folder.",
                        "", count, true);
    return count;
}
