// Loading and saving project files: the entry points, the load flags, the state of
// one load, the missing-files table, and the services of other subsystems that
// loading and saving call (windows, devices, openers, their own chunks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "storage/project/ProjectFile.h"

// Load flags: one word passed by the caller and changed by the reader.
constexpr uint32_t LF_PRESET = 0x1, LF_WAVEINVIP = 0x2, LF_SNAPSHOT = 0x4, LF_STOPPLAY = 0x8, LF_NOUNDO = 0x10,
                   LF_LOADING = 0x20, LF_NOWAIT = 0x40, LF_READWRITE = 0x80, LF_SKIPALL = 0x100,
                   LF_OUTSIDECHECK = 0x200, LF_ASKSNAPSHOTS = 0x400, LF_OVERWRITESNAPSHOTS = 0x800,
                   LF_FREEZEASKED = 0x1000, LF_FREEZEYES = 0x2000, LF_MOVED = 0x4000, LF_LOADALL = 0x8000, LF_OLDTRACK = 0x10000, LF_ONETRACK = 0x20000,
                   LF_SAMEPROJECT = 0x100000;

// Where a chunk that another subsystem owns belongs.
enum class ChunkPlace : int32_t {
    Project,          // spectrum cache, drum maps, instruments, colour waveform, mixer layout and names, ...
    Master,           // master channel: DirectX chains, plug-ins, effect list
    SurroundChannel,  // a surround master channel's DirectX chain
    TrackChannel,     // a channel of a track: effect list, DirectX chains, plug-ins, strip names
    Object,           // an object: effect list, synthesizer state, DirectX chain, plug-ins
};
struct ChunkOwner {
    ChunkPlace place = ChunkPlace::Project;
    ProjektInfo* project = nullptr;
    SampleInfo* track = nullptr;
    int32_t channel = 0;
    PlayListEntry* object = nullptr;
    int32_t chainSlot = 0;  // DirectX chains: the slot of the owner's chain
    int32_t chainKind = 0;  // DirectX chains: the kind handed to the plug-in host
};

// Places in the file where other subsystems write their chunks.
enum class WritePoint : int32_t {
    MasterChains,        // "idrx", "id2x" and "nmdx" / "2mdx" of the master chains
    MasterPlugins,       // one "vstx" per plug-in of the master
    MasterEffectList,    // LIST "AUFX" of the master
    MixerLayout,         // "nsml" strip names and "mix1" layout slots of the mixer
    SurroundChains,      // "nxsf", "nxsc", "nxsr", "nxsl" with their "idrx" and "id2x"
    ProjectExtras,       // LIST "spnl", LIST "mdrl", "vsti"
    ProjectInfoTexts,    // LIST "INFO" of a virtual project
    TrackStripNames,     // "nsml" of a track
    ChannelEffectList,   // LIST "AUFX" of a track channel
    ChannelChains,       // DirectX chains of a track channel
    ChannelPlugins,      // "vstx" of a track channel
    ObjectEffects,       // LIST "AUFX", "synt", DirectX chain and "vstx" of an object
    WaveSource,          // "mp3t" of a wave project
    WaveMarkers,         // the WAVE marker chunks and LIST "INFO" of a wave project
    WaveExtras,          // "cson" of a wave project
    WaveBext,            // "bext" of a wave project
};

// A routing note of a track preset from the same project.
struct RoutingNote {
    int32_t rn_Output;
    uint32_t rn_BusFlags;
    int32_t rn_TrackPosition;  // position of the project track that took the record
};

// The state of one load.
struct ProjectLoad {
    MmioHandle h = nullptr;
    std::string path;       // the project file (Windows form)
    ProjektInfo* pi = nullptr;
    ProjektInfo* target = nullptr;  // the open project that presets and object files go into
    uint32_t flags = 0;
    int32_t showWindow = 0;
    int32_t kind = 0;  // FT_* of the header read
    BusRecord* master = nullptr;
    SampleInfo* surroundAux = nullptr;
    int32_t nextTrack = 0;  // index of the next track for LIST "trck"
    int32_t targetTrackIndex = 0;
    int32_t insertPosition = -1;
    SampleInfo* insertTrack = nullptr;
    int32_t nextFileIndex = 0;
    int32_t askedEntries = 0;
    int32_t fileVersion = 0;
    std::string dxText;  // the last "idrx" text and "id2x" word
    int32_t dxWord = 0;
    bool masterEffectList = false;
    bool stripNames = false;
    bool surroundCurve = false;
    bool surroundCompressors = false;
    bool mmsrRead = false;
    float mmsr[4][6] = {};
    std::vector<float> sbfiCurve;
    float sdhsFloat = 0.0f;
    bool asked = false;  // the snapshot question was asked
    std::vector<RoutingNote> notes;
    bool damaged = false;        // a chunk ended before its record: the load failed
    std::string damagedChunk;    // the id of that chunk
    // A record could not be linked because the list lock was refused: the load fails
    // (the refusal has been logged and shown; the file is not to blame).
    bool lockRefused = false;
    int32_t trackVersion = 0;
    int32_t headerVersion = kProjectHeaderVersion;  // version of an 824-byte header
    bool secondSendsRead = false;
    int32_t savedLength = 0;
    int32_t refusedObjects = 0;  // object records asking for more than a project holds: not made
    std::string firstRefusal;    // which object was the first of them and why
};

// Services of other subsystems; any hook may be left empty.
struct LoadSaveHooks {
    // Windows.
    int (*getWindowRect)(ProjektInfo* pi, int32_t rect[4], int32_t* showCommand) = nullptr;
    void (*placeWindow)(ProjektInfo* pi, const int32_t rect[4], int32_t showCommand) = nullptr;
    int (*getMainWindowPlacement)(WindowPlacement* placement) = nullptr;
    void (*refreshProjectWindow)(ProjektInfo* pi) = nullptr;
    // Once every effect is loaded: effects that name data the project no longer has
    // (a spectrum-cache entry dropped on load) forget it.
    void (*validateEffectReferences)(ProjektInfo* pi) = nullptr;
    // The view, mixer and effect refreshes at the end of a load (load flags given).
    void (*projectLoaded)(ProjektInfo* pi, uint32_t loadFlags) = nullptr;
    void (*notifyProjectEvent)(ProjektInfo* pi, int event) = nullptr;
    // The tempo map of a loaded project is computed from its markers. Empty: the start
    // marker alone.
    void (*updateTempoMap)(ProjektInfo* pi) = nullptr;
    // The CD track and index numbers of a loaded project's markers are counted again
    // from their order. Empty: the markers keep what the file held.
    void (*renumberCdMarkers)(ProjektInfo* pi) = nullptr;
    // Devices: counts for the clamps (without the hook no clamp is applied).
    int32_t (*numOutputDevices)() = nullptr;
    int32_t (*numInputDevices)() = nullptr;
    int32_t (*numMidiInputs)() = nullptr;
    int32_t (*numMidiOutputs)() = nullptr;
    int32_t (*defaultOutputDevice)() = nullptr;
    int (*isPlaying)() = nullptr;
    void (*stopPlay)(int mode) = nullptr;
    // Opening referenced files: open a file as a project by its detected type
    // (*wrongFormat set when it is of a type that cannot be opened), open a wave
    // project of a kind (0 hard-disk, 1 RAM, 2 MIDI), the frozen-track handling
    // and the open-file dialog (1 when a file was chosen).
    ProjektInfo* (*openFileByType)(const std::string& path, int* wrongFormat) = nullptr;
    ProjektInfo* (*openWaveProject)(const std::string& path, int kind) = nullptr;
    // Frozen-track handling of a "file" entry whose file was not found (stored folder
    // and name): the project that stands for it now, or none; *settled is set when
    // the entry needs no further search (its freeze is restored with its objects).
    ProjektInfo* (*frozenTrackHandling)(ProjectLoad& load, const std::string& folder, const std::string& name,
                                        int32_t fileIndex, int* settled) = nullptr;
    // Frozen-track handling of an object with a freeze mark (second flag word) whose
    // source was not found: 1 when it took the object (what the freeze replaced was
    // put on the track in its place).
    int (*takeFrozenObject)(ProjectLoad& load, SampleInfo* track, int32_t fileIndex, int32_t position, int32_t end,
                            uint32_t flags2) = nullptr;
    int (*chooseFile)(const std::string& title, const std::string& filter, const std::string& folder,
                      std::string* path) = nullptr;
    // Chunks of other subsystems. read: 1 handled, 0 the data came up short, -1 not
    // handled (the chunk is skipped). write: 1 success, 0 failure.
    int (*readForeignChunk)(ProjectLoad* load, const ChunkOwner& owner, const RiffChunk& ck) = nullptr;
    int (*writeForeignChunks)(ProjectWriter* w, const ChunkOwner& owner, WritePoint point) = nullptr;
    // The tempo-pitch state of an object (effect framework): set from a loaded record,
    // and read for writing (without the hook: the object's tempo factor only).
    void (*setObjectTempoPitch)(PlayListEntry* ple, float tempo, float pitch, int32_t algorithm, int32_t mode,
                                float parameter, uint32_t options) = nullptr;
    void (*getObjectTempoPitch)(PlayListEntry* ple, float* pitch, int32_t* algorithm, float* parameter) = nullptr;
    // Once an object's effect chain is read: the object's stretch mode is brought in
    // line with the algorithm its chain holds.
    void (*objectChainLoaded)(PlayListEntry* ple) = nullptr;
    // An object just read, its source set, before its other chunks: the hosts give it
    // what it carries of theirs (a synthesizer object its own instance record).
    void (*objectRead)(PlayListEntry* ple) = nullptr;
    // The master chain of a file without a master effect list: effect id, parameter
    // index and value (parameter -1: the on/off state, value 0 or 1).
    void (*applyMasterChainSetting)(ProjektInfo* pi, int32_t effectId, int32_t parameter, float value) = nullptr;
    // The surround master chain: its grouped filter curve with the float of "sdhs",
    // and whether it takes over the surround channel compressors read.
    void (*setSurroundChainCurve)(ProjektInfo* pi, const float* curve, int32_t count, float value,
                                  int compressorsRead) = nullptr;
    // Older files: the six-channel surround master track (InsertNewTracks), and the
    // two AUX bus tracks of files before version 5600.
    SampleInfo* (*insertSurroundMasterTrack)(ProjektInfo* pi) = nullptr;
    int (*insertAuxBusTracks)(ProjektInfo* pi) = nullptr;
    // Additional channels of a multi-output track (without the hook the storage layer
    // keeps them as TrackChannel records).
    int (*setTrackChannelCount)(SampleInfo* track, int32_t count) = nullptr;
    // The INFO texts of a project (nine ids, in the order "INAM" ... "IART").
    const char* (*getInfoText)(ProjektInfo* pi, int32_t index) = nullptr;
    void (*setInfoText)(ProjektInfo* pi, int32_t index, const char* text) = nullptr;
    // Marker lists: the check for a plain duplicate marker at the same position.
    void (*checkDuplicateMarker)(ProjektInfo* pi, int32_t list, MarkerListEntry* marker) = nullptr;
    // The global synchronisation settings (20 words) that a "PROI" starts from, and
    // the application of a loaded block.
    void (*getSyncSettings)(int32_t words[20]) = nullptr;
    void (*applySyncSettings)(ProjektInfo* pi, const int32_t words[20]) = nullptr;
    // Older project files: reads the old range and marker lists from the file's
    // position, which must stay before `limit` (the old header tail).
    void (*readOldLists)(ProjektInfo* pi, MmioHandle h, int64_t limit) = nullptr;
    // Exports a MIDI wave project as a standard MIDI file (the save counts as done).
    int (*exportMidi)(ProjektInfo* pi, const std::string& path) = nullptr;
    // Yes/no question of the snapshot overwrite (without the hook: the message box).
    int (*askYesNo)(const std::string& text) = nullptr;
    // Warnings (0: off): 0 the moved-project warning, 1 the outside-folder check
    // after loading, 2 the same check when saving.
    int (*warningEnabled)(int which) = nullptr;
};
LoadSaveHooks& GetLoadSaveHooks();

// The program-wide missing-files table of the current load; every load of a project
// or object file starts it empty.
struct MissingFiles {
    std::vector<std::string> names;
    std::vector<int32_t> indexes;
    // The plug-ins the load restored as stand-ins (their library is not there), named
    // once when the load ends.
    std::vector<std::string> plugins;
};
MissingFiles& GetMissingFiles();
// The program-wide loading state bits (0 when no load runs).
uint32_t GetLoadingState();
// The load flags as the last load left them (0x4000: a file was found in the
// project's new folder, 0x100: "Skip all", ...).
uint32_t GetLastLoadFlags();

// Loads a virtual project or an older project file; the project or none.
ProjektInfo* LoadProjektFile(const std::string& path, int showWindow, int addToRecent, int finish,
                             uint32_t loadFlags);
// Reads any file of form "TRUV" from an open file. `target` receives object files
// and presets; `trackIndex` names the track of a track preset; an insertion position
// below 0 means the current range's left edge on its first track. A failed load
// returns none; what it built stays open in the state reached.
// Closes, unsaved, a project a load made and gave up on (a refused list lock): no
// part of the file stays open as if it were the whole project.
void DropPartlyLoadedProject(ProjektInfo* pi);
ProjektInfo* LoadRiffProjekt(const std::string& path, MmioHandle h, int showWindow, ProjektInfo* target,
                             int32_t trackIndex, int32_t insertPosition, uint32_t loadFlags);
// Imports an object file into a project.
ProjektInfo* ImportObjectFile(ProjektInfo* target, const std::string& path);

// Writes a project to its file: a temporary file in the same folder is written and
// renamed over the old one, so an interrupted save leaves the old file intact. The
// project, or none on failure.
ProjektInfo* SaveProjektFile(ProjektInfo* pi, const std::string& path, int force, int openMode);
// Writes the given objects of a project as an object file ("SOBJ").
int SaveObjectFile(ProjektInfo* pi, const std::string& path, const std::vector<PlayListEntry*>& objects);

// Reads header values of a wave or virtual project file without loading it:
// item 0 the channels or tracks, 1 the legacy bits word, 2 the length; -1 on failure.
// An "SHDP" header's data-file path goes to *dataFile.
int64_t ReadProjektFileInfo(const std::string& path, int item, std::string* dataFile);

// The name of an object's source project, or of its missing file.
std::string GetObjectSourceName(PlayListEntry* ple);
// 1 when any object of any track of the project refers to missing-file position n + 1.
int IsMissingFileUsed(ProjektInfo* pi, int32_t n);
// The warning about wave projects outside the project folder; the count found.
int CheckWavesOutsideFolder(ProjektInfo* pi, int saving);
