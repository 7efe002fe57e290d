// DirectX plug-in chains kept without DirectX (see DxChain.h).
#include "plugins/DxChain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/Lists.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginSlots.h"

namespace {
// Each kept node adds this to the chain's size estimate, on top of its data. SaveChainState writes
// 76 fixed bytes per node (16 + 4 + 44 + 4 + 8), so a persist node with 10 data bytes adds 214 to
// the estimate but takes 86 in the block.
constexpr int64_t kDxRecordExtra = 204;
constexpr int kPlacementBytes = 44;

// The constructor adds each chain and the destructor removes it, so IsDxChainAlive can test a
// pointer by address without reading through it.
std::vector<FilterGraph*>& LiveChains() {
    static std::vector<FilterGraph*> v;
    return v;
}
// Each record made by NewPersistGraf stays listed until FreePersistGraf deletes it.
// RestoreChainState gives up at once while this list is empty.
std::vector<PersistGraf*>& Records() {
    static std::vector<PersistGraf*> v;
    return v;
}
// Indexed by clipboard mode minus 1. Each slot owns its record until the next copy to that mode or
// FreeDxClipboards.
PersistGraf* g_clipboard[2] = {nullptr, nullptr};

// Names of class ids met in loads, for nodes restored from snapshots.
std::map<std::string, std::string>& KnownNames() {
    // Keyed by the text form of the class id. Entries outlive the chains they came from, because a
    // snapshot block stores class ids but no names.
    static std::map<std::string, std::string> m;
    return m;
}

// A little-endian cursor over stored bytes; every read checks what is left.
struct DxCursor {
    const uint8_t* p;
    size_t size, at = 0;
    bool Take(void* out, size_t n) {
        // Written as a subtraction because at never passes size, whereas at + n could wrap for a
        // huge n. A failed read leaves the cursor where it was.
        if (n > size - at) return false;
        if (n == 0) return true;
        std::memcpy(out, p + at, n);
        at += n;
        return true;
    }
    bool I32(int32_t* v) {
        uint8_t b[4];
        if (!Take(b, 4)) return false;
        *v = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
        return true;
    }
    bool I64(int64_t* v) {
        uint8_t b[8];
        if (!Take(b, 8)) return false;
        uint64_t x = 0;
        // Starts at the highest byte, so each shift makes room for the next lower one and the
        // first stored byte ends up lowest.
        for (int i = 7; i >= 0; --i) x = (x << 8) | b[i];
        *v = static_cast<int64_t>(x);
        return true;
    }
    bool Guid(DxGuid* g) { return Take(g->b, 16); }
    // The node's stored data: S bytes, refused when S passes what is left.
    bool Data(int64_t s, std::vector<uint8_t>* out) {
        // The size comes from the stored data, so it is checked before the assign allocates
        // anything.
        if (s < 0 || static_cast<uint64_t>(s) > size - at) return false;
        out->assign(p + at, p + at + static_cast<size_t>(s));
        at += static_cast<size_t>(s);
        return true;
    }
};

// Writes over what is already in v and grows it only when the write passes the end. SaveChainState
// relies on this: it starts with a zeroed block of estimated size, and an estimate that is too
// small costs only a resize.
void PutBytes(std::vector<uint8_t>& v, size_t& at, const void* data, size_t n) {
    if (n == 0) return;
    if (at + n > v.size()) v.resize(at + n);
    std::memcpy(v.data() + at, data, n);
    at += n;
}
void PutI32(std::vector<uint8_t>& v, size_t& at, int32_t x) {
    const uint8_t b[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
                          static_cast<uint8_t>(static_cast<uint32_t>(x) >> 24)};
    PutBytes(v, at, b, 4);
}
void PutI64(std::vector<uint8_t>& v, size_t& at, int64_t x) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i));
    PutBytes(v, at, b, 8);
}

// The k-th line of an "idrx" text (names of the stored plug-ins, each ending in LF).
std::string IdrxLine(const std::string& text, int32_t k) {
    // With "A\nB\n", k = 0 gives "A", k = 1 gives "B" and k = 2 gives an empty string. A last line
    // without LF still counts.
    size_t from = 0;
    for (int32_t i = 0; i < k; ++i) {
        const size_t lf = text.find('\n', from);
        if (lf == std::string::npos) return std::string();
        from = lf + 1;
    }
    const size_t lf = text.find('\n', from);
    return text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
}

std::string NameFor(const DxGuid& clsid) {
    auto it = KnownNames().find(clsid.Text());
    return it == KnownNames().end() ? std::string() : it->second;
}
void RememberName(const PInNode& n) {
    // A null class id would make unrelated nodes share one name, and an empty name would overwrite
    // a known one, so both are skipped.
    if (!n.clsid.IsNull() && !n.name.empty()) KnownNames()[n.clsid.Text()] = n.name;
}

// Keeps position equal to the index in nodes; needed after every insertion or removal.
void Renumber(FilterGraph* g) {
    for (size_t i = 0; i < g->nodes.size(); ++i) g->nodes[i].position = static_cast<int32_t>(i);
}
}  // namespace

// In the stored byte order (the first three groups little-endian): constants the
// program holds from its image, with no text to parse at start.
const DxGuid kDxSnapshotMagic{{0xC0, 0x1A, 0xA3, 0x13, 0x0A, 0x2B, 0xD3, 0x11, 0x9A, 0x35, 0xAA, 0xFB, 0xE3, 0xAD, 0x7A, 0x1A}};
const DxGuid kDxSnapshotEnd{{0xC0, 0xE9, 0xC5, 0x5F, 0x3F, 0x68, 0xD2, 0x11, 0x9A, 0x34, 0xE5, 0x3A, 0xE9, 0x12, 0x6B, 0x0A}};

bool DxGuid::IsNull() const {
    for (uint8_t x : b)
        if (x) return false;
    return true;
}
bool DxGuid::operator==(const DxGuid& o) const { return std::memcmp(b, o.b, 16) == 0; }

// The first three groups are stored low byte first, so their bytes are printed in reverse: stored
// 78 56 34 12 reads 12345678. The text has 38 characters, which is also the length FromText
// insists on.
std::string DxGuid::Text() const {
    char t[40];
    std::snprintf(t, sizeof t, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2], b[1],
                  b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return t;
}

DxGuid DxGuid::FromText(const char* text) {
    DxGuid g;
    // Malformed text gives a default-constructed id rather than an error; the scan below does the
    // same when fewer than 16 bytes are read.
    if (!text || std::strlen(text) != 38 || text[0] != '{') return g;
    unsigned v[16];
    if (std::sscanf(text, "{%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &v[3], &v[2], &v[1], &v[0], &v[5],
                    &v[4], &v[7], &v[6], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]) != 16)
        return DxGuid{};
    for (int i = 0; i < 16; ++i) g.b[i] = static_cast<uint8_t>(v[i]);
    return g;
}

// The low bits of code choose the query, and 0x80 leaves latency[0] out of the sums. With latency
// {10, 5, 3}, code 16 returns 18 and code 16 | 0x80 returns 8. Codes 16 and 32 also mark the
// present values as counted.
int32_t PInNode::GetLatency(int32_t code) {
    const bool offline = code & 0x80;
    const int32_t sum = (offline ? 0 : latency[0]) + latency[1] + latency[2];
    const int32_t countedSum = (offline ? 0 : counted[0]) + counted[1] + counted[2];
    switch (code & ~0x80) {
        case 0: case 1: case 2: return latency[code & 3];
        case 16: std::copy(latency, latency + 3, counted); return sum;
        // Returns only the change since the last count, so the chain can keep a running total.
        // With {10, 5, 3} and nothing counted, the first call gives 18 and the next 0; if the 5
        // then falls to 1, the call after gives -4.
        case 32: {
            const int32_t d = sum - countedSum;
            std::copy(latency, latency + 3, counted);
            return d;
        }
        // What has been counted so far, not the present latency: the amount RemovePlugin has to
        // take back out of the chain's total.
        case 64: return countedSum;
        default: return 0;
    }
}

FilterGraph::FilterGraph(int32_t m, int32_t kind, void** slot) : mode(m), ownerKind(kind), ownerSlot(slot) {
    LiveChains().push_back(this);
}

// The chain owns its snapshot and backup records, so they go with it.
FilterGraph::~FilterGraph() {
    auto& v = LiveChains();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    FreePersistGraf(&snapshot);
    FreePersistGraf(&backup);
}

PInNode* FilterGraph::NodeAt(int32_t position) {
    return position >= 0 && position < PluginCount() ? &nodes[static_cast<size_t>(position)] : nullptr;
}

void FilterGraph::SetFlags(uint32_t newFlags, int32_t s1, int32_t s2) {
    flags = newFlags;
    settings[0] = s1;
    settings[1] = s2;
}

int32_t FilterGraph::Snapshot() {
    if (nodes.empty()) return 0;
    // The old snapshot has to go first: SaveChainState copies an existing snapshot instead of
    // writing the nodes afresh.
    FreePersistGraf(&snapshot);
    return SaveChainState(&snapshot, this);
}

int32_t FilterGraph::RestoreSnapshot() { return snapshot ? RestoreChainState(snapshot, mode, this) : 0; }

int32_t FilterGraph::BackupSnapshot() {
    // The first backup stays until RevertToBackup uses it up; later calls leave it alone and
    // report success.
    if (backup) return 0;
    Snapshot();
    return snapshot ? CopyPersistGraf(&backup, snapshot) : 1;
}

// Puts the backed-up state back and drops the backup. Without a backup it does nothing and returns
// 0. The record becomes the chain's snapshot and the nodes are rebuilt from it.
int32_t FilterGraph::RevertToBackup() {
    if (!backup) return 0;
    if (snapshot && FreePersistGraf(&snapshot)) return 1;
    // RestoreChainState inserts in front of existing nodes, so the chain must be empty first.
    // RemovePlugin also takes the nodes' counted latency and any solo mark back out.
    RemoveAll();
    if (CopyPersistGraf(&snapshot, backup)) return 1;
    const int32_t r = RestoreChainState(snapshot, mode, this);
    FreePersistGraf(&backup);
    Touched();
    // Callers see only success or failure here; 2, a block that broke off part-way, is reported as
    // 1.
    return r == 2 ? 1 : r;
}

// Only code 32 asks the nodes, adding their changes since the last count to the total. Code 256
// returns the delivered frames, and other codes return the total as it stands.
int32_t FilterGraph::GetLatency(int32_t code) {
    if (code == 256) return deliveredFrames;
    if (code != 32) return latency;
    for (PInNode& n : nodes) {
        // Outside realtime mode the nodes' first latency part is left out. RemovePlugin uses the
        // same rule, so it subtracts what was added here.
        const int32_t d = n.GetLatency(32 | (mode != kDxModeRealtime ? 0x80 : 0));
        if (d > 0) flags |= kDxLatencyFixed;
        latency += d;
    }
    if (latency < 0) latency = 0;
    return latency;
}

int32_t FilterGraph::ToggleBypass(int32_t position) {
    PInNode* n = NodeAt(position);
    if (!n) return 0;
    // While a node is soloed only that node may be toggled. Toggling it turns its 2 into 3 and
    // ends the solo, which leaves the others bypassed.
    if (soloSummary == 2 && n->state != 2) return 0;
    n->state = n->state == 3 ? 1 : 3;
    soloSummary = 1;
    Touched();
    return 0;
}

// Soloing sets the chosen node to 2 and the rest to 3. A second call on the soloed node sets every
// node to 1, so bypasses from before the solo are not brought back.
int32_t FilterGraph::Solo(int32_t position) {
    PInNode* n = NodeAt(position);
    if (!n) return 0;
    if (n->state == 2) {
        for (PInNode& x : nodes) x.state = 1;
        soloSummary = 1;
    } else {
        for (PInNode& x : nodes) x.state = 3;
        n->state = 2;
        soloSummary = 2;
    }
    Touched();
    return 0;
}

// States 2 and 3 act as toggles, not assignments: asking for 3 on a bypassed node switches it back
// on. Other values change nothing.
int32_t FilterGraph::ApplyPluginState(int32_t position, int32_t state) {
    if (state == 3) return ToggleBypass(position);
    if (state == 2) return Solo(position);
    return 0;
}

int32_t FilterGraph::GetPluginState(int32_t listIndex, int32_t* out) const {
    if (listIndex < 0 || listIndex >= PluginCount() || !out) return 1;
    *out = nodes[static_cast<size_t>(listIndex)].state;
    return 0;
}

int32_t FilterGraph::RemovePlugin(int32_t position) {
    PInNode* n = NodeAt(position);
    if (!n) return 1;
    sizeEstimate -= n->saveSize;
    // Must be read before the erase, since the node holds the counted values.
    const int32_t d = n->GetLatency(64 | (mode != kDxModeRealtime ? 0x80 : 0));
    if (d) latency = std::max(0, latency - d);
    // Without this, InsertKeptNode would go on bypassing new nodes for a solo that no longer
    // exists.
    if (n->state == 2) soloSummary = 1;
    nodes.erase(nodes.begin() + position);
    Renumber(this);
    Touched();
    return 0;
}

void FilterGraph::RemoveAll() {
    while (!nodes.empty()) RemovePlugin(0);
}

// Inserts after position q; -1 puts the node in front, and a q past the end appends. With 3 nodes,
// q = 0 gives index 1 and q = 9 gives index 3. Touched is left to the caller, because a first load
// must keep its stored bytes.
void FilterGraph::InsertKeptNode(int32_t q, PInNode node) {
    sizeEstimate += kDxRecordExtra + (node.persist ? node.saveSize : 0);
    // While one node is soloed, a newcomer starts bypassed so that the solo holds.
    if (soloSummary == 2) node.state = 3;
    const size_t at = q < 0 ? 0 : std::min(nodes.size(), static_cast<size_t>(q) + 1);
    node.insertId = static_cast<int32_t>(at);
    RememberName(node);
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    Renumber(this);
}

bool IsDxChainAlive(const FilterGraph* chain) {
    const auto& v = LiveChains();
    return chain && std::find(v.begin(), v.end(), chain) != v.end();
}
int32_t LiveDxChainCount() { return static_cast<int32_t>(LiveChains().size()); }

PersistGraf* NewPersistGraf() {
    auto* r = new PersistGraf;
    Records().push_back(r);
    return r;
}

// Deletes the record and nulls the caller's pointer. Returns 1 when there was nothing to free,
// which most callers ignore.
int32_t FreePersistGraf(PersistGraf** record) {
    if (!record || !*record || Records().empty()) return 1;
    auto& v = Records();
    v.erase(std::remove(v.begin(), v.end(), *record), v.end());
    delete *record;
    *record = nullptr;
    if (v.empty()) v.shrink_to_fit();
    return 0;
}

// Makes a separate record with its own block; whoever receives it must free it.
int32_t CopyPersistGraf(PersistGraf** out, const PersistGraf* record) {
    if (!record || !out) return 1;
    PersistGraf* r = NewPersistGraf();
    r->project = record->project;
    r->block = record->block;
    r->size = record->size;
    *out = r;
    return 0;
}

int32_t PersistGrafCount() { return static_cast<int32_t>(Records().size()); }

int32_t SaveChainState(PersistGraf** out, FilterGraph* chain) {
    if (!out) return 1;
    *out = nullptr;
    if (!chain) return 1;
    // An existing snapshot is taken as the chain's state without looking at the nodes, so a caller
    // that wants the present nodes must go through Snapshot.
    if (chain->snapshot) return CopyPersistGraf(out, chain->snapshot);
    // The whole block is cleared first: what follows the end marker is zeros.
    std::vector<uint8_t> v(static_cast<size_t>(std::max<int64_t>(chain->sizeEstimate, 0)), 0);
    size_t at = 0;
    PutBytes(v, at, kDxSnapshotMagic.b, 16);
    // Length of the header that follows: flags and two settings, 3 × 4 = 12 bytes.
    PutI32(v, at, 12);
    PutI32(v, at, static_cast<int32_t>(chain->flags));
    PutI32(v, at, chain->settings[0]);
    PutI32(v, at, chain->settings[1]);
    for (const PInNode& n : chain->nodes) {
        if (!n.persist) continue;
        PutBytes(v, at, n.clsid.b, 16);
        // Counts the bytes after this field: placement 44, state 4, size 8 and the data. With 10
        // data bytes it is 66.
        PutI32(v, at, static_cast<int32_t>(n.saveSize + 56));
        uint8_t placement[kPlacementBytes] = {};
        if (n.placement.size() == kPlacementBytes) std::memcpy(placement, n.placement.data(), kPlacementBytes);
        PutBytes(v, at, placement, kPlacementBytes);
        PutI32(v, at, n.state);
        PutI64(v, at, n.saveSize);
        // Exactly saveSize bytes are written, cut or zero-filled as needed, because the reader
        // steps by that size and would otherwise lose the next record.
        std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(n.saveSize, 0)), 0);
        if (!data.empty() && !n.data.empty()) std::memcpy(data.data(), n.data.data(), std::min(data.size(), n.data.size()));
        PutBytes(v, at, data.data(), data.size());
    }
    PutBytes(v, at, kDxSnapshotEnd.b, 16);
    PersistGraf* r = NewPersistGraf();
    r->project = chain->project;
    r->block = std::move(v);
    r->size = static_cast<int64_t>(r->block.size());
    *out = r;
    return 0;
}

// Rebuilds nodes from a block written by SaveChainState. Returns 1 for a missing record, missing
// chain or wrong magic, before the chain is changed, and 2 when the block breaks off. After a 2,
// flags already set and nodes already inserted stay.
int32_t RestoreChainState(const PersistGraf* record, int32_t mode, FilterGraph* chain) {
    if (Records().empty() || !record || !chain) return 1;
    DxCursor c{record->block.data(), record->block.size()};
    DxGuid magic;
    if (!c.Guid(&magic) || !(magic == kDxSnapshotMagic)) return 1;
    int32_t headerLength, flags, s1, s2;
    if (!c.I32(&headerLength) || !c.I32(&flags) || !c.I32(&s1) || !c.I32(&s2)) return 2;
    // The mono flag is not carried into offline or preview chains.
    if (mode == kDxModeOffline || mode == kDxModePreview) flags &= ~static_cast<int32_t>(kDxMono);
    chain->SetFlags(static_cast<uint32_t>(flags), s1, s2);
    // Starting at -1 and rising with each node keeps the stored order, ahead of any nodes the
    // chain already had.
    int32_t q = -1;
    for (;;) {
        PInNode n;
        int32_t length;
        if (!c.Guid(&n.clsid)) return 2;
        if (n.clsid == kDxSnapshotEnd) break;
        if (!c.I32(&length)) return 2;
        n.placement.resize(kPlacementBytes);
        if (!c.Take(n.placement.data(), kPlacementBytes) || !c.I32(&n.state) || !c.I64(&n.saveSize)) return 2;
        if (!c.Data(n.saveSize, &n.data)) return 2;
        // Only states 1 to 3 have a meaning to ToggleBypass and Solo; anything else becomes 1.
        if (n.state < 1 || n.state > 3) n.state = 1;
        n.name = NameFor(n.clsid);
        chain->InsertKeptNode(q, std::move(n));
        ++q;
    }
    // Collects the new nodes' latency into the chain's total.
    chain->GetLatency(32);
    chain->Touched();
    return 0;
}

int32_t CopyChainToClipboard(FilterGraph* chain, int32_t mode) {
    if (mode != 1 && mode != 2) return 1;
    PersistGraf*& slot = g_clipboard[mode - 1];
    // SaveChainState nulls its output first, so a record still in the slot would be lost without
    // being freed. If saving fails, the clipboard stays empty.
    FreePersistGraf(&slot);
    return SaveChainState(&slot, chain);
}

// Pasted nodes go in front of those already in the chain. An empty clipboard gives 1, as does a
// block that breaks off.
int32_t PasteChainFromClipboard(int32_t restoreMode, FilterGraph* chain, int32_t clipboardMode) {
    if (clipboardMode != 1 && clipboardMode != 2) return 1;
    const int32_t r = RestoreChainState(g_clipboard[clipboardMode - 1], restoreMode, chain);
    return r == 2 ? 1 : r;
}

int32_t IsClipboardEmpty(int32_t mode) { return (mode == 1 ? g_clipboard[0] : g_clipboard[1]) ? 0 : 1; }

void FreeDxClipboards() {
    FreePersistGraf(&g_clipboard[1]);
    FreePersistGraf(&g_clipboard[0]);
}

// Stores the new chain in the slot without looking at what was there, so the caller must have
// released any earlier chain.
FilterGraph* CreateDxChain(void** slot, ProjektInfo* project, int32_t mode, int32_t ownerKind, int32_t mono) {
    if (!slot) return nullptr;
    DxHostInit();
    auto* g = new FilterGraph(mode, ownerKind, slot);
    g->project = project;
    if (ownerKind == 7 || ownerKind == 10) g->flags |= kDxMono | kDxLeftOnly;
    if (mono) g->flags |= kDxMono;
    *slot = g;
    return g;
}

void ReleaseDxChain(void** slot, int32_t closeEditor) {
    (void)closeEditor;
    if (!slot || !*slot) return;
    // The slot is cleared before the check, so it lets go of the chain even if that chain is
    // already dead or other users keep it alive.
    auto* g = static_cast<FilterGraph*>(*slot);
    *slot = nullptr;
    if (!IsDxChainAlive(g)) return;
    // With several users only the count drops; the last release deletes the chain.
    if (g->useCount > 1) {
        --g->useCount;
        return;
    }
    delete g;
}

void ReleaseDxChainIfEmpty(void** slot) {
    if (slot && *slot && static_cast<FilterGraph*>(*slot)->nodes.empty()) ReleaseDxChain(slot, 0);
}

int32_t RemoveDxPlugin(ProjektInfo* project, void** slot, int32_t ignored, int32_t position) {
    (void)project;
    (void)ignored;
    if (!slot || !*slot) return 0;
    auto* g = static_cast<FilterGraph*>(*slot);
    g->RemovePlugin(position);
    // An emptied chain is released, so the slot may be null afterwards and the caller must read it
    // again.
    if (g->nodes.empty()) ReleaseDxChain(slot, 0);
    return 1;
}

int32_t GetDxChainLatency(const FilterGraph* chain, int32_t* out) {
    if (!chain || !out) return 0;
    *out = chain->latency;
    return 1;
}

int32_t IsDxPluginBypassed(int32_t listIndex, FilterGraph* chain) {
    int32_t state = 0;
    return chain && !chain->GetPluginState(listIndex, &state) && state == 3 ? 1 : 0;
}

int32_t ToggleDxPluginBypass(int32_t listIndex, FilterGraph* chain) {
    if (!chain || !chain->NodeAt(listIndex)) return 0;
    return chain->ToggleBypass(listIndex) == 0 ? 1 : 0;
}

int32_t GetDxPluginName(int32_t listIndex, char* text, int32_t size, FilterGraph* chain) {
    if (!text || size <= 0) return 0;
    const PInNode* n = chain ? chain->NodeAt(listIndex) : nullptr;
    // Text is written even when there is no usable node; the return value tells a real name from
    // the placeholder.
    const std::string name = n && n->persist ? n->name : std::string("No Effect");
    std::snprintf(text, static_cast<size_t>(size), "%s", name.c_str());
    return n && n->persist ? 1 : 0;
}

// Writes one LF-ended line per persist node, the layout IdrxLine reads back by line number.
void AppendDxPluginNames(const FilterGraph* chain, std::string* text) {
    if (!chain || !text) return;
    for (const PInNode& n : chain->nodes)
        if (n.persist) *text += n.name + "\n";
}

int32_t GetDxAndVstLatency(ProjektInfo* project, FilterGraph* chain, void* vstList, int32_t preFader, int32_t code) {
    (void)project;
    // A negative code stands for 32, which updates the chain's running total as well as returning
    // it.
    int32_t total = chain ? chain->GetLatency(code < 0 ? 32 : code) : 0;
    uint32_t mode = preFader ? kSlotsPreFader : 0;
    if (code == 256) mode |= kSlotsLatencyOnly;
    if (vstList) total += GetPluginSlotLatency(static_cast<PluginSlotList*>(vstList), mode, 0);
    return total;
}

void ProcessDxChain(void* buffer, int32_t bytes, FilterGraph* chain) {
    // The chain's nodes are not available here: the block passes unchanged.
    (void)buffer;
    (void)bytes;
    (void)chain;
}

// Reads one of four layouts into the slot's chain, creating the chain if needed. The starting
// magic picks the snapshot layout for every form but Index; otherwise form decides. Reading stops
// at the end marker or at the first record that does not fit, and the nodes read up to then are
// kept.
DxChainLoad LoadDxChainBytes(const uint8_t* data, size_t size, DxChunkForm form, ProjektInfo* project, void** slot,
                             int32_t mode, int32_t ownerKind, const std::string& idrxText, int32_t id2xWord) {
    DxChainLoad result;
    if (!slot) return result;
    if (!*slot && !CreateDxChain(slot, project, mode, ownerKind, 0)) return result;
    auto* g = static_cast<FilterGraph*>(*slot);
    // Must be taken before any node goes in; it decides below whether the stored bytes can stand
    // for the whole chain.
    const bool fresh = g->nodes.empty() && g->storedBytes.empty();
    // Null data becomes an empty cursor, so each read fails in the normal way.
    DxCursor c{data ? data : reinterpret_cast<const uint8_t*>(""), data ? size : 0};
    DxGuid first;
    const bool haveFirst = c.Guid(&first);
    const bool current = haveFirst && first == kDxSnapshotMagic;
    int32_t q = -1, line = 0;
    bool ended = false;
    auto keep = [&](PInNode n) {
        // A name read from the record comes first, then the matching line of idrxText, then the
        // class id as text. line rises for every node kept, so names stay matched to records.
        if (n.name.empty()) n.name = IdrxLine(idrxText, line);
        if (n.name.empty()) n.name = n.clsid.IsNull() ? std::string("DirectX plug-in") : n.clsid.Text();
        if (n.state < 1 || n.state > 3) n.state = 1;
        ++line;
        g->InsertKeptNode(q, std::move(n));
        ++q;
        ++result.nodesRead;
    };
    if (current && form != DxChunkForm::Index) {
        int32_t headerLength, flags, s1, s2;
        if (c.I32(&headerLength) && c.I32(&flags) && c.I32(&s1) && c.I32(&s2)) {
            if (mode == kDxModeOffline || mode == kDxModePreview) flags &= ~static_cast<int32_t>(kDxMono);
            g->SetFlags(static_cast<uint32_t>(flags), s1, s2);
            for (;;) {
                PInNode n;
                int32_t length;
                if (!c.Guid(&n.clsid)) break;
                if (n.clsid == kDxSnapshotEnd) {
                    ended = true;
                    break;
                }
                n.placement.resize(kPlacementBytes);
                if (!c.I32(&length) || !c.Take(n.placement.data(), kPlacementBytes) || !c.I32(&n.state) ||
                    !c.I64(&n.saveSize) || !c.Data(n.saveSize, &n.data))
                    break;
                keep(std::move(n));
            }
        }
    } else if (form == DxChunkForm::Current) {
        // The named form: a 128-byte name, the class id, the save size and the data,
        // up to a name field that reads "END_OF_FILTERGRAF".
        result.named = true;
        // Back to the start: the 16 bytes tried as magic are the beginning of the first name.
        c.at = 0;
        for (;;) {
            char field[128];
            if (!c.Take(field, sizeof field)) break;
            const std::string name(field, strnlen(field, sizeof field));
            if (strnlen(field, sizeof field) < sizeof field && name == "END_OF_FILTERGRAF") {
                ended = true;
                break;
            }
            PInNode n;
            n.name = name;
            if (!c.Guid(&n.clsid) || !c.I64(&n.saveSize) || !c.Data(n.saveSize, &n.data)) break;
            keep(std::move(n));
        }
    } else {
        // The class-id form (records led by the class id, up to the end marker) and the
        // index form (led by the 4-byte list index, up to "ENDX").
        c.at = 0;
        for (;;) {
            PInNode n;
            if (form == DxChunkForm::ClassId) {
                if (!c.Guid(&n.clsid)) break;
                if (n.clsid == kDxSnapshotEnd) {
                    ended = true;
                    break;
                }
            } else {
                // The four bytes are either the end mark or a list index, so they are compared
                // before being turned into a number.
                uint8_t word[4];
                if (!c.Take(word, 4)) break;
                if (std::memcmp(word, "ENDX", 4) == 0) {
                    ended = true;
                    break;
                }
                n.listIndex = static_cast<int32_t>(word[0] | (word[1] << 8) | (word[2] << 16) |
                                                   (static_cast<uint32_t>(word[3]) << 24));
            }
            n.placement.resize(kPlacementBytes);
            if (!c.Take(n.placement.data(), kPlacementBytes) || !c.I32(&n.state) || !c.I64(&n.saveSize) ||
                !c.Data(n.saveSize, &n.data))
                break;
            keep(std::move(n));
        }
    }
    // A missing end marker is what counts as damage, even if every record before it was read
    // whole.
    result.damaged = !ended;
    g->damaged = g->damaged || result.damaged;
    // The slot does not keep a chain without nodes. The chain may be deleted here, so g must not
    // be used after the release.
    if (g->nodes.empty()) {
        ReleaseDxChain(slot, 0);
        return result;
    }
    if (fresh) {
        // What the file held goes back into it unchanged while nothing edits the chain;
        // an edited chain is written in the current form.
        if (data) g->storedBytes.assign(data, data + size);
        g->storedText = idrxText;
        g->storedWord = id2xWord;
        g->keepStored = true;
    } else {
        // The chain already held something, so the bytes of this load alone no longer describe it.
        g->Touched();
    }
    result.chain = g;
    // A block with the snapshot magic is not counted as older, even when it arrived as ClassId.
    result.older = form != DxChunkForm::Current && !current;
    return result;
}

bool DxChainChunkBytes(FilterGraph* chain, std::vector<uint8_t>* out) {
    if (!chain || !out) return false;
    // An unedited chain gives back the very bytes it was loaded from, including older layouts and
    // damaged blocks.
    if (chain->keepStored) {
        *out = chain->storedBytes;
        return true;
    }
    // Takes a fresh snapshot so that edits are included. A chain without nodes makes none, and
    // with no earlier snapshot either the call returns false.
    chain->Snapshot();
    if (!chain->snapshot) return false;
    *out = chain->snapshot->block;
    out->resize(static_cast<size_t>(std::max<int64_t>(chain->snapshot->size, 0)), 0);
    return true;
}
