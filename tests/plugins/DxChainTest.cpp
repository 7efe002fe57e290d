// DirectX chains kept without DirectX: the stored forms and their damage, the chain
// operations on kept nodes, the host's lookups, menu, log and names, and the chain
// services (shared and private copies, comparing, the format-change question).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Menu.h"
#include "plugins/DxChain.h"
#include "plugins/DxChainStore.h"
#include "plugins/DxOfflinePipe.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Written byte by byte, lowest first, so the test data does not depend on the byte order of the
// machine: 12 becomes 0C 00 00 00.
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Le64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Add(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
Bytes G(const char* t) {
    const DxGuid g = DxGuid::FromText(t);
    return Bytes(g.b, g.b + 16);
}
// Class ids of the two plug-ins in the test chains; nothing here needs them installed.
const char* const kA = "{EF011F79-4000-406D-87AF-BFFB3FC39D57}";
const char* const kB = "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}";
// Written out here instead of taken from the program, so that a change to the program's own marks
// shows up as a failure.
const char* const kMagic = "{13A31AC0-2B0A-11D3-9A35-AAFBE3AD7A1A}";
const char* const kEnd = "{5FC5E9C0-683F-11D2-9A34-E53AE9126B0A}";

// 32 bytes: the 16 of the magic and four 32-bit numbers, of which only the flags vary between
// tests.
Bytes Header(uint32_t flags) {
    Bytes b = G(kMagic);
    Le32(b, 12);
    Le32(b, flags);
    Le32(b, 3);
    Le32(b, 4);
    return b;
}
// Placement, state, save size and data of one record.
void Tail(Bytes& b, int32_t state, const Bytes& data) {
    // Counting bytes instead of zeros, so a placement read or written at a shifted offset would
    // not compare equal.
    for (int i = 0; i < 44; ++i) b.push_back(static_cast<uint8_t>(i));
    Le32(b, static_cast<uint32_t>(state));
    Le64(b, data.size());
    Add(b, data);
}
// Two records, each a class id, a size and a tail. The size covers what follows it: 56 fixed bytes
// (44 placement, 4 state, 8 data length) plus the data, so 59 for the first and 58 for the second.
Bytes Current(uint32_t flags, int32_t stateB) {
    Bytes b = Header(flags);
    Add(b, G(kA));
    Le32(b, 56 + 3);
    Tail(b, 1, {1, 2, 3});
    Add(b, G(kB));
    Le32(b, 56 + 2);
    Tail(b, stateB, {9, 8});
    Add(b, G(kEnd));
    // Bytes after the end marker carry no meaning for the nodes, but an untouched chain has to
    // give them back too.
    b.insert(b.end(), 20, 0xEE);
    return b;
}
// This form has no header, placement or state: a 128-byte name, the class id, a 64-bit length and
// the data. The loader has to supply the state, which the test expects to be 1.
Bytes Named(bool withEnd) {
    Bytes b;
    auto name = [&](const char* s) {
        Bytes f(128, 0);
        // Copies without the terminator; the zero-filled field provides it, as long as the name is
        // shorter than 128.
        std::memcpy(f.data(), s, std::strlen(s));
        Add(b, f);
    };
    name("Alpha");
    Add(b, G(kA));
    Le64(b, 2);
    Add(b, {5, 6});
    if (withEnd) name("END_OF_FILTERGRAF");
    return b;
}
// A record without header or size field: the class id is followed directly by the tail.
Bytes ClassId() {
    Bytes b = G(kB);
    Tail(b, 3, {7});
    Add(b, G(kEnd));
    return b;
}
// Begins with a 32-bit number where the other forms have a class id, and closes with four letters
// instead of a marker id.
Bytes Index(bool withEnd) {
    Bytes b;
    Le32(b, 4);
    Tail(b, 1, {1, 1, 1, 1});
    if (withEnd) Add(b, {'E', 'N', 'D', 'X'});
    return b;
}

// Loads a chain into the slot, which then holds a reference that the test must release. The lines
// of text name the nodes in order, unless the stored form brings its own names.
FilterGraph* Load(const Bytes& b, DxChunkForm form, void** slot, int32_t mode = kDxModeRealtime,
                  const std::string& text = "First\nSecond\n", bool* damaged = nullptr) {
    const DxChainLoad r = LoadDxChainBytes(b.data(), b.size(), form, nullptr, slot, mode, 1, text, 5);
    if (damaged) *damaged = r.damaged;
    return r.chain;
}
}  // namespace

TEST(DxChain, TheFourStoredFormsKeepTheirNodesAndTheirBytes) {
    // The program's stored marks are the texts' bytes.
    EXPECT_EQ(kDxSnapshotMagic.Text(), kMagic);
    EXPECT_EQ(kDxSnapshotEnd.Text(), kEnd);
    // What one stored chunk must turn into. Damage and node count are separate, since a damaged
    // chunk still yields the nodes that could be read whole.
    struct Case {
        const char* what;
        Bytes bytes;
        DxChunkForm form;
        int32_t nodes;
        bool damaged;
        const char* firstName;
        int32_t firstState;
    };
    Bytes cutCurrent = Current(0, 1);
    // The first record ends at byte 111 and the second's fixed part at 187, where the chunk stops
    // although 2 data bytes are announced. The first node survives, the second is dropped.
    cutCurrent.resize(32 + 16 + 4 + 44 + 4 + 8 + 3 + 16 + 4 + 44 + 4 + 8);  // the second record's data passes the end
    Bytes hugeSize = Header(0);
    Add(hugeSize, G(kA));
    Le32(hugeSize, 0);
    // 44 zero bytes of placement, then the state 1 in little-endian order.
    for (int i = 0; i < 48; ++i) hugeSize.push_back(i < 44 ? 0 : (i == 44 ? 1 : 0));
    // The largest signed 64-bit value: adding an offset to it would overflow, so the length can
    // only be checked against the bytes that remain.
    Le64(hugeSize, 0x7FFFFFFFFFFFFFFFull);
    const Case cases[] = {
        {"current", Current(kDxMono, 3), DxChunkForm::Current, 2, false, "First", 1},
        {"current cut in a record", cutCurrent, DxChunkForm::Current, 1, true, "First", 1},
        {"save size past the chunk", hugeSize, DxChunkForm::Current, 0, true, "", 0},
        {"named", Named(true), DxChunkForm::Current, 1, false, "Alpha", 1},
        {"named without its end text", Named(false), DxChunkForm::Current, 1, true, "Alpha", 1},
        {"class id", ClassId(), DxChunkForm::ClassId, 1, false, "First", 3},
        {"class id handing over the current form", Current(0, 1), DxChunkForm::ClassId, 2, false, "First", 1},
        {"index", Index(true), DxChunkForm::Index, 1, false, "First", 1},
        {"index without ENDX", Index(false), DxChunkForm::Index, 1, true, "First", 1},
        {"empty", Bytes{}, DxChunkForm::Current, 0, true, "", 0},
    };
    for (const Case& c : cases) {
        void* slot = nullptr;
        bool damaged = false;
        FilterGraph* g = Load(c.bytes, c.form, &slot, kDxModeRealtime, "First\nSecond\n", &damaged);
        EXPECT_EQ(damaged, c.damaged) << c.what;
        // With no node there is no chain object either; the slot stays null and nothing needs
        // releasing.
        if (!c.nodes) {
            EXPECT_EQ(g, nullptr) << c.what;
            EXPECT_EQ(slot, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(slot, g) << c.what;
        EXPECT_EQ(g->PluginCount(), c.nodes) << c.what;
        EXPECT_EQ(g->nodes[0].name, c.firstName) << c.what;
        EXPECT_EQ(g->nodes[0].state, c.firstState) << c.what;
        EXPECT_EQ(g->nodes[0].pluginNumber, 0) << c.what;
        EXPECT_EQ(g->latency, 0) << c.what;
        Bytes out;
        ASSERT_TRUE(DxChainChunkBytes(g, &out)) << c.what;
        // An unedited chain writes back its stored bytes exactly, including a cut end or the bytes
        // after the marker.
        EXPECT_EQ(out, c.bytes) << c.what;
        // Once edited, every form is written in the current form; it reads back with
        // the same nodes.
        g->ToggleBypass(0);
        g->ToggleBypass(0);
        ASSERT_TRUE(DxChainChunkBytes(g, &out)) << c.what;
        {
            void* again = nullptr;
            // Read as the current form whatever form the case began with.
            FilterGraph* back = Load(out, DxChunkForm::Current, &again);
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(back->PluginCount(), c.nodes) << c.what;
            EXPECT_EQ(back->nodes[0].data, g->nodes[0].data) << c.what;
            ReleaseDxChain(&again, 0);
        }
        ReleaseDxChain(&slot, 0);
    }
    // Also shows that the loads that gave no chain left none behind.
    EXPECT_EQ(LiveDxChainCount(), 0);
}

TEST(DxChain, OperationsOnKeptNodes) {
    // Snapshot, backup and revert.
    void* slot = nullptr;
    FilterGraph* g = Load(Current(0, 1), DxChunkForm::Current, &slot);
    ASSERT_NE(g, nullptr);
    // 553 in all: 140 for the chain, 204 for each of the two nodes, and their 3 and 2 data bytes.
    EXPECT_EQ(g->sizeEstimate, 140 + 204 + 3 + 204 + 2);
    // Taken before the edits below, so that there is an untouched state to return to.
    ASSERT_EQ(g->BackupSnapshot(), 0);
    ASSERT_NE(g->backup, nullptr);
    EXPECT_EQ(g->ToggleBypass(0), 0);
    // Bypass turns an active node's 1 into 3, and the edit drops the stored bytes.
    EXPECT_EQ(g->nodes[0].state, 3);
    EXPECT_FALSE(g->keepStored);
    // Removes the second node, so the revert has to restore its data and name, not just a state.
    g->RemovePlugin(1);
    EXPECT_EQ(g->PluginCount(), 1);
    ASSERT_EQ(g->RevertToBackup(), 0);
    ASSERT_EQ(g->PluginCount(), 2);
    EXPECT_EQ(g->nodes[0].state, 1);
    EXPECT_EQ(g->nodes[1].data, Bytes({9, 8}));
    EXPECT_EQ(g->nodes[1].name, "Second");
    // Reverting uses the backup up; another revert would need a new one.
    EXPECT_EQ(g->backup, nullptr);
    // The blob: its size is the estimate and everything after the end marker is zero.
    g->Snapshot();
    ASSERT_NE(g->snapshot, nullptr);
    const Bytes& blob = g->snapshot->block;
    EXPECT_EQ(static_cast<int64_t>(blob.size()), g->sizeEstimate);
    // The written part: 32 header bytes, 76 fixed bytes per node (16 id, 4 size, 56 tail), 5 data
    // bytes and the 16 of the end marker, 205 together. The other 348 of the 553 must be zero.
    const size_t serial = 32 + 2 * 76 + 5 + 16;
    EXPECT_TRUE(std::all_of(blob.begin() + serial, blob.end(), [](uint8_t x) { return x == 0; }));
    // Pasting from an empty clipboard slot gives 1; a copied chain pastes its nodes.
    FreeDxClipboards();
    EXPECT_EQ(IsClipboardEmpty(1), 1);
    EXPECT_EQ(PasteChainFromClipboard(1, g, 1), 1);
    EXPECT_EQ(g->PluginCount(), 2);
    EXPECT_EQ(CopyChainToClipboard(g, 1), 0);
    EXPECT_EQ(IsClipboardEmpty(1), 0);
    // The two clipboard slots are independent of each other.
    EXPECT_EQ(IsClipboardEmpty(2), 1);
    void* other = nullptr;
    FilterGraph* o = CreateDxChain(&other, nullptr, kDxModeRealtime, 1, 0);
    EXPECT_EQ(PasteChainFromClipboard(1, o, 1), 0);
    EXPECT_EQ(o->PluginCount(), 2);
    // A mono blob restored into an offline chain stays stereo; into a real-time one mono.
    void* mono = nullptr;
    FilterGraph* m = Load(Current(kDxMono, 1), DxChunkForm::Current, &mono);
    // Goes into slot 2 and leaves the chain copied to slot 1 alone.
    CopyChainToClipboard(m, 2);
    void* off = nullptr;
    FilterGraph* offline = CreateDxChain(&off, nullptr, kDxModeOffline, 4, 0);
    EXPECT_EQ(PasteChainFromClipboard(kDxModeOffline, offline, 2), 0);
    EXPECT_EQ(offline->flags & kDxMono, 0u);
    void* rt = nullptr;
    FilterGraph* realtime = CreateDxChain(&rt, nullptr, kDxModeRealtime, 1, 0);
    EXPECT_EQ(PasteChainFromClipboard(kDxModeRealtime, realtime, 2), 0);
    EXPECT_EQ(realtime->flags & kDxMono, kDxMono);
    // Snapshot of an empty chain keeps the previous one.
    realtime->Snapshot();
    PersistGraf* before = realtime->snapshot;
    // Empties the chain without releasing it; the object is still used below.
    realtime->RemoveAll();
    realtime->Snapshot();
    // Compared by address: with no nodes, Snapshot must not even replace the old object by an
    // equal one.
    EXPECT_EQ(realtime->snapshot, before);
    // Bypass while another node is solo changes nothing; solo again frees them all.
    g->Solo(1);
    EXPECT_EQ(g->nodes[0].state, 3);
    EXPECT_EQ(g->nodes[1].state, 2);
    g->ToggleBypass(0);
    EXPECT_EQ(g->nodes[0].state, 3);
    g->Solo(1);
    EXPECT_EQ(g->nodes[0].state, 1);
    EXPECT_EQ(g->nodes[1].state, 1);
    // Removing the last node releases the chain and empties the slot.
    RemoveDxPlugin(nullptr, &other, 0, 0);
    EXPECT_NE(other, nullptr);
    RemoveDxPlugin(nullptr, &other, 0, 0);
    EXPECT_EQ(other, nullptr);
    // A chain of two owners survives the first release.
    void* second = g;
    // Stands in for a second owner: slot and second now each hold one reference. The first release
    // clears its own slot and lowers the count; the second destroys the chain.
    ++g->useCount;
    ReleaseDxChain(&slot, 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(IsDxChainAlive(g));
    ReleaseDxChain(&second, 0);
    // g is just an address by now; it may be looked up but no longer dereferenced.
    EXPECT_FALSE(IsDxChainAlive(g));
    // Captions and the latency of chain and VST list.
    ProjektInfo vip{};
    vip.pi_Kind = 2;
    // The caption is both input and output: the plug-in name goes in and the owner is appended
    // after a dash. An empty name leaves the dash in front.
    std::string caption = "Reverb";
    realtime->project = &vip;
    realtime->ownerKind = 10;
    GetDxChainCaption(realtime, &caption);
    EXPECT_EQ(caption, "Reverb - Master Surround LFE");
    realtime->ownerKind = 2;
    caption.clear();
    GetDxChainCaption(realtime, &caption);
    EXPECT_EQ(caption, " - Master");
    EXPECT_EQ(GetDxAndVstLatency(nullptr, realtime, nullptr, 0, -1), 0);
    // With a VST list after the chain: the list's latency alone (the kept chain adds 0),
    // of the group the pre-fader flag names.
    PluginSlotList* vst = nullptr;
    auto* fx = new VSTFX;
    // The override gives the effect a fixed latency of 700 without a real plug-in behind it.
    fx->flags |= kPlugLatencyOverride;
    fx->latencyOverride = 700;
    ASSERT_EQ(InsertPluginSlot(&vst, fx, -1), 1);
    EXPECT_EQ(GetDxAndVstLatency(nullptr, realtime, vst, 0, -1), 700);
    // The effect is not in the group that flag 1 selects, so nothing is added there.
    EXPECT_EQ(GetDxAndVstLatency(nullptr, realtime, vst, 1, -1), 0);
    EXPECT_EQ(GetDxAndVstLatency(nullptr, nullptr, vst, 0, 0), 700);
    RemovePluginSlots(&vst, 0, 2 | 4 | 8);
    EXPECT_EQ(vst, nullptr);
    ReleaseDxChain(&mono, 0);
    ReleaseDxChain(&off, 0);
    ReleaseDxChain(&rt, 0);
    // The clipboards hold copies of their own, so they have to go before the snapshot count can
    // reach zero.
    FreeDxClipboards();
    EXPECT_EQ(LiveDxChainCount(), 0);
    EXPECT_EQ(PersistGrafCount(), 0);
}

TEST(DxChain, HostListsNothingAndKeepsItsLogAndNames) {
    qortest::ScratchDir dir;
    GetDxHostSettings().settingsFolder = plat::os::ToWindowsPath(dir.Path());
    EXPECT_EQ(DxPluginsIniPath(), plat::os::ToWindowsPath(dir.Path()) + "DxPlugins.ini");
    // Starts at -1, a value neither lookup gives, so it is visible that both write their result.
    int32_t n = -1;
    EXPECT_EQ(FindPluginByClsid(DxGuid{}, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(FindPluginByClsid(DxGuid::FromText(kA), &n), 1);
    EXPECT_EQ(n, 0);
    plat::win::HMENU menu = plat::win::CreatePopupMenu();
    BuildPluginMenu(menu);
    ASSERT_EQ(plat::win::GetMenuItemCount(menu), 2);
    EXPECT_EQ(plat::win::GetMenuString(menu, 0, plat::win::MF_BYPOSITION), "No Effect");
    EXPECT_TRUE(plat::win::GetMenuState(menu, kDxNoEffectId, plat::win::MF_BYCOMMAND) & plat::win::MF_CHECKED);
    EXPECT_EQ(plat::win::GetMenuString(menu, 1, plat::win::MF_BYPOSITION), "Not available on this system");
    // Addressed by position because this line is a greyed notice.
    EXPECT_TRUE(plat::win::GetMenuState(menu, 1, plat::win::MF_BYPOSITION) & plat::win::MF_GRAYED);
    plat::win::DestroyMenu(menu);
    // Logging on empties the log; off writes nothing.
    const std::string log = dir.File("AMLog.txt");
    // Old content is put in first so that the emptying can be seen.
    qortest::WriteTextFile(log, "old entries\n");
    SetDxLogging(1);
    EXPECT_EQ(qortest::ReadWholeFile(log), "");
    EXPECT_EQ(DxLogInfo("run filter graf", 0x1F), 0);
    EXPECT_EQ(DxLogHResult(false, 0x80004005u), 0);
    // The additional number is printed as lower-case hexadecimal without a prefix: 0x1F becomes
    // 1f.
    EXPECT_EQ(qortest::ReadWholeFile(log), "run filter graf, additional info: 1f\n...failed, error code: 80004005\n");
    SetDxLogging(0);
    // With logging off the call answers 1 where a written entry answers 0, and the file stays as
    // it was.
    EXPECT_EQ(DxLog("more"), 1);
    EXPECT_EQ(qortest::ReadWholeFile(log), "run filter graf, additional info: 1f\n...failed, error code: 80004005\n");
    // Short names.
    struct Name {
        const char* in;
        // "Delay Delay" shows that only the first occurrence of a word is shortened. The third
        // name keeps the blank that stood before the shortened word, as trimming is not part of
        // the function.
        const char* out;
    } names[] = {{"Sonic Foundry Multi-Tap Delay", "MULT DLY"},
                 {"Delay Delay", "DLY Delay"},
                 {"Waves Renaissance Compressor", " COMP"},
                 {"TC Native Reverb", "REV"}};
    for (const Name& x : names) {
        std::string out;
        EXPECT_EQ(ShortenPluginName(x.in, &out), 1);
        EXPECT_EQ(out, x.out) << x.in;
    }
    EXPECT_EQ(ShortenPluginName(nullptr, nullptr), 0);
    // Block sizes.
    DxHostSettings saved = GetDxHostSettings();
    DxHostSettings& s = GetDxHostSettings();
    s.studioBuffer = 4096;
    s.maxBufferSize = -1;
    s.asioMode = false;
    // With -1 as maximum the result is 1024 and not the studio buffer's 4096; a maximum of 512 is
    // taken as it stands.
    EXPECT_EQ(DxBlockFrames(), 1024);
    s.maxBufferSize = 512;
    EXPECT_EQ(DxBlockFrames(), 512);
    s.startBufferSize = 125;
    s.floatFormat = true;
    // 125 frames of two channels with 4 bytes per float sample: 125 * 2 * 4 = 1000.
    EXPECT_EQ(DxStartBlockBytes(), 1000);
    s = saved;
}

TEST(DxChain, SharedAndPrivateCopiesCompareAndTheFormatQuestion) {
    ProjektInfo vip{};
    vip.pi_Kind = 2;
    void* a = nullptr;
    FilterGraph* g = Load(Current(0, 1), DxChunkForm::Current, &a);
    ASSERT_NE(g, nullptr);
    // Undo of DirectX settings off: the copy shares the chain.
    SetDxUndoFlags(0x20);
    void* b = nullptr;
    EXPECT_EQ(CopyTrackDxChain(&vip, g, &b, 0x2000), 1);
    EXPECT_EQ(b, a);
    // No second object exists: both slots point to one chain, and the count keeps it alive until
    // both have been released.
    EXPECT_EQ(g->useCount, 2);
    ReleaseDxChain(&b, 0);
    EXPECT_EQ(g->useCount, 1);
    // On: a private copy, equal until one side is bypassed.
    SetDxUndoFlags(0);
    EXPECT_EQ(CopyTrackDxChain(&vip, g, &b, 0x2000), 1);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    auto* copy = static_cast<FilterGraph*>(b);
    EXPECT_EQ(copy->useCount, 1);
    EXPECT_EQ(CompareDxChains(g, copy), 1);
    copy->ToggleBypass(0);
    // The bypass in the copy must not reach the original.
    EXPECT_EQ(g->nodes[0].state, 1);
    // Brings the copy's snapshot up to date with the bypass before the two are compared.
    copy->Snapshot();
    EXPECT_EQ(CompareDxChains(g, copy), 0);
    // Two absent chains count as equal, one absent chain as different.
    EXPECT_EQ(CompareDxChains(nullptr, nullptr), 1);
    EXPECT_EQ(CompareDxChains(g, nullptr), 0);
    ReleaseDxChain(&a, 0);
    ReleaseDxChain(&b, 0);
    SetDxUndoFlags(0x20);
    // The caption of a further output channel's chain ends in its speaker's short name.
    {
        ProjektInfo arrangement{};
        arrangement.pi_Kind = 2;
        // The list must be set up before tracks can be appended.
        InitListUnlocked(&arrangement.pi_TrackList, &arrangement.pi_Mode);
        SampleInfo first{}, second{};
        std::strcpy(second.si_TrackName, "Vox");
        AddTail(&arrangement.pi_TrackList, &first.node, &arrangement.pi_Mode);
        // The second place in the list is what the caption shows as "Track 2".
        AddTail(&arrangement.pi_TrackList, &second.node, &arrangement.pi_Mode);
        SurroundSetup setup{};
        std::strcpy(setup.SpeakerName[1], "Left Surround");
        arrangement.pi_Surround = &setup;
        // The last argument lets the slot be created when the track has none yet; Load then places
        // the chain in it.
        void** s = TrackDxSlot(&arrangement, &second, 1, 2, true);
        FilterGraph* c = Load(Current(0, 1), DxChunkForm::Current, s);
        ASSERT_NE(c, nullptr);
        c->project = &arrangement;
        std::string caption;
        GetDxChainCaption(c, &caption);
        EXPECT_EQ(caption, " - Track 2  \"Vox\" LS");
        // Released inside the block, while the track and the arrangement the chain points to still
        // exist.
        ReleaseTrackDxChains(&second);
    }
    // A track that goes takes its chains along: a later track never inherits its slot.
    SampleInfo track{};
    void** before = TrackDxSlot(&vip, &track, 0, 1, true);
    ASSERT_NE(Load(Current(0, 1), DxChunkForm::Current, before), nullptr);
    // A second slot of the same track, with a chain of its own; one release call below has to find
    // both.
    void** after = TrackDxSlot(&vip, &track, 0, 2, true);
    ASSERT_NE(Load(Current(0, 1), DxChunkForm::Current, after), nullptr);
    EXPECT_EQ(LiveDxChainCount(), 2);
    ReleaseTrackDxChains(&track);
    EXPECT_EQ(LiveDxChainCount(), 0);
    // Asked without permission to create, the lookup gives null, so the slots themselves are gone
    // and not just emptied.
    EXPECT_EQ(TrackDxSlot(&vip, &track, 0, 1, false), nullptr);
    EXPECT_EQ(TrackDxSlot(&vip, &track, 0, 2, false), nullptr);
    // No chain anywhere: the format change is confirmed without a question.
    int asked = 0;
    // This hook would answer 0, so a result of 1 shows that its answer was not used.
    g_dxAskFormatChange = [](const std::string&) { return 0; };
    EXPECT_EQ(ConfirmFormatChange(), 1);
    (void)asked;
    g_dxAskFormatChange = nullptr;
    EXPECT_EQ(LiveDxChainCount(), 0);
}

TEST(DxChain, OfflinePipeScalesForTheVstListLoopsThePreviewAndAbortsWhenTheProjectCannotGrow) {
    void* slot = nullptr;
    // The chain has no nodes, so whatever changes the samples on the way is the scaling and not a
    // plug-in.
    FilterGraph* g = CreateDxChain(&slot, nullptr, kDxModeOffline, 4, 0);
    ASSERT_NE(g, nullptr);
    g->formatTag = 1;  // 16-bit chain over a 16-bit source: no scale flag
    DxOfflineState state;
    float seen = 0.0f;
    state.offlineVst = [&](float* f, int32_t n, uint32_t flags) {
        EXPECT_EQ(flags, 0x180u);
        // Samples are interleaved stereo, hence two values per frame; the largest magnitude is
        // kept.
        for (int32_t i = 0; i < 2 * n; ++i) seen = std::max(seen, std::fabs(f[i]));
    };
    DxOfflineSource src;
    src.end = 1000;
    src.blockFrames = 256;
    src.read = [](float* f, int32_t n, int64_t) {
        for (int32_t i = 0; i < n; ++i) {
            // The left channel is half of full scale and the right its negative limit, so they
            // reach the VST list as 0.5 and -1.0.
            f[2 * i] = 16384.0f;
            f[2 * i + 1] = -32768.0f;
        }
        return n;
    };
    std::vector<float> written;
    DxOfflineTarget target;
    target.length = 2000;
    target.write = [&](const float* f, int32_t n, int64_t) {
        // Copied, because the buffer belongs to the caller and is looked at only after the pull
        // has returned.
        written.assign(f, f + 2 * n);
        return n;
    };
    ASSERT_EQ(PullDxOfflineBlock(g, state, src, &target), 0);
    EXPECT_FLOAT_EQ(seen, 1.0f);  // the VST list sees +-1.0
    // One block of 256 frames with two samples each; the write position moves on by frames, not
    // samples.
    ASSERT_EQ(written.size(), 512u);
    EXPECT_FLOAT_EQ(written[0], 16384.0f);  // and the project gets +-32768 back
    EXPECT_FLOAT_EQ(written[1], -32768.0f);
    EXPECT_EQ(target.writePosition, 256);
    // The block count ends the stream.
    state.maxBlocks = 1;
    // The counter has already reached the maximum, so the pull returns 1 for the end and sets the
    // counter back to 0.
    state.blockCounter = 1;
    EXPECT_EQ(PullDxOfflineBlock(g, state, src, &target), 1);
    EXPECT_EQ(state.blockCounter, 0);
    // A project that cannot grow ends with an error abort.
    state.maxBlocks = 100;
    // With no length at all the block can only be stored by growing the target, which the callback
    // refuses.
    target.length = 0;
    target.writePosition = 0;
    target.grow = [](int64_t) { return false; };
    EXPECT_EQ(PullDxOfflineBlock(g, state, src, &target), 1);
    EXPECT_TRUE(state.errorAbort);
    // A source that reads short ends the pass without writing the block.
    state.errorAbort = false;
    target.grow = nullptr;
    target.mayGrow = false;
    written.clear();
    DxOfflineSource broken = src;
    // One frame fewer than requested, 255 of 256, counts as a failure and not as the end of the
    // source.
    broken.read = [](float*, int32_t n, int64_t) { return n - 1; };
    EXPECT_EQ(PullDxOfflineBlock(g, state, broken, &target), 1);
    EXPECT_TRUE(state.errorAbort);
    EXPECT_TRUE(written.empty());
    target.mayGrow = true;
    // Preview: with less than one block left it starts over at the loop start.
    g->mode = kDxModePreview;
    state.previewEnd = 1000;
    state.previewLoopStart = 100;
    state.previewBlock = 256;
    src.readPosition = 500;
    // Without a target the output goes to state.previewOut. The full block takes the read position
    // from 500 to 756.
    EXPECT_EQ(PullDxOfflineBlock(g, state, src, nullptr), 0);
    EXPECT_EQ(src.readPosition, 756);
    EXPECT_EQ(state.previewPosition, 256);
    // Only the remaining 1000 - 756 = 244 frames are delivered; then both positions jump to the
    // loop start at 100.
    EXPECT_EQ(PullDxOfflineBlock(g, state, src, nullptr), 0);  // 244 frames left
    EXPECT_EQ(src.readPosition, 100);
    EXPECT_EQ(state.previewPosition, 100);
    // Both blocks are appended: 500 frames, 1000 samples.
    EXPECT_EQ(state.previewOut.size(), static_cast<size_t>(2 * (256 + 244)));
    ReleaseDxChain(&slot, 0);
}
