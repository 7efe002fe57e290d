// The DSP engine record: work-block groups per type code, construction and
// destruction, channel-pointer binding and speaker information.
#include "DSP/bridge/DSPA_Engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/dynamics/DynamicsCurve.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "engine/memory/Memory.h"
#include "engine/SharedTypes.h"
#include "platform/gfx/Objects.h"

namespace {

// One bit per block group. A has no table and is not tested when an engine is built, because its
// blocks are made for each type code.
enum Group : uint32_t {
    A = 1u << 0,
    G1 = 1u << 1, G2 = 1u << 2, G3 = 1u << 3, G4 = 1u << 4, G5 = 1u << 5, G6 = 1u << 6, G7 = 1u << 7,
    G8 = 1u << 8, G9 = 1u << 9, G10 = 1u << 10, G11 = 1u << 11, G12 = 1u << 12, G13 = 1u << 13,
    G14 = 1u << 14, G15 = 1u << 15,
};

struct SlotSize {
    int slot;
    int64_t bytes;
};

// Work blocks of each group, in allocation order.
constexpr SlotSize kG1[] = {{43, 28}, {50, 92}, {54, 184}, {68, 28}, {69, 72}, {71, 3012}, {84, 524}, {145, 44}};
constexpr SlotSize kG2[] = {{51, 92}, {55, 184}};
constexpr SlotSize kG3[] = {{144, 36}, {52, 92}, {57, 184}};
constexpr SlotSize kG4[] = {{143, 30312}, {53, 92},  {56, 184}, {81, 10636}, {82, 26},   {83, 16},
                            {85, 20},     {86, 26},  {87, 60},  {88, 172},   {89, 16512}};
constexpr SlotSize kG5[] = {{58, 4164}, {59, 156}, {60, 92}, {61, 16}, {63, 44},
                            {64, 44},   {65, 24},  {66, 24}, {67, 24}};
constexpr SlotSize kG6[] = {{62, 1160}};
constexpr SlotSize kG7[] = {{73, 3360}, {74, 64}, {75, 64}, {76, 64}, {94, 2}, {95, 52}, {80, 4812}};
constexpr SlotSize kG8[] = {{41, 156}};
// Slot 77 has to stay first: the constructor makes this entry on its own to attach a mutex, then
// makes the rest from the second entry on.
constexpr SlotSize kG9[] = {{77, 748}, {78, 748}, {79, 748}, {90, 52}, {91, 76}, {92, 76}, {93, 76}};
constexpr SlotSize kG11[] = {{106, 80}, {107, 3260}, {108, 3260}, {109, 3260}, {110, 3260}};
constexpr SlotSize kG12[] = {{0, 732}, {1, 24},  {2, 732}, {3, 24},    {4, 732},    {5, 732},  {6, 76},
                             {7, 132}, {8, 48},  {9, 44},  {10, 12},   {11, 1608},  {12, 24192}};
constexpr SlotSize kG13[] = {{13, 276}, {14, 48}};
constexpr SlotSize kG14[] = {{72, 104}};
constexpr SlotSize kG15[] = {{152, 72}};

// Supplies G10's sizes both to the constructor and to EngineSlotBlockSize; 0 means the slot is not
// in the group. Slots 111 to 130 have a size here but are missing from kG10Order, since the
// constructor makes them in a loop of their own.
int64_t G10Size(int slot) {
    if (slot == 96) return 44;
    if (slot == 97 || slot == 98) return 224;
    if (slot >= 100 && slot <= 104) return static_cast<int64_t>(sizeof(DynamicsBlock));
    if (slot == 105) return 3260;
    if (slot >= 111 && slot <= 130) return 224;
    if (slot == 146) return 288;
    if (slot == 150) return 44;
    if (slot == 151) return 72;
    return 0;
}
constexpr int kG10Order[] = {96, 97, 98, 100, 101, 102, 103, 104, 105, 146, 150, 151};

// The bytes a slot's block really takes: the record size where a record with
// pointers is kept there and needs more room than the 32-bit layout gave it.
int64_t RecordBytes(int slot, int64_t partBytes) {
    int64_t need = 0;
    switch (slot) {
        case kSlotIrFile: need = sizeof(DSPA_IrFile); break;
        case kSlotLink: need = sizeof(DSPA_ParamLink); break;
        case kSlotAnalysisSettings: need = sizeof(SpectralFilterParams); break;
        case kSlotRunState: need = sizeof(EngineRunState); break;
        case kSlotNoiseView: need = sizeof(NoiseViewState); break;
        // Room for 23 drawing handles, the same count the destructor walks. With 8-byte pointers
        // this is 184 bytes against 92 in kG5, so the block grows; with 4-byte pointers both are
        // 92.
        case kSlotGraphPainter: need = 23 * static_cast<int64_t>(sizeof(void*)); break;
        case kSlotSpectralIo: need = sizeof(SpectralIo); break;
        case kSlotSpectralWork: need = sizeof(SpectralWorkState); break;
        case kSlotCrossover: need = sizeof(ChannelWork); break;
        case kSlotEnhancerBlock: need = sizeof(EnhancerWork); break;
        case kSlotChannelIo: need = sizeof(EffectIo); break;
        case kSlotNoiseBuffers: need = sizeof(NoiseBuffers); break;
        case kSlotEnhancerSettings: need = sizeof(EnhancerSettings); break;
        case kSlotVocoderSettings: need = sizeof(VocoderSettings); break;
        case kSlotG11Bitmap: need = 80 + static_cast<int64_t>(sizeof(void*)); break;
        case kSlotIrSettings: need = sizeof(IrSettings); break;
        case kSlotAdvCurveState: need = sizeof(DynamicsCurveState); break;
        default: break;
    }
    // Taking the larger value means a block never gets smaller than its table entry.
    return std::max(partBytes, need);
}

// The bitmap handle of slot 106's object lives at its start.
void DeleteG11Bitmap(void* block) {
    // Deletes only the drawing object. The block itself stays allocated until the destructor's
    // last loop frees it.
    void* h = nullptr;
    std::memcpy(&h, block, sizeof(h));
    if (h) plat::gfx::DeleteObject(static_cast<plat::gfx::HGDIOBJ>(h));
}

class DSPA_NoiseEditorObject : public DSPA_EditorObject {};

}  // namespace

// An unlisted type code still yields a usable set, A alone. As an example, type 7 gives A, G6, G7
// and G10, so its engine has slots 62 and 73 but no slot 50.
uint32_t EngineGroupsOfType(int32_t type) {
    switch (type) {
        case 1: return A | G1 | G2 | G3 | G4 | G5 | G6 | G7 | G8 | G9 | G10;
        case 2: return A | G1 | G3 | G4 | G5 | G6 | G8;
        case 3: return A | G1 | G3 | G4 | G5 | G6 | G15;
        case 5: return A | G1 | G5 | G6 | G7 | G8 | G10;
        case 6: return A | G1 | G5 | G6 | G7 | G8 | G9;
        case 7: return A | G6 | G7 | G10;
        case 8: return A | G1 | G5 | G6 | G7 | G8 | G11;
        case 10: return A | G5 | G7 | G12;
        case 11: return A | G5 | G7 | G12 | G13;
        case 12: return A | G1 | G3 | G4 | G5 | G6 | G8 | G12 | G14;
        default: return A;
    }
}

// Answers from the tables, not from a live engine, so the result can be less than the block really
// takes: slot 60 gives 92 here, while BlockSize reports the enlarged size that MakeBlock recorded.
int64_t EngineSlotBlockSize(int slot) {
    auto find = [slot](const SlotSize* t, size_t n) -> int64_t {
        for (size_t i = 0; i < n; ++i)
            if (t[i].slot == slot) return t[i].bytes;
        return 0;
    };
#define QOR_FIND(t) \
    if (int64_t b = find(t, sizeof(t) / sizeof(t[0]))) return b;
    QOR_FIND(kG1) QOR_FIND(kG2) QOR_FIND(kG3) QOR_FIND(kG4) QOR_FIND(kG5) QOR_FIND(kG6) QOR_FIND(kG7)
    QOR_FIND(kG8) QOR_FIND(kG9) QOR_FIND(kG11) QOR_FIND(kG12) QOR_FIND(kG13) QOR_FIND(kG14) QOR_FIND(kG15)
#undef QOR_FIND
    if (int64_t b = G10Size(slot)) return b;
    // These slots are in no group table because the constructor makes them for every type code.
    switch (slot) {
        case kSlotState: return 204;
        case 70: return 8;
        case kSlotSpectrumRange: return 8;
        case kSlotCrossoverSettings: return 64;
        case kSlotLink: return 8;
        default: return 0;
    }
}

// Calling this again for a filled slot is harmless: the content is kept and the new size is
// ignored. Null means a slot number out of range or a failed allocation.
void* DSPA_Engine::MakeBlock(int slot, int64_t bytes) {
    if (slot < 0 || slot >= kEngineSlotCount) return nullptr;
    if (slots[slot]) return Slot(slot);
    const int64_t real = RecordBytes(slot, bytes);
    void* p = MyGlobalAlloc(real, kDspMemType);
    if (!p) {
        // Only a failure during construction marks the engine incomplete. A block requested later
        // may fail without invalidating the engine, so that caller has to check for null.
        if (constructing) complete = false;
        return nullptr;
    }
    std::memset(p, 0, static_cast<size_t>(real));
    slots[slot] = reinterpret_cast<intptr_t>(p);
    // The recorded size also tells who owns the slot: above 0 is a block to free with exactly this
    // size, -1 is an editor object to delete, and 0 is a plain value or a pointer the engine does
    // not own, such as a served effect.
    sizes[slot] = real;
    return p;
}

void DSPA_Engine::FreeBlock(int slot) {
    if (slot < 0 || slot >= kEngineSlotCount || !slots[slot]) return;
    // Buffers that the record points to are not released here, so they must go first. A slot whose
    // size is not positive is merely emptied.
    if (sizes[slot] > 0) MyGlobalFree(Slot(slot), sizes[slot], kDspMemType);
    slots[slot] = 0;
    sizes[slot] = 0;
}

int32_t DSPA_Engine::TypeCode() const {
    const auto* id = Block<DSPA_Identity>(70);
    return id ? id->typeCode : 0;
}

DSPA_Engine::DSPA_Engine(int32_t typeCode, int32_t channelCount, int32_t dataWord) {
    // The three arrays have no initialisers and NewDspEngine builds on raw memory. They must be
    // cleared before anything else, since MakeBlock takes a nonzero slot for an existing block.
    std::memset(kernelState, 0, sizeof(kernelState));
    std::memset(slots, 0, sizeof(slots));
    std::memset(sizes, 0, sizeof(sizes));
    // The channel count and layout are kept as plain numbers in slots 158 and 159, so they can
    // only be set after the clearing. Their sizes stay 0, which keeps the destructor from freeing
    // them.
    SetChannelCount(channelCount);
    SetMonoLayout(dataWord);
    constructing = true;

    const uint32_t groups = EngineGroupsOfType(typeCode);
    MakeBlock(kSlotState, 204);
    if (auto* id = static_cast<DSPA_Identity*>(MakeBlock(70, 8))) id->typeCode = typeCode;
    MakeBlock(kSlotSpectrumRange, 8);
    MakeBlock(kSlotCrossoverSettings, 64);

    auto make = [this](const SlotSize* t, size_t n) {
        for (size_t i = 0; i < n; ++i) MakeBlock(t[i].slot, t[i].bytes);
    };
#define QOR_MAKE(g, t) \
    if (groups & (g)) make(t, sizeof(t) / sizeof(t[0]));
    QOR_MAKE(G15, kG15)
    QOR_MAKE(G1, kG1)
    QOR_MAKE(G2, kG2)
    QOR_MAKE(G3, kG3)
    QOR_MAKE(G4, kG4)
    QOR_MAKE(G5, kG5)
    QOR_MAKE(G6, kG6)
    QOR_MAKE(G7, kG7)
    QOR_MAKE(G8, kG8)
    if (groups & G9) {
        make(kG9, 1);
        if (auto* enh = Block<EnhancerWork>(kSlotEnhancerBlock)) enh->mutex = new (std::nothrow) std::mutex();
        make(kG9 + 1, sizeof(kG9) / sizeof(kG9[0]) - 1);
    }
    if (groups & G10)
        for (int s : kG10Order) MakeBlock(s, G10Size(s));
    if (groups & G10)
        for (int s = 111; s <= 130; ++s) MakeBlock(s, 224);
    QOR_MAKE(G11, kG11)
    QOR_MAKE(G12, kG12)  // slot 80 below only when G7 did not make it
    if (groups & G12) MakeBlock(kSlotChannelIo, 4812);
    QOR_MAKE(G13, kG13)
    QOR_MAKE(G14, kG14)
#undef QOR_MAKE

    if (auto* link = static_cast<DSPA_ParamLink*>(MakeBlock(kSlotLink, 8))) {
        // The block stores the engine's own address, so an engine must stay where it was built.
        link->engine = this;
        link->effect = nullptr;
    }

    auto* editor = new (std::nothrow) DSPA_NoiseEditorObject();
    if (editor) {
        editor->ownerEngine = this;
        SetSlot(kSlotNoiseReductionEditor, editor);
        // The editor comes from new, not from MyGlobalAlloc. The -1 sends it to delete in the
        // destructor and keeps it out of FreeBlock's MyGlobalFree.
        sizes[kSlotNoiseReductionEditor] = -1;
    } else {
        complete = false;
    }

    constructing = false;
    // This runs even when a block could not be made, so the defaults have to cope with empty
    // slots.
    InitKernelDefaults(this);

    // Written after the defaults so that these values stand. Both multiband and enhancer start
    // with a reinitialisation requested, and the multiband buffers count as not allocated.
    SetStateWord(2, 1);
    SetStateWord(1, 0);
    SetStateWord(5, 1);
    SetStateWord(4, 0);
}

DSPA_Engine::~DSPA_Engine() {
    // A kernel's stream state dies with its engine (a later engine may take its address).
    DropEngineKernelState(this);
    // Everything the blocks refer to is released before the blocks, because the handles and
    // pointers are read out of the blocks themselves.
    if (auto** handles = Block<void*>(kSlotGraphPainter)) {
        for (int i = 0; i < 23; ++i)
            if (handles[i]) plat::gfx::DeleteObject(static_cast<plat::gfx::HGDIOBJ>(handles[i]));
    }
    if (auto* enh = Block<EnhancerWork>(kSlotEnhancerBlock)) {
        delete static_cast<std::mutex*>(enh->mutex);
        enh->mutex = nullptr;
    }
    // The block in slot 99 begins with a pointer to a second allocation. Its size is not recorded
    // anywhere, so 5120 must match the size used where it is allocated.
    if (void* b99 = Slot(kSlotOnDemand99)) {
        void* inner = nullptr;
        std::memcpy(&inner, b99, sizeof(inner));
        if (inner) MyGlobalFree(inner, 5120, kDspMemType);
    }
    if (void* bm = Slot(kSlotG11Bitmap)) DeleteG11Bitmap(bm);
    // Editors are deleted through their virtual destructor while the other blocks still exist.
    for (int s = kSlotEditorFirst; s <= kSlotEditorLast; ++s) {
        if (sizes[s] < 0) {
            delete Editor(s);
            slots[s] = 0;
            sizes[s] = 0;
        }
    }
    // Must precede the loop below, which frees the records holding these buffer pointers.
    ReleaseEngineRecordBuffers(this);
    for (int s = 0; s < kEngineSlotCount; ++s)
        if (sizes[s] > 0) FreeBlock(s);
}

// The engine takes ownership only for slots 132 to 141; for another slot the call does nothing and
// the caller keeps the object. Pass a different object from the one held, which is destroyed
// before the new pointer is stored.
void DSPA_Engine::SetEditor(int slot, DSPA_EditorObject* editor) {
    if (slot < kSlotEditorFirst || slot > kSlotEditorLast) return;
    if (sizes[slot] < 0) delete Editor(slot);
    SetSlot(slot, editor);
    sizes[slot] = editor ? -1 : 0;
}

bool DSPA_Engine::BindChannelPointers(void** output, void** input, int32_t channels, bool outputSide, void* single,
                                      const CAEChannelBuffers* set, void* const* list) {
    // The caller's count must equal the one the engine was set up with, and may not exceed the 32
    // entries of the per-channel pointer arrays.
    if (!output || !input || channels != ChannelCount()) return false;
    if (channels < 0 || channels > kDspChannels) return false;
    int32_t bound = 0;
    if (list) {
        for (int32_t i = 0; i < channels; ++i) {
            if (outputSide)
                output[i] = list[i];
            else
                input[i] = nullptr;
            if (list[i]) ++bound;
        }
    } else if (set) {
        // Entries are written even when the result will be false: with two channels and one null
        // pointer, both are stored, bound is 1 and the call fails.
        for (int32_t i = 0; i < channels; ++i) {
            void* p = set->GetChannel(i, 0);
            (outputSide ? output : input)[i] = p;
            if (p) ++bound;
        }
    } else if (single) {
        (outputSide ? output : input)[0] = single;
        // A single pointer fills entry 0 only, so this source succeeds only for a one-channel
        // engine.
        bound = 1;
    }
    return bound == ChannelCount();
}

int32_t DSPA_Engine::CopySpeakerInfo(const CAEChannelBuffers* set) {
    if (!set) return 0;
    // Reading into a local array first leaves the stored speaker information untouched when the
    // query fails.
    uint32_t info[kMaxChannelBuffers] = {};
    if (!set->GetSpeakerInfo(info)) return 0;
    // Stored as numbers, not pointers, with size 0 so they are never freed. The slots end at 191,
    // so kMaxChannelBuffers must not exceed 32.
    for (int i = 0; i < kMaxChannelBuffers; ++i) slots[kSlotSpeakerInfo + i] = static_cast<intptr_t>(info[i]);
    return 1;
}

SharedEngineHolder g_SharedEngine;

DSPA_Engine* NewDspEngine(int32_t typeCode, int32_t channelCount, int32_t dataWord) {
    void* mem = MyGlobalAlloc(static_cast<int64_t>(sizeof(DSPA_Engine)), kDspMemType);
    if (!mem) return nullptr;
    auto* e = new (mem) DSPA_Engine(typeCode, channelCount, dataWord);
    // A constructor returns no result, so failure is read from the flag. The destructor skips
    // empty slots and can therefore take down a partly built engine.
    if (!e->IsComplete()) {
        DeleteDspEngine(e);
        return nullptr;
    }
    return e;
}

void DeleteDspEngine(DSPA_Engine* e) {
    if (!e) return;
    // The memory came from MyGlobalAlloc, so the destructor is called explicitly and the memory
    // returned with the same size and category; a plain delete would not match.
    e->~DSPA_Engine();
    MyGlobalFree(e, static_cast<int64_t>(sizeof(DSPA_Engine)), kDspMemType);
}

void SharedEngineHolder::Reset() {
    DSPA_Engine* e = engine;
    // The holder is emptied first, so code that looks at it during destruction finds null. A
    // repeated Reset does nothing.
    engine = nullptr;
    DeleteDspEngine(e);
}

SharedEngineHolder::~SharedEngineHolder() { Reset(); }

// --- tracked float buffers ---

bool DspBufAllocBytes(DspBuf* b, int64_t bytes) {
    if (!b) return false;
    // An existing buffer counts as success whatever its size. To get a different length, call
    // DspBufFree first.
    if (b->data) return true;
    // The size is kept in 32 bits, which sets the upper limit: 536,870,911 floats (2,147,483,644
    // bytes) pass, one more is refused.
    if (bytes <= 0 || bytes > INT32_MAX) return false;
    void* p = MyGlobalAlloc(bytes, kDspMemType);
    if (!p) return false;
    std::memset(p, 0, static_cast<size_t>(bytes));
    b->data = static_cast<float*>(p);
    b->bytes = static_cast<int32_t>(bytes);
    return true;
}

bool DspBufAlloc(DspBuf* b, int64_t floats) { return DspBufAllocBytes(b, floats * 4); }

void DspBufFree(DspBuf* b) {
    if (!b || !b->data) return;
    // Uses the recorded size, so bytes must not be changed while data is set. Clearing both fields
    // makes a second call harmless and allows a new allocation.
    MyGlobalFree(b->data, b->bytes, kDspMemType);
    b->data = nullptr;
    b->bytes = 0;
}
