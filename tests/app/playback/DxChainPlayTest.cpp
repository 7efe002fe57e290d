// DirectX chains that a project file stores, on a system without DirectX: a VIP made
// here in the stored layout (master, surround, track and object chains with their
// "idrx" / "id2x" chunks, records in the current and named forms) is played by
// `Qor8_E project.VIP` to the file device bit for bit like the same VIP without
// them; loaded and saved again, every chain chunk comes back byte for byte, and an
// edited chain in the current form with its fill cleared.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"
#include "plugins/DxChain.h"
#include "plugins/DxChainStore.h"
#include "plugins/DxPluginHost.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr int64_t kDxPlayFrames = 44100;
using Bytes = std::vector<uint8_t>;

// --- a RIFF tree, enough to splice chunks into a saved project -------------------
struct DxRiffNode {
    std::string id, type;  // type: the form or list type of "RIFF" and "LIST"
    Bytes data;
    std::vector<DxRiffNode> kids;
    bool IsList() const { return id == "RIFF" || id == "LIST"; }
};

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

std::vector<DxRiffNode> ParseRiff(const uint8_t* p, size_t n) {
    std::vector<DxRiffNode> out;
    size_t at = 0;
    while (at + 8 <= n) {
        DxRiffNode c;
        c.id.assign(reinterpret_cast<const char*>(p + at), 4);
        const uint32_t size = Le32(p + at + 4);
        const size_t body = at + 8, end = std::min(n, body + size);
        if (c.IsList() && size >= 4) {
            c.type.assign(reinterpret_cast<const char*>(p + body), 4);
            c.kids = ParseRiff(p + body + 4, end - body - 4);
        } else {
            c.data.assign(p + body, p + end);
        }
        out.push_back(std::move(c));
        at = body + size + (size & 1);
    }
    return out;
}

void WriteRiff(const DxRiffNode& c, Bytes& out) {
    Bytes body;
    if (c.IsList()) {
        PutText(body, c.type);
        for (const DxRiffNode& k : c.kids) WriteRiff(k, body);
    } else {
        body = c.data;
    }
    PutText(out, c.id);
    PutLe32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

DxRiffNode Chunk(const std::string& id, const Bytes& data) {
    DxRiffNode c;
    c.id = id;
    c.data = data;
    return c;
}

DxRiffNode* FindList(std::vector<DxRiffNode>& v, const std::string& type) {
    for (DxRiffNode& c : v) {
        if (c.IsList() && c.type == type) return &c;
        if (c.IsList())
            if (DxRiffNode* f = FindList(c.kids, type)) return f;
    }
    return nullptr;
}

// Inserts the three chunks of a chain after the child with id `after` (or at the end).
void InsertChain(std::vector<DxRiffNode>& v, const std::string& after, const std::string& text, uint32_t word,
                 const std::string& id, const Bytes& body) {
    Bytes w;
    PutLe32(w, word);
    std::vector<DxRiffNode> three = {Chunk("idrx", Bytes(text.begin(), text.end())), Chunk("id2x", w), Chunk(id, body)};
    auto it = v.end();
    for (auto i = v.begin(); i != v.end(); ++i)
        if (i->id == after) it = i + 1;
    v.insert(it, three.begin(), three.end());
}

// The chain chunks of a file by id, each with the "idrx" and "id2x" bytes before it.
struct StoredChain {
    Bytes text, word, body;
    bool operator==(const StoredChain&) const = default;
};
void CollectChains(const std::vector<DxRiffNode>& v, std::map<std::string, StoredChain>* out, Bytes* text, Bytes* word) {
    for (const DxRiffNode& c : v) {
        if (c.IsList()) {
            CollectChains(c.kids, out, text, word);
        } else if (c.id == "idrx") {
            *text = c.data;
        } else if (c.id == "id2x") {
            *word = c.data;
        } else if (c.id == "nmdx" || c.id == "2mdx" || c.id == "nxsc" || c.id == "nxsf" || c.id == "dxsf" ||
                   c.id == "1tdx" || c.id == "2tdx" || c.id == "tdrx" || c.id == "obdx") {
            (*out)[c.id] = StoredChain{*text, *word, c.data};
        }
    }
}
std::map<std::string, StoredChain> ChainChunks(const std::vector<DxRiffNode>& v) {
    std::map<std::string, StoredChain> out;
    Bytes text, word;
    CollectChains(v, &out, &text, &word);
    return out;
}

// Replaces the data of the first chunk with that id.
bool ReplaceChunkData(std::vector<DxRiffNode>& v, const std::string& id, const Bytes& data) {
    for (DxRiffNode& c : v) {
        if (c.IsList() ? ReplaceChunkData(c.kids, id, data) : c.id == id) {
            if (!c.IsList()) c.data = data;
            return true;
        }
    }
    return false;
}

std::vector<DxRiffNode> ReadRiffFile(const std::string& path) {
    const std::string s = qortest::ReadWholeFile(path);
    return ParseRiff(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void WriteRiffFile(const std::string& path, const std::vector<DxRiffNode>& v) {
    Bytes out;
    for (const DxRiffNode& c : v) WriteRiff(c, out);
    qortest::WriteTextFile(path, std::string(out.begin(), out.end()));
}

// --- chain bodies in the stored forms -----------------------------------------------
Bytes Guid(const char* text) {
    const DxGuid g = DxGuid::FromText(text);
    return Bytes(g.b, g.b + 16);
}

struct StoredNode {
    const char* clsid;
    int32_t state;
    Bytes data;
    bool placement;
};

// The current form with its fill: the header, the records, the end marker, then
// `fill` bytes of 0xCD (what the original left in the unused end of the block).
Bytes CurrentBody(uint32_t flags, const std::vector<StoredNode>& nodes, size_t fill, uint8_t fillByte = 0xCD,
                  int32_t settings1 = 7, int32_t settings2 = 9) {
    Bytes b = Guid("{13A31AC0-2B0A-11D3-9A35-AAFBE3AD7A1A}");
    PutLe32(b, 12);
    PutLe32(b, flags);
    PutLe32(b, static_cast<uint32_t>(settings1));
    PutLe32(b, static_cast<uint32_t>(settings2));
    for (const StoredNode& n : nodes) {
        const Bytes id = Guid(n.clsid);
        b.insert(b.end(), id.begin(), id.end());
        PutLe32(b, static_cast<uint32_t>(n.data.size() + 56));
        for (int i = 0; i < 44; ++i) b.push_back(n.placement ? static_cast<uint8_t>(i == 0 ? 44 : i) : 0);
        PutLe32(b, static_cast<uint32_t>(n.state));
        PutLe64(b, n.data.size());
        b.insert(b.end(), n.data.begin(), n.data.end());
    }
    const Bytes end = Guid("{5FC5E9C0-683F-11D2-9A34-E53AE9126B0A}");
    b.insert(b.end(), end.begin(), end.end());
    b.insert(b.end(), fill, fillByte);
    return b;
}

// The older forms: records led by the class id up to the end marker, or by the 4-byte
// plug-in list index up to "ENDX"; placement, state, save size and data each.
Bytes OlderBody(bool index, const std::vector<StoredNode>& nodes) {
    Bytes b;
    int32_t k = 0;
    for (const StoredNode& n : nodes) {
        if (index) {
            PutLe32(b, static_cast<uint32_t>(k++));
        } else {
            const Bytes id = Guid(n.clsid);
            b.insert(b.end(), id.begin(), id.end());
        }
        b.insert(b.end(), 44, 0);
        PutLe32(b, static_cast<uint32_t>(n.state));
        PutLe64(b, n.data.size());
        b.insert(b.end(), n.data.begin(), n.data.end());
    }
    if (index) {
        b.insert(b.end(), {'E', 'N', 'D', 'X'});
    } else {
        const Bytes end = Guid("{5FC5E9C0-683F-11D2-9A34-E53AE9126B0A}");
        b.insert(b.end(), end.begin(), end.end());
    }
    return b;
}
// What an older-form chain is saved as: the current form, its fill (up to the size
// estimate) cleared.
Bytes OlderSavedBody(const std::vector<StoredNode>& nodes) {
    size_t estimate = 140;
    for (const StoredNode& n : nodes) estimate += 204 + n.data.size();
    Bytes b = CurrentBody(0, nodes, 0, 0, 0, 0);
    b.resize(estimate, 0);
    return b;
}
const std::vector<StoredNode>& IndexNodes();
const std::vector<StoredNode>& ClassIdNodes();

Bytes NamedBody(const std::vector<std::pair<std::string, StoredNode>>& nodes) {
    Bytes b;
    auto name = [&](const std::string& s) {
        Bytes f(128, 0);
        std::memcpy(f.data(), s.data(), std::min<size_t>(s.size(), 127));
        b.insert(b.end(), f.begin(), f.end());
    };
    for (const auto& [n, node] : nodes) {
        name(n);
        const Bytes id = Guid(node.clsid);
        b.insert(b.end(), id.begin(), id.end());
        PutLe64(b, node.data.size());
        b.insert(b.end(), node.data.begin(), node.data.end());
    }
    name("END_OF_FILTERGRAF");
    return b;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    return b;
}

const char* const kEcho = "{EF011F79-4000-406D-87AF-BFFB3FC39D57}";
const char* const kChorus = "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}";
const char* const kReverb = "{87FC0268-9A55-4360-95AA-004A1D9DE26C}";

const std::vector<StoredNode>& IndexNodes() {
    static const std::vector<StoredNode> v = {{"", 3, Pattern(6, 8), false}, {"", 1, Pattern(3, 9), false}};
    return v;
}
const std::vector<StoredNode>& ClassIdNodes() {
    static const std::vector<StoredNode> v = {{kEcho, 1, Pattern(4, 6), false}, {kReverb, 3, Pattern(0, 0), false}};
    return v;
}

// plain.VIP: one track, one object over the sox source. dx.VIP: the same with chains.
void MakeProjects(const qortest::ScratchDir& dir) {
    ASSERT_TRUE(qortest::Sox("-r 44100 -c 2 -n -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth " +
                             std::to_string(kDxPlayFrames) + "s sine 440 sine 660 vol 0.6"));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Dx", kDxPlayFrames);
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "plain.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    std::vector<DxRiffNode> riff = ReadRiffFile(dir.File("plain.VIP"));
    ASSERT_EQ(riff.size(), 1u);
    std::vector<DxRiffNode>& top = riff[0].kids;
    InsertChain(top, "ster", "Echo\nChorus\n", 0, "nmdx",
                CurrentBody(0, {{kEcho, 1, Pattern(40, 1), true}, {kChorus, 3, Pattern(12, 2), false}}, 92 + 2 * 128));
    InsertChain(top, "nmdx", "", 0, "2mdx", NamedBody({{"Reverb", {kReverb, 1, Pattern(20, 3), false}}}));
    InsertChain(top, "surr", "Echo\n", 0, "nxsc", CurrentBody(kDxMono | kDxLeftOnly, {{kEcho, 1, Pattern(8, 4), false}}, 100));
    InsertChain(top, "nxsc", "Chorus\nEcho\n", 0, "dxsf", OlderBody(true, IndexNodes()));
    DxRiffNode* trck = FindList(top, "trck");
    ASSERT_NE(trck, nullptr);
    InsertChain(trck->kids, "tsur", "Chorus\n", 128, "1tdx", CurrentBody(0, {{kChorus, 2, Pattern(30, 5), true}}, 92 + 128));
    InsertChain(trck->kids, "1tdx", "Echo\nReverb\n", 0, "tdrx", OlderBody(false, ClassIdNodes()));
    DxRiffNode* objs = FindList(trck->kids, "objs");
    ASSERT_NE(objs, nullptr);
    InsertChain(objs->kids, "objc", "Reverb\n", 0, "obdx", CurrentBody(0, {{kReverb, 1, Pattern(16, 7), false}}, 300));
    WriteRiffFile(dir.File("dx.VIP"), riff);
}

qortest::ProgramRun Play(const qortest::ScratchDir& dir, const std::string& vip, const std::string& out) {
    return qortest::RunProgram(dir.Path(), dir.File(vip), dir.File(out));
}

}  // namespace

TEST(DxChainPlay, StoredChainsPlayUntouchedAndComeBackByteForByte) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_NO_FATAL_FAILURE(MakeProjects(dir));

    // Played by the program: the chains leave every sample of every channel as it was.
    const qortest::ProgramRun plain = Play(dir, "plain.VIP", "plain.wav");
    ASSERT_EQ(plain.status, 0) << plain.log;
    const qortest::ProgramRun withDx = Play(dir, "dx.VIP", "dx.wav");
    ASSERT_EQ(withDx.status, 0) << withDx.log;
    EXPECT_NE(withDx.log.find("DirectX plug-ins are not available"), std::string::npos) << withDx.log;
    const qortest::WavData a = qortest::ReadWav(dir.File("plain.wav")), b = qortest::ReadWav(dir.File("dx.wav"));
    ASSERT_EQ(a.channels, 2);
    ASSERT_GE(a.frames, kDxPlayFrames);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_EQ(a.samples, b.samples);
    qortest::WavData ref = qortest::ReadWav(dir.File("in.wav"));
    ref.rate = a.rate;
    EXPECT_LT(qortest::CompareAudio(a, ref, qortest::kStartFadeFrames).max, 1e-4);

    // Loaded: one report names the kept plug-ins; saved again: the same chunks.
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    static std::string report;
    report.clear();
    g_dxMessage = [](const std::string& text) { report += text; };
    ProjektInfo* pi = LoadProjektFile(folder + "dx.VIP", 0, 0, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_NE(report.find("not available"), std::string::npos) << report;
    for (const char* name : {"Echo", "Chorus", "Reverb"}) EXPECT_NE(report.find(name), std::string::npos) << report;
    EXPECT_EQ(report.find("ends before"), std::string::npos) << report;
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    PlayListEntry* object = HeadOf<PlayListEntry>(&track->si_ObjectList);
    auto* master = static_cast<FilterGraph*>(*MasterDxSlot(pi, 1, false));
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(master->PluginCount(), 2);
    EXPECT_EQ(master->nodes[0].name, "Echo");
    EXPECT_EQ(master->nodes[1].state, 3);
    EXPECT_EQ(static_cast<FilterGraph*>(*MasterDxSlot(pi, 2, false))->nodes[0].name, "Reverb");
    EXPECT_EQ(static_cast<FilterGraph*>(*TrackDxSlot(pi, track, 0, 2, false))->PluginCount(), 2);
    EXPECT_EQ(static_cast<FilterGraph*>(*SurroundDxSlot(pi, 4, false))->flags, kDxMono | kDxLeftOnly);
    ASSERT_NE(object->ple_DxChain, nullptr);
    // The captions name the owners: the track by number and name, the object by name
    // and its track.
    const std::string trackText = "Track 1  \"" + std::string(track->si_TrackName) + "\"";
    std::string caption;
    GetDxChainCaption(static_cast<FilterGraph*>(*TrackDxSlot(pi, track, 0, 1, false)), &caption);
    EXPECT_EQ(caption, " - " + trackText);
    caption.clear();
    GetDxChainCaption(static_cast<FilterGraph*>(object->ple_DxChain), &caption);
    EXPECT_EQ(caption, " - Object \"" + std::string(object->ple_Name ? object->ple_Name : "") + "\"  (" + trackText + ")");
    caption.clear();
    GetDxChainCaption(static_cast<FilterGraph*>(*SurroundDxSlot(pi, 4, false)), &caption);
    EXPECT_EQ(caption, " - Master Surround Center");
    int32_t latency = -1;
    GetDxChainLatency(master, &latency);
    EXPECT_EQ(latency, 0);
    ASSERT_NE(SaveProjektFile(pi, folder + "again.VIP", 1, 0), nullptr);
    const auto stored = ChainChunks(ReadRiffFile(dir.File("dx.VIP")));
    const auto again = ChainChunks(ReadRiffFile(dir.File("again.VIP")));
    // Every form, the older ones under their own ids, comes back byte for byte with
    // its text and word.
    EXPECT_EQ(stored.size(), 7u);
    EXPECT_TRUE(stored == again);

    // Edits (bypass on the object's chain and on the index-form chain): those chunks
    // are written in the current form, the index form under its newer id, their fill
    // cleared, their length the size estimate; the others stay as stored.
    auto* chain = static_cast<FilterGraph*>(object->ple_DxChain);
    ASSERT_EQ(ToggleDxPluginBypass(0, chain), 1);
    ASSERT_EQ(ToggleDxPluginBypass(0, static_cast<FilterGraph*>(*SurroundDxSlot(pi, 0, false))), 1);
    ASSERT_NE(SaveProjektFile(pi, folder + "edited.VIP", 1, 0), nullptr);
    const auto edited = ChainChunks(ReadRiffFile(dir.File("edited.VIP")));
    ASSERT_EQ(edited.size(), stored.size());
    ASSERT_EQ(edited.count("nxsf"), 1u);
    std::vector<StoredNode> indexEdited = IndexNodes();
    indexEdited[0].state = 1;
    EXPECT_EQ(edited.at("nxsf").body, OlderSavedBody(indexEdited));
    EXPECT_EQ(edited.at("nxsf").text, Bytes({'C', 'h', 'o', 'r', 'u', 's', '\n', 'E', 'c', 'h', 'o', '\n'}));
    for (const auto& [id, c] : stored) {
        if (id == "dxsf") continue;
        ASSERT_EQ(edited.count(id), 1u) << id;
        if (id != "obdx") {
            EXPECT_TRUE(edited.at(id) == c) << id;
            continue;
        }
        const Bytes expect = CurrentBody(0, {{kReverb, 3, Pattern(16, 7), false}}, 0);
        const Bytes& got = edited.at(id).body;
        ASSERT_EQ(got.size(), static_cast<size_t>(140 + 204 + 16));
        // Header, record with the new state, end marker; everything after it zero.
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(expect.size()), got.end(),
                                [](uint8_t x) { return x == 0; }));
        EXPECT_EQ(edited.at(id).text, Bytes({'R', 'e', 'v', 'e', 'r', 'b', '\n'}));
    }
    // Undo copies keep the object's chain: an edit that drops it is undone with the
    // chain back in place; the project's release takes the copies' shares too.
    {
        ASSERT_NE(CreateUndoProjekt(pi, 0, 1, 0), nullptr);
        EXPECT_EQ(chain->useCount, 2);
        ReleaseDxChain(&object->ple_DxChain, 1);
        EXPECT_EQ(chain->useCount, 1);
        pi->pi_UndoPosition = 0;
        RestoreUndoProjekt(pi);
        PlayListEntry* restored = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->ple_DxChain, chain);
        EXPECT_EQ(chain->useCount, 2);
        object = restored;
    }

    // A chain chunk cut inside a record (its data passes the chunk's end): the chain
    // keeps what was read, one message names the file, and the bytes are saved back.
    {
        std::vector<DxRiffNode> riff = ReadRiffFile(dir.File("dx.VIP"));
        const Bytes whole = CurrentBody(0, {{kReverb, 1, Pattern(16, 7), false}, {kEcho, 2, Pattern(40, 1), false}}, 0);
        const Bytes cut(whole.begin(), whole.end() - (16 + 20));  // the end marker and 20 data bytes short
        ASSERT_TRUE(ReplaceChunkData(riff, "obdx", cut));
        WriteRiffFile(dir.File("cut.VIP"), riff);
        report.clear();
        ProjektInfo* damaged = LoadProjektFile(folder + "cut.VIP", 0, 0, 1, 0);
        ASSERT_NE(damaged, nullptr);
        EXPECT_NE(report.find("cut.VIP"), std::string::npos) << report;
        EXPECT_NE(report.find("ends before its end mark"), std::string::npos) << report;
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&damaged->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->ple_DxChain, nullptr);
        EXPECT_EQ(static_cast<FilterGraph*>(o->ple_DxChain)->PluginCount(), 1);
        ASSERT_NE(SaveProjektFile(damaged, folder + "cut-again.VIP", 1, 0), nullptr);
        const auto cutAgain = ChainChunks(ReadRiffFile(dir.File("cut-again.VIP")));
        ASSERT_EQ(cutAgain.count("obdx"), 1u);
        EXPECT_EQ(cutAgain.at("obdx").body, cut);
        DeleteProjekt(damaged);
    }

    // With chains in an open project the format change asks first; without, it does not.
    static int asked = 0;
    asked = 0;
    g_dxAskFormatChange = [](const std::string& text) {
        EXPECT_EQ(text, LoadResString(376));
        ++asked;
        return 0;
    };
    EXPECT_EQ(ConfirmFormatChange(), 0);
    EXPECT_EQ(asked, 1);
    DeleteProjekt(pi);
    EXPECT_EQ(LiveDxChainCount(), 0);
    EXPECT_EQ(ConfirmFormatChange(), 1);
    EXPECT_EQ(asked, 1);
    g_dxAskFormatChange = nullptr;
    g_dxMessage = nullptr;
    StopProgram();
}
