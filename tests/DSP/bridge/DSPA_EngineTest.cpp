// The DSP engine record: work-block groups per type code, initial values, the
// buffer sets, channel-pointer binding, and memory returned in full.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "engine/memory/Memory.h"

namespace {

// The slots of each group, as the engine record lays them out.
const std::vector<int>& GroupSlots(int g) {
    // The index is the group number: 0 is A, 1 to 15 are G1 to G15. The order therefore must match
    // the numbers in kTypes. Slot 80 stands in both G7 and G12, so groups may overlap.
    static const std::vector<std::vector<int>> t = {
        {131, 70, 148, 149, 15},                                        // A
        {43, 50, 54, 68, 69, 71, 84, 145},                              // G1
        {51, 55},                                                       // G2
        {144, 52, 57},                                                  // G3
        {143, 53, 56, 81, 82, 83, 85, 86, 87, 88, 89},                  // G4
        {58, 59, 60, 61, 63, 64, 65, 66, 67},                           // G5
        {62},                                                           // G6
        {73, 74, 75, 76, 94, 95, 80},                                   // G7
        {41},                                                           // G8
        {77, 78, 79, 90, 91, 92, 93},                                   // G9
        {96, 97, 98, 100, 101, 102, 103, 104, 105, 146, 150, 151, 111, 120, 130},  // G10
        {106, 107, 108, 109, 110},                                      // G11
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 80},                 // G12
        {13, 14},                                                       // G13
        {72},                                                           // G14
        {152},                                                          // G15
    };
    return t[g];
}

// An engine type code with the indices into GroupSlots of the groups it must own.
struct TypeCase {
    int32_t type;
    std::vector<int> groups;
};

// The codes 0 and 13, either side of the range 1 to 12, are listed too: such an engine is still
// made, with the common group 0 alone, as are types 4 and 9.
const TypeCase kTypes[] = {
    {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {2, {0, 1, 3, 4, 5, 6, 8}},
    {3, {0, 1, 3, 4, 5, 6, 15}},
    {4, {0}},
    {5, {0, 1, 5, 6, 7, 8, 10}},
    {6, {0, 1, 5, 6, 7, 8, 9}},
    {7, {0, 6, 7, 10}},
    {8, {0, 1, 5, 6, 7, 8, 11}},
    {9, {0}},
    {10, {0, 5, 7, 12}},
    {11, {0, 5, 7, 12, 13}},
    {12, {0, 1, 3, 4, 5, 6, 8, 12, 14}},
    {0, {0}},
    {13, {0}},
};

}  // namespace

TEST(DSPA_Engine, EachTypeCodeGetsExactlyItsGroups) {
    for (const TypeCase& tc : kTypes) {
        SCOPED_TRACE(tc.type);
        DSPA_Engine* e = NewDspEngine(tc.type, 1, 0);
        ASSERT_NE(e, nullptr);
        // A set, because type 10 lists both groups that contain slot 80 and the slot must count
        // once.
        std::set<int> expected;
        for (int g : tc.groups)
            for (int s : GroupSlots(g)) expected.insert(s);
        // Walks through all 16 groups and not just the expected ones, so a block made for a type
        // that should not have it fails the test as well.
        for (int g = 0; g < 16; ++g)
            for (int s : GroupSlots(g)) {
                if (expected.count(s)) {
                    EXPECT_NE(e->Slot(s), nullptr) << "slot " << s;
                    // Gives the smallest size for the slot's record; the block may be larger.
                    // Where the answer is not positive, there is no size to compare.
                    const int64_t part = EngineSlotBlockSize(s);
                    if (part > 0) {
                        EXPECT_GE(e->BlockSize(s), part) << "slot " << s;
                    }
                } else {
                    EXPECT_EQ(e->Slot(s), nullptr) << "slot " << s;
                }
            }
        // Always made: the noise-reduction editor object owned by this engine.
        ASSERT_NE(e->Editor(kSlotNoiseReductionEditor), nullptr);
        EXPECT_EQ(e->Editor(kSlotNoiseReductionEditor)->ownerEngine, e);
        EXPECT_EQ(e->TypeCode(), tc.type);
        ASSERT_NE(e->Link(), nullptr);
        EXPECT_EQ(e->Link()->engine, e);
        // A new engine links back to itself but has no effect until a bridge links one, so code
        // that follows the link must allow for null.
        EXPECT_EQ(e->Link()->effect, nullptr);
        EXPECT_EQ(e->StateWord(1), 0);
        EXPECT_EQ(e->StateWord(2), 1);
        EXPECT_EQ(e->StateWord(4), 0);
        EXPECT_EQ(e->StateWord(5), 1);
        EXPECT_EQ(e->ChannelCount(), 1);
        EXPECT_EQ(e->MonoLayout(), 0);
        // Slots that hold no group block stay empty.
        for (int s : {16, 17, 29, 38, 40, 42, 99, 132, 142, 154, 155})
            EXPECT_EQ(e->Slot(s), nullptr) << "slot " << s;
        DeleteDspEngine(e);
    }
}

TEST(DSPA_Engine, ThePartsBlockSizes) {
    // Pairs of slot and size in bytes. The sizes are exact here, whereas the group test accepts
    // larger blocks. Records are also read by word index, so adding or moving a field can shift
    // what those indices reach.
    const std::pair<int, int64_t> sizes[] = {
        {0, 732},   {1, 24},     {7, 132},    {11, 1608},  {12, 24192}, {13, 276},   {14, 48},   {41, 156},
        {50, 92},   {58, 4164},  {59, 156},   {62, 1160},  {72, 104},   {73, 3360},  {77, 748},  {80, 4812},
        {81, 10636}, {89, 16512}, {94, 2},    {105, 3260}, {143, 30312}, {144, 36},  {146, 288}, {148, 8},
        {149, 64},  {150, 44},   {151, 72},   {152, 72},   {131, 204},  {70, 8}};
    for (auto [slot, bytes] : sizes) EXPECT_EQ(EngineSlotBlockSize(slot), bytes) << "slot " << slot;
}

TEST(DSPA_Engine, InitialValuesOfTheRecords) {
    DSPA_Engine* e = NewDspEngine(kEngineNoiseReduction, 1, 0);
    ASSERT_NE(e, nullptr);
    auto* p = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Resolution, 2048);
    // The same block is read as a struct and as words. Resolution must stay at word 0 and
    // Filter_Precision at word 11, or the two views disagree.
    EXPECT_EQ(e->Words(kSlotAnalysisSettings)[0], 2048);  // the FFT length is the first word
    EXPECT_EQ(p->Filter_Precision, 3);
    EXPECT_EQ(p->editorFlag, 1);
    EXPECT_EQ(e->Words(kSlotAnalysisSettings)[11], 3);  // the precision mode is word 11
    auto* w = e->Block<SpectralWorkState>(kSlotSpectralWork);
    EXPECT_EQ(w->curveResolution, 2048);
    EXPECT_FLOAT_EQ(w->gainAtOne, 1.0f);
    auto* f = e->Block<NoiseBufferFlags>(kSlotNoiseBufferFlags);
    EXPECT_EQ(f->allocated, 0);
    // A new engine starts with held at 1 and nothing allocated; AllocNoiseToolBuffers later turns
    // both around.
    EXPECT_EQ(f->held, 1);
    auto* n = e->Block<NoiseReductionState>(kSlotNoiseReductionState);
    EXPECT_EQ(n->atTwo[0], 2);
    EXPECT_EQ(n->atTwo[1], 2);
    EXPECT_EQ(n->atFour, 4);
    EXPECT_EQ(e->StateWord(50), -1000);
    DeleteDspEngine(e);

    // Convolution defaults: only engines with both records.
    DSPA_Engine* c = NewDspEngine(kEngineConvolution, 1, 0);
    ASSERT_NE(c, nullptr);
    auto* ir = c->Block<IrSettings>(kSlotIrSettings);
    EXPECT_EQ(ir->valid, 1);
    EXPECT_STREQ(ir->fileName, "rev_1.rap");
    EXPECT_EQ(ir->flags[0], 1);
    EXPECT_EQ(ir->flags[2], 0);
    EXPECT_EQ(ir->flags[4], 1);
    // 0x40000 is 262144, the same total that the bridge computes for a response of 100000 samples.
    EXPECT_EQ(c->Words(kSlotConvolution)[kConvTotalLength], 0x40000);
    // The reinit flag is up from construction, so a new convolution engine asks for its setup
    // without a request.
    EXPECT_EQ(c->Words(kSlotConvolution)[kConvReinit], 1);
    DeleteDspEngine(c);
}

TEST(DSPA_Engine, AllocationAndFreeRepeatWithoutLeaks) {
    const int64_t before = GetMemTypeTotal(kDspMemType);
    // Repeated rounds compare with the one starting total, so a small loss per engine would show
    // even if it came only after the first round.
    for (int round = 0; round < 3; ++round) {
        for (const TypeCase& tc : kTypes) {
            DSPA_Engine* e = NewDspEngine(tc.type, 2, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_GT(GetMemTypeTotal(kDspMemType), before);
            // The buffer sets around play start and stop.
            DSPA_Reinit(e);
            AllocNoiseToolBuffers(e);
            // Null for types without this record. The lengths are put in before the allocators
            // below run, since a new engine has not been given any by its processing code.
            if (auto* cw = e->Block<ChannelWork>(kSlotCrossover)) {
                cw->crossoverWorkLength = 512;
                cw->delayLength = 300;
                cw->blockLength = 256;
                cw->previewWorkLength = 1000;
                cw->workLength = 800;
            }
            if (auto* io = e->Block<EffectIo>(kSlotChannelIo)) {
                for (auto& r : io->bandRing) r.length = 2000;
                io->dryRing.length = 2000;
            }
            // Called for every type in the table, including those without multiband or dynamics
            // records, so both allocators must cope with absent blocks.
            AllocMultibandBuffers(e);
            AllocDynamicsBuffers(e);
            // Kernel blocks made on demand are freed by the destructor too.
            e->MakeBlock(40, 100);
            e->MakeBlock(154, 64);
            DeleteDspEngine(e);
            EXPECT_EQ(GetMemTypeTotal(kDspMemType), before) << "type " << tc.type;
        }
    }
}

TEST(DSPA_Engine, SharedEngineIsDestroyedAtExitAndAnEmptyHolderDoesNothing) {
    const int64_t before = GetMemTypeTotal(kDspMemType);
    SharedEngineHolder h;
    h.Reset();
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
    // Assigning the pointer hands the engine over to the holder: the test does not delete it.
    // Reset does, and clears the pointer, so a further Reset finds an empty holder.
    h.engine = NewDspEngine(kEngineNoiseReduction, 1, 0);
    h.Reset();
    EXPECT_EQ(h.engine, nullptr);
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
}

TEST(DSPA_Engine, BindChannelPointers) {
    DSPA_Engine* e = NewDspEngine(kEngineDynamics, 2, 0);
    ASSERT_NE(e, nullptr);
    void* out[32] = {};
    void* in[32] = {};
    float a[8], b[8];
    CAEChannelBuffers set;
    set.Init();
    ASSERT_TRUE(set.AddChannel(0, a, sizeof(a)));
    ASSERT_TRUE(set.AddChannel(1, b, sizeof(b)));
    // The fourth argument chooses the array that is filled: true for the first, false for the
    // second. The set's own pointers are stored, so the sample buffers must outlive the use of the
    // arrays.
    EXPECT_TRUE(e->BindChannelPointers(out, in, 2, true, nullptr, &set, nullptr));
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_TRUE(e->BindChannelPointers(out, in, 2, false, nullptr, &set, nullptr));
    EXPECT_EQ(in[0], a);
    // A count other than the engine's binds nothing.
    void* out2[32] = {};
    EXPECT_FALSE(e->BindChannelPointers(out2, in, 1, true, nullptr, &set, nullptr));
    EXPECT_EQ(out2[0], nullptr);
    EXPECT_FALSE(e->BindChannelPointers(nullptr, in, 2, true, nullptr, &set, nullptr));
    // A single pointer binds one channel: enough only for a one-channel engine.
    EXPECT_FALSE(e->BindChannelPointers(out, in, 2, true, a, nullptr, nullptr));
    e->SetChannelCount(1);
    EXPECT_TRUE(e->BindChannelPointers(out, in, 1, true, a, nullptr, nullptr));
    // A pointer list counts its non-null entries.
    void* list[1] = {nullptr};
    // The list has one entry, but it is null, so zero channels are bound where one is needed.
    EXPECT_FALSE(e->BindChannelPointers(out, in, 1, true, nullptr, nullptr, list));
    set.Reset();
    DeleteDspEngine(e);
}

TEST(DSPA_Engine, BufferSetsAllocateOnceAndReleaseRepeatably) {
    DSPA_Engine* e = NewDspEngine(kEngineNoiseReduction, 1, 0);
    ASSERT_NE(e, nullptr);
    auto* nb = e->Block<NoiseBuffers>(kSlotNoiseBuffers);
    auto* f = e->Block<NoiseBufferFlags>(kSlotNoiseBufferFlags);
    AllocNoiseToolBuffers(e);
    EXPECT_EQ(nb->noiseBufferLength, 9192);
    EXPECT_EQ(f->allocated, 1);
    // Allocating also clears the hold, so a following free would release the buffers unless
    // somebody sets held again, as done below.
    EXPECT_EQ(f->held, 0);
    float* first = nb->buffers[0].data;
    AllocNoiseToolBuffers(e);  // allocates once
    // An unchanged address shows that the second call kept the buffers. A repeat that allocated
    // anew would lose the first ones.
    EXPECT_EQ(nb->buffers[0].data, first);
    f->held = 1;
    FreeNoiseToolBuffers(e);  // held: kept
    EXPECT_NE(nb->buffers[0].data, nullptr);
    f->held = 0;
    FreeNoiseToolBuffers(e);
    // The second free finds allocated at 0 and nothing to return, so stop paths may call it twice.
    FreeNoiseToolBuffers(e);
    EXPECT_EQ(nb->buffers[0].data, nullptr);
    EXPECT_EQ(f->allocated, 0);
    DeleteDspEngine(e);

    // Reinit on a multiband engine changes nothing.
    DSPA_Engine* m = NewDspEngine(kEngineMultiband, 1, 0);
    auto* w = m->Block<SpectralWorkState>(kSlotSpectralWork);
    DSPA_Reinit(m);
    EXPECT_EQ(w->buffers[0].data, nullptr);
    // The multiband set: a second allocation only refills crossover buffers;
    // freeing with keepCrossover keeps them.
    auto* cw = m->Block<ChannelWork>(kSlotCrossover);
    cw->crossoverWorkLength = 128;
    cw->delayLength = 64;
    cw->blockLength = 32;
    FreeMultibandBuffers(m, true);  // never allocated: nothing
    AllocMultibandBuffers(m);
    EXPECT_EQ(m->StateWord(kStMultibandAllocated), 1);
    // A marker value: finding 7 again after the free and the second allocation proves that the
    // crossover buffer was neither replaced nor cleared.
    cw->pair4096[0][0].data[0] = 7.0f;
    FreeMultibandBuffers(m, true);
    // The word drops to 0 although the crossover buffers still exist. It therefore does not say
    // that every buffer is gone, and an allocator must check those pointers before making new
    // ones.
    EXPECT_EQ(m->StateWord(kStMultibandAllocated), 0);
    EXPECT_EQ(cw->input[0].data, nullptr);
    ASSERT_NE(cw->pair4096[0][0].data, nullptr);
    AllocMultibandBuffers(m);
    EXPECT_FLOAT_EQ(cw->pair4096[0][0].data[0], 7.0f);
    EXPECT_NE(cw->input[0].data, nullptr);
    DeleteDspEngine(m);

    // Spectral buffers of the vocoder and their release.
    DSPA_Engine* v = NewDspEngine(kEngineVocoder, 1, 1);
    DSPA_Reinit(v);
    auto* vw = v->Block<SpectralWorkState>(kSlotSpectralWork);
    EXPECT_EQ(vw->buffersReady, 1);
    EXPECT_NE(vw->buffers[kSwVocoder1].data, nullptr);
    // Built from the current play buffer size: 13192 plus that size. A fixed number would break
    // when the setting differs.
    EXPECT_EQ(v->Block<EngineRunState>(kSlotRunState)->maxBlockLength, 11192 + GetPlayBufferSize() + 2000);
    // The lock makes the free do nothing, so the buffers survive until it is cleared. After that a
    // repeated free is harmless.
    vw->lockFlag = 1;
    FreeSpectralBuffers(v);
    EXPECT_NE(vw->buffers[0].data, nullptr);
    vw->lockFlag = 0;
    FreeSpectralBuffers(v);
    FreeSpectralBuffers(v);
    EXPECT_EQ(vw->buffers[0].data, nullptr);
    EXPECT_EQ(vw->buffersReady, 0);
    DeleteDspEngine(v);
}

TEST(DSPA_Engine, AFailedBlockLeavesNothingBehind) {
    const int64_t before = GetMemTypeTotal(kDspMemType);
    // The argument is the number of coming allocations that fail; 0 ends the simulation. It must
    // be ended before other code allocates.
    SimulateAllocationFailures(1);
    EXPECT_EQ(NewDspEngine(kEngineVocoder, 1, 0), nullptr);  // the record itself
    SimulateAllocationFailures(0);
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);

    {
        SimulateAllocationFailures(1);  // the first work block (the state block)
        // Built on the stack, so the record itself needs no allocation and the one failure hits
        // the first work block. A constructor cannot return null, hence IsComplete has to be
        // asked; the link is there even so.
        DSPA_Engine partial(kEngineVocoder, 1, 0);
        SimulateAllocationFailures(0);
        EXPECT_FALSE(partial.IsComplete());
        EXPECT_EQ(partial.State(), nullptr);
        EXPECT_NE(partial.Link(), nullptr);
    }
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);

    DSPA_Engine* e = NewDspEngine(kEngineDynamics, 1, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsComplete());
    SimulateAllocationFailures(1);
    // The failed request leaves the slot empty, so callers must check the returned pointer each
    // time, whatever IsComplete says.
    EXPECT_EQ(e->MakeBlock(44, 4096), nullptr);  // an on-demand block that cannot be had
    SimulateAllocationFailures(0);
    EXPECT_TRUE(e->IsComplete());  // only construction decides that
    EXPECT_EQ(e->Slot(44), nullptr);
    DeleteDspEngine(e);
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
}
