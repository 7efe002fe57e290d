// The chunk writers and readers of project files, shared by loading, saving and the
// mixer images. A writer returns 1 on success and 0 on failure; a reader returns 1,
// or 0 when a read from the file came up short (the file is damaged there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFile.h"
#include "storage/project/SendLists.h"

// --- chunk ids ----------------------------------------------------------------
namespace ck {
constexpr uint32_t TRUV = FourCC("TRUV"), SVIP = FourCC("SVIP"), SHDP = FourCC("SHDP"), SRAP = FourCC("SRAP"),
                   SOBJ = FourCC("SOBJ"), SMIX = FourCC("SMIX"), TMIX = FourCC("TMIX"), PROI = FourCC("PROI"),
                   pcdt = FourCC("pcdt"), INFO = FourCC("INFO"), broa = FourCC("broa"), lwav = FourCC("lwav"),
                   data = FourCC("data"), LIST = FourCC("LIST"), rngs = FourCC("rngs"), rnge = FourCC("rnge"),
                   crss = FourCC("crss"), crsd = FourCC("crsd"), crsr = FourCC("crsr"), ccdt = FourCC("ccdt"),
                   ctmp = FourCC("ctmp"),
                   stvl = FourCC("stvl"), stve = FourCC("stve"), surr = FourCC("surr"), surm = FourCC("surm"),
                   sdhs = FourCC("sdhs"), sbfi = FourCC("sbfi"), mix0 = FourCC("mix0"), trks = FourCC("trks"),
                   trck = FourCC("trck"), trky = FourCC("trky"), trci = FourCC("trci"), trkx = FourCC("trkx"),
                   tsur = FourCC("tsur"), tcmp = FourCC("tcmp"), teco = FourCC("teco"), taux = FourCC("taux"),
                   vaux = FourCC("vaux"), sfxc = FourCC("sfxc"), cntr = FourCC("cntr"), rubb = FourCC("rubb"),
                   mmsr = FourCC("mmsr"), objs = FourCC("objs"), objc = FourCC("objc"), omid = FourCC("omid"),
                   orul = FourCC("orul"), orup = FourCC("orup"), ocmp = FourCC("ocmp"), oequ = FourCC("oequ"),
                   phys = FourCC("phys"), file = FourCC("file"), mpli = FourCC("mpli"), mprj = FourCC("mprj"),
                   mphd = FourCC("mphd"), mevt = FourCC("mevt"), sysx = FourCC("sysx"), sxfl = FourCC("sxfl"),
                   sxen = FourCC("sxen"), sxeh = FourCC("sxeh"), sxed = FourCC("sxed"), idrx = FourCC("idrx"),
                   id2x = FourCC("id2x"), comp = FourCC("comp"), limi = FourCC("limi"), mufi = FourCC("mufi"),
                   fffi = FourCC("fffi"), dhss = FourCC("dhss"), ster = FourCC("ster"), AUFX = FourCC("AUFX");
}  // namespace ck

// A chunk id as text (for messages).
std::string ChunkIdText(uint32_t id);

// --- shared record conversions ---------------------------------------------------
constexpr int32_t kDynamicsFileBytes = 120;
constexpr int32_t kDelayFileBytes = 44;
constexpr int32_t kSurroundPanFileBytes = 636;
// How the word at 108 of a stored DynamicsBlock is taken: from bytes 108..111 (the
// master compressor and multiband bands) or from bytes 116..119 (all others).
enum class DynamicsWord { At108, At116 };
void PutDynamicsBlock(ChunkRecord& rec, size_t off, const DynamicsBlock& d);
void GetDynamicsBlock(const ChunkRecord& rec, size_t off, DynamicsBlock* d, DynamicsWord word);
// A block is active by the dynamics block's own test: its mode is not 0.
bool IsDynamicsActive(const DynamicsBlock& d);
void PutDelayRecord(ChunkRecord& rec, size_t off, const DelayRecord& d);
void GetDelayRecord(const ChunkRecord& rec, size_t off, DelayRecord* d);
void DelayRecordDefaults(ChunkRecord& rec, size_t off);
void DeriveDelayLevels(DelayRecord* d);
void PutSurroundPan(ChunkRecord& rec, const SurroundPanInfo& sp);
void SurroundPanDefaults(ChunkRecord& rec);
void GetSurroundPan(const ChunkRecord& rec, SurroundPanInfo* sp);
// Writes the reader defaults into the stored words of a pan info (the run-time
// fields stay): what a channel read without its own panner chunk holds.
void SetSurroundPanReaderDefaults(SurroundPanInfo* sp);
bool IsEqBandActive(const EqBandWords& b);

// Reads a plain chunk into a record prefilled by the caller; marks the load
// damaged on a short read. 1, or 0 when short.
int ReadRecord(ProjectLoad& ld, const RiffChunk& c, ChunkRecord& rec);
// Marks the load damaged at a chunk (the first damage is kept).
void MarkDamaged(ProjectLoad& ld, const RiffChunk& c);
// Hands a chunk to the subsystem that owns it; 1 handled or skipped, 0 short read.
int ReadForeignChunk(ProjectLoad& ld, const ChunkOwner& owner, const RiffChunk& c);
int WriteForeignChunks(ProjectWriter& w, const ChunkOwner& owner, WritePoint point);

// The channel of a track by index (0 its own), or none.
MixChannel* GetTrackMixChannel(SampleInfo* track, int32_t index);
// Gives a track `count` additional channels (at most 6); 1 on success.
int SetTrackChannels(SampleInfo* track, int32_t count);
// A send list of exactly `count` entries (new entries zero), as a project file stores
// it; 1 on success.
int SetSendListSize(SendList** list, int32_t count);
// The track at a 0-based position, or none.
SampleInfo* GetTrackAt(ProjektInfo* pi, int32_t index);
int32_t TrackIndexOf(ProjektInfo* pi, SampleInfo* track);
// The surround master track of a project (bus flags 0x802), or none.
SampleInfo* FindSurroundMasterTrack(ProjektInfo* pi);

// --- headers and project information (336 and 824 bytes, "PROI", ...) ---------------
struct VipHeader {
    int64_t length = 44100;
    int32_t tracks = 2;
    int32_t templateIndex = 9;
    int32_t sampleRate = 44100;
    int32_t version = 0;
    int32_t rect[4] = {};
    int32_t visibleStart[3] = {};
    int32_t visibleEnd[3] = {};
    int32_t rangeLeft = 0, rangeRight = 0;
    int32_t showCommand = 5;
    std::string path;
};
int WriteVipHeader(ProjectWriter& w, ProjektInfo* pi, uint32_t id, const std::string& path);
int ReadVipHeader(ProjectLoad& ld, const RiffChunk& c, VipHeader* hd);

struct WaveHeader {
    int64_t length = 44100;
    int32_t channels = 1;
    int32_t legacyBits = 0;
    int32_t elementBytes = 0;
    int32_t sampleRate = 44100;
    uint32_t sampleFlags = 0;
    int32_t bits = 0;
    std::string dataFile;
    int32_t version = 0;
    int32_t Bits() const { return bits != 0 ? bits : (legacyBits == 24 ? 32 : legacyBits); }
    uint32_t UsedFlags() const { return (sampleFlags & 0xaa8100e0u) + 6; }
};
int WriteWaveHeader824(ProjectWriter& w, ProjektInfo* pi, uint32_t id);
int ReadWaveHeader824(ProjectLoad& ld, const RiffChunk& c, WaveHeader* hd);

int WriteProjectInfo(ProjectWriter& w, ProjektInfo* pi);  // "PROI" and "pcdt"
int ReadProjectInfo(ProjectLoad& ld, const RiffChunk& c);
int ReadProjectCdText(ProjectLoad& ld, const RiffChunk& c);
int ReadInfoList(ProjectLoad& ld, const RiffChunk& list);
int WriteInfoList(ProjectWriter& w, ProjektInfo* pi);
int ReadBroadcastBlock(ProjectLoad& ld, const RiffChunk& c);
int WriteBroadcastBlock(ProjectWriter& w, ProjektInfo* pi);
int WriteLargeWaveTables(ProjectWriter& w, ProjektInfo* pi);
int ReadLargeWaveTable(ProjectLoad& ld, const RiffChunk& c);
int WriteRamData(ProjectWriter& w, ProjektInfo* pi);
int ReadRamData(ProjectLoad& ld, const RiffChunk& c);

// --- markers, ranges, views ---------------------------------------------------------
int WriteRangeList(ProjectWriter& w, ProjektInfo* pi);
int ReadRangeList(ProjectLoad& ld, const RiffChunk& list);
int WriteMarkerLists(ProjectWriter& w, ProjektInfo* pi);
int ReadMarkerList(ProjectLoad& ld, const RiffChunk& list, int32_t listIndex);
int WriteViewList(ProjectWriter& w, ProjektInfo* pi);
int ReadViewList(ProjectLoad& ld, const RiffChunk& list);

// --- master, surround, snapshots -------------------------------------------------------
// The master channel blocks, chains, plug-ins, "surr", names and layout, and (with
// snapshots set) the stored snapshots; the caller writes the master effect list.
int WriteMasterPart(ProjectWriter& w, ProjektInfo* pi, int withSnapshots);
int WriteMasterEffectList(ProjectWriter& w, ProjektInfo* pi);
int WriteSurroundMasterPart(ProjectWriter& w, ProjektInfo* pi);
// Reads a master, surround or snapshot chunk; -1 when the id is none of them.
int ReadMasterChunk(ProjectLoad& ld, const RiffChunk& c);
// Remembers "idrx" and "id2x"; 1 when the chunk was one of them (0 short).
int ReadDxTextOrWord(ProjectLoad& ld, const RiffChunk& c, int* handled);
// Builds the master chain of a file without a master effect list from the blocks.
void ApplyMasterChainDefaults(ProjektInfo* pi);
// Hands the surround chain its filter curve and channel settings after a load.
void FinishSurroundChain(ProjectLoad& ld);

// --- tracks ----------------------------------------------------------------------------
// withContent: curves ("cntr", "rubb") are written too (project files, not presets).
int WriteTrack(ProjectWriter& w, ProjektInfo* pi, SampleInfo* track, int withContent, class ObjectFileIndex* files);
int ReadTrackList(ProjectLoad& ld, const RiffChunk& list, SampleInfo* track, int32_t channel);

// --- objects and the referenced files ---------------------------------------------------
// The sources of the objects of a save, numbered in writing order.
// A file that was missing when the project was loaded keeps its entry (by its
// stored path), so that saving does not lose the reference.
class ObjectFileIndex {
public:
    struct Entry {
        ProjektInfo* source;
        std::string missing;
    };
    int32_t IndexOf(ProjektInfo* source);  // -1 when none
    int32_t Add(ProjektInfo* source);
    int32_t IndexOfMissing(const std::string& path);
    int32_t AddMissing(const std::string& path);
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};
// Collects the sources of every object of a project, or of one object.
void CollectObjectSources(ProjektInfo* pi, ObjectFileIndex* files);
void CollectObjectSource(PlayListEntry* e, ObjectFileIndex* files);
int WriteFileList(ProjectWriter& w, ProjektInfo* pi, const ObjectFileIndex& files);
int ReadFileList(ProjectLoad& ld, const RiffChunk& list);
int WriteObjectList(ProjectWriter& w, ProjektInfo* pi, SampleInfo* track, const std::vector<PlayListEntry*>& objects,
                    ObjectFileIndex* files);
// Reads LIST "objs" into a track; insertion position -1 keeps the positions.
int ReadObjectList(ProjectLoad& ld, const RiffChunk& list, SampleInfo* track, int32_t insertPosition, int topLevel);
// Resolves one referenced file to an open project (nullptr when not found).
ProjektInfo* ResolveReferencedFile(ProjectLoad& ld, const std::string& folder, const std::string& name,
                                   int32_t kind, const std::string& secondPath, int32_t fileIndex);

// --- MIDI projects -------------------------------------------------------------------
int WriteMidiProjects(ProjectWriter& w, ProjektInfo* pi);
int ReadMidiProjects(ProjectLoad& ld, const RiffChunk& c);
// The MIDI sub-project of a virtual project with that identifier, or none.
ProjektInfo* FindMidiSubProject(ProjektInfo* pi, int32_t id);

// --- older formats --------------------------------------------------------------------
ProjektInfo* LoadOldProjectFile(const std::string& path, MmioHandle h, int type, int showWindow, uint32_t flags);

// --- saving through a temporary file ----------------------------------------------
// The temporary file lies beside the target (same file system); it is renamed over
// the target only when everything was written, and removed otherwise.
struct SaveFile {
    MmioHandle h = nullptr;
    std::string path, temp;
    // The offset of a 4-byte field that alone does not make the file differ from the
    // one on disk (the save time of a wave project's header), or -1.
    int64_t unchangedIfOnly = -1;
};
int BeginSaveFile(SaveFile* f, const std::string& path);
// Flushes, closes and renames (ok) or removes (failure) the temporary file; 1 when
// the target now holds the new file.
int EndSaveFile(SaveFile* f, int ok);

// --- helpers of loading -----------------------------------------------------------
// Makes a project through the engine (the application's OpenRequestedProject path).
ProjektInfo* MakeRequestedProject(ProjektRequest* req, int showWindow);
// The open project with that folder and name, or none (case-insensitive).
// The open wave project of that folder and name. Without the list lock none is
// looked for and `*refused` (when given) is set.
ProjektInfo* FindProjektByPath(const std::string& folder, const std::string& name, bool* refused = nullptr);
// The project's folder with a trailing backslash.
std::string ProjectFolderOf(ProjektInfo* pi);
int32_t ClampDevice(int32_t value, int32_t (*count)());
// Asks a question with three buttons (1, 2 or 5 for the first, second, third).
int AskThree(const std::string& text, int c1, int c2, int c3);
// A string-table text with "%v" replaced (the fallback when the table lacks it).
std::string ResText(int id, const char* fallback);
// Shows a message from the string table (text id, fallback) with one %d or %s.
void ShowLoadMessage(int id, const char* fallback, const std::string& arg, int number, bool withNumber);
// A project file's sample rate is used when it lies in 1000 ... 1536000 Hz.
bool IsValidSampleRate(int32_t rate);
// The stored rate, or 44100 with a message naming the file when it is out of range.
int32_t CheckedSampleRate(int32_t rate, const std::string& path);
// The longest project in samples: projects, objects and their places end there.
constexpr int64_t kLongestProject = 0x78000000;
// A stored project length within 0 ... kLongestProject is 1; else a message naming
// the file and the length is shown and the answer is 0 (the load fails).
int CheckedProjectLength(int64_t length, const std::string& path);
// What is wrong with an object record's place, source span and tempo factor, or ""
// when it is within what a project holds: a place within 0 ... kLongestProject, a
// source span from 0 on and in order, a tempo factor of 0.1 to 10 (a factor that is
// not a positive number is no request: it plays unstretched).
std::string ObjectRecordProblem(int64_t position, int64_t end, int64_t sourceStart, int64_t sourceEnd, float tempo);
// The one message for the object records a load refused (none when there were none).
void ReportRefusedObjects(const ProjectLoad& ld);
