// Effect storage: effect lists in RIFF files (LIST 'AUFX' and the old 'FXST'
// form), their refusal of damaged and cut-off lists, and ini presets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/ChainTestEffects.h"
#include "TestSupport.h"
#include "platform/os/files/Profile.h"

using namespace plat::os;

namespace {

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The id needs at least four characters. The size field leaves out the padding byte, which keeps
// the next chunk on an even offset: 5 data bytes give 4 + 4 + 5 + 1 = 14 bytes with a size of 5.
std::string Chunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    Put32(s, static_cast<uint32_t>(data.size()));
    s += data;
    if (data.size() & 1) s.push_back('\0');
    return s;
}
std::string List(const char* type, const std::string& data) { return Chunk("LIST", std::string(type, 4) + data); }
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
// Copies the bytes out, as the offset need not be aligned for a uint32_t; at + 4 must lie within
// the string.
uint32_t Word(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Writes the slots as an effect list inside RIFF 'TEST'.
bool SaveSlots(const std::string& path, CAudioEffect** slots, int32_t count) {
    int err = 0;
    MmioFile* h = MmioOpen(path, MMIO_CREATE | MMIO_READWRITE, &err);
    if (!h) return false;
    MmChunk riff{};
    riff.fccType = FourCC("TEST");
    MmioCreateChunk(h, &riff, MMIO_CREATERIFF);
    const bool ok = SaveEffectList(h, slots, count);
    MmioAscend(h, &riff);
    MmioClose(h);
    return ok;
}

// Loads the effect list of a RIFF 'TEST' file; -1 when the list is not found.
int LoadSlots(const std::string& path, CAudioEffect** slots, int32_t count) {
    int err = 0;
    MmioFile* h = MmioOpen(path, MMIO_READ, &err);
    if (!h) return -1;
    MmChunk riff{};
    riff.fccType = FourCC("TEST");
    MmChunk list{};
    list.fccType = kFourccAUFX;
    int result = -1;
    // The list is looked for inside the RIFF chunk, so that one is entered first. If either step
    // fails the result stays -1, which sets a list that was not reached apart from one that
    // LoadEffectList refused (0).
    if (MmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == 0 && MmioDescend(h, &list, &riff, MMIO_FINDLIST) == 0) {
        result = LoadEffectList(h, &list, slots, count) ? 1 : 0;
        MmioAscend(h, &list);
    }
    MmioClose(h);
    return result;
}

// Released slots are set to null and empty ones skipped, so the same array can go straight into
// the next load.
void ReleaseAll(CAudioEffect** slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (slots[i]) {
            slots[i]->Release();
            slots[i] = nullptr;
        }
}

}  // namespace

struct Storage : ChainFixture {
    qortest::ScratchDir dir;
};

TEST_F(Storage, EffectListRoundTripWithAnEmptySlot) {
    CAudioEffect* slots[3] = {CreateEffect(kGainId, nullptr), nullptr, CreateEffect(kDelayId, nullptr)};
    slots[0]->SetParameterValue(0, 3.5f, false, true);
    slots[0]->SetParameterAutomationId(0, 7);
    const float curve[4] = {0.25f, -1.0f, 2.0f, 8.0f};
    CAudioParameterBuffer* b = slots[0]->GetParameterBuffer(5);
    b->Write(curve, 16, 0, 1, false);
    b->Unlock();
    slots[2]->SetMode(kModeBypass, false);
    const std::string first = dir.File("a.riff"), second = dir.File("b.riff");
    ASSERT_TRUE(SaveSlots(first, slots, 3));
    const std::string bytes = qortest::ReadWholeFile(first);
    // RIFF 'TEST' { LIST 'AUFX' { LIST 'AFXE' { 'FXHD' of the slot chain ... } } }
    ASSERT_EQ(bytes.substr(12, 4), "LIST");
    // The offsets follow from the nesting: 12 bytes of RIFF header, LIST at 12 with its size at 16
    // and type at 20, the inner LIST at 24 with its type at 32, and that list's first chunk at 36.
    EXPECT_EQ(bytes.substr(20, 4), "AUFX");
    EXPECT_EQ(bytes.substr(32, 4), "AFXE");
    EXPECT_EQ(bytes.substr(36, 4), "FXHD");
    // Six 32-bit words make 24 bytes. They start at 44, so the third word, the child count, is at
    // 52 and the fourth, the effect id, at 56.
    EXPECT_EQ(Word(bytes, 40), 24u);
    EXPECT_EQ(Word(bytes, 44), kEffectFileVersion);
    EXPECT_EQ(Word(bytes, 52), 3u);  // three children: the empty slot is stored as the null effect
    EXPECT_EQ(Word(bytes, 56), 1u);

    // Slot 0 starts occupied, so the load has to replace what is there. The array is one longer
    // than the list, so the slot past its end has to stay null.
    CAudioEffect* loaded[4] = {CreateEffect(kPlainId, nullptr), nullptr, nullptr, nullptr};
    ASSERT_EQ(LoadSlots(first, loaded, 4), 1);
    ASSERT_NE(loaded[0], nullptr);
    ASSERT_NE(loaded[1], nullptr);
    ASSERT_NE(loaded[2], nullptr);
    EXPECT_EQ(loaded[3], nullptr);
    EXPECT_EQ(loaded[0]->GetEffectId(0), kGainId);
    // The empty slot comes back as an object with id 3, not as a null pointer, and so the delay
    // keeps its place in slot 2.
    EXPECT_EQ(loaded[1]->GetEffectId(0), 3);
    EXPECT_EQ(loaded[2]->GetEffectId(0), kDelayId);
    EXPECT_FLOAT_EQ(loaded[0]->GetParameterValue(0), 3.5f);
    EXPECT_EQ(loaded[0]->GetParameterAutomationId(0), 7);
    EXPECT_EQ(loaded[0]->GetStoredVersion(), kEffectFileVersion);
    const float* got = reinterpret_cast<const float*>(loaded[0]->GetBufferData(5, 16));
    ASSERT_NE(got, nullptr);
    EXPECT_FLOAT_EQ(got[3], 8.0f);
    EXPECT_EQ(loaded[2]->GetMode(), kModeBypass);
    EXPECT_EQ(loaded[0]->GetRefCount(), 1);  // the slot's reference only
    // Saving what was loaded gives the same bytes.
    CAudioEffect* again[3] = {loaded[0], nullptr, loaded[2]};
    ASSERT_TRUE(SaveSlots(second, again, 3));
    EXPECT_EQ(qortest::ReadWholeFile(second), bytes);
    ReleaseAll(loaded, 4);
    ReleaseAll(slots, 3);
}

TEST_F(Storage, EmptySlotsWriteNothing) {
    CAudioEffect* slots[2] = {nullptr, nullptr};
    int err = 0;
    const std::string path = dir.File("e.riff");
    MmioFile* h = MmioOpen(path, MMIO_CREATE | MMIO_READWRITE, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(SaveEffectList(h, slots, 2));
    // With no effect in the slots not even a list header is written, yet the save succeeds. A null
    // array or a null file counts as a failure.
    EXPECT_EQ(h->pos, 0);
    EXPECT_FALSE(SaveEffectList(h, nullptr, 2));
    CAudioEffect* one[1] = {CreateEffect(kGainId, nullptr)};
    EXPECT_FALSE(SaveEffectList(nullptr, one, 1));
    MmioClose(h);
    one[0]->Release();
}

TEST_F(Storage, OldSnapshotFormLoads) {
    CAudioEffChain* chain = NewChain();
    CAudioEffect* g = CreateEffect(kGainId, nullptr);
    g->SetParameterValue(0, 2.0f, false, true);
    chain->Append(g);
    int32_t words = 0;
    const uint32_t* block = chain->GetSnapshot(0, &words);
    ASSERT_NE(block, nullptr);
    std::string fxst;
    // The words are copied out while the chain is alive, so the block is not read after the
    // release.
    for (int32_t i = 0; i < words; ++i) Put32(fxst, block[i]);
    chain->Release();
    // Wraps the same block in an old-form file with a chosen version and length. The length counts
    // 32-bit words, not bytes.
    auto fileFor = [&](uint32_t version, uint32_t length) {
        std::string head;
        for (uint32_t w : {version, length, 1u, 1u, 0u, 0u}) Put32(head, w);
        return Chunk("RIFF", std::string("TEST") + List("AUFX", Chunk("FXHD", head) + Chunk("FXST", fxst)));
    };
    const std::string path = dir.File("old.riff");
    WriteFileBytes(path, fileFor(kEffectOldVersion3, static_cast<uint32_t>(words)));
    CAudioEffect* slots[2] = {};
    ASSERT_EQ(LoadSlots(path, slots, 2), 1);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[0]->GetEffectId(0), kGainId);
    EXPECT_NEAR(slots[0]->GetParameterValue(0), 2.0f, 1e-5);
    EXPECT_EQ(slots[1], nullptr);
    ReleaseAll(slots, 2);
    // Another version, or a length that does not fit, is refused.
    WriteFileBytes(path, fileFor(0x02111000, static_cast<uint32_t>(words)));
    EXPECT_EQ(LoadSlots(path, slots, 2), 0);
    WriteFileBytes(path, fileFor(kEffectOldVersion1, static_cast<uint32_t>(words) + 1));
    EXPECT_EQ(LoadSlots(path, slots, 2), 0);
    // 0x40000000 words times 4 is 2^32 bytes, which wraps to 0 in 32 bits, so a size check made
    // after that multiplication would let it pass. The case before it claims just one word too
    // many.
    WriteFileBytes(path, fileFor(kEffectOldVersion1, 0x40000000u));
    EXPECT_EQ(LoadSlots(path, slots, 2), 0);
    EXPECT_EQ(slots[0], nullptr);
}

TEST_F(Storage, CapabilityFlagsByVersion) {
    CAudioEffect* slots[2] = {CreateEffect(kGainId, nullptr), CreateEffect(kDelayId, nullptr)};
    slots[0]->SetCapabilityFlags(kCapStereo);
    const std::string path = dir.File("caps.riff");
    ASSERT_TRUE(SaveSlots(path, slots, 2));
    std::string bytes = qortest::ReadWholeFile(path);
    ReleaseAll(slots, 2);
    // The 'FXHD' of the first child (the second 'FXHD' of the file).
    const size_t at = bytes.find("FXHD", bytes.find("FXHD") + 4) + 8;
    CAudioEffect* loaded[2] = {};
    ASSERT_EQ(LoadSlots(path, loaded, 2), 1);
    EXPECT_TRUE(loaded[0]->TestCapabilityFlags(kCapStereo));
    ReleaseAll(loaded, 2);
    // An older file keeps the flags the effect is made with.
    std::string older = bytes;
    const uint32_t v = 0x07000000;
    // The position is past the chunk's id and size, at the version word. The outer chain's header
    // keeps the current version, so the loader has to judge the child by its own header.
    std::memcpy(&older[at], &v, 4);
    WriteFileBytes(path, older);
    ASSERT_EQ(LoadSlots(path, loaded, 2), 1);
    EXPECT_FALSE(loaded[0]->TestCapabilityFlags(kCapStereo));
    ReleaseAll(loaded, 2);
    // Stored flags 0 in a current file fail that effect, which is left out.
    std::string zero = bytes;
    // The flags are the last of the six header words, 5 * 4 = 20 bytes in.
    std::memset(&zero[at + 20], 0, 4);
    WriteFileBytes(path, zero);
    ASSERT_EQ(LoadSlots(path, loaded, 2), 1);
    // The list closes up: the delay was saved in slot 1 and arrives in slot 0, so positions shift
    // when an effect fails.
    ASSERT_NE(loaded[0], nullptr);
    EXPECT_EQ(loaded[0]->GetEffectId(0), kDelayId);
    EXPECT_EQ(loaded[1], nullptr);
    ReleaseAll(loaded, 2);
}

TEST_F(Storage, CutOffOrDamagedListsFailCleanly) {
    CAudioEffChain* sub = NewChain();
    sub->Append(CreateEffect(kGainId, nullptr));
    sub->Append(CreateEffect(kDelayId, nullptr));
    CAudioEffect* slots[3] = {CreateEffect(kGainId, nullptr), sub, CreateEffect(kPlainId, nullptr)};
    const std::string full = dir.File("full.riff");
    ASSERT_TRUE(SaveSlots(full, slots, 3));
    ReleaseAll(slots, 3);
    const std::string bytes = qortest::ReadWholeFile(full);
    const std::string path = dir.File("cut.riff");
    int checked = 0;
    // At 24 the RIFF header and the list header, 12 bytes each, are just complete. The upper bound
    // cuts off at least two bytes, more than a lone padding byte, and the odd step reaches both
    // even and odd offsets.
    for (size_t cut = 24; cut + 1 < bytes.size(); cut += 7) {
        WriteFileBytes(path, bytes.substr(0, cut));
        CAudioEffect* loaded[3] = {};
        const int r = LoadSlots(path, loaded, 3);
        if (r < 0) continue;  // the list header itself is gone
        ++checked;
        EXPECT_EQ(r, 0) << "cut at " << cut;
        for (CAudioEffect* e : loaded) EXPECT_EQ(e, nullptr);
    }
    // Guards against a loop that passes because its cuts were skipped as unreachable lists.
    EXPECT_GT(checked, 20);
    // Cut inside the list with the outer sizes made to fit: whatever the reader
    // makes of it, it stays inside the bytes and hands out only whole effects.
    for (size_t cut = 32; cut + 1 < bytes.size(); cut += 11) {
        std::string part = bytes.substr(0, cut);
        // Neither size counts the eight bytes of its own id and size fields, and the list starts
        // at 12. A cut at 32 gives 24 and 12: the outer chunks look whole, the one inside is
        // broken off.
        const uint32_t riffSize = static_cast<uint32_t>(cut - 8), listSize = static_cast<uint32_t>(cut - 20);
        std::memcpy(&part[4], &riffSize, 4);
        std::memcpy(&part[16], &listSize, 4);
        WriteFileBytes(path, part);
        CAudioEffect* loaded[3] = {};
        if (LoadSlots(path, loaded, 3) == 1) {
            for (CAudioEffect* e : loaded) {
                if (e) {
                    EXPECT_GE(e->GetEffectId(0), 1);
                }
            }
        }
        ReleaseAll(loaded, 3);
    }
    // Damage inside an effect's data leaves that effect out; the list loads on.
    for (const char* where : {"AFXP", "FXUH"}) {
        std::string damaged = bytes;
        // So near the top of the signed range that adding 16 or more overflows a signed 32-bit
        // sum.
        const uint32_t huge = 0x7FFFFFF0u;
        // The second letter tells the two tags apart: for AFXP the four bytes right after the tag
        // are overwritten, for FXUH two words are skipped first.
        const size_t at = damaged.find(where) + (where[1] == 'F' ? 4 : 12);
        std::memcpy(&damaged[at], &huge, 4);
        WriteFileBytes(path, damaged);
        CAudioEffect* loaded[3] = {};
        ASSERT_EQ(LoadSlots(path, loaded, 3), 1) << where;
        ASSERT_NE(loaded[0], nullptr);
        // The chain was saved in slot 1, so finding it in slot 0 shows that the damaged first
        // effect was dropped.
        EXPECT_EQ(loaded[0]->GetKind(), kKindChain) << where;
        ReleaseAll(loaded, 3);
    }
    CAudioEffect* loaded[3] = {};
    // An unknown chunk at the top level of the list.
    WriteFileBytes(path, Chunk("RIFF", std::string("TEST") + List("AUFX", Chunk("JUNK", "abcd"))));
    // The result is 0 and not -1: the list was found, and its unknown chunk is refused rather than
    // skipped.
    EXPECT_EQ(LoadSlots(path, loaded, 3), 0);
    for (CAudioEffect* e : loaded) EXPECT_EQ(e, nullptr);
}

TEST_F(Storage, IniPresetRoundTrip) {
    const std::string ini = dir.File("preset.ini");
    CAudioEffect* e = CreateEffect(kGainId, nullptr);
    e->SetParameterValue(0, 2.25f, false, true);
    e->SetParameterAutomationId(1, 12);
    CAudioParameterBuffer* b = e->GetParameterBuffer(5);
    std::vector<uint8_t> data(70);
    // The pattern begins 1, 8, 15, hence the digits 01080f expected in the file.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    b->Write(data.data(), 70, 0, 1, true);
    b->Unlock();
    ASSERT_TRUE(e->SaveIni(ini.c_str(), -1));
    ASSERT_TRUE(e->SaveIni(ini.c_str(), 3));
    std::string v;
    GetPrivateProfileString("unknown Effect ID", "P0000", "", v, 200, ini);
    EXPECT_EQ(v, "2.250000,0,Gain");
    GetPrivateProfileString("unknown Effect ID_G03", "P0001", "", v, 200, ini);
    EXPECT_EQ(v, "0.000000,12,Latency");
    GetPrivateProfileString("unknown Effect ID", "B0005", "", v, 200, ini);
    EXPECT_EQ(v, "70, 0, Curve");
    std::vector<size_t> lines;
    for (int i = 1; i <= 4; ++i) {
        GetPrivateProfileString("unknown Effect ID", ("B0005_" + std::to_string(i)).c_str(), "", v, 255, ini);
        lines.push_back(v.size());
    }
    // 70 bytes make 140 hex digits, split as 64 + 64 + 12. The fourth key does not exist, so the
    // empty default comes back.
    EXPECT_EQ(lines, (std::vector<size_t>{64, 64, 12, 0}));
    GetPrivateProfileString("unknown Effect ID", "B0005_1", "", v, 255, ini);
    EXPECT_EQ(v.substr(0, 6), "01080f");

    CAudioEffect* f = CreateEffect(kGainId, nullptr);
    ASSERT_TRUE(f->LoadIni(ini.c_str(), -1));
    EXPECT_FLOAT_EQ(f->GetParameterValue(0), 2.25f);
    EXPECT_EQ(f->GetParameterAutomationId(1), 12);
    ASSERT_EQ(f->GetBufferByteSize(5), 70);
    EXPECT_EQ(std::memcmp(f->GetBufferData(5, 70), data.data(), 70), 0);

    // A shorter buffer saved over it leaves no stale line behind.
    CAudioParameterBuffer* fb = f->GetParameterBuffer(5);
    fb->Write(data.data(), 20, 0, 1, true);
    fb->Unlock();
    ASSERT_TRUE(f->SaveIni(ini.c_str(), -1));
    CAudioEffect* g = CreateEffect(kGainId, nullptr);
    ASSERT_TRUE(g->LoadIni(ini.c_str(), -1));
    EXPECT_EQ(g->GetBufferByteSize(5), 20);
    g->Release();
    f->Release();
    e->Release();
}

TEST_F(Storage, IniPresetRefusesMalformedValues) {
    const std::string ini = dir.File("bad.ini");
    CAudioEffect* e = CreateEffect(kGainId, nullptr);
    ASSERT_TRUE(e->SaveIni(ini.c_str(), -1));
    const char* section = "unknown Effect ID";
    struct Case {
        const char* key;
        const char* value;
    };
    // What is wrong, in order: no number; no automation id; a value that is not finite; no value
    // before the comma; a value beyond the range of a double; an id beyond 32 bits; a character
    // that is no hex digit; an odd number of digits.
    for (const Case& c : {Case{"P0000", "abc"}, Case{"P0000", "1.5"}, Case{"P0000", "nan,0"}, Case{"P0000", ",3"},
                          Case{"P0000", "1e999,0"}, Case{"P0001", "2,99999999999"}, Case{"B0005_1", "0g"},
                          Case{"B0005_1", "abc"}}) {
        // Saving again restores the key spoilt in the round before, so a refusal comes from the
        // present case alone.
        ASSERT_TRUE(e->SaveIni(ini.c_str(), -1));
        ASSERT_TRUE(WritePrivateProfileString(section, c.key, c.value, ini));
        CAudioEffect* f = CreateEffect(kGainId, nullptr);
        f->SetParameterValue(0, 4.0f, false, true);
        EXPECT_FALSE(f->LoadIni(ini.c_str(), -1)) << c.key << "=" << c.value;
        // Index 4 is the last digit of the key. In the other cases P0000 itself is well formed and
        // may have been set before the failing key is reached.
        if (c.key[0] == 'P' && c.key[4] == '0') {
            EXPECT_FLOAT_EQ(f->GetParameterValue(0), 4.0f);
        }
        f->Release();
    }
    // A long run of hex digits grows the buffer line by line, within its limits.
    ASSERT_TRUE(e->SaveIni(ini.c_str(), -1));
    const std::string longLine(254, 'f');
    // Much longer than the 64 digits SaveIni puts on a line. The count is even, so 254 digits make
    // 127 whole bytes.
    ASSERT_TRUE(WritePrivateProfileString(section, "B0005_1", longLine.c_str(), ini));
    CAudioEffect* f = CreateEffect(kGainId, nullptr);
    EXPECT_TRUE(f->LoadIni(ini.c_str(), -1));
    EXPECT_EQ(f->GetBufferByteSize(5), 127);
    f->Release();
    // A missing key fails the section after the parameters before it were set.
    ASSERT_TRUE(e->SaveIni(ini.c_str(), -1));
    // A null value deletes the key. LoadIni does not undo what it set before it failed, so after
    // false the effect may hold a mix of old and new values.
    ASSERT_TRUE(WritePrivateProfileString(section, "P0001", nullptr, ini));
    WritePrivateProfileString(section, "P0000", "6,0,Gain", ini);
    CAudioEffect* h = CreateEffect(kGainId, nullptr);
    EXPECT_FALSE(h->LoadIni(ini.c_str(), -1));
    EXPECT_FLOAT_EQ(h->GetParameterValue(0), 6.0f);
    h->Release();
    EXPECT_FALSE(e->LoadIni(nullptr, -1));
    e->Release();
}
