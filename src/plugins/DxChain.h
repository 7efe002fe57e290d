// DirectX plug-in chains as this system keeps them. This platform has no DirectX
// plug-ins: a chain that a project stores is kept as "not available" nodes (class id,
// name, window placement, state, stored data) between the chain's own source and
// sink, which are one direct pipe: real-time chains leave the audio untouched and
// report no latency. The chain's snapshot blob, its project chunk readers (current,
// named, class-id and index forms) and the chain operations (snapshot, backup,
// clipboard, bypass and solo, removal, sharing and release) keep their behaviour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"

// A class id in its binary form (first three parts little-endian).
struct DxGuid {
    uint8_t b[16] = {};
    bool IsNull() const;
    bool operator==(const DxGuid& o) const;
    std::string Text() const;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    static DxGuid FromText(const char* text);  // the braced form; null on a bad text
};

extern const DxGuid kDxSnapshotMagic;    // {13A31AC0-2B0A-11D3-9A35-AAFBE3AD7A1A}
extern const DxGuid kDxSnapshotEnd;      // {5FC5E9C0-683F-11D2-9A34-E53AE9126B0A}

// One snapshot: the chain's blob and its recorded size (the chain's size estimate
// when it was taken; the blob is that long, its fill zeroed).
struct PersistGraf {
    ProjektInfo* project = nullptr;
    std::vector<uint8_t> block;
    int64_t size = 0;
};

// One plug-in of a chain. Nodes that a project stored keep what it stored; none of
// them is instantiated here.
struct PInNode {
    int32_t latency[3] = {0, 0, 0};
    int32_t counted[3] = {0, 0, 0};
    std::string name;
    DxGuid clsid;
    int32_t listIndex = -1;  // index form: the stored plug-in list index
    int32_t position = 0;
    bool persist = true;  // the node can save its state
    int64_t saveSize = 0;
    std::vector<uint8_t> data;  // the stored state, saveSize bytes
    int32_t pageCount = 1, pageIndex = 1;
    int32_t insertId = 0;
    int32_t pluginNumber = 0;  // 0: not listed on this system
    int32_t state = 1;         // 1 active, 2 solo, 3 bypassed
    std::vector<uint8_t> placement;  // 44 bytes, or empty when none is remembered
    // Latency code of the node (0..2 one value, 16 count, 32 change, 64 counted).
    int32_t GetLatency(int32_t code);
};

constexpr int32_t kDxModeRealtime = 1, kDxModeOffline = 2, kDxModePreview = 3;
constexpr uint32_t kDxMono = 0x1, kDxLeftOnly = 0x2, kDxLatencyFixed = 0x4;

class FilterGraph {
public:
    FilterGraph(int32_t mode, int32_t ownerKind, void** ownerSlot);
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    std::vector<PInNode> nodes;
    uint32_t flags = 0;
    int32_t settings[2] = {0, 0};
    int32_t mode = kDxModeRealtime;
    int32_t ownerKind = 0;
    ProjektInfo* project = nullptr;
    void** ownerSlot = nullptr;
    PlayListEntry* ownerObject = nullptr;
    int32_t soloSummary = 1;
    uint32_t stateBits = 0;  // 0x1 edit lock, 0x8 editor open
    int16_t useCount = 1;
    int32_t propertyWindows = 0;
    int32_t latency = 0;
    int32_t deliveredFrames = 0;
    int64_t sizeEstimate = 140;
    PersistGraf* snapshot = nullptr;
    PersistGraf* backup = nullptr;
    int32_t presetIndex = 0;
    // The render format the chain runs in: 1 16-bit PCM, 3 float; the scale flag is set
    // when the source's scale differs from it (16-bit sources at +-32768 into a float
    // chain, float sources at +-1.0 into a 16-bit chain).
    int32_t formatTag = 3;
    int32_t scaleFlag = 0;
    // The stored form: the chunk the chain was read from with its "idrx" text and
    // "id2x" word, written back unchanged while nothing edits the chain.
    std::vector<uint8_t> storedBytes;
    std::string storedText;
    int32_t storedWord = 0;
    uint32_t storedId = 0;  // an older chunk id (class-id and index forms): written back under it
    bool keepStored = false;
    bool damaged = false;  // its chunk ended before the chain did

    int32_t PluginCount() const { return static_cast<int32_t>(nodes.size()); }
    PInNode* NodeAt(int32_t position);
    // Any change to the chain: what is saved is its current form from now on.
    void Touched() { keepStored = false; }

    void SetFlags(uint32_t newFlags, int32_t s1, int32_t s2);
    int32_t Snapshot();
    int32_t RestoreSnapshot();
    int32_t BackupSnapshot();
    int32_t RevertToBackup();
    // Latency: 32 recompute, 256 delivered frames, other codes the stored value.
    int32_t GetLatency(int32_t code);
    int32_t ToggleBypass(int32_t position);
    int32_t Solo(int32_t position);
    int32_t ApplyPluginState(int32_t position, int32_t state);
    int32_t GetPluginState(int32_t listIndex, int32_t* out) const;
    // Removes the node at a position (its save size leaves the size estimate).
    int32_t RemovePlugin(int32_t position);
    void RemoveAll();
    // Adds a kept node after insert position q (-1 at the front); the size estimate
    // grows as for an inserted plug-in.
    void InsertKeptNode(int32_t q, PInNode node);
};

// The process-wide lists of chains and snapshots.
bool IsDxChainAlive(const FilterGraph* chain);
int32_t LiveDxChainCount();
PersistGraf* NewPersistGraf();
int32_t FreePersistGraf(PersistGraf** record);
int32_t CopyPersistGraf(PersistGraf** out, const PersistGraf* record);
int32_t PersistGrafCount();

// Writes the chain's blob into a new record (a copy of its snapshot when it has one):
// 0, or 1 without a chain. The blob is the chain's size estimate long, its fill zeroed.
int32_t SaveChainState(PersistGraf** out, FilterGraph* chain);
// Rebuilds a chain's nodes from a blob: 0; 1 without a record or chain or on a wrong
// magic (nothing changes); 2 when the blob ends early (what was read stays).
int32_t RestoreChainState(const PersistGraf* record, int32_t mode, FilterGraph* chain);

// The two clipboard slots: 1 real-time chains, 2 offline chains.
int32_t CopyChainToClipboard(FilterGraph* chain, int32_t mode);
int32_t PasteChainFromClipboard(int32_t restoreMode, FilterGraph* chain, int32_t clipboardMode);
int32_t IsClipboardEmpty(int32_t mode);
void FreeDxClipboards();

// Chain slots.
FilterGraph* CreateDxChain(void** slot, ProjektInfo* project, int32_t mode, int32_t ownerKind, int32_t mono);
void ReleaseDxChain(void** slot, int32_t closeEditor);
void ReleaseDxChainIfEmpty(void** slot);
int32_t RemoveDxPlugin(ProjektInfo* project, void** slot, int32_t ignored, int32_t position);
int32_t GetDxChainLatency(const FilterGraph* chain, int32_t* out);
int32_t IsDxPluginBypassed(int32_t listIndex, FilterGraph* chain);
int32_t ToggleDxPluginBypass(int32_t listIndex, FilterGraph* chain);
int32_t GetDxPluginName(int32_t listIndex, char* text, int32_t size, FilterGraph* chain);
void AppendDxPluginNames(const FilterGraph* chain, std::string* text);
void GetDxChainCaption(const FilterGraph* chain, std::string* text);
// The chain's latency (code 32 when code is negative) plus the VST list's latency.
int32_t GetDxAndVstLatency(ProjektInfo* project, FilterGraph* chain, void* vstList, int32_t preFader, int32_t code);
// Real-time processing: the chain passes the block through unchanged.
void ProcessDxChain(void* buffer, int32_t bytes, FilterGraph* chain);

// The chain chunk forms a project file holds.
enum class DxChunkForm { Current, ClassId, Index };
// What a chunk read left: the chain (or none), whether the chunk was damaged.
struct DxChainLoad {
    FilterGraph* chain = nullptr;
    bool damaged = false;
    bool named = false;
    bool older = false;  // read in the class-id or index form
    int32_t nodesRead = 0;
};
// Reads a chain chunk body from memory into the slot (a new chain when it is
// empty): the forms of the stored layout, every record kept as a node that is not
// available here. The chain keeps the bytes, the "idrx" text and the "id2x" word for
// saving. A chain that ends up without nodes is released.
DxChainLoad LoadDxChainBytes(const uint8_t* data, size_t size, DxChunkForm form, ProjektInfo* project, void** slot,
                             int32_t mode, int32_t ownerKind, const std::string& idrxText, int32_t id2xWord);
// The bytes a chain chunk is saved with: the kept chunk while nothing changed, else
// the chain's fresh snapshot (a chain without nodes keeps its previous snapshot).
bool DxChainChunkBytes(FilterGraph* chain, std::vector<uint8_t>* out);
